#include "actions/registry/number_rules.h"

#include <cmath>

namespace {

// Truncation toward zero fits int32 exactly for the values strictly between
// these two; both are exact doubles.
constexpr double kBelowInt32Truncation = -2147483649.0;
constexpr double kAboveInt32Truncation = 2147483648.0;
// int64 holds [-2^63, 2^63); both ends are exact doubles, and every double in
// between truncates to an int64.
constexpr double kInt64Lowest = -9223372036854775808.0;
constexpr double kInt64End = 9223372036854775808.0;
// 2^64, an exact double: every double below it truncates to a uint64.
constexpr double kTwo64 = 18446744073709551616.0;

constexpr uint64_t kUint64Max = ~uint64_t{0};

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// An integer of either sign whose magnitude may exceed every range it is
// clamped to.
struct SignedMagnitude {
  bool negative = false;
  uint64_t magnitude = 0;  // saturates at kUint64Max
};

SignedMagnitude ReadSignedDecimal(const char* text) {
  SignedMagnitude result;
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

// The number truncated toward zero, as a sign and a magnitude; NaN gives 0,
// and magnitudes from 2^64 on (infinities included) saturate. No arithmetic
// rounds here: the conversion of a double below 2^64 to uint64 truncates
// exactly, on the x87 too, where the compiler subtracts 2^63 from larger
// values (exact, as both share one binary exponent) and stores in truncating
// mode.
SignedMagnitude TruncatedMagnitude(double value) {
  SignedMagnitude result;
  if (std::isnan(value)) return result;
  result.negative = value < 0;
  const double size = std::fabs(value);
  result.magnitude = size < kTwo64 ? static_cast<uint64_t>(size) : kUint64Max;
  return result;
}

// The two's-complement pattern of the value after clamping it to
// -lowestMagnitude ... highest.
uint64_t ClampedPattern(SignedMagnitude value, uint64_t lowestMagnitude, uint64_t highest) {
  if (value.negative) {
    const uint64_t magnitude = value.magnitude < lowestMagnitude ? value.magnitude : lowestMagnitude;
    return uint64_t{0} - magnitude;
  }
  return value.magnitude < highest ? value.magnitude : highest;
}

// REG_DWORD takes both the signed and the unsigned form of each pattern.
uint32_t DwordPattern(SignedMagnitude value) {
  return static_cast<uint32_t>(ClampedPattern(value, uint64_t{1} << 31, UINT32_MAX));
}

uint64_t QwordPattern(SignedMagnitude value) {
  return ClampedPattern(value, uint64_t{1} << 63, kUint64Max);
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

uint32_t DwordFromText(const char* text) { return DwordPattern(ReadSignedDecimal(text)); }

uint64_t QwordFromText(const char* text) { return QwordPattern(ReadSignedDecimal(text)); }

uint32_t DwordFromNumber(double value) { return DwordPattern(TruncatedMagnitude(value)); }

uint64_t QwordFromNumber(double value) { return QwordPattern(TruncatedMagnitude(value)); }
