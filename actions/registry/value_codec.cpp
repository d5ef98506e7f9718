#include "actions/registry/value_codec.h"

#include <cstring>

#include "actions/registry/binary_tokens.h"
#include "actions/registry/number_rules.h"

namespace {

// ---- Encoding ----

// The text's length, or limit + 1 when it is longer than `limit`; looks at no
// more than limit + 1 characters.
size_t LengthUpTo(const char* text, size_t limit) {
  size_t length = 0;
  while (length <= limit && text[length] != '\0') ++length;
  return length;
}

bool AppendBytes(EncodedValue& out, const void* bytes, size_t count) {
  if (count > kEncodedCapacity - out.size) return false;
  std::memcpy(out.bytes + out.size, bytes, count);
  out.size += count;
  return true;
}

bool AppendByte(EncodedValue& out, unsigned char byte) { return AppendBytes(out, &byte, 1); }

void StoreLittleEndian(uint64_t value, size_t byteCount, EncodedValue& out) {
  for (size_t i = 0; i < byteCount; ++i) out.bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  out.size = byteCount;
}

// The character after the one at `cursor`: two bytes on for a lead byte with
// a second byte after it, one byte on otherwise.
const char* NextCharacter(const char* cursor, LeadByteTest isLeadByte) {
  const bool twoBytes = isLeadByte != nullptr && cursor[1] != '\0' &&
                        isLeadByte(static_cast<unsigned char>(*cursor));
  return cursor + (twoBytes ? 2 : 1);
}

// Advances `cursor` to the next field between separators and returns it as
// [begin, end). Runs of the separator count as one and separators at either
// end make no field; the second byte of a two-byte character is never taken
// for a separator. Returns false when no field is left.
bool NextField(const char*& cursor, char separator, LeadByteTest isLeadByte, const char*& begin,
               const char*& end) {
  while (*cursor == separator) ++cursor;
  if (*cursor == '\0') return false;
  begin = cursor;
  while (*cursor != '\0' && *cursor != separator) cursor = NextCharacter(cursor, isLeadByte);
  end = cursor;
  return true;
}

bool EncodeBinary(const char* text, EncodedValue& out) {
  const char* cursor = text;
  const char* begin;
  const char* end;
  // Every byte of a two-byte character is at least 0x40, so no space can
  // hide in one: the tokens need no code page.
  while (NextBinaryToken(cursor, begin, end)) {
    if (out.size == kMaxBinaryTokens) return false;
    out.bytes[out.size++] = ByteFromToken(begin, end);
  }
  return true;
}

bool EncodeMultiString(const char* text, LeadByteTest isLeadByte, EncodedValue& out) {
  const char* cursor = text;
  const char* begin;
  const char* end;
  while (NextField(cursor, '|', isLeadByte, begin, end)) {
    if (!AppendBytes(out, begin, static_cast<size_t>(end - begin)) || !AppendByte(out, 0)) {
      return false;
    }
  }
  return AppendByte(out, 0);
}

bool EncodeString(const char* text, size_t length, EncodedValue& out) {
  return AppendBytes(out, text, length) && AppendByte(out, 0);
}

void EncodeDword(uint32_t pattern, EncodedValue& out) {
  out.type = kRegDword;
  StoreLittleEndian(pattern, 4, out);
}

void EncodeQword(uint64_t pattern, EncodedValue& out) {
  out.type = kRegQword;
  StoreLittleEndian(pattern, 8, out);
}

// ---- Decoding ----

uint64_t LittleEndianFromData(const unsigned char* data, size_t size, size_t width) {
  const size_t count = size < width ? size : width;
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i) value |= uint64_t{data[i]} << (8 * i);
  return value;
}

// Each 32-bit half converts exactly and the exact sum is rounded once: in
// double arithmetic directly, or on x87 in extended precision, whose 64-bit
// mantissa holds the sum exactly so that only the store to double rounds.
double NearestDouble(uint64_t value) {
  const double high = static_cast<double>(static_cast<uint32_t>(value >> 32));
  const double low = static_cast<double>(static_cast<uint32_t>(value));
  return high * 4294967296.0 + low;
}

void SetNumber(DecodedValue& out, double number) {
  out.isNumber = true;
  out.number = number;
}

void SetText(DecodedValue& out, const unsigned char* data, size_t length) {
  if (length != 0) std::memcpy(out.text, data, length);
  out.text[length] = '\0';
  out.length = length;
}

void DecodeString(const unsigned char* data, size_t size, DecodedValue& out) {
  size_t length = 0;
  while (length < size && data[length] != 0) ++length;
  SetText(out, data, length);
}

void DecodeMultiString(const unsigned char* data, size_t size, DecodedValue& out) {
  if (size == 0) return;
  const size_t last = size - 1;
  for (size_t i = 0; i < last; ++i) out.text[i] = data[i] == 0 ? '|' : static_cast<char>(data[i]);
  // The last byte is normally the list's closing zero, which ends the text.
  size_t length = last;
  if (data[last] != 0) out.text[length++] = static_cast<char>(data[last]);
  out.text[length] = '\0';
  out.length = length;
}

void DecodeHex(const unsigned char* data, size_t size, DecodedValue& out) {
  static const char kDigits[] = "0123456789ABCDEF";
  char* next = out.text;
  for (size_t i = 0; i < size; ++i) {
    *next++ = kDigits[data[i] >> 4];
    *next++ = kDigits[data[i] & 0x0F];
    *next++ = ' ';
  }
  *next = '\0';
  out.length = static_cast<size_t>(next - out.text);
}

}  // namespace

bool NextBinaryToken(const char*& cursor, const char*& begin, const char*& end) {
  return NextField(cursor, ' ', nullptr, begin, end);
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One REG_BINARY token read the way sscanf(token, "%02X", ...) reads it: white
// space skipped, then a field of at most two characters, an optional sign and
// hexadecimal digits, with "-" negating. The low byte of the value is the data
// byte; a token from which no digit is read gives 00.
unsigned char ByteFromToken(const char* begin, const char* end) {
  while (begin != end && IsTextWhiteSpace(*begin)) ++begin;
  const char* fieldEnd = end - begin > 2 ? begin + 2 : end;
  const bool negative = begin != fieldEnd && *begin == '-';
  if (begin != fieldEnd && (*begin == '-' || *begin == '+')) ++begin;
  unsigned value = 0;
  for (int digit; begin != fieldEnd && (digit = HexDigitValue(*begin)) >= 0; ++begin) {
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return static_cast<unsigned char>(negative ? 0u - value : value);
}

uint32_t TypeWrittenFor(int32_t requestedType) {
  // Negative numbers become values above 2^31, which name no type with an
  // encoding of its own and so write REG_SZ like every other number.
  switch (const uint32_t type = static_cast<uint32_t>(requestedType)) {
    case kRegExpandSz:
    case kRegBinary:
    case kRegDword:
    case kRegMultiSz:
    case kRegQword:
      return type;
    default:
      return kRegSz;
  }
}

bool EncodeValueText(int32_t requestedType, const char* text, EncodedValue& out,
                     LeadByteTest isLeadByte) {
  const size_t length = LengthUpTo(text, kMaxDataTextLength);
  if (length > kMaxDataTextLength) return false;
  out.size = 0;
  out.type = TypeWrittenFor(requestedType);
  switch (out.type) {
    case kRegExpandSz:
      return EncodeString(text, length, out);
    case kRegBinary:
      return EncodeBinary(text, out);
    case kRegDword:
      EncodeDword(DwordFromText(text), out);
      return true;
    case kRegMultiSz:
      return EncodeMultiString(text, isLeadByte, out);
    case kRegQword:
      EncodeQword(QwordFromText(text), out);
      return true;
    default:
      return EncodeString(text, length, out);
  }
}

bool EncodeValueNumber(int32_t requestedType, double number, const char* text,
                       EncodedValue& out) {
  switch (static_cast<uint32_t>(requestedType)) {
    case kRegDword:
      EncodeDword(DwordFromNumber(number), out);
      return true;
    case kRegQword:
      EncodeQword(QwordFromNumber(number), out);
      return true;
    default:
      return EncodeValueText(requestedType, text, out);
  }
}

void DecodeValueData(uint32_t type, const unsigned char* data, size_t size, DecodedValue& out) {
  if (size > kQueryCapacity) size = kQueryCapacity;
  out.isNumber = false;
  out.number = 0;
  SetText(out, data, 0);
  switch (type) {
    case kRegSz:
    case kRegExpandSz:
      DecodeString(data, size, out);
      break;
    case kRegMultiSz:
      DecodeMultiString(data, size, out);
      break;
    case kRegDword:
      SetNumber(out, static_cast<double>(LittleEndianFromData(data, size, 4)));
      break;
    case kRegQword:
      SetNumber(out, NearestDouble(LittleEndianFromData(data, size, 8)));
      break;
    default:
      DecodeHex(data, size, out);
      break;
  }
}
