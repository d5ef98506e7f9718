#pragma once
// Registry data as script text and back, without the platform: the text or
// number a script passes to RegistrySetValue becomes the bytes written, and the
// bytes a value read returns become the string or number the script receives. All
// storage is the caller's fixed-size structures; nothing is allocated.
#include <cstddef>
#include <cstdint>

// Registry type numbers, the platform's values.
constexpr uint32_t kRegNone = 0, kRegSz = 1, kRegExpandSz = 2, kRegBinary = 3, kRegDword = 4,
                   kRegMultiSz = 7, kRegQword = 11;

constexpr size_t kMaxDataTextLength = 4095;  // longest Data text written
constexpr size_t kEncodedCapacity = 4096;    // the text and its NUL fit exactly
constexpr size_t kMaxBinaryTokens = 256;     // longest REG_BINARY value written

struct EncodedValue {
  uint32_t type;
  size_t size;
  unsigned char bytes[kEncodedCapacity];
};

// Whether a byte starts a two-byte character in the text's code page (the
// system's ANSI page, such as 932). Null for a code page of single bytes only.
using LeadByteTest = bool (*)(unsigned char byte);

// The type RegistrySetValue writes for a requested Type number: 2, 3, 4, 7
// and 11 write themselves; every other number, negative ones included,
// writes REG_SZ.
uint32_t TypeWrittenFor(int32_t requestedType);

// Encodes Data text (used up to its first NUL) as the type that the requested
// Type number writes (TypeWrittenFor):
//   2  REG_EXPAND_SZ, the text and a NUL;
//   3  REG_BINARY, one byte per space-separated token, read as "%02X" reads it:
//      other white space skipped, then at most two characters, an optional
//      sign and hexadecimal digits ("123" 12, "-1" FF); a token from which no
//      digit is read gives 00;
//   4  REG_DWORD, 11 REG_QWORD: the decimal text rules of number_rules.h,
//      little-endian;
//   7  REG_MULTI_SZ, every bar-separated field and a NUL, then one more NUL
//      (runs of bars are one separator, so no empty string is written; a bar
//      byte that is the second byte of a two-byte character separates nothing);
//   every other number: REG_SZ, the text and a NUL.
// Returns false when the text cannot be written whole: it is longer than
// kMaxDataTextLength, it has more than kMaxBinaryTokens tokens, or its
// REG_MULTI_SZ block needs more than kEncodedCapacity bytes. Nothing is ever
// cut; on false `out` is unspecified and nothing is to be written.
bool EncodeValueText(int32_t requestedType, const char* text, EncodedValue& out,
                     LeadByteTest isLeadByte = nullptr);

// Encodes Data that the script gave as a number. REG_DWORD (4) and REG_QWORD
// (11) hold the number itself, by DwordFromNumber and QwordFromNumber of
// number_rules.h, little-endian, so that a number read from such a value
// writes back unchanged; every other Type encodes `text`, the number as Lua
// writes it, as EncodeValueText does (the text of a number is ASCII and short,
// so it needs no code page and is always written).
bool EncodeValueNumber(int32_t requestedType, double number, const char* text,
                       EncodedValue& out);

constexpr size_t kQueryCapacity = 1024;  // bytes a value read offers the platform
constexpr size_t kDecodedCapacity = 3 * kQueryCapacity + 1;  // hex text of them and a NUL

struct DecodedValue {
  bool isNumber;  // REG_DWORD and REG_QWORD: `number` holds the value, `text` is ""
  double number;
  size_t length;  // of `text`, which is NUL-terminated
  char text[kDecodedCapacity];
};

// Converts queried data to the script's form by its type; at most
// kQueryCapacity of the `size` bytes are looked at, and never more than `size`
// (`data` may be null when `size` is 0).
//   REG_SZ, REG_EXPAND_SZ: the bytes up to the first zero byte, or all of them
//     (environment references are left as they are);
//   REG_MULTI_SZ: every zero among all but the last byte becomes "|", then as
//     REG_SZ (61 00 62 00 00 gives "a|b|");
//   REG_DWORD: unsigned 32-bit little-endian; REG_QWORD: unsigned 64-bit
//     little-endian, as the nearest double; missing bytes count as zero;
//   REG_BINARY, REG_NONE and every type without a conversion of its own: each
//     byte as "%02X " (upper case, a space after every byte).
void DecodeValueData(uint32_t type, const unsigned char* data, size_t size, DecodedValue& out);
