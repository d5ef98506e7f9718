// Queried registry bytes to the script's string or number, by type.
#include <cfloat>
#include <cstring>
#include <string>

#include "actions/registry/value_codec.h"
#include "test_support.h"

namespace duvex_test {
namespace {
using duvex_test::operator<<;

// Runs table rows through the decoder and compares the DecodedValue that comes back. The kind of
// result decides the fixture: text rows must leave isNumber false and fill text, while REG_DWORD
// and REG_QWORD rows must set isNumber and leave the text empty. A third group hands in more bytes
// than a query can return and checks where the decoder stops looking. The qword rows live in an
// array of their own because two tests walk them, once as parameters and once in a loop with the
// x87 unit set to 53-bit mantissas.
struct TextDecodeCase {
  const char* name;
  uint32_t type;
  Bytes data;
  std::string text;
};

class DecodingToText : public testing::TestWithParam<TextDecodeCase> {};

TEST_P(DecodingToText, GivesText) {
  const TextDecodeCase& row = GetParam();
  const DecodedValue out = Decoded(row.type, row.data);
  EXPECT_FALSE(out.isNumber);
  EXPECT_EQ(std::string(out.text), row.text);
  // The comparison above stops at the first zero in out.text, so this one catches a length that
  // counts past it or falls short of it. For "a|b|" it must be 4.
  EXPECT_EQ(out.length, std::strlen(out.text));
}

// A string ends at its first zero, or at the end of the data when there is none. Bytes after that
// zero are dropped, and references such as %OS% stay as they are stored.
INSTANTIATE_TEST_SUITE_P(
    Strings, DecodingToText,
    testing::Values(
        TextDecodeCase{"sz", kRegSz, {'a', 'b', 'c', 0}, "abc"},
        TextDecodeCase{"sz_stops_at_first_zero", kRegSz, {'a', 'b', 0, 'c', 'd', 0}, "ab"},
        TextDecodeCase{"sz_without_zero_takes_all", kRegSz, {'a', 'b', 'c'}, "abc"},
        TextDecodeCase{"sz_no_bytes", kRegSz, {}, ""}, TextDecodeCase{"sz_only_zero", kRegSz, {0}, ""},
        TextDecodeCase{"sz_high_bytes", kRegSz, {0xE4, 0xFF, 0}, "\xE4\xFF"},
        TextDecodeCase{"expand_sz_keeps_references", kRegExpandSz, {'%', 'O', 'S', '%', 0}, "%OS%"},
        TextDecodeCase{"expand_sz_without_zero", kRegExpandSz, {'x', 'y'}, "xy"}),
    CaseName());

// Every zero becomes a bar except one in the last byte, which is dropped. So {'a', 0, 'b', 0, 0}
// gives "a|b|", while the same list without its final zero gives "a|b". Empty strings show as bars
// with nothing before them, as in "a||b|".
INSTANTIATE_TEST_SUITE_P(
    MultiString, DecodingToText,
    testing::Values(
        TextDecodeCase{"two_strings", kRegMultiSz, {'a', 0, 'b', 0, 0}, "a|b|"},
        TextDecodeCase{"list_of_one_empty_string", kRegMultiSz, {0, 0}, "|"},
        TextDecodeCase{"empty_list", kRegMultiSz, {0}, ""},
        TextDecodeCase{"no_bytes", kRegMultiSz, {}, ""},
        TextDecodeCase{"one_string", kRegMultiSz, {'a', 'b', 0, 0}, "ab|"},
        TextDecodeCase{"missing_final_zero", kRegMultiSz, {'a', 0, 'b', 0}, "a|b"},
        TextDecodeCase{"no_zero_at_all", kRegMultiSz, {'a', 'b'}, "ab"},
        TextDecodeCase{"last_byte_not_zero", kRegMultiSz, {'a', 0, 'b'}, "a|b"},
        TextDecodeCase{"three_zeros", kRegMultiSz, {0, 0, 0}, "||"},
        TextDecodeCase{"empty_string_inside", kRegMultiSz, {'a', 0, 0, 'b', 0, 0}, "a||b|"}),
    CaseName());

// Each byte becomes two upper-case digits and a space, the last byte included, so the text is
// three times as long as the data. Zeros end nothing here.
INSTANTIATE_TEST_SUITE_P(
    Hex, DecodingToText,
    testing::Values(
        TextDecodeCase{"binary", kRegBinary, {0x0A, 0xFF}, "0A FF "},
        TextDecodeCase{"binary_one_byte", kRegBinary, {0x00}, "00 "},
        TextDecodeCase{"binary_upper_case", kRegBinary, {0xAB, 0xCD, 0xEF}, "AB CD EF "},
        TextDecodeCase{"binary_no_bytes", kRegBinary, {}, ""},
        TextDecodeCase{"binary_zeros_kept", kRegBinary, {'a', 0, 'b'}, "61 00 62 "},
        TextDecodeCase{"none", kRegNone, {0x01, 0x80}, "01 80 "}, TextDecodeCase{"none_no_bytes", kRegNone, {}, ""},
        // Types without a conversion of their own read as REG_BINARY does.
        TextDecodeCase{"dword_big_endian", 5, {0x00, 0x00, 0x00, 0x01}, "00 00 00 01 "},
        TextDecodeCase{"link", 6, {'a', 0}, "61 00 "}, TextDecodeCase{"resource_list", 8, {0x10}, "10 "},
        TextDecodeCase{"full_resource_descriptor", 9, {0x20}, "20 "},
        TextDecodeCase{"resource_requirements", 10, {0x30}, "30 "},
        TextDecodeCase{"twelve", 12, {0xFE}, "FE "}, TextDecodeCase{"largest_type", 0xFFFFFFFFu, {0x7F}, "7F "},
        TextDecodeCase{"unconverted_no_bytes", 5, {}, ""}),
    CaseName());

struct NumberDecodeCase {
  const char* name;
  uint32_t type;
  Bytes data;
  double number;
};

class DecodingToNumber : public testing::TestWithParam<NumberDecodeCase> {};

TEST_P(DecodingToNumber, GivesNumber) {
  const NumberDecodeCase& row = GetParam();
  const DecodedValue out = Decoded(row.type, row.data);
  EXPECT_TRUE(out.isNumber);
  // Compared exactly on purpose. EXPECT_DOUBLE_EQ accepts values up to four representable steps
  // apart and would let a wrongly rounded qword pass.
  EXPECT_EQ(out.number, row.number);
  EXPECT_EQ(out.length, 0u);
  EXPECT_STREQ(out.text, "");
}

constexpr double kTwo53 = 9007199254740992.0;
constexpr double kTwo63 = 9223372036854775808.0;
// One more than the largest uint64_t, so it can be held here only as a double. The all_bits row
// rounds up to it.
constexpr double kTwo64 = 18446744073709551616.0;

// Bytes missing at the high end count as zero and bytes past the fourth are ignored: {0x01, 0x02}
// is 1 + 2 * 256 = 513. The result is unsigned, so a set top bit gives 2147483648 and not a
// negative number.
INSTANTIATE_TEST_SUITE_P(
    Dword, DecodingToNumber,
    testing::Values(
        NumberDecodeCase{"all_bits_unsigned", kRegDword, {0xFF, 0xFF, 0xFF, 0xFF}, 4294967295.0},
        NumberDecodeCase{"one", kRegDword, {0x01, 0x00, 0x00, 0x00}, 1.0},
        NumberDecodeCase{"top_bit_positive", kRegDword, {0x00, 0x00, 0x00, 0x80}, 2147483648.0},
        NumberDecodeCase{"little_endian", kRegDword, {0x78, 0x56, 0x34, 0x12}, 305419896.0},
        NumberDecodeCase{"extra_bytes_ignored", kRegDword, {0x01, 0x00, 0x00, 0x00, 0xFF}, 1.0},
        NumberDecodeCase{"three_bytes_fourth_zero", kRegDword, {0xFF, 0xFF, 0xFF}, 16777215.0},
        NumberDecodeCase{"two_bytes", kRegDword, {0x01, 0x02}, 513.0},
        NumberDecodeCase{"no_bytes", kRegDword, {}, 0.0}),
    CaseName());

// Above 2^53 the nearest double is wanted, ties to the even mantissa; the
// rows near 2^64 and 2^63 are those a conversion rounding twice gets wrong.
const NumberDecodeCase kQwordRows[] = {
    NumberDecodeCase{"one", kRegQword, LittleEndian(1, 8), 1.0},
    NumberDecodeCase{"uint32_max", kRegQword, LittleEndian(0xFFFFFFFFu, 8), 4294967295.0},
    NumberDecodeCase{"two_32", kRegQword, LittleEndian(uint64_t{1} << 32, 8), 4294967296.0},
    NumberDecodeCase{"two_53_exact", kRegQword, LittleEndian(uint64_t{1} << 53, 8), kTwo53},
    NumberDecodeCase{"two_53_minus_one_exact", kRegQword, LittleEndian((uint64_t{1} << 53) - 1, 8), kTwo53 - 1},
    NumberDecodeCase{"two_53_plus_one_tie_down", kRegQword, LittleEndian((uint64_t{1} << 53) + 1, 8), kTwo53},
    NumberDecodeCase{"two_53_plus_three_tie_up", kRegQword, LittleEndian((uint64_t{1} << 53) + 3, 8),
                     kTwo53 + 4},
    NumberDecodeCase{"top_bit_only", kRegQword, LittleEndian(uint64_t{1} << 63, 8), kTwo63},
    NumberDecodeCase{"two_63_plus_half_step_tie_down", kRegQword, LittleEndian((uint64_t{1} << 63) + 1024, 8),
                     kTwo63},
    NumberDecodeCase{"two_63_plus_just_over_half_step", kRegQword,
                     LittleEndian((uint64_t{1} << 63) + 1025, 8), kTwo63 + 2048},
    NumberDecodeCase{"two_63_plus_three_half_steps_tie_up", kRegQword,
                     LittleEndian((uint64_t{1} << 63) + 3072, 8), kTwo63 + 4096},
    NumberDecodeCase{"all_bits", kRegQword, LittleEndian(~uint64_t{0}, 8), kTwo64},
    NumberDecodeCase{"two_64_minus_half_step_tie_up", kRegQword, LittleEndian(~uint64_t{0} - 1023, 8), kTwo64},
    NumberDecodeCase{"two_64_just_below_half_step", kRegQword, LittleEndian(~uint64_t{0} - 1024, 8),
                     kTwo64 - 2048},
    NumberDecodeCase{"low_half_rounds_up_into_high", kRegQword, LittleEndian(0x00200000FFFFFFFFu, 8),
                     9007203549708288.0},
    NumberDecodeCase{"extra_bytes_ignored", kRegQword, {1, 0, 0, 0, 0, 0, 0, 0, 0xFF}, 1.0},
    NumberDecodeCase{"five_bytes", kRegQword, {0, 0, 0, 0, 1}, 4294967296.0},
    NumberDecodeCase{"seven_bytes", kRegQword, {1, 2, 3, 4, 5, 6, 7}, 1976943448883713.0},
    NumberDecodeCase{"no_bytes", kRegQword, {}, 0.0},
};

// Doubles from 2^53 on are 2 apart, so 2^53 + 1 ties down to 2^53 and 2^53 + 3 ties up to 2^53 +
// 4. From 2^63 on they are 2048 apart: adding 1024 is still a tie and goes down, adding 1025 goes
// up.
INSTANTIATE_TEST_SUITE_P(Qword, DecodingToNumber, testing::ValuesIn(kQwordRows), CaseName());

#if defined(_WIN32) && defined(__i386__)
// Inside the host's process the x87 unit may compute with 53-bit instead of
// 64-bit mantissas, as programs built with Microsoft's compiler set it; the
// conversion must round once and correctly in that mode too.
TEST(QwordDecoding, RoundsOnceUnderX87DoublePrecision) {
  // A zero mask changes nothing and just returns the current control word, which is needed for the
  // restore below.
  const unsigned saved = _controlfp(0, 0);
  // The mask limits the change to the precision bits and leaves rounding mode and exception masks
  // alone.
  _controlfp(_PC_53, _MCW_PC);
  for (const NumberDecodeCase& row : kQwordRows) {
    // All rows share one test here, so the row's name has to be added to a failure message by
    // hand.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Decoded(row.type, row.data).number, row.number);
  }
  // Reached even when a row fails, because EXPECT_EQ does not leave the function. An ASSERT_ in
  // the loop would return early and keep the reduced precision for the tests that follow.
  _controlfp(saved, _MCW_PC);
}
#endif

// Only the first kQueryCapacity bytes of a larger count are looked at.
struct CapacityCase {
  const char* name;
  uint32_t type;
  size_t size;
  size_t length;
};

class DecodingCapacity : public testing::TestWithParam<CapacityCase> {};

TEST_P(DecodingCapacity, LooksAtNoMoreThanQueryCapacity) {
  const CapacityCase& row = GetParam();
  // No byte is zero, so nothing ends a string early and the length depends on the cut alone.
  const DecodedValue out = Decoded(row.type, Bytes(row.size, 'a'));
  EXPECT_EQ(out.length, row.length);
  EXPECT_EQ(std::strlen(out.text), row.length);
}

// The hex rows stop at 1024 * 3 = 3072 characters and the string rows at 1024, whether 1024 or
// 2000 bytes are handed in.
INSTANTIATE_TEST_SUITE_P(
    Sizes, DecodingCapacity,
    testing::Values(CapacityCase{"binary_1024_bytes", kRegBinary, 1024, 3072},
                    CapacityCase{"binary_2000_bytes", kRegBinary, 2000, 3072},
                    CapacityCase{"unconverted_2000_bytes", 8, 2000, 3072},
                    CapacityCase{"sz_1024_bytes_without_zero", kRegSz, 1024, 1024},
                    CapacityCase{"sz_2000_bytes_without_zero", kRegSz, 2000, 1024},
                    CapacityCase{"multi_sz_2000_bytes_without_zero", kRegMultiSz, 2000, 1024}),
    CaseName());

TEST(DecodingCapacity, HexTextOfFullQueryEndsInSpace) {
  const DecodedValue out = Decoded(kRegBinary, Bytes(kQueryCapacity, 0xC3));
  // This has to stop the test on failure, since the next line indexes length - 1, which would wrap
  // around for an empty text.
  ASSERT_EQ(out.length, 3 * kQueryCapacity);
  EXPECT_EQ(out.text[out.length - 1], ' ');
  EXPECT_EQ(std::string(out.text, 6), "C3 C3 ");
}

TEST(DecodingCapacity, MultiStringLastZeroCountedAtCapacity) {
  // The byte at index 1023 is the last one looked at, so it is the one whose
  // zero ends the text rather than becoming a bar.
  Bytes data(2000, 'a');
  data[kQueryCapacity - 1] = 0;
  const DecodedValue out = Decoded(kRegMultiSz, data);
  // The 1023 letters before the zero remain. Had that zero become a bar, the length would be 1024.
  EXPECT_EQ(out.length, kQueryCapacity - 1);
}

}  // namespace
}  // namespace duvex_test
