// The text of a .reg file, built without Windows: the edges of each format
// choice, the folding of long hex data and the file's bytes.
#include <string>
#include <vector>

#include "host/reg_file.h"
#include "test_support.h"

namespace duvex_test {
namespace {
using duvex_test::operator<<;

struct LineCase {
  const char* name;
  std::wstring valueName;
  uint32_t type;
  Bytes data;
  std::wstring line;
};

class RegValueLines : public testing::TestWithParam<LineCase> {};

TEST_P(RegValueLines, TakeTheFormatTheDataAllows) {
  const LineCase& row = GetParam();
  EXPECT_EQ(RegValueLine(row.valueName, row.type, row.data), row.line);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, RegValueLines,
    testing::Values(
        LineCase{"sz_only_its_nul", L"v", 1, {0, 0}, L"\"v\"=\"\""},
        LineCase{"sz_one_byte", L"v", 1, {0}, L"\"v\"=hex(1):00"},
        LineCase{"sz_nul_then_an_odd_byte", L"v", 1, {0, 0, 'x'}, L"\"v\"=hex(1):00,00,78"},
        LineCase{"sz_two_nuls", L"v", 1, {'a', 0, 0, 0, 0, 0}, L"\"v\"=hex(1):61,00,00,00,00,00"},
        LineCase{"sz_with_cr", L"v", 1, {'\r', 0, 0, 0}, L"\"v\"=hex(1):0d,00,00,00"},
        LineCase{"sz_unit_above_ff", L"v", 1, {0x16, 0x04, 0, 0}, L"\"v\"=\"\x0416\""},
        LineCase{"sz_zero_high_byte_only", L"v", 1, {'a', 0, 0, 1}, L"\"v\"=hex(1):61,00,00,01"},
        LineCase{"dword_byte_order", L"v", 4, {0x78, 0x56, 0x34, 0x12}, L"\"v\"=dword:12345678"},
        LineCase{"dword_five_bytes", L"v", 4, {1, 2, 3, 4, 5}, L"\"v\"=hex(4):01,02,03,04,05"},
        LineCase{"dword_empty", L"v", 4, {}, L"\"v\"=hex(4):"},
        LineCase{"binary_empty", L"v", 3, {}, L"\"v\"=hex:"},
        LineCase{"big_endian_dword", L"v", 5, {0, 0, 0, 1}, L"\"v\"=hex(5):00,00,00,01"},
        LineCase{"large_type", L"v", 0xFFFF0001u, {7}, L"\"v\"=hex(ffff0001):07"},
        LineCase{"name_only_a_quote", L"\"", 3, {1}, L"\"\\\"\"=hex:01"},
        LineCase{"default_value_hex", L"", 7, {0, 0}, L"@=hex(7):00,00"}),
    CaseName());

TEST(RegFileText, ADeletedValueIsADash) {
  EXPECT_EQ(RegDeletedValueLine(L"a\\b"), L"\"a\\\\b\"=-");
  EXPECT_EQ(RegDeletedValueLine(L""), L"@=-");
}

// Hex data goes on in the next line after a backslash, indented by two
// spaces, so that no line reaches 80 characters; the last byte has no comma.
TEST(RegFileText, LongHexDataIsFoldedBelowEightyColumns) {
  const Bytes data(200, 0xAB);
  const std::wstring line = RegValueLine(L"v", 3, data);
  size_t start = 0;
  size_t lines = 0;
  std::wstring joined;
  for (size_t end = line.find(L"\r\n"); start <= line.size(); end = line.find(L"\r\n", start)) {
    const std::wstring physical = line.substr(start, end == std::wstring::npos ? end : end - start);
    EXPECT_LT(physical.size(), 80u);
    const bool last = end == std::wstring::npos;
    EXPECT_EQ(!physical.empty() && physical.back() == L'\\', !last) << lines;
    if (lines != 0) EXPECT_EQ(physical.compare(0, 2, L"  "), 0);
    joined += physical.substr(lines == 0 ? 0 : 2, last ? std::wstring::npos : physical.size() - (lines == 0 ? 1 : 3));
    ++lines;
    if (last) break;
    start = end + 2;
  }
  EXPECT_GT(lines, 2u);
  std::wstring expected = L"\"v\"=hex:";
  for (size_t at = 0; at < data.size(); ++at) expected += at == 0 ? L"ab" : L",ab";
  EXPECT_EQ(joined, expected);
}

TEST(RegFileText, NamesWithALineBreakOrANulDoNotFit) {
  EXPECT_TRUE(FitsRegFile(L"a \"quoted\" \\ name"));
  EXPECT_FALSE(FitsRegFile(L"a\nb"));
  EXPECT_FALSE(FitsRegFile(L"a\rb"));
  EXPECT_FALSE(FitsRegFile(std::wstring(L"a\0b", 3)));
}

// The mark FF FE, then UTF-16LE with CR LF: the header, an empty line, and
// each section followed by an empty line.
TEST(RegFileText, TheFileIsUtf16WithItsMarkAndCrLf) {
  const std::string bytes =
      RegFileBytes({{L"HKEY_CURRENT_USER\\A", true, {}}, {L"HKEY_CURRENT_USER\\\x0416", false, {L"@=-"}}});
  std::wstring text;
  for (size_t at = 2; at + 1 < bytes.size(); at += 2) {
    text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[at]) |
                                 static_cast<unsigned char>(bytes[at + 1]) << 8);
  }
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(bytes.size() % 2, 0u);
  EXPECT_EQ(text, L"Windows Registry Editor Version 5.00\r\n\r\n[-HKEY_CURRENT_USER\\A]\r\n\r\n"
                  L"[HKEY_CURRENT_USER\\\x0416]\r\n@=-\r\n\r\n");
  // A unit above 0xFF: its low byte first.
  EXPECT_NE(bytes.find(std::string("\x16\x04]\0", 4)), std::string::npos);
}

}  // namespace
}  // namespace duvex_test
