// Data text to registry bytes: the type each Type number writes, the bytes of
// every type, and the limits past which a text is refused rather than cut;
// and Data given as a number, which REG_DWORD and REG_QWORD hold as itself.
#include <cmath>
#include <string>

#include "actions/registry/binary_token_flaws.h"
#include "actions/registry/value_codec.h"
#include "test_support.h"

namespace duvex_test {
namespace {
using duvex_test::operator<<;

// Runs table rows through the encoder and compares the type, the bytes or the refusal with what
// each row expects. Text enters through EncodeValueText and numbers through EncodeValueNumber;
// both fill an EncodedValue owned by the test, which is looked at only after the call has returned
// true. The rows fall into four groups: ordinary values by type, double-byte text split at bars,
// texts at the size limits, and numbers passed with their text. A last fixture ties
// FindFlawedBinaryToken to the encoder, since the byte it reports for a token must be the one the
// encoder stores.
struct EncodeCase {
  const char* name;
  int32_t requestedType;
  const char* text;
  uint32_t typeWritten;
  Bytes bytes;
};

class Encoding : public testing::TestWithParam<EncodeCase> {};

TEST_P(Encoding, WritesTypeAndBytes) {
  const EncodeCase& row = GetParam();
  EncodedValue out;
  // Stops on a refusal, because the lines below read what a successful call has filled in.
  ASSERT_TRUE(EncodeValueText(row.requestedType, row.text, out));
  EXPECT_EQ(out.type, row.typeWritten);
  EXPECT_EQ(BytesOf(out), row.bytes);
  // The host's checks name the type written through this function alone.
  EXPECT_EQ(TypeWrittenFor(row.requestedType), row.typeWritten);
}

// Strings are stored with their closing zero, so three characters take four bytes.
const Bytes kAbc = {'a', 'b', 'c', 0};

// Type numbers other than 2, 3, 4, 7 and 11 write a REG_SZ, negative ones included. The row for 1
// gets its result by the same rule.
INSTANTIATE_TEST_SUITE_P(
    TypeNumbers, Encoding,
    testing::Values(
        EncodeCase{"sz", 1, "abc", kRegSz, kAbc}, EncodeCase{"expand_sz", 2, "abc", kRegExpandSz, kAbc},
        EncodeCase{"none_writes_sz", 0, "abc", kRegSz, kAbc},
        EncodeCase{"big_endian_writes_sz", 5, "abc", kRegSz, kAbc},
        EncodeCase{"link_writes_sz", 6, "abc", kRegSz, kAbc},
        EncodeCase{"resource_list_writes_sz", 8, "abc", kRegSz, kAbc},
        EncodeCase{"full_resource_writes_sz", 9, "abc", kRegSz, kAbc},
        EncodeCase{"requirements_writes_sz", 10, "abc", kRegSz, kAbc},
        EncodeCase{"twelve_writes_sz", 12, "abc", kRegSz, kAbc},
        EncodeCase{"minus_one_writes_sz", -1, "abc", kRegSz, kAbc},
        EncodeCase{"int32_min_writes_sz", INT32_MIN, "abc", kRegSz, kAbc},
        EncodeCase{"int32_max_writes_sz", INT32_MAX, "abc", kRegSz, kAbc},
        // 0x80000004 as 32 bits: a type is matched by its whole number.
        EncodeCase{"negative_with_dword_low_bits_writes_sz", -2147483644, "abc", kRegSz, kAbc}),
    CaseName());

// An empty string still writes its closing zero, so its size is 1 and not 0. Bars and spaces have
// no meaning in these types, and bytes above 0x7F pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Strings, Encoding,
    testing::Values(
        EncodeCase{"empty_sz", 1, "", kRegSz, {0}}, EncodeCase{"empty_expand_sz", 2, "", kRegExpandSz, {0}},
        EncodeCase{"expand_sz_keeps_references", 2, "%TEMP%\\x", kRegExpandSz,
                   {'%', 'T', 'E', 'M', 'P', '%', '\\', 'x', 0}},
        EncodeCase{"sz_keeps_bars_and_spaces", 1, " a|b ", kRegSz, {' ', 'a', '|', 'b', ' ', 0}},
        EncodeCase{"high_bytes_kept", 1, "\xE4\xFF", kRegSz, {0xE4, 0xFF, 0}}),
    CaseName());

// Each token gives exactly one byte, read from no more than its first two characters after any
// white space: "123" gives 0x12, and "-12" is read as "-1" and gives 0xFF. A token that cannot be
// read still takes up a zero byte, so the bytes after it keep their places, as "01 zz 02" shows.
INSTANTIATE_TEST_SUITE_P(
    Binary, Encoding,
    testing::Values(
        EncodeCase{"double_and_trailing_space", 3, "01 ab  FF ", kRegBinary, {0x01, 0xAB, 0xFF}},
        EncodeCase{"single_digits", 3, "1 2 3", kRegBinary, {0x01, 0x02, 0x03}},
        EncodeCase{"three_digits_keep_first_two", 3, "123", kRegBinary, {0x12}},
        EncodeCase{"lower_case", 3, "ab", kRegBinary, {0xAB}}, EncodeCase{"mixed_case", 3, "aB", kRegBinary, {0xAB}},
        EncodeCase{"leading_spaces", 3, "   7f", kRegBinary, {0x7F}},
        EncodeCase{"empty_writes_no_bytes", 3, "", kRegBinary, {}},
        EncodeCase{"spaces_only_write_no_bytes", 3, "    ", kRegBinary, {}},
        EncodeCase{"unreadable_letters", 3, "zz", kRegBinary, {0x00}},
        EncodeCase{"unreadable_first_character", 3, "G1", kRegBinary, {0x00}},
        EncodeCase{"digit_then_non_digit", 3, "1G", kRegBinary, {0x01}},
        EncodeCase{"unreadable_token_between", 3, "01 zz 02", kRegBinary, {0x01, 0x00, 0x02}},
        EncodeCase{"hex_prefix_reads_zero", 3, "0x1F", kRegBinary, {0x00}},
        // "%02X" reads an optional sign within its two characters.
        EncodeCase{"minus_sign_negates", 3, "-1", kRegBinary, {0xFF}},
        EncodeCase{"minus_sign_uses_width", 3, "-12", kRegBinary, {0xFF}},
        EncodeCase{"plus_sign", 3, "+F", kRegBinary, {0x0F}},
        EncodeCase{"sign_alone", 3, "- +", kRegBinary, {0x00, 0x00}},
        // Only the space separates; other white space is skipped inside a
        // token, as the scan conversion skips it.
        EncodeCase{"tab_does_not_separate", 3, "\t7", kRegBinary, {0x07}},
        EncodeCase{"tab_inside_token", 3, "1\t2", kRegBinary, {0x01}},
        EncodeCase{"other_white_space_skipped", 3, "\n\v\f\r7", kRegBinary, {0x07}},
        EncodeCase{"sign_bit_values", 3, "00 7F 80 FF", kRegBinary, {0x00, 0x7F, 0x80, 0xFF}}),
    CaseName());

// The accepted range runs from -2^31 to 2^32 - 1, so the signed and the unsigned spelling of a
// pattern both work: -1 and 4294967295 write the same four bytes. Values outside are clamped and
// not wrapped; 4294967296 would otherwise become 0. Reading stops at the first character that is
// not a digit, so "0x10" gives 0.
INSTANTIATE_TEST_SUITE_P(
    Dword, Encoding,
    testing::Values(
        EncodeCase{"minus_one", 4, "-1", kRegDword, {0xFF, 0xFF, 0xFF, 0xFF}},
        EncodeCase{"uint32_max", 4, "4294967295", kRegDword, {0xFF, 0xFF, 0xFF, 0xFF}},
        EncodeCase{"int32_max", 4, "2147483647", kRegDword, {0xFF, 0xFF, 0xFF, 0x7F}},
        EncodeCase{"two_31", 4, "2147483648", kRegDword, {0x00, 0x00, 0x00, 0x80}},
        EncodeCase{"int32_min", 4, "-2147483648", kRegDword, {0x00, 0x00, 0x00, 0x80}},
        EncodeCase{"below_range_clamps", 4, "-2147483649", kRegDword, {0x00, 0x00, 0x00, 0x80}},
        EncodeCase{"above_range_clamps", 4, "4294967296", kRegDword, {0xFF, 0xFF, 0xFF, 0xFF}},
        EncodeCase{"little_endian", 4, "305419896", kRegDword, {0x78, 0x56, 0x34, 0x12}},
        EncodeCase{"stops_at_letters", 4, "12abc", kRegDword, {12, 0, 0, 0}},
        EncodeCase{"lua_number_text", 4, "42", kRegDword, {42, 0, 0, 0}},
        EncodeCase{"no_hexadecimal", 4, "0x10", kRegDword, {0, 0, 0, 0}},
        EncodeCase{"no_digits", 4, "abc", kRegDword, {0, 0, 0, 0}},
        EncodeCase{"empty", 4, "", kRegDword, {0, 0, 0, 0}}),
    CaseName());

// The same rules with the range -2^63 to 2^64 - 1. The value just above it does not fit in 64
// bits, so the overflow has to be noticed while the digits are read. The little_endian row needs
// more than 53 bits: passed through a double, its lowest byte would turn from 0xEF into 0xF0.
INSTANTIATE_TEST_SUITE_P(
    Qword, Encoding,
    testing::Values(
        EncodeCase{"minus_one", 11, "-1", kRegQword, LittleEndian(~uint64_t{0}, 8)},
        EncodeCase{"uint64_max", 11, "18446744073709551615", kRegQword, LittleEndian(~uint64_t{0}, 8)},
        EncodeCase{"two_63", 11, "9223372036854775808", kRegQword, LittleEndian(uint64_t{1} << 63, 8)},
        EncodeCase{"int64_min", 11, "-9223372036854775808", kRegQword, LittleEndian(uint64_t{1} << 63, 8)},
        EncodeCase{"below_range_clamps", 11, "-9223372036854775809", kRegQword,
                   LittleEndian(uint64_t{1} << 63, 8)},
        EncodeCase{"above_range_clamps", 11, "18446744073709551616", kRegQword, LittleEndian(~uint64_t{0}, 8)},
        EncodeCase{"little_endian", 11, "81985529216486895", kRegQword,
                   {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}},
        EncodeCase{"stops_at_letters", 11, "12abc", kRegQword, LittleEndian(12, 8)},
        EncodeCase{"no_hexadecimal", 11, "0x10", kRegQword, LittleEndian(0, 8)},
        EncodeCase{"empty", 11, "", kRegQword, LittleEndian(0, 8)}),
    CaseName());

// One zero closes each string and one more closes the list.
const Bytes kListAB = {'a', 0, 'b', 0, 0};

// A run of bars counts as one separator, and bars at either end add no field. An empty string is
// therefore never written, which matters because its lone zero would look like the end of the
// list. Without any field only the closing zero of the list remains.
INSTANTIATE_TEST_SUITE_P(
    MultiString, Encoding,
    testing::Values(
        EncodeCase{"two_fields", 7, "a|b", kRegMultiSz, kListAB},
        EncodeCase{"trailing_bar", 7, "a|b|", kRegMultiSz, kListAB},
        EncodeCase{"bars_everywhere", 7, "|a||b|", kRegMultiSz, kListAB},
        EncodeCase{"one_field", 7, "abc", kRegMultiSz, {'a', 'b', 'c', 0, 0}},
        EncodeCase{"spaces_kept_in_fields", 7, " x | y", kRegMultiSz, {' ', 'x', ' ', 0, ' ', 'y', 0, 0}},
        EncodeCase{"empty_writes_one_zero", 7, "", kRegMultiSz, {0}},
        EncodeCase{"bars_only_write_one_zero", 7, "|||", kRegMultiSz, {0}}),
    CaseName());

// Code page 932's lead bytes: there the bar byte 0x7C is also the second byte
// of characters such as 0x83 0x7C, which must stay whole.
bool IsLeadByteOf932(unsigned char byte) {
  // The gap between the two ranges holds single-byte characters, which must not take the following
  // byte along.
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

struct DoubleByteCase {
  const char* name;
  const char* text;
  Bytes bytes;
};

class DoubleByteMultiString : public testing::TestWithParam<DoubleByteCase> {};

TEST_P(DoubleByteMultiString, SplitsOnlyAtWholeBars) {
  const DoubleByteCase& row = GetParam();
  EncodedValue out;
  // The fourth argument tells the encoder which bytes take the next one along. The other fixtures
  // leave it out.
  ASSERT_TRUE(EncodeValueText(7, row.text, out, IsLeadByteOf932));
  EXPECT_EQ(BytesOf(out), row.bytes);
}

// In "\x83\x7C|x" the lead byte 0x83 takes 0x7C with it, so only the second bar separates. A lead
// byte at the very end has nothing to take and is kept as a single byte; the encoder must not step
// over the text's closing zero there.
INSTANTIATE_TEST_SUITE_P(
    CodePage932, DoubleByteMultiString,
    testing::Values(
        DoubleByteCase{"trail_bar_kept", "\x83\x7C|x", {0x83, 0x7C, 0, 'x', 0, 0}},
        DoubleByteCase{"trail_bar_at_field_start", "a|\x83\x7C\x83\x7C", {'a', 0, 0x83, 0x7C, 0x83, 0x7C, 0, 0}},
        DoubleByteCase{"bar_after_character", "\x83\x7C||b", {0x83, 0x7C, 0, 'b', 0, 0}},
        DoubleByteCase{"lead_byte_at_the_end", "a|\x83", {'a', 0, 0x83, 0, 0}},
        DoubleByteCase{"single_bytes_unchanged", "a|b", {'a', 0, 'b', 0, 0}}),
    CaseName());

TEST(DoubleByteMultiString, WithoutLeadBytesEveryBarSeparates) {
  EncodedValue out;
  // The same pair of bytes without a lead-byte test: 0x7C is now a plain bar and is lost as a
  // separator, leaving 0x83 and 'x' as two strings.
  ASSERT_TRUE(EncodeValueText(7, "\x83\x7C" "x", out));
  EXPECT_EQ(BytesOf(out), (Bytes{0x83, 0, 'x', 0, 0}));
}

// Texts at and past the limits; every row is built from its sizes.
struct LimitCase {
  const char* name;
  int32_t requestedType;
  // An owned string, unlike the pointers in the other tables, because most rows assemble their
  // text at run time.
  std::string text;
  bool written;
  size_t size;  // of the encoded data when written
};

class Limits : public testing::TestWithParam<LimitCase> {};

TEST_P(Limits, WritesWholeOrRefuses) {
  const LimitCase& row = GetParam();
  EncodedValue out;
  ASSERT_EQ(EncodeValueText(row.requestedType, row.text.c_str(), out), row.written);
  // A refused row has no size to compare; the 0 in its last column is only a filler.
  if (row.written) {
    EXPECT_EQ(out.size, row.size);
  }
}

std::string Repeated(const std::string& piece, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += piece;
  return text;
}

// `count` tokens "00" ... "FF" (wrapping), each followed by one space.
std::string BinaryTokens(size_t count) {
  Bytes bytes;
  // The cast keeps the low eight bits, so index 256 gives 00 again and a count of 257 is possible.
  for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<unsigned char>(i));
  return HexText(bytes);
}

// With its closing zero this fills the 4096 bytes an encoded value can hold, so a REG_SZ accepts
// it. As a single REG_MULTI_SZ field it needs one byte more and is refused.
const std::string kLongest(kMaxDataTextLength, 'a');
const std::string kTooLong(kMaxDataTextLength + 1, 'a');

// The length of the text is checked for every type, even when the result would be tiny. 4096 zeros
// and digits would make a 4-byte number, 4096 spaces no bytes and 4096 bars a single zero, yet all
// of them are refused.
INSTANTIATE_TEST_SUITE_P(
    TextLength, Limits,
    testing::Values(
        LimitCase{"sz_4095_chars", 1, kLongest, true, 4096}, LimitCase{"sz_4096_chars", 1, kTooLong, false, 0},
        LimitCase{"expand_sz_4095_chars", 2, kLongest, true, 4096},
        LimitCase{"expand_sz_4096_chars", 2, kTooLong, false, 0},
        LimitCase{"other_type_4096_chars", 12, kTooLong, false, 0},
        LimitCase{"binary_4096_chars", 3, std::string(kMaxDataTextLength + 1, ' '), false, 0},
        LimitCase{"dword_4095_chars", 4, std::string(kMaxDataTextLength - 1, '0') + "7", true, 4},
        LimitCase{"dword_4096_chars", 4, std::string(kMaxDataTextLength, '0') + "7", false, 0},
        LimitCase{"qword_4096_chars", 11, std::string(kMaxDataTextLength, '0') + "7", false, 0},
        LimitCase{"multi_sz_4096_chars", 7, std::string(kMaxDataTextLength + 1, '|'), false, 0},
        LimitCase{"far_too_long", 1, std::string(100000, 'a'), false, 0}),
    CaseName());

// The limit counts tokens, not characters. BinaryTokens(255) + "FF" ends its 256th token at the
// end of the text instead of at a space, and must count it all the same. The row of long tokens
// has 255 * 16 + 15 = 4095 characters, so both limits are met at once.
INSTANTIATE_TEST_SUITE_P(
    BinaryTokens, Limits,
    testing::Values(
        LimitCase{"tokens_256", 3, BinaryTokens(256), true, 256},
        LimitCase{"tokens_257", 3, BinaryTokens(257), false, 0},
        LimitCase{"tokens_256_without_trailing_space", 3, BinaryTokens(255) + "FF", true, 256},
        LimitCase{"tokens_256_widely_spaced", 3, Repeated("  ab ", 256), true, 256},
        // 256 long tokens fill the whole text: 15 characters and a space each.
        LimitCase{"tokens_256_in_4095_chars", 3, Repeated("0123456789abcde ", 255) + "0123456789abcde", true,
                  256},
        LimitCase{"tokens_257_short", 3, Repeated("1 ", 257), false, 0}),
    CaseName());

// A field of n characters takes n + 1 bytes and the list one more, so only
// texts of 4095 characters whose bars all separate non-empty fields need
// 4097 bytes.
INSTANTIATE_TEST_SUITE_P(
    MultiStringBlock, Limits,
    testing::Values(
        LimitCase{"one_field_4094_chars", 7, std::string(4094, 'a'), true, 4096},
        LimitCase{"one_field_4095_chars", 7, kLongest, false, 0},
        LimitCase{"leading_bar_then_4094_chars", 7, "|" + std::string(4094, 'a'), true, 4096},
        LimitCase{"trailing_bar_after_4094_chars", 7, std::string(4094, 'a') + "|", true, 4096},
        LimitCase{"fields_4095_chars_ending_in_bar", 7, Repeated("ab|", 1365), true, 4096},
        LimitCase{"fields_4095_chars_single_bars", 7, Repeated("ab|", 1364) + "abc", false, 0},
        LimitCase{"fields_4095_chars_one_double_bar", 7, Repeated("ab|", 1363) + "ab||ab", true, 4096},
        LimitCase{"one_char_fields_4095_chars", 7, Repeated("a|", 2047) + "a", false, 0}),
    CaseName());

// Data given as a number, with the text Lua makes of it: REG_DWORD and
// REG_QWORD take the number, every other type the text.
struct NumberEncodeCase {
  const char* name;
  int32_t requestedType;
  double number;
  const char* text;
  uint32_t typeWritten;
  Bytes bytes;
};

class NumberEncoding : public testing::TestWithParam<NumberEncodeCase> {};

TEST_P(NumberEncoding, WritesTypeAndBytes) {
  const NumberEncodeCase& row = GetParam();
  EncodedValue out;
  ASSERT_TRUE(EncodeValueNumber(row.requestedType, row.number, row.text, out));
  EXPECT_EQ(out.type, row.typeWritten);
  EXPECT_EQ(BytesOf(out), row.bytes);
}

// A power of two, so the double holds it exactly, while its 19 decimal digits are more than the
// text below keeps.
constexpr double kTwo60 = 1152921504606846976.0;
// An array and not a pointer, so that sizeof counts the characters and the closing zero for the
// sz_writes_the_text row.
const char kTwo60Text[] = "1.1529215046068e+18";

// Going through the text would lose data: reading "1.1529215046068e+18" as an integer stops at the
// point and gives 1, where the number itself gives 2^60, a lone 0x10 in the top byte. Fractions
// are cut toward zero, values beyond the width are clamped, and NaN, which has no place in any
// range, becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Types, NumberEncoding,
    testing::Values(
        NumberEncodeCase{"dword_takes_the_number", 4, 42.0, "42", kRegDword, LittleEndian(42, 4)},
        NumberEncodeCase{"dword_ignores_the_text", 4, 7.0, "99", kRegDword, LittleEndian(7, 4)},
        NumberEncodeCase{"dword_clamps", 4, kTwo60, kTwo60Text, kRegDword, LittleEndian(0xFFFFFFFF, 4)},
        NumberEncodeCase{"dword_minus_one", 4, -1.0, "-1", kRegDword, LittleEndian(0xFFFFFFFF, 4)},
        NumberEncodeCase{"qword_takes_every_bit", 11, kTwo60, kTwo60Text, kRegQword,
                         {0, 0, 0, 0, 0, 0, 0, 0x10}},
        NumberEncodeCase{"qword_fifteen_digits", 11, 123456789012345.0, "1.2345678901234e+14",
                         kRegQword, LittleEndian(123456789012345u, 8)},
        NumberEncodeCase{"qword_nan", 11, std::nan(""), "nan", kRegQword, LittleEndian(0, 8)},
        NumberEncodeCase{"dword_fraction_truncated", 4, 3.9, "3.9", kRegDword, LittleEndian(3, 4)},
        // Every other type writes the text, whatever the number.
        NumberEncodeCase{"sz_writes_the_text", 1, kTwo60, kTwo60Text, kRegSz,
                         Bytes(kTwo60Text, kTwo60Text + sizeof kTwo60Text)},
        NumberEncodeCase{"expand_sz_writes_the_text", 2, 42.5, "42.5", kRegExpandSz,
                         {'4', '2', '.', '5', 0}},
        NumberEncodeCase{"binary_reads_the_text", 3, 123.0, "123", kRegBinary, {0x12}},
        NumberEncodeCase{"multi_sz_writes_the_text", 7, 5.0, "5", kRegMultiSz, {'5', 0, 0}},
        NumberEncodeCase{"type_0_writes_sz", 0, 5.0, "5", kRegSz, {'5', 0}},
        NumberEncodeCase{"type_12_writes_sz", 12, 5.0, "5", kRegSz, {'5', 0}},
        // 0x80000004 and 0x8000000B as 32 bits: a type is matched by its whole number.
        NumberEncodeCase{"negative_with_dword_low_bits_writes_sz", -2147483644, 5.0, "5", kRegSz,
                         {'5', 0}},
        NumberEncodeCase{"negative_with_qword_low_bits_writes_sz", -2147483637, 5.0, "5", kRegSz,
                         {'5', 0}}),
    CaseName());

// The first REG_BINARY token that does not spell the byte stored for it, and
// that byte, which must be the one the encoder writes for the token.
struct TokenCase {
  const char* name;
  const char* text;
  TokenFlaw flaw;
  // Counted in characters from the start of the whole text, with every space included.
  size_t offset;
  size_t length;
  unsigned char byte;
};

class FlawedBinaryToken : public testing::TestWithParam<TokenCase> {};

TEST_P(FlawedBinaryToken, IsFoundWithItsStoredByte) {
  const TokenCase& row = GetParam();
  const BinaryTokenCheck check = FindFlawedBinaryToken(row.text);
  ASSERT_EQ(check.flaw, row.flaw);
  // Without a flaw there is no token to describe, so the offset, length and byte of such rows are
  // not compared.
  if (row.flaw == TokenFlaw::kNone) return;
  EXPECT_EQ(check.offset, row.offset);
  EXPECT_EQ(check.length, row.length);
  EXPECT_EQ(check.byte, row.byte);
  EncodedValue token;
  // The token is cut out and encoded alone, so the value must be exactly one byte long and can be
  // compared directly. This keeps the check and the encoder from drifting apart. The temporary
  // string lives until the call has returned.
  ASSERT_TRUE(EncodeValueText(kRegBinary, std::string(row.text + row.offset, row.length).c_str(), token));
  EXPECT_EQ(BytesOf(token), Bytes{row.byte}) << "the byte the encoder writes";
}

constexpr TokenFlaw kClean = TokenFlaw::kNone;
constexpr TokenFlaw kLong = TokenFlaw::kLongerThanTwo;
constexpr TokenFlaw kNotHex = TokenFlaw::kNotHexadecimal;

// Length is judged before the digits, so "zzz" and "0x1F" count as too long although they also
// hold other characters. In "01 02  4D5A 03" the flawed token starts at 7, since both spaces
// before it count. A token can be flawed and still give a usable byte: "-1" stores 0xFF but does
// not spell it. Single digits are accepted, and the search ends at the first flaw.
INSTANTIATE_TEST_SUITE_P(
    Tokens, FlawedBinaryToken,
    testing::Values(
        TokenCase{"pairs_with_trailing_space", "4D 5A 90 00 ", kClean, 0, 0, 0},
        TokenCase{"extra_spaces", "  4D   5A  ", kClean, 0, 0, 0},
        TokenCase{"one_digit_tokens", "1 2 f", kClean, 0, 0, 0},
        TokenCase{"lower_case_pair", "ab", kClean, 0, 0, 0}, TokenCase{"empty", "", kClean, 0, 0, 0},
        TokenCase{"spaces_only", "   ", kClean, 0, 0, 0},
        TokenCase{"three_characters", "4D5", kLong, 0, 3, 0x4D},
        TokenCase{"eight_characters", "4D5A9000", kLong, 0, 8, 0x4D},
        TokenCase{"long_token_after_others", "01 02  4D5A 03", kLong, 7, 4, 0x4D},
        TokenCase{"long_and_not_hexadecimal", "zzz", kLong, 0, 3, 0x00},
        TokenCase{"hexadecimal_prefix", "0x1F", kLong, 0, 4, 0x00},
        TokenCase{"letters_beyond_f", "zz", kNotHex, 0, 2, 0x00},
        TokenCase{"digit_then_letter", "1G", kNotHex, 0, 2, 0x01},
        TokenCase{"minus_sign", "-1", kNotHex, 0, 2, 0xFF},
        TokenCase{"tab_inside", "\t7", kNotHex, 0, 2, 0x07},
        TokenCase{"first_flaw_named", "01 zz 4D5A", kNotHex, 3, 2, 0x00}),
    CaseName());

}  // namespace
}  // namespace duvex_test
