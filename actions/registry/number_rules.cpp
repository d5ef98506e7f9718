#include "actions/registry/number_rules.h"

namespace {

// Truncation toward zero fits int32 exactly for the values strictly between
// these two; both are exact doubles.
constexpr double kBelowInt32Truncation = -2147483649.0;
constexpr double kAboveInt32Truncation = 2147483648.0;
// int64 holds [-2^63, 2^63); both ends are exact doubles, and every double in
// between truncates to an int64.
constexpr double kInt64Lowest = -9223372036854775808.0;
constexpr double kInt64End = 9223372036854775808.0;

constexpr uint64_t kUint64Max = ~uint64_t{0};

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

struct SignedDecimal {
  bool negative = false;
  uint64_t magnitude = 0;  // saturates at kUint64Max
};

SignedDecimal ReadSignedDecimal(const char* text) {
  SignedDecimal result;
  while (IsTextWhiteSpace(*text)) ++text;
  if (*text == '+' || *text == '-') result.negative = (*text++ == '-');
  for (; IsDecimalDigit(*text); ++text) {
    const unsigned digit = static_cast<unsigned>(*text - '0');
    result.magnitude = result.magnitude > (kUint64Max - digit) / 10
                           ? kUint64Max
                           : result.magnitude * 10 + digit;
  }
  return result;
}

// The two's-complement pattern of the text's value after clamping it to
// -lowestMagnitude ... highest. The low 32 bits serve REG_DWORD.
uint64_t ClampedPatternFromText(const char* text, uint64_t lowestMagnitude, uint64_t highest) {
  const SignedDecimal value = ReadSignedDecimal(text);
  if (value.negative) {
    const uint64_t magnitude = value.magnitude < lowestMagnitude ? value.magnitude : lowestMagnitude;
    return uint64_t{0} - magnitude;
  }
  return value.magnitude < highest ? value.magnitude : highest;
}

}  // namespace

bool IsTextWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int32_t IntegerFromNumber(double value) {
  // Written so that NaN fails the test too.
  if (!(value > kBelowInt32Truncation && value < kAboveInt32Truncation)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

uint32_t AccessMaskFromNumber(double value) {
  if (!(value >= kInt64Lowest && value < kInt64End)) return 0;
  // Unsigned conversions of integers wrap, so the low 32 bits survive.
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
}

uint32_t DwordFromText(const char* text) {
  return static_cast<uint32_t>(ClampedPatternFromText(text, uint64_t{1} << 31, UINT32_MAX));
}

uint64_t QwordFromText(const char* text) {
  return ClampedPatternFromText(text, uint64_t{1} << 63, kUint64Max);
}
