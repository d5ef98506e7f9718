// What RegistryGetValue returns, written back by RegistrySetValue with the
// same type, restores the same bytes: REG_BINARY up to 256 bytes, REG_MULTI_SZ
// lists without empty strings, and REG_DWORD / REG_QWORD at the edges of
// their ranges.
#include <cstdio>
#include <string>

#include "actions/registry/value_codec.h"
#include "test_support.h"

namespace duvex_test {
namespace {
using duvex_test::operator<<;

// Decodes `data` as `type` and encodes the resulting text with that type.
Bytes WrittenBack(uint32_t type, const Bytes& data) {
  const DecodedValue read = Decoded(type, data);
  EncodedValue written;
  EXPECT_TRUE(EncodeValueText(static_cast<int32_t>(type), read.text, written));
  EXPECT_EQ(written.type, type);
  return BytesOf(written);
}

struct BinaryCase {
  const char* name;
  Bytes data;
};

class BinaryRoundTrip : public testing::TestWithParam<BinaryCase> {};

TEST_P(BinaryRoundTrip, RestoresBytes) {
  EXPECT_EQ(WrittenBack(kRegBinary, GetParam().data), GetParam().data);
}

Bytes Ascending(size_t count) {
  Bytes bytes;
  for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<unsigned char>(i));
  return bytes;
}

// A fixed pseudo-random sequence (linear congruential), the same every run.
Bytes Scrambled(size_t count) {
  Bytes bytes;
  uint32_t state = 12345;
  for (size_t i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    bytes.push_back(static_cast<unsigned char>(state >> 16));
  }
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Data, BinaryRoundTrip,
    testing::Values(BinaryCase{"no_bytes", {}}, BinaryCase{"one_zero", {0x00}}, BinaryCase{"one_ff", {0xFF}},
                    BinaryCase{"two_bytes", {0x0A, 0xFF}}, BinaryCase{"every_value_ascending", Ascending(256)},
                    BinaryCase{"scrambled_255", Scrambled(255)}, BinaryCase{"scrambled_256", Scrambled(256)},
                    BinaryCase{"zeros_256", Bytes(256, 0x00)}, BinaryCase{"ones_256", Bytes(256, 0xFF)}),
    CaseName());

struct MultiStringCase {
  const char* name;
  std::vector<std::string> strings;  // none empty, none holding a bar
};

class MultiStringRoundTrip : public testing::TestWithParam<MultiStringCase> {};

// The platform's form: every string and a zero byte, then one more.
Bytes ListBytes(const std::vector<std::string>& strings) {
  Bytes bytes;
  for (const std::string& s : strings) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
  }
  bytes.push_back(0);
  return bytes;
}

TEST_P(MultiStringRoundTrip, RestoresList) {
  const Bytes data = ListBytes(GetParam().strings);
  ASSERT_LE(data.size(), kQueryCapacity);
  EXPECT_EQ(WrittenBack(kRegMultiSz, data), data);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, MultiStringRoundTrip,
    testing::Values(MultiStringCase{"empty_list", {}}, MultiStringCase{"one_string", {"a"}},
                    MultiStringCase{"two_strings", {"a", "b"}},
                    MultiStringCase{"spaces_kept", {" lead", "trail ", "in side"}},
                    MultiStringCase{"high_bytes", {"\xE4\xF6\xFC", "\xFF"}},
                    MultiStringCase{"many_strings", std::vector<std::string>(300, "xy")},
                    // 1022 characters, its zero and the list's: the whole query.
                    MultiStringCase{"fills_query_buffer", {std::string(1022, 'q')}}),
    CaseName());

// The number read, as the text a script hands back: Lua shows numbers with
// 14 significant digits, which holds every 32-bit value exactly.
std::string LuaNumberText(double number) {
  char text[32];
  std::snprintf(text, sizeof text, "%.14g", number);
  return text;
}

// The exact decimal text of an integral double from 0 to 2^64.
std::string ExactDecimalText(double number) {
  if (number >= 18446744073709551616.0) return "18446744073709551616";
  return std::to_string(static_cast<unsigned long long>(number));
}

struct NumberCase {
  const char* name;
  const char* text;  // as written first
  double number;     // as read back
};

// Writes `text`, reads the number, writes the number's text and the number
// itself: both writes must give the bytes of the first.
void ExpectNumberRoundTrip(uint32_t type, const NumberCase& row, std::string (*numberText)(double)) {
  EncodedValue first;
  ASSERT_TRUE(EncodeValueText(static_cast<int32_t>(type), row.text, first));
  const Bytes written = BytesOf(first);
  const DecodedValue read = Decoded(type, written);
  ASSERT_TRUE(read.isNumber);
  EXPECT_EQ(read.number, row.number);
  const std::string text = numberText(read.number);
  EncodedValue asText;
  ASSERT_TRUE(EncodeValueText(static_cast<int32_t>(type), text.c_str(), asText));
  EXPECT_EQ(BytesOf(asText), written) << "as the text " << text;
  EncodedValue asNumber;
  ASSERT_TRUE(EncodeValueNumber(static_cast<int32_t>(type), read.number, text.c_str(), asNumber));
  EXPECT_EQ(BytesOf(asNumber), written) << "as the number";
}

class DwordRoundTrip : public testing::TestWithParam<NumberCase> {};

TEST_P(DwordRoundTrip, ReadsUnsignedAndWritesSameBytes) {
  ExpectNumberRoundTrip(kRegDword, GetParam(), LuaNumberText);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, DwordRoundTrip,
    testing::Values(NumberCase{"int32_min", "-2147483648", 2147483648.0},
                    NumberCase{"int32_min_plus_one", "-2147483647", 2147483649.0},
                    NumberCase{"minus_one", "-1", 4294967295.0}, NumberCase{"zero", "0", 0.0},
                    NumberCase{"one", "1", 1.0}, NumberCase{"int32_max", "2147483647", 2147483647.0},
                    NumberCase{"two_31", "2147483648", 2147483648.0},
                    NumberCase{"uint32_max", "4294967295", 4294967295.0},
                    NumberCase{"below_range", "-2147483649", 2147483648.0},
                    NumberCase{"above_range", "4294967296", 4294967295.0}),
    CaseName());

class QwordRoundTrip : public testing::TestWithParam<NumberCase> {};

// Every row's number is an exact double, or 2^64, whose text clamps back to
// all bits set.
TEST_P(QwordRoundTrip, ReadsUnsignedAndWritesSameBytes) {
  ExpectNumberRoundTrip(kRegQword, GetParam(), ExactDecimalText);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, QwordRoundTrip,
    testing::Values(NumberCase{"int64_min", "-9223372036854775808", 9223372036854775808.0},
                    NumberCase{"minus_two_53", "-9007199254740992", 18437736874454810624.0},
                    NumberCase{"minus_one", "-1", 18446744073709551616.0}, NumberCase{"zero", "0", 0.0},
                    NumberCase{"one", "1", 1.0}, NumberCase{"uint32_max", "4294967295", 4294967295.0},
                    NumberCase{"two_53", "9007199254740992", 9007199254740992.0},
                    NumberCase{"two_60", "1152921504606846976", 1152921504606846976.0},
                    NumberCase{"two_63", "9223372036854775808", 9223372036854775808.0},
                    NumberCase{"two_63_plus_2048", "9223372036854777856", 9223372036854777856.0},
                    NumberCase{"largest_below_two_64", "18446744073709549568", 18446744073709549568.0},
                    NumberCase{"uint64_max", "18446744073709551615", 18446744073709551616.0},
                    NumberCase{"below_range", "-9223372036854775809", 9223372036854775808.0},
                    NumberCase{"above_range", "18446744073709551616", 18446744073709551616.0}),
    CaseName());

}  // namespace
}  // namespace duvex_test
