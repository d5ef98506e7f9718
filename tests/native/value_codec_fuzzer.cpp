// Feeds arbitrary bytes to the number rules, the encoder and the decoder and
// checks each result against a reference built from the C library, so that
// besides crashes and sanitizer reports any wrong result stops the run.
//
// Input layout: byte 0, as a signed byte, is the Type number for encoding;
// byte 1 is the registry type for decoding; the rest is the data, used as
// NUL-terminated text by the encoder and the text rules and as raw bytes by
// the decoder; its first eight bytes, when present, are also a double for
// the integer and mask rules and, as Data given as a number, for the number
// rules and the encoder under the same Type.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "actions/registry/binary_token_flaws.h"
#include "actions/registry/number_rules.h"
#include "actions/registry/value_codec.h"

namespace {

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// ---- Number rules ----

void CheckNumberRules(double value) {
  const double truncated = std::trunc(value);
  const bool fitsInt32 = truncated >= -2147483648.0 && truncated <= 2147483647.0;
  Require(IntegerFromNumber(value) == (fitsInt32 ? static_cast<int32_t>(truncated) : INT32_MIN),
          "integer rule");

  const bool fitsInt64 = truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0;
  double expectedMask = 0;
  if (fitsInt64) {
    expectedMask = std::fmod(truncated, 4294967296.0);  // exact, sign of `truncated`
    if (expectedMask < 0) expectedMask += 4294967296.0;
  }
  Require(static_cast<double>(AccessMaskFromNumber(value)) == expectedMask, "mask rule");
}

// The C library's reading of the same text in the C locale, clamped to the
// range of the type.
long double ReferenceDecimal(const std::string& text) {
  const char* start = text.c_str();
  while (*start == ' ' || (*start >= '\t' && *start <= '\r')) ++start;
  errno = 0;
  if (*start == '-') return static_cast<long double>(std::strtoll(text.c_str(), nullptr, 10));
  return static_cast<long double>(std::strtoull(text.c_str(), nullptr, 10));
}

uint64_t ClampedPattern(long double value, long double lowest, long double highest) {
  if (value < lowest) value = lowest;
  if (value > highest) value = highest;
  if (value < 0) return uint64_t{0} - static_cast<uint64_t>(-value);
  return static_cast<uint64_t>(value);
}

// Data given as a number: truncated, then clamped as its text would be; NaN,
// which no comparison places in a range, is 0.
void CheckNumberDataRules(double value) {
  const long double truncated = std::isnan(value) ? 0.0L : std::trunc(value);
  Require(DwordFromNumber(value) ==
              static_cast<uint32_t>(ClampedPattern(truncated, -2147483648.0L, 4294967295.0L)),
          "dword number rule");
  Require(QwordFromNumber(value) ==
              ClampedPattern(truncated, -9223372036854775808.0L, 18446744073709551615.0L),
          "qword number rule");
}

bool IsSignAndDigits(const std::string& text) {
  const size_t digits = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  return text.size() > digits &&
         text.find_first_not_of("0123456789", digits) == std::string::npos;
}

// The reading the host's warnings take: whole for an optional sign and digits
// alone, clamped for a value beyond the width's range (the C library reports
// one beyond the 64-bit range as ERANGE).
void CheckTextReading(const std::string& text, long double value, bool beyond64) {
  const IntegerReading dword = ReadDecimalText(text.c_str(), IntegerWidth::kDword);
  const IntegerReading qword = ReadDecimalText(text.c_str(), IntegerWidth::kQword);
  Require(dword.whole == IsSignAndDigits(text) && qword.whole == dword.whole, "text reading whole");
  Require(dword.clamped == (beyond64 || value < -2147483648.0L || value > 4294967295.0L),
          "dword text reading clamped");
  Require(qword.clamped == beyond64, "qword text reading clamped");
}

void CheckTextRules(const std::string& text) {
  const long double value = ReferenceDecimal(text);
  CheckTextReading(text, value, errno == ERANGE);
  Require(DwordFromText(text.c_str()) ==
              static_cast<uint32_t>(ClampedPattern(value, -2147483648.0L, 4294967295.0L)),
          "dword text rule");
  Require(QwordFromText(text.c_str()) ==
              ClampedPattern(value, -9223372036854775808.0L, 18446744073709551615.0L),
          "qword text rule");
}

// ---- Encoding ----

uint64_t LittleEndianValue(const unsigned char* bytes, size_t count) {
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i) value |= uint64_t{bytes[i]} << (8 * i);
  return value;
}

// Fields of `text` between runs of `separator`.
std::vector<std::string> Fields(const std::string& text, char separator) {
  std::vector<std::string> fields;
  std::string field;
  for (char c : text + separator) {
    if (c != separator) {
      field += c;
    } else if (!field.empty()) {
      fields.push_back(field);
      field.clear();
    }
  }
  return fields;
}

unsigned char ScannedByte(const std::string& token) {
  unsigned value = 0;
  return std::sscanf(token.c_str(), "%02X", &value) == 1 ? static_cast<unsigned char>(value) : 0;
}

size_t MultiStringSize(const std::vector<std::string>& fields) {
  size_t size = 1;
  for (const std::string& field : fields) size += field.size() + 1;
  return size;
}

void CheckBinary(const std::string& text, bool written, const EncodedValue& out) {
  const std::vector<std::string> tokens = Fields(text, ' ');
  Require(written == (tokens.size() <= kMaxBinaryTokens), "binary refused exactly past 256 tokens");
  if (!written) return;
  Require(out.size == tokens.size(), "binary byte count");
  for (size_t i = 0; i < tokens.size(); ++i) {
    Require(out.bytes[i] == ScannedByte(tokens[i]), "binary token read as %02X reads it");
  }
}

bool IsHexDigits(const std::string& token) {
  return token.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
}

// The first token of more than two characters or with a character other than
// a hexadecimal digit, with the byte stored for it.
void CheckFlawedToken(const std::string& text) {
  const BinaryTokenCheck check = FindFlawedBinaryToken(text.c_str());
  for (const std::string& token : Fields(text, ' ')) {
    const TokenFlaw flaw = token.size() > 2        ? TokenFlaw::kLongerThanTwo
                           : !IsHexDigits(token) ? TokenFlaw::kNotHexadecimal
                                                 : TokenFlaw::kNone;
    if (flaw == TokenFlaw::kNone) continue;
    Require(check.flaw == flaw && text.compare(check.offset, check.length, token) == 0,
            "first flawed binary token");
    Require(check.byte == ScannedByte(token), "flawed token's byte read as %02X reads it");
    return;
  }
  Require(check.flaw == TokenFlaw::kNone, "no flawed binary token");
}

void CheckMultiString(const std::string& text, bool written, const EncodedValue& out) {
  const std::vector<std::string> fields = Fields(text, '|');
  Require(written == (MultiStringSize(fields) <= kEncodedCapacity),
          "multi-sz refused exactly past 4096 bytes");
  if (!written) return;
  std::string expected;
  for (const std::string& field : fields) expected += field + '\0';
  expected += '\0';
  Require(out.size == expected.size() && std::memcmp(out.bytes, expected.data(), out.size) == 0,
          "multi-sz bytes");
}

// Code page 932's lead bytes, where a bar byte may also be the second byte of
// a character.
bool IsLeadByteOf932(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The bar-separated fields of a text in that code page, walked character by
// character: a lead byte with a byte after it takes that byte along.
std::vector<std::string> DoubleByteFields(const std::string& text) {
  std::vector<std::string> fields;
  std::string field;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (IsLeadByteOf932(byte) && i + 1 < text.size()) {
      field += text.substr(i++, 2);
    } else if (byte == '|') {
      if (!field.empty()) fields.push_back(field);
      field.clear();
    } else {
      field += text[i];
    }
  }
  if (!field.empty()) fields.push_back(field);
  return fields;
}

void CheckDoubleByteMultiString(const std::string& text) {
  EncodedValue out;
  const bool written = EncodeValueText(7, text.c_str(), out, IsLeadByteOf932);
  if (text.size() > kMaxDataTextLength) {
    Require(!written, "over-long double-byte text refused");
    return;
  }
  const std::vector<std::string> fields = DoubleByteFields(text);
  Require(written == (MultiStringSize(fields) <= kEncodedCapacity),
          "double-byte multi-sz refused exactly past 4096 bytes");
  if (!written) return;
  std::string expected;
  for (const std::string& field : fields) expected += field + '\0';
  expected += '\0';
  Require(out.size == expected.size() && std::memcmp(out.bytes, expected.data(), out.size) == 0,
          "double-byte multi-sz keeps characters whole");
}

void CheckEncoding(int32_t requestedType, const std::string& text) {
  EncodedValue out;
  const bool written = EncodeValueText(requestedType, text.c_str(), out);
  if (text.size() > kMaxDataTextLength) {
    Require(!written, "over-long text refused");
    return;
  }
  Require(!written || out.size <= kEncodedCapacity, "encoded size within capacity");
  switch (requestedType) {
    case 3:
      Require(!written || out.type == kRegBinary, "binary type");
      CheckBinary(text, written, out);
      CheckFlawedToken(text);
      return;
    case 4:
      Require(written && out.type == kRegDword && out.size == 4, "dword written");
      Require(LittleEndianValue(out.bytes, 4) == DwordFromText(text.c_str()), "dword bytes");
      return;
    case 7:
      Require(!written || out.type == kRegMultiSz, "multi-sz type");
      CheckMultiString(text, written, out);
      CheckDoubleByteMultiString(text);
      return;
    case 11:
      Require(written && out.type == kRegQword && out.size == 8, "qword written");
      Require(LittleEndianValue(out.bytes, 8) == QwordFromText(text.c_str()), "qword bytes");
      return;
    default:
      Require(written && out.type == (requestedType == 2 ? kRegExpandSz : kRegSz), "string type");
      Require(out.size == text.size() + 1 && std::memcmp(out.bytes, text.c_str(), out.size) == 0,
              "string bytes");
  }
}

// Data given as a number, with the text Lua writes for it: REG_DWORD and
// REG_QWORD hold the number rules' patterns, every other type what the text
// itself encodes to.
void CheckNumberEncoding(int32_t requestedType, double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.14g", value);
  EncodedValue out;
  Require(EncodeValueNumber(requestedType, value, text, out), "number always written");
  switch (requestedType) {
    case 4:
      Require(out.type == kRegDword && out.size == 4, "dword number written");
      Require(LittleEndianValue(out.bytes, 4) == DwordFromNumber(value), "dword number bytes");
      return;
    case 11:
      Require(out.type == kRegQword && out.size == 8, "qword number written");
      Require(LittleEndianValue(out.bytes, 8) == QwordFromNumber(value), "qword number bytes");
      return;
    default: {
      EncodedValue asText;
      Require(EncodeValueText(requestedType, text, asText) && asText.type == out.type &&
                  asText.size == out.size && std::memcmp(asText.bytes, out.bytes, out.size) == 0,
              "other types write the number's text");
    }
  }
}

// ---- Decoding ----

// A REG_MULTI_SZ block that the encoder writes back unchanged: strings
// without bars, none empty, each closed by a zero, and one more zero.
bool IsWritableList(const unsigned char* data, size_t size) {
  if (size == 0 || size > kQueryCapacity || data[size - 1] != 0) return false;
  bool atStringStart = true;
  for (size_t i = 0; i + 1 < size; ++i) {
    if (data[i] == '|' || (data[i] == 0 && atStringStart)) return false;
    atStringStart = data[i] == 0;
  }
  return atStringStart;
}

void CheckWrittenBack(uint32_t type, const unsigned char* data, size_t size, const DecodedValue& read) {
  EncodedValue written;
  Require(EncodeValueText(static_cast<int32_t>(type), read.text, written) && written.type == type,
          "read text written back");
  Require(written.size == size && std::memcmp(written.bytes, data, size) == 0, "round trip restores bytes");
}

// The number read, written back as a number: the integer the double holds,
// so the stored value itself whenever the double holds it exactly (always for
// REG_DWORD, up to 2^53 for REG_QWORD), and 2^64 as all bits set.
void CheckNumberWrittenBack(uint32_t type, uint64_t value, double number) {
  EncodedValue written;
  Require(EncodeValueNumber(static_cast<int32_t>(type), number, "", written) && written.type == type,
          "number written back");
  const uint64_t back = LittleEndianValue(written.bytes, written.size);
  const bool exact = static_cast<long double>(number) == static_cast<long double>(value);
  Require(!exact || back == value, "exact number restores the value");
  Require(back == ClampedPattern(number, 0.0L, 18446744073709551615.0L),
          "number writes back as the double holds it");
}

void CheckDecoding(uint32_t type, const unsigned char* data, size_t size) {
  DecodedValue out;
  DecodeValueData(type, data, size, out);
  const size_t looked = size < kQueryCapacity ? size : kQueryCapacity;
  Require(out.length < kDecodedCapacity && out.length == std::strlen(out.text), "decoded length");
  switch (type) {
    case kRegDword:
    case kRegQword: {
      const size_t width = type == kRegDword ? 4 : 8;
      // The C library's conversion rounds the integer to the nearest double once.
      const uint64_t value = LittleEndianValue(data, looked < width ? looked : width);
      Require(out.isNumber && out.length == 0, "number result");
      Require(out.number == static_cast<double>(value), "number value");
      CheckNumberWrittenBack(type, value, out.number);
      return;
    }
    case kRegSz:
    case kRegExpandSz:
      Require(!out.isNumber && std::memcmp(out.text, data, out.length) == 0, "text is a prefix of the data");
      Require(out.length == looked || data[out.length] == 0, "text ends at the first zero");
      return;
    case kRegMultiSz:
      Require(!out.isNumber && out.length + 1 >= looked && out.length <= looked, "multi-sz length");
      if (IsWritableList(data, size)) CheckWrittenBack(type, data, size, out);
      return;
    default:
      Require(!out.isNumber && out.length == 3 * looked, "hex length");
      if (size <= kMaxBinaryTokens) CheckWrittenBack(kRegBinary, data, size, out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 2) return 0;
  const int32_t requestedType = static_cast<int8_t>(input[0]);
  const uint32_t readType = input[1];
  const unsigned char* data = input + 2;
  const size_t dataSize = size - 2;

  // The text is the data up to its first NUL, as the action hands it over.
  const void* nul = std::memchr(data, 0, dataSize);
  const size_t textLength = nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - data) : dataSize;
  const std::string text(reinterpret_cast<const char*>(data), textLength);

  if (dataSize >= sizeof(double)) {
    double value;
    std::memcpy(&value, data, sizeof value);
    CheckNumberRules(value);
    CheckNumberDataRules(value);
    CheckNumberEncoding(requestedType, value);
  }
  CheckTextRules(text);
  CheckEncoding(requestedType, text);
  CheckDecoding(readType, data, dataSize);
  return 0;
}
