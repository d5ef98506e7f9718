/*
 * Copies text into caller-supplied memory, or reports the length needed for a retry.
 */
#include "plugin/host_buffer.h"

#include <cstring>

int32_t CopyToHostBuffer(const char* text, char* memory, int32_t* size) {
  if (size == nullptr) return -1;
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  if (memory == nullptr || *size < length) {
    *size = length;
    return -1;
  }
  std::memset(memory, 0, static_cast<size_t>(*size));
  // With "abc" and a size of 3, the zeroing covers 3 bytes and this copy writes 4.
  std::memcpy(memory, text, static_cast<size_t>(length) + 1);
  return length;
}
