#pragma once
// Registry data as the bytes a test expects to find stored.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

inline Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The text and its terminating zero, as REG_SZ and REG_EXPAND_SZ hold it.
inline Bytes Terminated(const std::string& text) {
  Bytes bytes = BytesOf(text);
  bytes.push_back(0);
  return bytes;
}

inline Bytes LittleEndian(uint64_t value, size_t width) {
  Bytes bytes;
  for (size_t i = 0; i < width; ++i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
  return bytes;
}

inline Bytes Dword(uint32_t value) { return LittleEndian(value, 4); }
inline Bytes Qword(uint64_t value) { return LittleEndian(value, 8); }
