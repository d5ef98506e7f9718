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

constexpr IntegerRange kDwordRange = {uint64_t{1} << 31, UINT32_MAX};
constexpr IntegerRange kQwordRange = {uint64_t{1} << 63, kUint64Max};

// An integer of either sign whose magnitude may exceed every range it is
// clamped to.
struct SignedMagnitude {
  bool negative = false;
  uint64_t magnitude = 0;  // kUint64Max when saturated
  bool saturated = false;  // the true magnitude exceeds kUint64Max
  bool whole = false;      // see IntegerReading
};

SignedMagnitude ReadSignedDecimal(const char* text) {
  SignedMagnitude result;
  const char* const start = text;
  while (IsTextWhiteSpace(*text)) ++text;
  const bool spaceSkipped = text != start;
  if (*text == '+' || *text == '-') result.negative = (*text++ == '-');
  const char* const digits = text;
  for (; IsDecimalDigit(*text); ++text) {
    const unsigned digit = static_cast<unsigned>(*text - '0');
    result.saturated = result.saturated || result.magnitude > (kUint64Max - digit) / 10;
    result.magnitude = result.saturated ? kUint64Max : result.magnitude * 10 + digit;
  }
  result.whole = !spaceSkipped && text != digits && *text == '\0';
  return result;
}

// The number truncated toward zero, as a sign and a magnitude; NaN gives 0.
// Magnitudes from 2^64 on (infinities included) saturate; 2^64 itself, the
// number that all 64 bits set read as, stands for 2^64 - 1 and is not marked
// saturated. No arithmetic rounds here: the conversion of a double below 2^64
// to uint64 truncates exactly, on the x87 too, where the compiler subtracts
// 2^63 from larger values (exact, as both share one binary exponent) and
// stores in truncating mode.
SignedMagnitude TruncatedMagnitude(double value) {
  SignedMagnitude result;
  if (std::isnan(value)) return result;
  result.negative = value < 0;
  result.whole = value == std::trunc(value);
  const double size = std::fabs(value);
  result.magnitude = size < kTwo64 ? static_cast<uint64_t>(size) : kUint64Max;
  result.saturated = size > kTwo64;
  return result;
}

// The value clamped to -range.lowestMagnitude ... range.highest.
IntegerReading Clamped(const SignedMagnitude& value, IntegerRange range) {
  const uint64_t limit = value.negative ? range.lowestMagnitude : range.highest;
  const bool beyond = value.saturated || value.magnitude > limit;
  return {value.negative, beyond ? limit : value.magnitude, value.whole, beyond};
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

IntegerRange RangeOf(IntegerWidth width) {
  return width == IntegerWidth::kDword ? kDwordRange : kQwordRange;
}

IntegerReading ReadDecimalText(const char* text, IntegerWidth width) {
  return Clamped(ReadSignedDecimal(text), RangeOf(width));
}

IntegerReading ReadDataNumber(double value, IntegerWidth width) {
  return Clamped(TruncatedMagnitude(value), RangeOf(width));
}

uint64_t PatternOf(const IntegerReading& reading) {
  return reading.negative ? uint64_t{0} - reading.magnitude : reading.magnitude;
}

uint32_t DwordFromText(const char* text) {
  return static_cast<uint32_t>(PatternOf(ReadDecimalText(text, IntegerWidth::kDword)));
}

uint64_t QwordFromText(const char* text) {
  return PatternOf(ReadDecimalText(text, IntegerWidth::kQword));
}

uint32_t DwordFromNumber(double value) {
  return static_cast<uint32_t>(PatternOf(ReadDataNumber(value, IntegerWidth::kDword)));
}

uint64_t QwordFromNumber(double value) {
  return PatternOf(ReadDataNumber(value, IntegerWidth::kQword));
}
