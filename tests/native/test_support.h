#pragma once
// Helpers shared by the table-driven tests: every table row carries a `name`,
// which becomes the name of its test so that a failure says which case broke.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "actions/registry/value_codec.h"

namespace duvex_test {

using Bytes = std::vector<unsigned char>;

// Test name generator for INSTANTIATE_TEST_SUITE_P.
struct CaseName {
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

// Prints a table row by its name instead of as raw memory. Test files bring
// it into the unnamed namespace of their rows with `using`, where
// argument-dependent lookup finds it.
template <typename Case>
auto operator<<(std::ostream& os, const Case& row) -> decltype(row.name, os) {
  return os << row.name;
}

inline Bytes BytesOf(const EncodedValue& value) {
  return Bytes(value.bytes, value.bytes + value.size);
}

// Little-endian bytes of the low `width` bytes of `value`.
inline Bytes LittleEndian(uint64_t value, size_t width) {
  Bytes bytes;
  for (size_t i = 0; i < width; ++i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
  return bytes;
}

// Decodes `data` as given (its exact size, so that the address sanitizer
// sees any read past it) into a value filled with junk first, so that a field
// the decoder leaves unset shows.
inline DecodedValue Decoded(uint32_t type, const Bytes& data) {
  DecodedValue out;
  std::memset(&out, 0x55, sizeof out);
  DecodeValueData(type, data.data(), data.size(), out);
  return out;
}

// Formats `bytes` the way RegistryGetValue shows REG_BINARY data; an oracle
// independent of the codec, for building inputs and expectations.
inline std::string HexText(const Bytes& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
    text += ' ';
  }
  return text;
}

}  // namespace duvex_test
