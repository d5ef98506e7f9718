#include "plugin/identity_text.h"

#include <cstdlib>

namespace {

constexpr int kVersionNumbers = 4;

}  // namespace

// Reads the text as sscanf's "%d,%d,%d,%d" does, with strtol, by which the C
// standard defines "%d". The C++ library routes sscanf and snprintf to
// MinGW's own formatting engines, which would link a dozen more C runtime
// functions into the module for these four numbers.
std::string DottedFileVersion(const char* fileVersion) {
  long numbers[kVersionNumbers];
  const char* cursor = fileVersion;
  for (int i = 0; i < kVersionNumbers; ++i) {
    if (i > 0 && *cursor++ != ',') return kUnknownVersion;
    char* end = nullptr;
    numbers[i] = std::strtol(cursor, &end, 10);
    if (end == cursor) return kUnknownVersion;
    cursor = end;
  }
  std::string dotted = std::to_string(numbers[0]);
  for (int i = 1; i < kVersionNumbers; ++i) dotted += '.' + std::to_string(numbers[i]);
  return dotted;
}
