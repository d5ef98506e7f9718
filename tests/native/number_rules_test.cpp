// The integer rule, the mask rule, and the decimal text rules and number
// rules of REG_DWORD and REG_QWORD data.
#include "actions/registry/number_rules.h"

#include <cmath>
#include <limits>
#include <string>

#include "test_support.h"

namespace duvex_test {
namespace {
using duvex_test::operator<<;

// NaN compares false with every bound, so a check of the form "below the low end or above the high
// end" lets it through; the NaN rows catch a rule that relies on such a check alone.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The infinities separate the rules: the integer rule gives INT32_MIN for both, the mask rule
// gives 0 for both, and the data rules clamp each to the end of the range on its own side.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Powers of two are exact in a double, so a row built on one of these constants sits precisely on
// the edge and not on a rounded neighbour.
constexpr double kTwo31 = 2147483648.0;
constexpr double kTwo32 = 4294967296.0;
// One past the largest int64, which itself has no double. Doubles just below this value are 1024
// apart, so the nearest smaller one is kTwo63 - 1024.
constexpr double kTwo63 = 9223372036854775808.0;

struct IntegerCase {
  // Becomes part of the test's name, so it must be unique within its table and hold only letters,
  // digits and underscores, as GoogleTest requires.
  const char* name;
  double value;
  // INT32_MIN is both a proper result and the answer for a number that does not fit, so this
  // column cannot tell -2147483648.0 from NaN.
  int32_t expected;
};

class IntegerRule : public testing::TestWithParam<IntegerCase> {};

// C++ leaves the conversion of a double outside the target type's range undefined, so the
// out-of-range rows pin an answer that a plain cast does not guarantee.
TEST_P(IntegerRule, TruncatesTowardZeroOrGivesInt32Min) {
  EXPECT_EQ(IntegerFromNumber(GetParam().value), GetParam().expected);
}

// The fraction is dropped before the range is judged: 2147483647.99 still gives INT32_MAX, while
// 2147483648.0 is the first value too large. Nothing clamps to the nearer end here: 1e10 gives
// INT32_MIN, not INT32_MAX. Negative fractions go toward zero, so -3.9 gives -3 and a rule that
// rounded down would fail with -4.
INSTANTIATE_TEST_SUITE_P(
    Values, IntegerRule,
    testing::Values(
        IntegerCase{"zero", 0.0, 0}, IntegerCase{"negative_zero", -0.0, 0},
        IntegerCase{"positive_fraction_down", 3.9, 3}, IntegerCase{"negative_fraction_up", -3.9, -3},
        IntegerCase{"minus_half", -0.5, 0}, IntegerCase{"point_nine", 0.9, 0},
        IntegerCase{"minus_point_nine", -0.9, 0}, IntegerCase{"type_4_9", 4.9, 4},
        IntegerCase{"smallest_subnormal", std::numeric_limits<double>::denorm_min(), 0},
        IntegerCase{"int32_max", 2147483647.0, INT32_MAX},
        IntegerCase{"just_below_2_31", 2147483647.99, INT32_MAX},
        IntegerCase{"two_31", kTwo31, INT32_MIN},
        IntegerCase{"int32_min", -kTwo31, INT32_MIN},
        IntegerCase{"just_above_minus_2_31_minus_1", -2147483648.99, INT32_MIN},
        IntegerCase{"minus_2_31_minus_1", -2147483649.0, INT32_MIN},
        IntegerCase{"minus_2_31_plus_1", -2147483647.0, -2147483647},
        IntegerCase{"two_32", kTwo32, INT32_MIN}, IntegerCase{"four_294_967_295", 4294967295.0, INT32_MIN},
        IntegerCase{"ten_to_the_10", 1e10, INT32_MIN}, IntegerCase{"minus_ten_to_the_10", -1e10, INT32_MIN},
        IntegerCase{"minus_one", -1.0, -1}, IntegerCase{"largest_double", std::numeric_limits<double>::max(), INT32_MIN},
        IntegerCase{"nan", kNaN, INT32_MIN}, IntegerCase{"plus_infinity", kInfinity, INT32_MIN},
        IntegerCase{"minus_infinity", -kInfinity, INT32_MIN}),
    CaseName());

struct MaskCase {
  const char* name;
  double value;
  // Unsigned, because a mask is a pattern of bits: the number -1.0 is expected as 0xFFFFFFFF.
  uint32_t expected;
};

class MaskRule : public testing::TestWithParam<MaskCase> {};

TEST_P(MaskRule, KeepsLowBitsOfInt64TruncationOrGivesZero) {
  EXPECT_EQ(AccessMaskFromNumber(GetParam().value), GetParam().expected);
}

// The 64-bit edges need care in reading. 2^63 - 1024 still fits, and its low half is 0xFFFFFC00;
// 2^63 does not fit and gives 0. -2^63 does fit, but its low 32 bits are all clear, so its 0 looks
// the same as the answer for a number outside the range. The row at -2^63 + 2048 shows that values
// near the lower end are really converted, since it expects 0x800.
INSTANTIATE_TEST_SUITE_P(
    Values, MaskRule,
    testing::Values(
        MaskCase{"key_read", 131097.0, 0x20019u}, MaskCase{"fraction_down", 3.9, 3u},
        MaskCase{"negative_fraction", -3.9, 0xFFFFFFFDu}, MaskCase{"minus_half", -0.5, 0u},
        MaskCase{"minus_one", -1.0, 0xFFFFFFFFu}, MaskCase{"four_294_967_295", 4294967295.0, 0xFFFFFFFFu},
        MaskCase{"two_32", kTwo32, 0u}, MaskCase{"two_32_plus_one", 4294967297.0, 1u},
        MaskCase{"two_31", kTwo31, 0x80000000u}, MaskCase{"minus_2_31_minus_1", -2147483649.0, 0x7FFFFFFFu},
        MaskCase{"largest_below_2_63", kTwo63 - 1024.0, 0xFFFFFC00u},
        MaskCase{"two_63_outside_int64", kTwo63, 0u},
        MaskCase{"smallest_above_minus_2_63", -kTwo63 + 2048.0, 0x00000800u},
        MaskCase{"minus_2_63", -kTwo63, 0u},
        MaskCase{"largest_below_minus_2_63_outside", -kTwo63 - 2048.0, 0u},
        MaskCase{"two_64", 18446744073709551616.0, 0u}, MaskCase{"ten_to_the_300", 1e300, 0u},
        MaskCase{"nan", kNaN, 0u}, MaskCase{"plus_infinity", kInfinity, 0u},
        MaskCase{"minus_infinity", -kInfinity, 0u}),
    CaseName());

// The same text rules serve both widths: every row states both results.
struct DecimalCase {
  const char* name;
  const char* text;
  // Both results are unsigned bit patterns, so a negative text appears in two's complement: "-7"
  // is 0xFFFFFFF9 here and kAllOnes64 - 6 in the wider column.
  uint32_t dword;
  uint64_t qword;
};

class DecimalTextRule : public testing::TestWithParam<DecimalCase> {};

// Each width is a test of its own, so a row that fails in one width still reports its result in
// the other.
TEST_P(DecimalTextRule, Dword) { EXPECT_EQ(DwordFromText(GetParam().text), GetParam().dword); }
TEST_P(DecimalTextRule, Qword) { EXPECT_EQ(QwordFromText(GetParam().text), GetParam().qword); }

// The largest unsigned 64-bit value and also the pattern of -1. A negative result -n is therefore
// written kAllOnes64 - (n - 1), as in kAllOnes64 - 2147483647 for -2147483648.
constexpr uint64_t kAllOnes64 = ~uint64_t{0};
// 2^63 as an unsigned value and also the pattern of the lowest int64, so the texts
// "9223372036854775808" and "-9223372036854775808" share this expected qword.
constexpr uint64_t kTop64 = uint64_t{1} << 63;

// The accepted range joins the signed lower end to the unsigned upper end: -2^31 to 2^32 - 1 for a
// dword, -2^63 to 2^64 - 1 for a qword. Text beyond it clamps and does not wrap, so "-4294967296"
// is 0x80000000 as a dword, not 0, while the qword still holds it. Reading stops at the first
// character that cannot continue the number, and no digits at all give 0. The literal "\xA0" "5"
// is split because a hexadecimal escape would otherwise take in the 5 as a further digit.
INSTANTIATE_TEST_SUITE_P(
    Texts, DecimalTextRule,
    testing::Values(
        DecimalCase{"zero", "0", 0, 0}, DecimalCase{"one", "1", 1, 1},
        DecimalCase{"forty_two", "42", 42, 42},
        DecimalCase{"minus_one", "-1", 0xFFFFFFFFu, kAllOnes64},
        DecimalCase{"plus_sign", "+5", 5, 5}, DecimalCase{"minus_zero", "-0", 0, 0},
        DecimalCase{"leading_zeros", "007", 7, 7},
        DecimalCase{"many_leading_zeros", "00000000000000000000000004294967295", 0xFFFFFFFFu, 4294967295u},
        DecimalCase{"every_white_space", " \t\n\v\f\r42", 42, 42},
        DecimalCase{"white_space_then_sign", "  -7", 0xFFFFFFF9u, kAllOnes64 - 6},
        DecimalCase{"no_break_space_is_no_white_space", "\xA0" "5", 0, 0},
        DecimalCase{"stops_at_letters", "12abc", 12, 12}, DecimalCase{"stops_at_point", "1.9", 1, 1},
        DecimalCase{"stops_at_space", "1 2", 1, 1}, DecimalCase{"stops_at_exponent", "1e5", 1, 1},
        DecimalCase{"no_hexadecimal", "0x10", 0, 0}, DecimalCase{"empty", "", 0, 0},
        DecimalCase{"white_space_only", "  ", 0, 0}, DecimalCase{"plus_only", "+", 0, 0},
        DecimalCase{"minus_only", "-", 0, 0}, DecimalCase{"letters_only", "abc", 0, 0},
        DecimalCase{"space_after_sign", "- 5", 0, 0}, DecimalCase{"two_signs", "+-5", 0, 0},
        // The 32-bit edges, signed and unsigned forms of the same pattern.
        DecimalCase{"int32_max", "2147483647", 0x7FFFFFFFu, 2147483647u},
        DecimalCase{"two_31", "2147483648", 0x80000000u, 2147483648u},
        DecimalCase{"uint32_max", "4294967295", 0xFFFFFFFFu, 4294967295u},
        DecimalCase{"uint32_max_with_plus", "+4294967295", 0xFFFFFFFFu, 4294967295u},
        DecimalCase{"two_32_clamps_dword", "4294967296", 0xFFFFFFFFu, 4294967296u},
        DecimalCase{"int32_min", "-2147483648", 0x80000000u, kAllOnes64 - 2147483647u},
        DecimalCase{"below_int32_min_clamps_dword", "-2147483649", 0x80000000u, kAllOnes64 - 2147483648u},
        DecimalCase{"minus_2_32", "-4294967296", 0x80000000u, kAllOnes64 - 4294967295u},
        // The 64-bit edges.
        DecimalCase{"int64_max", "9223372036854775807", 0xFFFFFFFFu, kTop64 - 1},
        DecimalCase{"two_63", "9223372036854775808", 0xFFFFFFFFu, kTop64},
        DecimalCase{"uint64_max", "18446744073709551615", 0xFFFFFFFFu, kAllOnes64},
        DecimalCase{"two_64_clamps", "18446744073709551616", 0xFFFFFFFFu, kAllOnes64},
        DecimalCase{"far_above", "99999999999999999999999999999999999999", 0xFFFFFFFFu, kAllOnes64},
        DecimalCase{"int64_min", "-9223372036854775808", 0x80000000u, kTop64},
        DecimalCase{"below_int64_min_clamps", "-9223372036854775809", 0x80000000u, kTop64},
        DecimalCase{"minus_2_64", "-18446744073709551616", 0x80000000u, kTop64},
        DecimalCase{"far_below", "-99999999999999999999999999999999999999", 0x80000000u, kTop64},
        DecimalCase{"far_above_then_letters", "123456789012345678901234567890xyz", 0xFFFFFFFFu, kAllOnes64}),
    CaseName());

// Data given as a number: both widths in every row, as for the texts.
struct NumberDataCase {
  const char* name;
  double value;
  // A bit pattern as in the text table: -1.0 is expected as 0xFFFFFFFF.
  uint32_t dword;
  uint64_t qword;
};

// Unlike the mask rule, these rules clamp: 4294967296.0 gives a mask of 0 but a dword of
// 0xFFFFFFFF. NaN has no nearer end and gives 0.
class NumberDataRule : public testing::TestWithParam<NumberDataCase> {};

TEST_P(NumberDataRule, Dword) { EXPECT_EQ(DwordFromNumber(GetParam().value), GetParam().dword); }
TEST_P(NumberDataRule, Qword) { EXPECT_EQ(QwordFromNumber(GetParam().value), GetParam().qword); }

// From here on not every integer has a double: 2^53 + 1 has none, so the rows step from 2^53 - 1
// to 2^53 and then to 2^53 + 2.
constexpr double kTwo53 = 9007199254740992.0;
// One more than the largest uint64, and the first double too large for a qword; the largest uint64
// itself has no double.
constexpr double kTwo64 = 18446744073709551616.0;
// Doubles between 2^63 and 2^64 are 2048 apart, so this is the last one that fits a qword. As an
// integer it is 2^64 - 2048, written kAllOnes64 - 2047 in the rows.
constexpr double kLargestBelowTwo64 = kTwo64 - 2048.0;

// Truncation comes before the limit: -2147483648.5 becomes -2147483648, which fits, so its qword
// is the same as for int32_min. One whole step further, -2147483649.0 stays at 0x80000000 as a
// dword but moves down by one as a qword. The rows above 2^63 check that the upper half of the
// unsigned range keeps its exact value, which a conversion through a signed 64-bit integer alone
// could not deliver. Near the lower end, -2^63 + 1024 is expected as kTop64 + 1024, again in two's
// complement.
INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberDataRule,
    testing::Values(
        NumberDataCase{"zero", 0.0, 0, 0}, NumberDataCase{"negative_zero", -0.0, 0, 0},
        NumberDataCase{"one", 1.0, 1, 1}, NumberDataCase{"forty_two", 42.0, 42, 42},
        NumberDataCase{"fraction_down", 3.9, 3, 3},
        NumberDataCase{"negative_fraction_toward_zero", -3.9, 0xFFFFFFFDu, kAllOnes64 - 2},
        NumberDataCase{"minus_half_is_zero", -0.5, 0, 0},
        NumberDataCase{"smallest_subnormal", std::numeric_limits<double>::denorm_min(), 0, 0},
        NumberDataCase{"negative_subnormal", -std::numeric_limits<double>::denorm_min(), 0, 0},
        NumberDataCase{"minus_one", -1.0, 0xFFFFFFFFu, kAllOnes64},
        NumberDataCase{"nan", kNaN, 0, 0}, NumberDataCase{"negative_nan", -kNaN, 0, 0},
        NumberDataCase{"plus_infinity", kInfinity, 0xFFFFFFFFu, kAllOnes64},
        NumberDataCase{"minus_infinity", -kInfinity, 0x80000000u, kTop64},
        NumberDataCase{"largest_double", std::numeric_limits<double>::max(), 0xFFFFFFFFu, kAllOnes64},
        NumberDataCase{"lowest_double", std::numeric_limits<double>::lowest(), 0x80000000u, kTop64},
        // The 32-bit edges.
        NumberDataCase{"int32_max", 2147483647.0, 0x7FFFFFFFu, 2147483647u},
        NumberDataCase{"two_31", kTwo31, 0x80000000u, 2147483648u},
        NumberDataCase{"uint32_max", 4294967295.0, 0xFFFFFFFFu, 4294967295u},
        NumberDataCase{"just_below_two_32", 4294967295.5, 0xFFFFFFFFu, 4294967295u},
        NumberDataCase{"two_32_clamps_dword", kTwo32, 0xFFFFFFFFu, uint64_t{1} << 32},
        NumberDataCase{"int32_min", -kTwo31, 0x80000000u, kAllOnes64 - 2147483647u},
        NumberDataCase{"just_above_int32_min_minus_one", -2147483648.5, 0x80000000u,
                       kAllOnes64 - 2147483647u},
        NumberDataCase{"below_int32_min_clamps_dword", -2147483649.0, 0x80000000u,
                       kAllOnes64 - 2147483648u},
        // Numbers beyond 14 digits, whose Lua text would lose digits.
        NumberDataCase{"ten_to_the_14", 1e14, 0xFFFFFFFFu, 100000000000000u},
        NumberDataCase{"fifteen_digits", 123456789012345.0, 0xFFFFFFFFu, 123456789012345u},
        NumberDataCase{"two_53", kTwo53, 0xFFFFFFFFu, uint64_t{1} << 53},
        NumberDataCase{"two_53_minus_one", kTwo53 - 1, 0xFFFFFFFFu, (uint64_t{1} << 53) - 1},
        NumberDataCase{"two_53_plus_two", kTwo53 + 2, 0xFFFFFFFFu, (uint64_t{1} << 53) + 2},
        NumberDataCase{"two_60", 1152921504606846976.0, 0xFFFFFFFFu, uint64_t{1} << 60},
        // The 64-bit edges, where the x87 conversion must stay exact.
        NumberDataCase{"largest_below_two_63", kTwo63 - 1024.0, 0xFFFFFFFFu, kTop64 - 1024},
        NumberDataCase{"two_63", kTwo63, 0xFFFFFFFFu, kTop64},
        NumberDataCase{"smallest_above_two_63", kTwo63 + 2048.0, 0xFFFFFFFFu, kTop64 + 2048},
        NumberDataCase{"largest_below_two_64", kLargestBelowTwo64, 0xFFFFFFFFu, kAllOnes64 - 2047},
        NumberDataCase{"two_64_clamps", kTwo64, 0xFFFFFFFFu, kAllOnes64},
        NumberDataCase{"ten_to_the_300", 1e300, 0xFFFFFFFFu, kAllOnes64},
        NumberDataCase{"smallest_above_minus_two_63", -kTwo63 + 1024.0, 0x80000000u,
                       kTop64 + 1024},
        NumberDataCase{"minus_two_53", -kTwo53, 0x80000000u, kAllOnes64 - (uint64_t{1} << 53) + 1},
        NumberDataCase{"minus_two_63", -kTwo63, 0x80000000u, kTop64},
        NumberDataCase{"below_minus_two_63_clamps", -kTwo63 - 2048.0, 0x80000000u, kTop64},
        NumberDataCase{"minus_two_64_clamps", -kTwo64, 0x80000000u, kTop64}),
    CaseName());

// What a Data text or number was read as, for the host's warnings: the value
// stored as a sign and a magnitude, whether the script wrote exactly that
// integer, and whether it was clamped. Both widths in every row.
// A reading as one text, so that a failure shows both sides whole.
std::string Shown(const IntegerReading& r) {
  // The sign comes from the flag and not from the magnitude, so a negative zero shows as "-0
  // whole" and differs from "+0 whole". A clamped dword shows as "+4294967295 whole clamped".
  return std::string(r.negative ? "-" : "+") + std::to_string(r.magnitude) +
         (r.whole ? " whole" : " not whole") + (r.clamped ? " clamped" : "");
}

struct TextReadingCase {
  const char* name;
  const char* text;
  // The braces in the rows give sign, magnitude, whole and clamped in that order: {true, 1, true,
  // false} is the reading "-1 whole".
  IntegerReading dword;
  IntegerReading qword;
};

class TextReading : public testing::TestWithParam<TextReadingCase> {};

// Comparing the shown texts checks sign, magnitude and both flags together. A magnitude that is
// right with a wrong flag still fails, which the tables of bit patterns above cannot detect.
TEST_P(TextReading, Dword) {
  EXPECT_EQ(Shown(ReadDecimalText(GetParam().text, IntegerWidth::kDword)), Shown(GetParam().dword));
}
TEST_P(TextReading, Qword) {
  EXPECT_EQ(Shown(ReadDecimalText(GetParam().text, IntegerWidth::kQword)), Shown(GetParam().qword));
}

// The size of the lowest dword without its sign. A magnitude is held unsigned and apart from the
// sign, so -2147483648 reads as {true, 2147483648, ...} with no two's complement involved.
constexpr uint64_t kTwo31Magnitude = uint64_t{1} << 31;
// The highest dword. The constant is 64 bits wide, so kTwo32Minus1 + 1 in the qword column is 2^32
// and does not wrap to 0.
constexpr uint64_t kTwo32Minus1 = 4294967295u;

// Whole and clamped are independent. "4294967296" as a dword is both, because the script did write
// an integer, only too large a one; the long digits followed by "xyz" are clamped but not whole. A
// sign and leading zeros keep a text whole. White space on either side, a point, an exponent or a
// lack of digits does not, although the value in front is still read: " 12" gives 12, not whole. A
// lone "-" keeps its sign with magnitude 0. Clamping is judged per width, so the same text can be
// clamped as a dword and exact as a qword.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextReading,
    testing::Values(
        TextReadingCase{"digits", "42", {false, 42, true, false}, {false, 42, true, false}},
        TextReadingCase{"minus_one", "-1", {true, 1, true, false}, {true, 1, true, false}},
        TextReadingCase{"plus_sign", "+7", {false, 7, true, false}, {false, 7, true, false}},
        TextReadingCase{"minus_zero", "-0", {true, 0, true, false}, {true, 0, true, false}},
        TextReadingCase{"leading_zeros", "007", {false, 7, true, false}, {false, 7, true, false}},
        TextReadingCase{"hexadecimal_prefix", "0x10", {false, 0, false, false}, {false, 0, false, false}},
        TextReadingCase{"letters_after", "12abc", {false, 12, false, false}, {false, 12, false, false}},
        TextReadingCase{"exponent", "1e3", {false, 1, false, false}, {false, 1, false, false}},
        TextReadingCase{"point", "1.5", {false, 1, false, false}, {false, 1, false, false}},
        TextReadingCase{"leading_space", " 12", {false, 12, false, false}, {false, 12, false, false}},
        TextReadingCase{"trailing_space", "12 ", {false, 12, false, false}, {false, 12, false, false}},
        TextReadingCase{"empty", "", {false, 0, false, false}, {false, 0, false, false}},
        TextReadingCase{"sign_only", "-", {true, 0, false, false}, {true, 0, false, false}},
        TextReadingCase{"uint32_max", "4294967295", {false, kTwo32Minus1, true, false},
                        {false, kTwo32Minus1, true, false}},
        TextReadingCase{"two_32", "4294967296", {false, kTwo32Minus1, true, true},
                        {false, kTwo32Minus1 + 1, true, false}},
        TextReadingCase{"int32_min", "-2147483648", {true, kTwo31Magnitude, true, false},
                        {true, kTwo31Magnitude, true, false}},
        TextReadingCase{"below_int32_min", "-2147483649", {true, kTwo31Magnitude, true, true},
                        {true, kTwo31Magnitude + 1, true, false}},
        TextReadingCase{"int64_max", "9223372036854775807", {false, kTwo32Minus1, true, true},
                        {false, kTop64 - 1, true, false}},
        TextReadingCase{"two_63", "9223372036854775808", {false, kTwo32Minus1, true, true},
                        {false, kTop64, true, false}},
        TextReadingCase{"int64_min", "-9223372036854775808", {true, kTwo31Magnitude, true, true},
                        {true, kTop64, true, false}},
        TextReadingCase{"below_int64_min", "-9223372036854775809", {true, kTwo31Magnitude, true, true},
                        {true, kTop64, true, true}},
        TextReadingCase{"uint64_max", "18446744073709551615", {false, kTwo32Minus1, true, true},
                        {false, kAllOnes64, true, false}},
        TextReadingCase{"two_64", "18446744073709551616", {false, kTwo32Minus1, true, true},
                        {false, kAllOnes64, true, true}},
        TextReadingCase{"far_above_then_letters", "123456789012345678901234567890xyz",
                        {false, kTwo32Minus1, false, true}, {false, kAllOnes64, false, true}}),
    CaseName());

// Has the same expected columns as the text table, but a number brings no spelling with it, so
// here whole depends on the value alone.
struct NumberReadingCase {
  const char* name;
  double value;
  IntegerReading dword;
  IntegerReading qword;
};

class NumberReading : public testing::TestWithParam<NumberReadingCase> {};

// The width changes the magnitude and the clamped flag, not the sign or the whole flag:
// 4294967296.0 is clamped here and exact as a qword.
TEST_P(NumberReading, Dword) {
  EXPECT_EQ(Shown(ReadDataNumber(GetParam().value, IntegerWidth::kDword)), Shown(GetParam().dword));
}
TEST_P(NumberReading, Qword) {
  EXPECT_EQ(Shown(ReadDataNumber(GetParam().value, IntegerWidth::kQword)), Shown(GetParam().qword));
}

// A dropped fraction clears whole but does not count as clamping: -1.5 reads as "-1 not whole".
// NaN reads as a positive 0 that is neither whole nor clamped, while the infinities count as whole
// and clamped. 2^64 is the one value where number and text part: as a qword the number is not
// clamped, but the text "18446744073709551616" is. The row at -2^63 - 2048 uses the next double
// below -2^63, the first that must clamp at the lower end.
INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberReading,
    testing::Values(
        NumberReadingCase{"whole", 42.0, {false, 42, true, false}, {false, 42, true, false}},
        NumberReadingCase{"fraction", 1.5, {false, 1, false, false}, {false, 1, false, false}},
        NumberReadingCase{"negative_fraction", -1.5, {true, 1, false, false}, {true, 1, false, false}},
        NumberReadingCase{"nan", kNaN, {false, 0, false, false}, {false, 0, false, false}},
        NumberReadingCase{"uint32_max", 4294967295.0, {false, kTwo32Minus1, true, false},
                          {false, kTwo32Minus1, true, false}},
        NumberReadingCase{"two_32", kTwo32, {false, kTwo32Minus1, true, true},
                          {false, kTwo32Minus1 + 1, true, false}},
        NumberReadingCase{"int32_min", -kTwo31, {true, kTwo31Magnitude, true, false},
                          {true, kTwo31Magnitude, true, false}},
        NumberReadingCase{"below_int32_min", -2147483649.0, {true, kTwo31Magnitude, true, true},
                          {true, kTwo31Magnitude + 1, true, false}},
        NumberReadingCase{"minus_two_63", -kTwo63, {true, kTwo31Magnitude, true, true},
                          {true, kTop64, true, false}},
        NumberReadingCase{"below_minus_two_63", -kTwo63 - 2048.0, {true, kTwo31Magnitude, true, true},
                          {true, kTop64, true, true}},
        // 2^64 is what all 64 bits set read as: it stands for 2^64 - 1.
        NumberReadingCase{"two_64", kTwo64, {false, kTwo32Minus1, true, true},
                          {false, kAllOnes64, true, false}},
        NumberReadingCase{"above_two_64", kTwo64 * 2, {false, kTwo32Minus1, true, true},
                          {false, kAllOnes64, true, true}},
        NumberReadingCase{"plus_infinity", kInfinity, {false, kTwo32Minus1, true, true},
                          {false, kAllOnes64, true, true}},
        NumberReadingCase{"minus_infinity", -kInfinity, {true, kTwo31Magnitude, true, true},
                          {true, kTop64, true, true}}),
    CaseName());

// Pins the limits at which the tables above expect clamping. Each range runs from minus
// lowestMagnitude to highest, so a changed limit fails here directly and not only through the edge
// rows.
TEST(IntegerRange, OfEachWidth) {
  // The lower end is signed and stored without its sign: 2^31 stands for -2147483648.
  EXPECT_EQ(RangeOf(IntegerWidth::kDword).lowestMagnitude, kTwo31Magnitude);
  EXPECT_EQ(RangeOf(IntegerWidth::kDword).highest, kTwo32Minus1);
  EXPECT_EQ(RangeOf(IntegerWidth::kQword).lowestMagnitude, kTop64);
  // The upper end is the full unsigned range, about twice as far from zero as the lower end.
  EXPECT_EQ(RangeOf(IntegerWidth::kQword).highest, kAllOnes64);
}

}  // namespace
}  // namespace duvex_test
