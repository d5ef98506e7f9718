// The four value actions on the real registry, below a test root in
// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE and in both views: the bytes
// RegistrySetValue writes for every type (read back by the tests' own calls,
// by `reg query` and by `reg export`), the limits past which nothing is
// written, what RegistryGetValue makes of every type, RegistryGetValueType,
// RegistryDeleteValue, round trips, and the keys, masks and argument errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/import_patch.h"
#include "tests/support/plugin_session.h"
#include "tests/support/script_outcome.h"
#include "tests/support/test_registry.h"
#include "tests/support/value_bytes.h"

namespace {

// Every byte value in order, repeated up to `count` bytes.
Bytes ByteRamp(size_t count) {
  // The cast keeps the low eight bits, so the sequence starts again after 0xFF: ByteRamp(257) ends
  // with a second 0x00, and ByteRamp(1024) holds each byte value four times.
  Bytes bytes;
  for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<unsigned char>(i));
  return bytes;
}

// The separator stands between bytes only, so the result has none at its end: {0x0A, 0xFF} with
// "%02x" and "," gives "0a,ff", and no bytes give an empty text. HexText differs in exactly this,
// as it leaves a space after the last byte too.
std::string Hex(const Bytes& bytes, const char* format, const char* separator) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Room for three characters and the terminator. A format that prints more than that for one
    // byte would be cut by snprintf without notice.
    char pair[4];
    std::snprintf(pair, sizeof pair, format, bytes[i]);
    text += (i == 0 ? "" : separator) + std::string(pair);
  }
  return text;
}

// Bytes in failure messages.
std::string Shown(const Bytes& bytes) { return "[" + Hex(bytes, "%02X", " ") + "]"; }

// The text a script gets for REG_BINARY data: "%02X " for every byte.
std::string HexText(const Bytes& bytes) {
  // The space after the last byte belongs to the expected result: {0x0A, 0xFF} gives "0A FF ".
  // Ramp256Tokens also builds on it, because another token can be appended without adding a
  // separator first.
  std::string text;
  for (unsigned char byte : bytes) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02X ", byte);
    text += pair;
  }
  return text;
}

// Short for the Lua string literal of a text, as the cases write it often.
std::string Lua(const std::string& text) { return LuaLiteral(text); }

// ---- What the independent readers show ----

const char* TypeName(DWORD type) {
  // Covers the types that the write tables expect in the registry. Another type gives "?", so a
  // new row with an unlisted type fails its comparison with the type column until a case is added
  // here.
  switch (type) {
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_QWORD: return "REG_QWORD";
    default: return "?";
  }
}

// Stops at the first zero byte or at the end of the data, whichever comes first, so data without a
// terminator is taken whole. {'a', 'b', 0, 'c'} gives "ab".
std::string TextBeforeZero(const Bytes& bytes) {
  std::string text;
  for (unsigned char byte : bytes) {
    if (byte == 0) break;
    text += static_cast<char>(byte);
  }
  return text;
}

// The strings of a REG_MULTI_SZ list, up to the empty one that ends it.
std::vector<std::string> ListStrings(const Bytes& bytes) {
  // A string is added when its zero byte arrives. For {'a', 0, 'b', 0, 0} the first two zeros add
  // "a" and "b", and the third meets an empty string and ends the list. Characters after the last
  // zero are dropped, so {'a', 0, 'b'} gives "a" alone, and {0} gives an empty list.
  std::vector<std::string> strings;
  std::string current;
  for (unsigned char byte : bytes) {
    if (byte != 0) {
      current += static_cast<char>(byte);
      continue;
    }
    if (current.empty()) break;
    strings.push_back(current);
    current.clear();
  }
  return strings;
}

// The data column of `reg query` for a type the plug-in writes. This reg.exe
// prints no REG_QWORD data, so QWORD bytes are checked through the export.
bool QueryShowsData(DWORD type) { return type != REG_QWORD; }

// Builds the expected column from the expected bytes and not from what the registry holds, so that
// `reg query` is compared with the table of the test. REG_QWORD must be kept out through
// QueryShowsData, since it would fall to the default case and be read as text.
std::string QueryText(DWORD type, const Bytes& bytes) {
  switch (type) {
    case REG_BINARY: return Hex(bytes, "%02X", "");
    case REG_DWORD: {
      uint32_t value = 0;
      // The lowest byte is stored first: {0x20, 0, 0, 0} becomes 32 and prints as "0x20". Each
      // byte is widened to an unsigned type before the shift, so a top byte of 0x80 or more does
      // not run into the sign bit of an int. The data must have at least four bytes.
      for (size_t i = 0; i < 4; ++i) value |= uint32_t{bytes[i]} << (8 * i);
      char text[16];
      std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
      return text;
    }
    case REG_MULTI_SZ: {
      std::string text;
      // The separator is a backslash followed by the digit 0, two printed characters and not a
      // zero byte. The list a, b is expected as a\0b, with nothing after the last string.
      for (const std::string& item : ListStrings(bytes)) text += (text.empty() ? "" : "\\0") + item;
      return text;
    }
    default: return TextBeforeZero(bytes);
  }
}

std::wstring Widened(const std::string& ansi) {
  // A length of zero makes MultiByteToWideChar fail, so the empty text is answered before the
  // call.
  if (ansi.empty()) return L"";
  // Passing the length, in place of -1, has two effects: no terminator is added to the result, and
  // zero bytes within the text are converted like other characters. Utf16 needs the second,
  // because the zeros that end the strings of a list must come through.
  const int count = static_cast<int>(ansi.size());
  // The first call has no buffer and returns the number of wide characters needed; the second
  // fills a string of exactly that size.
  std::wstring wide(MultiByteToWideChar(CP_ACP, 0, ansi.data(), count, nullptr, 0), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), count, &wide[0], static_cast<int>(wide.size()));
  return wide;
}

// reg.exe prints in the OEM code page.
std::string QueryForm(DWORD type, const Bytes& bytes) {
  // The expected text goes from the ANSI code page to UTF-16 and from there to the OEM code page,
  // as the same letter can have different bytes in the two. With code pages 1252 and 437, for
  // example, the byte E9 in "caf\xE9" turns into 82.
  const std::wstring wide = Widened(QueryText(type, bytes));
  // WideCharToMultiByte fails for a length of zero just as its counterpart does. Values with empty
  // data, such as the row "binary_empty", take this way out.
  if (wide.empty()) return "";
  const int count = static_cast<int>(wide.size());
  std::string oem(WideCharToMultiByte(CP_OEMCP, 0, wide.data(), count, nullptr, 0, nullptr,
                                      nullptr),
                  '\0');
  WideCharToMultiByte(CP_OEMCP, 0, wide.data(), count, &oem[0], static_cast<int>(oem.size()),
                      nullptr, nullptr);
  return oem;
}

// ANSI bytes as the registry stores string data, in UTF-16.
Bytes Utf16(const Bytes& ansi) {
  // Each UTF-16 unit gives two bytes, the low one first, and terminators are widened with the
  // rest: {'a', 0} becomes 61 00 00 00.
  Bytes bytes;
  for (wchar_t c : Widened(std::string(ansi.begin(), ansi.end()))) {
    bytes.push_back(static_cast<unsigned char>(c));
    bytes.push_back(static_cast<unsigned char>(c >> 8));
  }
  return bytes;
}

// The data of a value as `reg export` writes it.
std::string ExportForm(DWORD type, const Bytes& bytes) {
  // Works from the expected bytes, as QueryText does, but shows the whole data for every type
  // except REG_SZ, where the text ends at the first zero byte. That makes the export the stricter
  // of the two outside readings for lists, terminators and REG_QWORD.
  switch (type) {
    case REG_SZ: {
      std::string quoted = "\"";
      for (char c : TextBeforeZero(bytes)) {
        // Registry files put a backslash before a quotation mark or a backslash inside a quoted
        // string, so a\b is expected as "a\\b".
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
      }
      return quoted + "\"";
    }
    // A dword is written as one number with its highest digits first, while the bytes are stored
    // lowest first. Hence the reversal: 00 00 00 80 gives dword:80000000.
    case REG_DWORD: return "dword:" + Hex(Bytes(bytes.rbegin(), bytes.rend()), "%02x", "");
    case REG_BINARY: return "hex:" + Hex(bytes, "%02x", ",");
    // Both string types that are exported as hex carry their type number in the prefix, hex(2) or
    // hex(7), and their text as UTF-16. The list a, b becomes
    // hex(7):61,00,00,00,62,00,00,00,00,00.
    case REG_EXPAND_SZ:
    case REG_MULTI_SZ: {
      char prefix[16];
      std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(type));
      return prefix + Hex(Utf16(bytes), "%02x", ",");
    }
    // REG_QWORD comes here. Its bytes are listed in stored order and are not widened, because they
    // are not text: the number 5 gives hex(b):05,00,00,00,00,00,00,00.
    default: {
      char prefix[16];
      std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(type));
      return prefix + Hex(bytes, "%02x", ",");
    }
  }
}

// ---- Places and calls ----

// The test root in one hive and one view: kPlaces of the tests' support.
const Place& kMachine64 = kPlaces[2];
// Chosen by position, like kMachine64. If the order of kPlaces changes, both indices must change
// with it, or the tests that compare the two views would work in other places.
const Place& kMachine32 = kPlaces[3];

// The script's text for a missing result, as an Outcome holds it. RegistryGetValueType gives it on
// failure, where RegistryGetValue gives an empty text and the set and delete actions give 1.
const char kNil[] = "nil";
// Success of RegistrySetValue and RegistryDeleteValue: the result 0 together with a last error of
// 0. Comparing with it checks both at once, so a result of 0 with a leftover code does not pass.
const Outcome kDone{ScriptNumber(0), 0};

// The fixture declares a method that takes a vector of these before the struct is defined. A
// reference in a declaration needs no more than the name.
struct WriteCase;

// Has two separate routes to the same values. Set, Get, GetType and Delete only build the Lua text
// of a call, which Run executes through the plug-in; Raw, WriteRaw and ExpectRaw use the tests'
// own registry calls. Data written by one route is checked by the other, so an error that the
// plug-in makes both when writing and when reading cannot cancel itself out.
class RegistryValues : public ::testing::Test {
 protected:
  void SetUp() override {
    // The actions do not create keys, as the tests for a missing key show, so the root must be
    // there in each hive and view before a test begins. Where two views are one key, the second
    // creation meets the key made by the first.
    for (const Place& place : kPlaces) CreateKey(place.root, root.Path(), place.view);
  }

  // Duvex.<action>(<hive>, <sub key>, <middle arguments...>, <view>); the sub
  // key is the test root unless given as a Lua expression.
  std::string Call(const char* action, const Place& place,
                   const std::vector<std::string>& middle) const {
    // The sub key is quoted here, whereas CallBelow takes it as a finished Lua expression. Tests
    // that need an absent key or a zero byte in the path therefore call CallBelow directly.
    return CallBelow(action, place, Lua(root.Path()), middle);
  }
  static std::string CallBelow(const char* action, const Place& place, const std::string& subKey,
                               const std::vector<std::string>& middle) {
    // The arguments are joined as they are, without quoting, so each must already be valid Lua.
    // The view comes last for every action built here. With an empty `middle`, as for
    // RegistryGetValueNames, it becomes the third argument.
    std::string call = std::string("Duvex.") + action + "(" + place.luaRoot + ", " + subKey;
    for (const std::string& argument : middle) call += ", " + argument;
    return call + (place.view == View::k64 ? ", Duvex.KEY64)" : ", Duvex.KEY32)");
  }

  // The three texts are Lua expressions, not values. Lua("42") passes the string "42" and a bare
  // "42" passes the number, and the two follow different conversion rules in the action. A name
  // passed without Lua() would be read as a variable of the script.
  std::string Set(const Place& place, const std::string& name, const std::string& data,
                  const std::string& type) const {
    return Call("RegistrySetValue", place, {name, data, type});
  }
  std::string Get(const Place& place, const std::string& name, bool autoExpand = false) const {
    // The flag goes in as a Lua boolean, because the action raises an error for nil, a number or a
    // text in this place.
    return Call("RegistryGetValue", place, {name, autoExpand ? "true" : "false"});
  }
  std::string GetType(const Place& place, const std::string& name) const {
    return Call("RegistryGetValueType", place, {name});
  }
  std::string Delete(const Place& place, const std::string& name) const {
    return Call("RegistryDeleteValue", place, {name});
  }

  // Gives the script's result and the last error as one Outcome, so a single comparison covers
  // both.
  Outcome Run(const std::string& call) { return RunForOutcome(session, call); }

  RawValue Raw(const Place& place, const std::string& name) const {
    return ReadRawValue(place.root, root.Path(), name, place.view);
  }
  void WriteRaw(const Place& place, const std::string& name, DWORD type, const Bytes& bytes) const {
    WriteRawValue(place.root, root.Path(), name, type, bytes, place.view);
  }
  // Defined outside the class, below the WriteCase struct, because its body needs the complete
  // type.
  void WriteAndExpectStored(const Place& place, const std::vector<WriteCase>& rows);
  // The test's own check that a value holds exactly these bytes.
  void ExpectRaw(const Place& place, const std::string& name, DWORD type,
                 const Bytes& bytes) const {
    // The type and the bytes are checked apart, and the bytes are compared in their printed form
    // so that a failure shows both sequences in hex. The comparison covers the length too: a
    // leftover byte or a missing terminator makes the two texts differ.
    const RawValue raw = Raw(place, name);
    EXPECT_TRUE(raw.found) << "value '" << name << "'";
    EXPECT_EQ(raw.type, type) << "value '" << name << "'";
    EXPECT_EQ(Shown(raw.bytes), Shown(bytes)) << "value '" << name << "'";
  }

  // Declared first and so built first and destroyed last. Patches and logs in derived fixtures and
  // in test bodies take its module, and they are gone before the session is.
  PluginSession session;
  TestRoot root{"Values"};
};

// ---- RegistrySetValue: the bytes of every type ----

struct WriteCase {
  std::string name;  // the value name too
  std::string data;  // Lua expression of Data
  std::string type;  // Lua expression of Type
  DWORD typeWritten;
  Bytes bytes;
};

// This and the next two constants are used by the tables below. Objects in one source file are
// initialized in the order of their definitions, so they must stay above those tables.
const Bytes kAbc = Terminated("abc");
// Each string has its own zero byte, and one more zero ends the list.
const Bytes kListAB = {'a', 0, 'b', 0, 0};
// The pattern with only the highest bit set. It is expected for both 2^63 and -2^63, since the two
// differ in sign but not in their 64 bits.
const uint64_t kQwordTop = uint64_t{1} << 63;

// All rows are written into one key, so names must be unique: a repeated name would overwrite the
// earlier row and break the count in WriteAndExpectStored. For REG_BINARY a token gives one byte
// from at most two hex digits: "123" gives 12 and drops the 3, "zz" gives 00, and "1\t2" is one
// token that gives 01. For REG_MULTI_SZ empty fields vanish, so "|a||b|" and "a|b" store the same
// bytes.
const std::vector<WriteCase> kWriteCases = {
    // Type numbers: only 2, 3, 4, 7 and 11 have encodings of their own.
    {"type_nil", Lua("abc"), "nil", REG_SZ, kAbc},
    {"type_0", Lua("abc"), "0", REG_SZ, kAbc},
    {"type_1", Lua("abc"), "1", REG_SZ, kAbc},
    {"type_5", Lua("abc"), "5", REG_SZ, kAbc},
    {"type_12", Lua("abc"), "12", REG_SZ, kAbc},
    {"type_minus_1", Lua("abc"), "-1", REG_SZ, kAbc},
    {"type_text_reads_as_0", Lua("abc"), Lua("REG_DWORD"), REG_SZ, kAbc},
    {"type_4.9_truncates_to_dword", Lua("7"), "4.9", REG_DWORD, Dword(7)},
    {"type_text_4_is_dword", Lua("7"), Lua("4"), REG_DWORD, Dword(7)},
    {"type_2", Lua("%PATH%;x"), "2", REG_EXPAND_SZ, Terminated("%PATH%;x")},
    {"type_3", Lua("0a"), "3", REG_BINARY, {0x0A}},
    {"type_4", Lua("5"), "4", REG_DWORD, Dword(5)},
    {"type_7", Lua("a|b"), "7", REG_MULTI_SZ, kListAB},
    {"type_11", Lua("5"), "11", REG_QWORD, Qword(5)},
    // Strings: used up to the first zero byte; a number as Lua writes it.
    {"", Lua("the default value"), "REG_SZ", REG_SZ, Terminated("the default value")},
    {"sz_empty", Lua(""), "REG_SZ", REG_SZ, {0}},
    {"sz_stops_at_zero", Lua(std::string("xy\0z", 4)), "REG_SZ", REG_SZ, Terminated("xy")},
    {"sz_number_data", "42.5", "REG_SZ", REG_SZ, Terminated("42.5")},
    {"sz_keeps_bars_and_spaces", Lua(" a|b  c "), "REG_SZ", REG_SZ, Terminated(" a|b  c ")},
    {"sz_ansi_text", Lua("caf\xE9"), "REG_SZ", REG_SZ, Terminated("caf\xE9")},
    {"expand_empty", Lua(""), "REG_EXPAND_SZ", REG_EXPAND_SZ, {0}},
    {"expand_stops_at_zero", Lua(std::string("%A%\0%B%", 7)), "REG_EXPAND_SZ", REG_EXPAND_SZ,
     Terminated("%A%")},
    // REG_DWORD: signed and unsigned forms of every 32-bit pattern, clamped beyond.
    {"dword_minus_1", Lua("-1"), "REG_DWORD", REG_DWORD, Dword(0xFFFFFFFF)},
    {"dword_4294967295", Lua("4294967295"), "REG_DWORD", REG_DWORD, Dword(0xFFFFFFFF)},
    {"dword_2147483647", Lua("2147483647"), "REG_DWORD", REG_DWORD, Dword(0x7FFFFFFF)},
    {"dword_2147483648", Lua("2147483648"), "REG_DWORD", REG_DWORD, Dword(0x80000000)},
    {"dword_minus_2147483648", Lua("-2147483648"), "REG_DWORD", REG_DWORD, Dword(0x80000000)},
    {"dword_minus_2147483649_clamps", Lua("-2147483649"), "REG_DWORD", REG_DWORD,
     Dword(0x80000000)},
    {"dword_4294967296_clamps", Lua("4294967296"), "REG_DWORD", REG_DWORD, Dword(0xFFFFFFFF)},
    {"dword_huge_clamps", Lua("99999999999999999999999"), "REG_DWORD", REG_DWORD,
     Dword(0xFFFFFFFF)},
    {"dword_12abc", Lua("12abc"), "REG_DWORD", REG_DWORD, Dword(12)},
    {"dword_0x10_reads_0", Lua("0x10"), "REG_DWORD", REG_DWORD, Dword(0)},
    {"dword_no_digits", Lua("abc"), "REG_DWORD", REG_DWORD, Dword(0)},
    {"dword_empty", Lua(""), "REG_DWORD", REG_DWORD, Dword(0)},
    {"dword_blanks_and_plus", Lua(" \t+7"), "REG_DWORD", REG_DWORD, Dword(7)},
    {"dword_number_42", "42", "REG_DWORD", REG_DWORD, Dword(42)},
    // REG_BINARY: one byte per space-separated token, read as "%02X" reads it.
    {"binary_01_ab__FF_", Lua("01 ab  FF "), "REG_BINARY", REG_BINARY, {0x01, 0xAB, 0xFF}},
    {"binary_1_2_3", Lua("1 2 3"), "REG_BINARY", REG_BINARY, {0x01, 0x02, 0x03}},
    {"binary_123", Lua("123"), "REG_BINARY", REG_BINARY, {0x12}},
    {"binary_empty", Lua(""), "REG_BINARY", REG_BINARY, {}},
    {"binary_spaces_only", Lua("   "), "REG_BINARY", REG_BINARY, {}},
    {"binary_zz", Lua("zz"), "REG_BINARY", REG_BINARY, {0x00}},
    {"binary_tab_is_no_separator", Lua("1\t2"), "REG_BINARY", REG_BINARY, {0x01}},
    // REG_MULTI_SZ: bar-separated fields; no empty string is ever written.
    {"multi_a_b", Lua("a|b"), "REG_MULTI_SZ", REG_MULTI_SZ, kListAB},
    {"multi_a_b_bar", Lua("a|b|"), "REG_MULTI_SZ", REG_MULTI_SZ, kListAB},
    {"multi_bars_around_and_between", Lua("|a||b|"), "REG_MULTI_SZ", REG_MULTI_SZ, kListAB},
    {"multi_one", Lua("one"), "REG_MULTI_SZ", REG_MULTI_SZ, {'o', 'n', 'e', 0, 0}},
    {"multi_empty", Lua(""), "REG_MULTI_SZ", REG_MULTI_SZ, {0}},
    {"multi_bars_only", Lua("|||"), "REG_MULTI_SZ", REG_MULTI_SZ, {0}},
    // REG_QWORD: -2^63 ... 2^64-1, clamped beyond.
    {"qword_2^63-1", Lua("9223372036854775807"), "REG_QWORD", REG_QWORD, Qword(kQwordTop - 1)},
    {"qword_-2^63", Lua("-9223372036854775808"), "REG_QWORD", REG_QWORD, Qword(kQwordTop)},
    {"qword_below_-2^63_clamps", Lua("-9223372036854775809"), "REG_QWORD", REG_QWORD,
     Qword(kQwordTop)},
    {"qword_2^63", Lua("9223372036854775808"), "REG_QWORD", REG_QWORD, Qword(kQwordTop)},
    {"qword_2^64-1", Lua("18446744073709551615"), "REG_QWORD", REG_QWORD, Qword(~uint64_t{0})},
    {"qword_2^64_clamps", Lua("18446744073709551616"), "REG_QWORD", REG_QWORD,
     Qword(~uint64_t{0})},
    {"qword_minus_1", Lua("-1"), "REG_QWORD", REG_QWORD, Qword(~uint64_t{0})},
    {"qword_2^32", Lua("4294967296"), "REG_QWORD", REG_QWORD, Qword(uint64_t{1} << 32)},
    {"qword_12abc", Lua("12abc"), "REG_QWORD", REG_QWORD, Qword(12)},
    {"qword_number_42", "42", "REG_QWORD", REG_QWORD, Qword(42)},
};

// Writes every row into the test root, which holds nothing else, and checks
// what landed through the test's own calls, `reg query` and `reg export`.
void RegistryValues::WriteAndExpectStored(const Place& place, const std::vector<WriteCase>& rows) {
  // All rows are written before the first check, so `reg query` and `reg export` are each asked
  // once for a place and not once for a row.
  for (const WriteCase& row : rows) {
    EXPECT_EQ(Run(Set(place, Lua(row.name), row.data, row.type)), kDone) << row.name;
  }
  const auto queried = RegQueryValues(place.regRoot, root.Path(), place.view);
  const auto exported = RegExportValues(place.regRoot, root.Path(), place.view);
  // Catches values that no row accounts for, such as one written under a wrong name. In a hive
  // whose two views are one key, the second pass overwrites the values of the first under the same
  // names, so the count still holds.
  EXPECT_EQ(queried.size(), rows.size());
  for (const WriteCase& row : rows) {
    ExpectRaw(place, row.name, row.typeWritten, row.bytes);
    const auto line = queried.find(row.name);
    // Ends the method here when the name is absent, because the lines after it read through the
    // iterator. An ASSERT returns from this method only, so the calling test goes on with its next
    // place.
    ASSERT_NE(line, queried.end()) << "reg query does not list '" << row.name << "'";
    EXPECT_EQ(line->second.type, TypeName(row.typeWritten)) << row.name;
    if (QueryShowsData(row.typeWritten)) {
      EXPECT_EQ(line->second.data, QueryForm(row.typeWritten, row.bytes)) << row.name;
    }
    const auto data = exported.find(row.name);
    ASSERT_NE(data, exported.end()) << "reg export does not write '" << row.name << "'";
    // The one outside check of REG_QWORD data, since the query check above leaves that type out.
    EXPECT_EQ(data->second, ExportForm(row.typeWritten, row.bytes)) << row.name;
  }
}

// The same table runs in both hives and both views. Within a shared key the second run also shows
// that writing a value again with equal data succeeds.
TEST_F(RegistryValues, SetWritesTheBytesOfEveryType) {
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(PlaceName(place));
    WriteAndExpectStored(place, kWriteCases);
  }
}

// Data given as a Lua number for REG_DWORD and REG_QWORD: the number itself,
// truncated toward zero and clamped to the range of the type, never its
// 14-digit text; a text keeps the text rules.
struct NumberWriteCase {
  // A plain WriteCase inside, so that these rows can go through WriteAndExpectStored unchanged.
  WriteCase write;
  // A double has 53 significant bits, so this can differ from the exact stored integer: -1 as a
  // REG_QWORD stores 2^64-1, and the nearest double to that is 2^64.
  double readBack;  // what RegistryGetValue returns for the bytes written
};

// Powers of two are exact as doubles, so the expectations built from these three constants carry
// no rounding of their own.
const double kTwo31 = 2147483648.0;
const double kTwo63 = 9223372036854775808.0;
const double kTwo64 = 18446744073709551616.0;
// Doubles between 2^63 and 2^64 lie 2048 apart. The subtraction runs from 2^64-1, hence 2047:
// 2^64-1-2047 is 2^64-2048, the last double before the limit of the type.
const uint64_t kLargestBelowTwo64 = ~uint64_t{0} - 2047;  // 2^64 - 2048, a double

// The rows separate the number from its text. With 14 digits, 1e14 would become "1e+14", which the
// text rules read as 1, since they stop at the letter as in the "text 1e3" rows; the number must
// store 100000000000000. Truncation goes toward zero: -3.9 becomes -3, which is FFFFFFFD as a
// REG_DWORD and 4294967293 when read. NaN stores 0, and the infinities store the limits that
// clamping gives.
const std::vector<NumberWriteCase> kNumberWriteCases = {
    {{"dword 0", "0", "REG_DWORD", REG_DWORD, Dword(0)}, 0},
    {{"dword 2^31", "2^31", "REG_DWORD", REG_DWORD, Dword(0x80000000)}, kTwo31},
    {{"dword 2^32-1", "2^32-1", "REG_DWORD", REG_DWORD, Dword(0xFFFFFFFF)}, 4294967295.0},
    {{"dword 1e14", "1e14", "REG_DWORD", REG_DWORD, Dword(0xFFFFFFFF)}, 4294967295.0},
    {{"dword 123456789012345", "123456789012345", "REG_DWORD", REG_DWORD, Dword(0xFFFFFFFF)},
     4294967295.0},
    {{"dword 2^53", "2^53", "REG_DWORD", REG_DWORD, Dword(0xFFFFFFFF)}, 4294967295.0},
    {{"dword 2^60", "2^60", "REG_DWORD", REG_DWORD, Dword(0xFFFFFFFF)}, 4294967295.0},
    {{"dword 2^63", "2^63", "REG_DWORD", REG_DWORD, Dword(0xFFFFFFFF)}, 4294967295.0},
    {{"dword 2^64-2048", "2^64-2048", "REG_DWORD", REG_DWORD, Dword(0xFFFFFFFF)}, 4294967295.0},
    {{"dword -1", "-1", "REG_DWORD", REG_DWORD, Dword(0xFFFFFFFF)}, 4294967295.0},
    {{"dword 3.9", "3.9", "REG_DWORD", REG_DWORD, Dword(3)}, 3},
    {{"dword -3.9", "-3.9", "REG_DWORD", REG_DWORD, Dword(0xFFFFFFFD)}, 4294967293.0},
    {{"dword NaN", "0/0", "REG_DWORD", REG_DWORD, Dword(0)}, 0},
    {{"dword +inf", "1/0", "REG_DWORD", REG_DWORD, Dword(0xFFFFFFFF)}, 4294967295.0},
    {{"dword -inf", "-1/0", "REG_DWORD", REG_DWORD, Dword(0x80000000)}, kTwo31},
    {{"dword text 1e3", Lua("1e3"), "REG_DWORD", REG_DWORD, Dword(1)}, 1},
    {{"qword 0", "0", "REG_QWORD", REG_QWORD, Qword(0)}, 0},
    {{"qword 2^31", "2^31", "REG_QWORD", REG_QWORD, Qword(0x80000000)}, kTwo31},
    {{"qword 2^32-1", "2^32-1", "REG_QWORD", REG_QWORD, Qword(0xFFFFFFFF)}, 4294967295.0},
    {{"qword 1e14", "1e14", "REG_QWORD", REG_QWORD, Qword(100000000000000)}, 1e14},
    {{"qword 123456789012345", "123456789012345", "REG_QWORD", REG_QWORD, Qword(123456789012345)},
     123456789012345.0},
    {{"qword 2^53", "2^53", "REG_QWORD", REG_QWORD, Qword(uint64_t{1} << 53)}, 9007199254740992.0},
    {{"qword 2^60", "2^60", "REG_QWORD", REG_QWORD, {0, 0, 0, 0, 0, 0, 0, 0x10}},
     1152921504606846976.0},
    {{"qword 2^63", "2^63", "REG_QWORD", REG_QWORD, Qword(kQwordTop)}, kTwo63},
    {{"qword 2^64-2048", "2^64-2048", "REG_QWORD", REG_QWORD, Qword(kLargestBelowTwo64)},
     kTwo64 - 2048},
    {{"qword -1", "-1", "REG_QWORD", REG_QWORD, Qword(~uint64_t{0})}, kTwo64},
    {{"qword 3.9", "3.9", "REG_QWORD", REG_QWORD, Qword(3)}, 3},
    {{"qword -3.9", "-3.9", "REG_QWORD", REG_QWORD, Qword(~uint64_t{0} - 2)}, kTwo64},
    {{"qword NaN", "0/0", "REG_QWORD", REG_QWORD, Qword(0)}, 0},
    {{"qword +inf", "1/0", "REG_QWORD", REG_QWORD, Qword(~uint64_t{0})}, kTwo64},
    {{"qword -inf", "-1/0", "REG_QWORD", REG_QWORD, Qword(kQwordTop)}, kTwo63},
    {{"qword text 1e3", Lua("1e3"), "REG_QWORD", REG_QWORD, Qword(1)}, 1},
};

TEST_F(RegistryValues, SetStoresNumberDataAsTheNumberItIs) {
  // WriteAndExpectStored takes only the write part, so it is copied out once and used for all
  // places.
  std::vector<WriteCase> writes;
  for (const NumberWriteCase& row : kNumberWriteCases) writes.push_back(row.write);
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(PlaceName(place));
    WriteAndExpectStored(place, writes);
    for (const NumberWriteCase& row : kNumberWriteCases) {
      // Reads the stored number back through the plug-in, after the bytes have been checked by
      // other means. The parentheses around the Outcome keep the comma inside its braces from
      // being taken as a separator of macro arguments.
      EXPECT_EQ(Run(Get(place, Lua(row.write.name))), (Outcome{ScriptNumber(row.readBack), 0}))
          << row.write.name;
    }
  }
}

TEST_F(RegistryValues, SetOverwritesAValueOfAnotherType) {
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(PlaceName(place));
    // The old value is longer than the new one and has another type. If only its first bytes were
    // replaced, the check for exactly four bytes of REG_DWORD would fail.
    WriteRaw(place, "v", REG_BINARY, ByteRamp(40));
    EXPECT_EQ(Run(Set(place, Lua("v"), Lua("-2"), "REG_DWORD")), kDone);
    ExpectRaw(place, "v", REG_DWORD, Dword(0xFFFFFFFE));
  }
}

// A value the test writes into one view, as the test's reader and reg.exe
// show it.
struct Written {
  // The same value in two forms: the type and bytes for ExpectRaw, and below them the two columns
  // that reg.exe prints.
  DWORD type;
  Bytes bytes;
  const char* regType;
  const char* regData;
};

// Below HKEY_LOCAL_MACHINE\Software each view has a copy of its own on 64-bit
// Windows; on 32-bit Windows both views write the one key, and the later
// write is what both read.
TEST_F(RegistryValues, SetWritesTheCopyOfTheChosenViewBelowMachineSoftware) {
  const bool shared = ViewsShare(HKEY_LOCAL_MACHINE);
  const Written sixtyFour{REG_SZ, Terminated("sixty-four"), "REG_SZ", "sixty-four"};
  const Written thirtyTwo{REG_DWORD, Dword(32), "REG_DWORD", "0x20"};
  // What the 64-bit view must hold at the end. With one shared key the REG_DWORD written through
  // the 32-bit view came later and replaced the text.
  const Written& in64 = shared ? thirtyTwo : sixtyFour;

  // The order of the writes matters: the 64-bit view goes first, so the check before the third
  // write can tell whether the 32-bit view already sees "v". After that write both views have a
  // "v" in either case.
  EXPECT_EQ(Run(Set(kMachine64, Lua("v"), Lua("sixty-four"), "REG_SZ")), kDone);
  EXPECT_EQ(Run(Set(kMachine64, Lua("made64"), Lua("1"), "REG_DWORD")), kDone);
  EXPECT_EQ(Raw(kMachine32, "v").found, shared);
  EXPECT_EQ(Run(Set(kMachine32, Lua("v"), Lua("32"), "REG_DWORD")), kDone);

  ExpectRaw(kMachine64, "v", in64.type, in64.bytes);
  ExpectRaw(kMachine32, "v", thirtyTwo.type, thirtyTwo.bytes);
  // "made64" is written through the 64-bit view alone, so seeing it through the other view means
  // that both are one key. Unlike "v", it is not overwritten later.
  EXPECT_EQ(Raw(kMachine32, "made64").found, shared);

  // reg.exe reads each view from outside the test process, to confirm what the tests' own calls
  // have just found.
  const RegValueLine seen64 = RegQueryValue("HKLM", root.Path(), "v", View::k64);
  EXPECT_EQ(seen64.type, in64.regType);
  EXPECT_EQ(seen64.data, in64.regData);
  const RegValueLine seen32 = RegQueryValue("HKLM", root.Path(), "v", View::k32);
  EXPECT_EQ(seen32.type, thirtyTwo.regType);
  EXPECT_EQ(seen32.data, thirtyTwo.regData);
  EXPECT_TRUE(RegQueryValue("HKLM", root.Path(), "made64", View::k64).found);
  EXPECT_EQ(RegQueryValue("HKLM", root.Path(), "made64", View::k32).found, shared);
}

// ---- Missing keys, failing writes ----

TEST_F(RegistryValues, EveryActionFailsOnAMissingKeyAndCreatesNothing) {
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(PlaceName(place));
    // A path below the test root that this test leaves uncreated. The root itself exists, so what
    // is missing is the last key and not its parent.
    const std::string absent = Lua(root.Path("absent"));
    // The code is 1603 for all four actions, but the result differs by action: 1 for set and
    // delete, an empty text for the value and nil for the type.
    const Outcome failed{ScriptNumber(1), 1603};
    EXPECT_EQ(Run(CallBelow("RegistrySetValue", place, absent, {Lua("v"), Lua("d"), "REG_SZ"})),
              failed);
    EXPECT_EQ(Run(CallBelow("RegistryDeleteValue", place, absent, {Lua("v")})), failed);
    EXPECT_EQ(Run(CallBelow("RegistryGetValue", place, absent, {Lua("v"), "true"})),
              (Outcome{ScriptText(""), 1603}));
    EXPECT_EQ(Run(CallBelow("RegistryGetValueType", place, absent, {Lua("v")})),
              (Outcome{kNil, 1603}));
    // Both views are looked at for each place, so a key created in the view that was not asked for
    // is noticed as well.
    for (View view : kBothViews) EXPECT_FALSE(KeyExists(place.root, root.Path("absent"), view));
  }
}

// The patch receives this function as a plain pointer, so the compiler cannot compare it with
// RegSetValueExA. The parameters and WINAPI must match the real function by hand, because under
// the 32-bit convention the called function removes the arguments from the stack.
LONG WINAPI RefusingSetValue(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD) {
  return ERROR_ACCESS_DENIED;
}

TEST_F(RegistryValues, AFailingWriteReports1608) {
  ImportPatch refuse(session.module(), "advapi32.dll", "RegSetValueExA",
                     reinterpret_cast<const void*>(RefusingSetValue));
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(PlaceName(place));
    // The platform's ERROR_ACCESS_DENIED does not reach the script; the action reports its own
    // code and the result 1.
    EXPECT_EQ(Run(Set(place, Lua("v"), Lua("d"), "REG_SZ")), (Outcome{ScriptNumber(1), 1608}));
    EXPECT_FALSE(Raw(place, "v").found);
  }
}

// ---- Value names are used whole ----

TEST_F(RegistryValues, LongValueNamesAreWrittenReadAndDeletedWhole) {
  // The first two lengths lie on either side of 255 characters, and 16383 is the longest value
  // name that the registry accepts.
  const size_t kLengths[] = {255, 256, 300, 16383};
  std::vector<std::string> names;
  for (size_t i = 0; i < std::size(kLengths); ++i) {
    // Each length has a letter of its own, so no name is the beginning of another, and a name cut
    // short would show up as an extra value. The letters also put the list in sorted order, on
    // which the comparison with the sorted enumeration relies.
    names.push_back(std::string(kLengths[i], static_cast<char>('a' + i)));
  }
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(PlaceName(place));
    for (const std::string& name : names) {
      // The data names the length, so a read that reaches the wrong value returns a visibly
      // different text.
      const std::string data = "length " + std::to_string(name.size());
      EXPECT_EQ(Run(Set(place, Lua(name), Lua(data), "REG_SZ")), kDone) << data;
      ExpectRaw(place, name, REG_SZ, Terminated(data));
      EXPECT_EQ(Run(Get(place, Lua(name))), (Outcome{ScriptText(data), 0})) << data;
      EXPECT_EQ(Run(GetType(place, Lua(name))), (Outcome{ScriptNumber(REG_SZ), 0})) << data;
    }
    // Nothing else was written, under a cut name or otherwise.
    const auto listed = RegQueryValues(place.regRoot, root.Path(), place.view);
    EXPECT_EQ(listed.size(), names.size());
    for (const std::string& name : names) {
      EXPECT_EQ(listed.count(name), 1u) << "reg query lists the name of " << name.size();
    }
    session.Run("names = " + CallBelow("RegistryGetValueNames", place, Lua(root.Path()), {}));
    std::vector<std::string> enumerated;
    // Lua counts from 1, so the last index equals the number of entries. The length is asked again
    // before each round, and the table stays in the script's variable `names` meanwhile.
    for (int i = 1; i <= session.Number("#names"); ++i) {
      enumerated.push_back(session.String("names[" + std::to_string(i) + "]"));
    }
    // The order in which the registry lists values is not fixed, so the names are sorted before
    // they are compared.
    std::sort(enumerated.begin(), enumerated.end());
    // Comparing inside EXPECT_TRUE keeps names of up to 16383 characters out of the failure
    // message.
    EXPECT_TRUE(enumerated == names) << "RegistryGetValueNames lists other names";
    // A name's first 255 characters name no value.
    EXPECT_EQ(Run(Delete(place, Lua(names[2].substr(0, 255)))), (Outcome{ScriptNumber(1), 1602}));
    // Deletion is tested last, when all four names have been seen together. It also empties the
    // key for the next place, which may be the same key under another view and expects exactly
    // four values.
    for (const std::string& name : names) {
      EXPECT_EQ(Run(Delete(place, Lua(name))), kDone) << name.size();
      EXPECT_FALSE(Raw(place, name).found) << name.size();
    }
  }
}

TEST_F(RegistryValues, ANameTheRegistryRefusesWritesNothing) {
  // One character more than the longest name in the test above.
  const std::string tooLong(16384, 'n');
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(PlaceName(place));
    EXPECT_EQ(Run(Set(place, Lua(tooLong), Lua("d"), "REG_SZ")),
              (Outcome{ScriptNumber(1), 1608}));
    // The whole key must be empty, not just free of the long name, so a value written under a
    // shortened name would also be found.
    EXPECT_TRUE(RegQueryValues(place.regRoot, root.Path(), place.view).empty());
  }
}

// A name that only ends in NUL bytes is used without them; a NUL before any
// other byte is refused, and the value of the name before it is left alone.
TEST_F(RegistryValues, ValueNamesAreUsedWithoutTheirTrailingZeroBytesOnly) {
  const Outcome refused{ScriptNumber(1), 1608};
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(PlaceName(place));
    EXPECT_EQ(Run(Set(place, Lua(std::string("n\0", 2)), Lua("d"), "REG_SZ")), kDone);
    ExpectRaw(place, "n", REG_SZ, Terminated("d"));
    EXPECT_EQ(Run(Get(place, Lua(std::string("n\0\0", 3)))), (Outcome{ScriptText("d"), 0}));
    EXPECT_EQ(Run(GetType(place, Lua(std::string("n\0", 2)))),
              (Outcome{ScriptNumber(REG_SZ), 0}));
    EXPECT_EQ(Run(Set(place, Lua(std::string("n\0set", 5)), Lua("e"), "REG_SZ")), refused);
    EXPECT_EQ(Run(Get(place, Lua(std::string("n\0get", 5)))), (Outcome{ScriptText(""), 1608}));
    EXPECT_EQ(Run(GetType(place, Lua(std::string("n\0type", 6)))), (Outcome{kNil, 1608}));
    EXPECT_EQ(Run(Delete(place, Lua(std::string("n\0delete", 8)))),
              (Outcome{ScriptNumber(1), 1602}));
    ExpectRaw(place, "n", REG_SZ, Terminated("d"));
    EXPECT_EQ(Run(Delete(place, Lua(std::string("n\0\0\0", 4)))), kDone);
    EXPECT_FALSE(Raw(place, "n").found);
  }
}

// ---- Texts that cannot be written whole write nothing ----

struct LimitCase {
  const char* name;
  std::string data;  // Lua expression
  const char* type;
  // When false, the row must be refused, and the two fields after it are left at 0 and empty
  // because no check uses them.
  bool written;
  DWORD typeWritten;
  Bytes bytes;
};

// Gives 768 characters, three for each of 256 tokens. The space at the end lets the next table
// append "01" as token 257.
std::string Ramp256Tokens() { return HexText(ByteRamp(256)); }

// Texts may fill 4096 bytes with their terminator, so 4095 characters pass and 4096 fail. In a
// list each field takes its length plus one byte, and the list one more. One field of 4094 makes
// 4096 and fits, and a bar before it adds nothing. One field of 4095 makes 4097. 2048 fields of
// one character come from a text of only 4095 characters, yet need 2048 * 2 + 1 = 4097 bytes. 4096
// spaces are refused although they hold no token, so the length of the text counts as well.
const std::vector<LimitCase> kLimitCases = {
    {"sz_4095_chars", "string.rep('d', 4095)", "REG_SZ", true, REG_SZ,
     Terminated(std::string(4095, 'd'))},
    {"sz_4096_chars", "string.rep('d', 4096)", "REG_SZ", false, 0, {}},
    {"sz_5000_chars", "string.rep('d', 5000)", "REG_SZ", false, 0, {}},
    {"expand_4095_chars", "string.rep('e', 4095)", "REG_EXPAND_SZ", true, REG_EXPAND_SZ,
     Terminated(std::string(4095, 'e'))},
    {"expand_4096_chars", "string.rep('e', 4096)", "REG_EXPAND_SZ", false, 0, {}},
    {"dword_4095_chars", "string.rep(' ', 4094) .. '7'", "REG_DWORD", true, REG_DWORD, Dword(7)},
    {"dword_4096_chars", "string.rep(' ', 4095) .. '7'", "REG_DWORD", false, 0, {}},
    {"qword_4096_chars", "string.rep(' ', 4095) .. '7'", "REG_QWORD", false, 0, {}},
    {"binary_256_tokens", Lua(Ramp256Tokens()), "REG_BINARY", true, REG_BINARY, ByteRamp(256)},
    {"binary_257_tokens", Lua(Ramp256Tokens() + "01"), "REG_BINARY", false, 0, {}},
    {"binary_4096_spaces", "string.rep(' ', 4096)", "REG_BINARY", false, 0, {}},
    // A list needs the text's length plus two bytes unless bars stand at its ends.
    {"multi_4094_chars_in_one_field", "string.rep('m', 4094)", "REG_MULTI_SZ", true,
     REG_MULTI_SZ, Terminated(std::string(4094, 'm') + '\0')},
    {"multi_leading_bar_and_4094_chars", "'|' .. string.rep('m', 4094)", "REG_MULTI_SZ", true,
     REG_MULTI_SZ, Terminated(std::string(4094, 'm') + '\0')},
    {"multi_4095_chars_in_one_field", "string.rep('m', 4095)", "REG_MULTI_SZ", false, 0, {}},
    {"multi_2048_fields_of_one_char", "string.rep('m|', 2047) .. 'm'", "REG_MULTI_SZ", false, 0,
     {}},
    {"multi_4096_chars", "string.rep('m', 4096)", "REG_MULTI_SZ", false, 0, {}},
};

TEST_F(RegistryValues, TextsThatCannotBeWrittenWholeWriteNothing) {
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(PlaceName(place));
    // HKEY_CURRENT_USER\Software is one key in both views: names of their own.
    const std::string prefix = PlaceName(place) + " ";
    for (const LimitCase& row : kLimitCases) {
      const std::string name = prefix + row.name;
      // Accepted rows end here. They open the key to write, so they stay clear of the log that the
      // refused rows use.
      if (row.written) {
        EXPECT_EQ(Run(Set(place, Lua(name), row.data, row.type)), kDone) << name;
        ExpectRaw(place, name, row.typeWritten, row.bytes);
        continue;
      }
      const Outcome refused{ScriptNumber(1), 1608};
      // Made anew for each refused row, so that opens by accepted rows are not in it. It spans
      // both attempts below.
      RegistryCallLog log(session.module());
      EXPECT_EQ(Run(Set(place, Lua(name), row.data, row.type)), refused) << name;
      EXPECT_FALSE(Raw(place, name).found) << name;
      // The second attempt meets an existing value. The first shows that nothing is created, and
      // this one that nothing is replaced or removed.
      const Bytes old = Terminated("old");
      WriteRaw(place, name, REG_SZ, old);
      EXPECT_EQ(Run(Set(place, Lua(name), row.data, row.type)), refused) << name;
      ExpectRaw(place, name, REG_SZ, old);
      // The refusal must come before the key is opened, so the text is judged first and the
      // registry is not touched.
      EXPECT_TRUE(log.opens().empty()) << name << ": the key was opened";
    }
    // What was written is whole to an independent reader as well.
    const auto exported = RegExportValues(place.regRoot, root.Path(), place.view);
    for (const LimitCase& row : kLimitCases) {
      const auto data = exported.find(prefix + row.name);
      ASSERT_NE(data, exported.end()) << row.name;
      // A refused row still has an entry in the export, because the test itself left "old" under
      // that name and the action had to leave it alone.
      EXPECT_EQ(data->second, row.written ? ExportForm(row.typeWritten, row.bytes)
                                          : ExportForm(REG_SZ, Terminated("old")))
          << row.name;
    }
  }
}

// ---- RegistryGetValue: every type ----

struct ReadCase {
  // The name is also the value name, so it must be unique within the table: all rows are written
  // before the first is read.
  const char* name;
  // Unsigned, so that type numbers up to 0xFFFFFFFF can be planted as they are.
  DWORD type;
  Bytes bytes;
  Outcome expected;
};

// Three bytes that are neither a full number nor a terminated text. The types without their own
// conversion share them, and all must give the same hex text.
const Bytes kRawAb = {0x01, 0x02, 0xAB};
const Outcome kRawAbText{ScriptText("01 02 AB "), 0};
// An existing value without text: empty, with code 0. A failed read gives the same empty text, and
// only its code 1608 tells the two apart.
const Outcome kEmptyText{ScriptText(""), 0};

// The stored data may have up to 1024 bytes: 1023 characters and a terminator fit, 1025 binary
// bytes do not. In a list the final zero is dropped and each other zero becomes a bar, so {'a', 0,
// 'b', 0, 0} gives "a|b|", {0, 0} gives "|" and {0} gives nothing. Short numbers are filled up
// with zero bytes, and a REG_DWORD uses its first four bytes only. 2^53+1 lies halfway between two
// doubles and goes to the even one, 2^53; 2^53+3 goes to 2^53+4.
const std::vector<ReadCase> kReadCases = {
    {"sz", REG_SZ, Terminated("hello"), {ScriptText("hello"), 0}},
    {"sz_1023_chars", REG_SZ, Terminated(std::string(1023, 'r')),
     {ScriptText(std::string(1023, 'r')), 0}},
    {"sz_1024_chars", REG_SZ, Terminated(std::string(1024, 'r')), {ScriptText(""), 1608}},
    {"sz_without_terminator", REG_SZ, BytesOf("abc"), {ScriptText("abc"), 0}},
    {"sz_up_to_first_zero", REG_SZ, {'a', 'b', 0, 'c', 'd', 0}, {ScriptText("ab"), 0}},
    {"sz_no_data", REG_SZ, {}, kEmptyText},
    {"sz_ansi_text", REG_SZ, Terminated("caf\xE9"), {ScriptText("caf\xE9"), 0}},
    {"expand_sz_as_stored", REG_EXPAND_SZ, Terminated("%NO_SUCH_DUVEX_VARIABLE%\\x"),
     {ScriptText("%NO_SUCH_DUVEX_VARIABLE%\\x"), 0}},
    {"multi_two_strings", REG_MULTI_SZ, kListAB, {ScriptText("a|b|"), 0}},
    {"multi_one_empty_string", REG_MULTI_SZ, {0, 0}, {ScriptText("|"), 0}},
    {"multi_single_zero", REG_MULTI_SZ, {0}, kEmptyText},
    {"multi_no_data", REG_MULTI_SZ, {}, kEmptyText},
    {"multi_without_final_zero", REG_MULTI_SZ, {'a', 0, 'b'}, {ScriptText("a|b"), 0}},
    {"binary", REG_BINARY, {0x0A, 0xFF}, {ScriptText("0A FF "), 0}},
    {"binary_1024_bytes", REG_BINARY, ByteRamp(1024), {ScriptText(HexText(ByteRamp(1024))), 0}},
    {"binary_1025_bytes", REG_BINARY, ByteRamp(1025), {ScriptText(""), 1608}},
    {"binary_no_data", REG_BINARY, {}, kEmptyText},
    {"none_no_data", REG_NONE, {}, kEmptyText},
    {"none", REG_NONE, kRawAb, kRawAbText},
    {"dword_all_ones", REG_DWORD, Dword(0xFFFFFFFF), {ScriptNumber(4294967295.0), 0}},
    {"dword_top_bit", REG_DWORD, Dword(0x80000000), {ScriptNumber(2147483648.0), 0}},
    {"dword_42", REG_DWORD, Dword(42), {ScriptNumber(42), 0}},
    {"dword_two_bytes", REG_DWORD, {0x34, 0x12}, {ScriptNumber(0x1234), 0}},
    {"dword_no_data", REG_DWORD, {}, {ScriptNumber(0), 0}},
    {"dword_eight_bytes", REG_DWORD, Qword(0xFFFFFFFF00000001), {ScriptNumber(1), 0}},
    {"qword_top_bit", REG_QWORD, Qword(kQwordTop), {ScriptNumber(9223372036854775808.0), 0}},
    {"qword_all_ones", REG_QWORD, Qword(~uint64_t{0}), {ScriptNumber(18446744073709551616.0), 0}},
    {"qword_2^53+1_to_even", REG_QWORD, Qword((uint64_t{1} << 53) + 1),
     {ScriptNumber(9007199254740992.0), 0}},
    {"qword_2^53+3_to_even", REG_QWORD, Qword((uint64_t{1} << 53) + 3),
     {ScriptNumber(9007199254740996.0), 0}},
    {"qword_2^32", REG_QWORD, Qword(uint64_t{1} << 32), {ScriptNumber(4294967296.0), 0}},
    {"qword_three_bytes", REG_QWORD, {0x01, 0x02, 0x03}, {ScriptNumber(0x030201), 0}},
    {"qword_four_bytes", REG_QWORD, Dword(0xFFFFFFFF), {ScriptNumber(4294967295.0), 0}},
    {"qword_no_data", REG_QWORD, {}, {ScriptNumber(0), 0}},
    // Types without a conversion of their own read as REG_BINARY does.
    {"dword_big_endian", REG_DWORD_BIG_ENDIAN, kRawAb, kRawAbText},
    {"link", REG_LINK, kRawAb, kRawAbText},
    {"resource_list", REG_RESOURCE_LIST, kRawAb, kRawAbText},
    {"full_resource_descriptor", REG_FULL_RESOURCE_DESCRIPTOR, kRawAb, kRawAbText},
    {"resource_requirements_list", REG_RESOURCE_REQUIREMENTS_LIST, kRawAb, kRawAbText},
    {"type_12", 12, kRawAb, kRawAbText},
    {"type_7FFFFFFF", 0x7FFFFFFF, kRawAb, kRawAbText},
    {"type_FFFFFFFF", 0xFFFFFFFF, kRawAb, kRawAbText},
    {"type_12_no_data", 12, {}, kEmptyText},
};

TEST_F(RegistryValues, GetConvertsEveryTypeAndAutoExpandChangesNoOtherType) {
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(PlaceName(place));
    // Planted by the tests' own calls, so the conversion on reading is tested independently of
    // what RegistrySetValue would write.
    for (const ReadCase& row : kReadCases) WriteRaw(place, row.name, row.type, row.bytes);
    for (const ReadCase& row : kReadCases) {
      EXPECT_EQ(Run(Get(place, Lua(row.name), false)), row.expected) << row.name;
      // The flag must change nothing in these rows. The REG_EXPAND_SZ row fits in because it names
      // a variable that does not exist, and an unknown reference stays in the text as it is.
      EXPECT_EQ(Run(Get(place, Lua(row.name), true)), row.expected) << row.name << ", expanded";
    }
  }
}

// On 32-bit Windows the 32-bit view's write replaces the 64-bit view's in the
// one key both read.
TEST_F(RegistryValues, GetReadsTheCopyOfTheChosenViewBelowMachineSoftware) {
  const bool shared = ViewsShare(HKEY_LOCAL_MACHINE);
  // The 64-bit write comes first, so that in a shared key the REG_DWORD is what remains for both
  // views.
  WriteRaw(kMachine64, "v", REG_SZ, Terminated("sixty-four"));
  WriteRaw(kMachine32, "v", REG_DWORD, Dword(32));
  WriteRaw(kMachine64, "made64", REG_SZ, Terminated("x"));
  const Outcome sixtyFour{ScriptText("sixty-four"), 0}, thirtyTwo{ScriptNumber(32), 0};
  const Outcome typeSz{ScriptNumber(REG_SZ), 0}, typeDword{ScriptNumber(REG_DWORD), 0};
  // A value missing from the chosen view is reported as missing even when the other view has it;
  // the action does not look there as well.
  const Outcome x{ScriptText("x"), 0}, noValue{ScriptText(""), 1608}, noType{kNil, 1608};
  EXPECT_EQ(Run(Get(kMachine64, Lua("v"))), shared ? thirtyTwo : sixtyFour);
  EXPECT_EQ(Run(Get(kMachine32, Lua("v"))), thirtyTwo);
  EXPECT_EQ(Run(GetType(kMachine64, Lua("v"))), shared ? typeDword : typeSz);
  EXPECT_EQ(Run(GetType(kMachine32, Lua("v"))), typeDword);
  EXPECT_EQ(Run(Get(kMachine32, Lua("made64"))), shared ? x : noValue);
  EXPECT_EQ(Run(GetType(kMachine32, Lua("made64"))), shared ? typeSz : noType);
}

TEST_F(RegistryValues, MissingValuesAreReported) {
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(PlaceName(place));
    // Reading and asking for the type report 1608, while deleting reports 1602. The key exists
    // here, so none of the three gives the 1603 of a missing key.
    EXPECT_EQ(Run(Get(place, Lua("absent"))), (Outcome{ScriptText(""), 1608}));
    EXPECT_EQ(Run(GetType(place, Lua("absent"))), (Outcome{kNil, 1608}));
    EXPECT_EQ(Run(Delete(place, Lua("absent"))), (Outcome{ScriptNumber(1), 1602}));
  }
}

// ---- REG_EXPAND_SZ ----

// An environment variable of the test process, which the plug-in shares.
class ScopedVariable {
 public:
  // Keeps the pointer and not a copy, so the name must live as long as the object; the tests pass
  // literals.
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    SetEnvironmentVariableA(name, value.c_str());
  }
  // A null value removes the variable. What it held before is not put back, so the name should be
  // one that nothing else uses.
  ~ScopedVariable() { SetEnvironmentVariableA(name_, nullptr); }

 private:
  const char* name_;
};

TEST_F(RegistryValues, GetExpandsEnvironmentReferencesOnlyWhenAsked) {
  ScopedVariable variable("DUVEX_VALUES_TEST", "expanded");
  const std::string stored = "%DUVEX_VALUES_TEST%\\x";
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(PlaceName(place));
    WriteRaw(place, "expand", REG_EXPAND_SZ, Terminated(stored));
    // The same text as REG_SZ is the counterpart: it must come back unexpanded although expansion
    // is asked for, as the stored type decides and not the percent signs.
    WriteRaw(place, "sz", REG_SZ, Terminated(stored));
    EXPECT_EQ(Run(Get(place, Lua("expand"), true)), (Outcome{ScriptText("expanded\\x"), 0}));
    EXPECT_EQ(Run(Get(place, Lua("expand"), false)), (Outcome{ScriptText(stored), 0}));
    EXPECT_EQ(Run(Get(place, Lua("sz"), true)), (Outcome{ScriptText(stored), 0}));
  }
}

TEST_F(RegistryValues, AnExpansionBeyond32768CharactersKeepsTheStoredText) {
  // Two references to a variable of 16383 characters make 32766 characters,
  // the longest text this platform expands (its exact limit of 32767
  // characters and the NUL is tested with a patched expansion below).
  ScopedVariable variable("DUVEX_VALUES_LONG", std::string(16383, 'L'));
  // The second row adds two characters to the 32766 and needs 32769 with the terminator, one more
  // than the 32768 offered. The third would need 49150. Both give back the stored text with code
  // 1605, so the script still gets something to use along with the error.
  const struct {
    const char* stored;
    Outcome expected;
  } kCases[] = {
      {"%DUVEX_VALUES_LONG%%DUVEX_VALUES_LONG%", {ScriptText(std::string(32766, 'L')), 0}},
      {"%DUVEX_VALUES_LONG%%DUVEX_VALUES_LONG%xy",
       {ScriptText("%DUVEX_VALUES_LONG%%DUVEX_VALUES_LONG%xy"), 1605}},
      {"%DUVEX_VALUES_LONG%%DUVEX_VALUES_LONG%%DUVEX_VALUES_LONG%",
       {ScriptText("%DUVEX_VALUES_LONG%%DUVEX_VALUES_LONG%%DUVEX_VALUES_LONG%"), 1605}},
  };
  for (const auto& row : kCases) {
    WriteRaw(kMachine32, "expand", REG_EXPAND_SZ, Terminated(row.stored));
    EXPECT_EQ(Run(Get(kMachine32, Lua("expand"), true)), row.expected) << row.stored;
  }
}

// What the patched expansion returns and writes, and the size it was offered.
struct FakeExpansion {
  // Stands for the return value of ExpandEnvironmentStringsA: the number of characters needed with
  // the terminator, or 0 for a failure.
  DWORD answer;
  const char* writes;
  DWORD offered;
};
// Global because the platform's signature has no parameter through which a test could hand over
// its own data.
FakeExpansion expansion;

DWORD WINAPI ExpandAsTold(LPCSTR, LPSTR destination, DWORD size) {
  expansion.offered = size;
  // Writes whatever the answer is, so that a plug-in which used the buffer after a failure would
  // return "done" and not the stored text. The text must fit into the buffer offered; "done" needs
  // five bytes.
  std::strcpy(destination, expansion.writes);
  return expansion.answer;
}

TEST_F(RegistryValues, GetKeepsTheStoredTextWhenTheExpansionFails) {
  ImportPatch expand(session.module(), "kernel32.dll", "ExpandEnvironmentStringsA",
                     reinterpret_cast<const void*>(ExpandAsTold));
  const std::string stored = "%TEMP%\\x";
  WriteRaw(kMachine64, "expand", REG_EXPAND_SZ, Terminated(stored));
  // The limit is the answer compared with the size offered: 32768 says that the text just fits,
  // and 32769 that it does not.
  const struct {
    const char* name;
    DWORD answer;
    Outcome expected;
  } kCases[] = {
      {"failed", 0, {ScriptText(stored), 1605}},
      {"needs_one_more_than_offered", 32769, {ScriptText(stored), 1605}},
      {"needs_everything_offered", 32768, {ScriptText("done"), 0}},
      {"needs_little", 5, {ScriptText("done"), 0}},
  };
  for (const auto& row : kCases) {
    // Sets the recorded size back to 0, so the check below cannot pass on the size left by the row
    // before when no call is made.
    expansion = {row.answer, "done", 0};
    EXPECT_EQ(Run(Get(kMachine64, Lua("expand"), true)), row.expected) << row.name;
    EXPECT_EQ(expansion.offered, 32768u) << row.name;
  }
}

// ---- The query itself ----

// Records how the plug-in asks for a value, then calls the real query and
// spoils the part of the buffer past the returned bytes, so that reading any
// of it shows in the result.
struct QuerySpy {
  // Any value other than ERROR_SUCCESS is returned at once, without asking the real registry.
  LONG failWith = ERROR_SUCCESS;
  // This and the next two fields describe the latest call only, since each call overwrites them.
  bool dataNull = false;
  bool sizeNull = false;
  DWORD offered = 0;
};
QuerySpy spy;

LONG WINAPI SpyingQuery(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                        LPDWORD size) {
  spy.dataNull = data == nullptr;
  spy.sizeNull = size == nullptr;
  // Must be saved before the real call, which replaces the number behind `size` with the length of
  // the data. The difference between the two is the part to spoil.
  spy.offered = size != nullptr ? *size : 0;
  if (spy.failWith != ERROR_SUCCESS) return spy.failWith;
  const LONG status = RegQueryValueExA(key, name, reserved, type, data, size);
  // For the three bytes of "abc" in a buffer of 1024, bytes 3 to 1023 become 'Z', and a reader
  // that goes past the returned length gives "abcZ..." instead of "abc". `size` cannot be null
  // here, because the real query refuses a data buffer without a size.
  if (status == ERROR_SUCCESS && data != nullptr && *size < spy.offered) {
    std::memset(data + *size, 'Z', spy.offered - *size);
  }
  return status;
}

// A derived fixture, because the patch below needs the session of the base to exist. Base members
// are built before it and destroyed after it.
class RegistryValuesQuery : public RegistryValues {
 protected:
  void SetUp() override {
    RegistryValues::SetUp();
    // The spy is global and outlives a test, so a failure set by an earlier one would otherwise
    // still apply.
    spy = QuerySpy();
  }
  ImportPatch query{session.module(), "advapi32.dll", "RegQueryValueExA",
                    reinterpret_cast<const void*>(SpyingQuery)};
};

TEST_F(RegistryValuesQuery, GetOffers1024BytesAndConvertsOnlyThoseReturned) {
  // Data shorter than its type suggests, where the conversion has to take the end from the
  // returned length. The same bytes stand in kReadCases, but there nothing spoils the rest of the
  // buffer.
  const ReadCase kCases[] = {
      {"sz_without_terminator", REG_SZ, BytesOf("abc"), {ScriptText("abc"), 0}},
      {"multi_without_final_zero", REG_MULTI_SZ, {'a', 0, 'b'}, {ScriptText("a|b"), 0}},
      {"binary", REG_BINARY, {0x01, 0x02}, {ScriptText("01 02 "), 0}},
      {"dword_two_bytes", REG_DWORD, {0x34, 0x12}, {ScriptNumber(0x1234), 0}},
      {"qword_three_bytes", REG_QWORD, {0x01, 0x02, 0x03}, {ScriptNumber(0x030201), 0}},
      {"type_12", 12, {0x01}, {ScriptText("01 "), 0}},
  };
  for (const ReadCase& row : kCases) {
    WriteRaw(kMachine32, row.name, row.type, row.bytes);
    EXPECT_EQ(Run(Get(kMachine32, Lua(row.name))), row.expected) << row.name;
    EXPECT_FALSE(spy.dataNull) << row.name;
    EXPECT_EQ(spy.offered, 1024u) << row.name;
  }
}

TEST_F(RegistryValuesQuery, GetValueTypeAsksForTheTypeOnly) {
  // 3000 bytes are more than RegistryGetValue accepts. The type is still reported, which works
  // because no data is requested.
  WriteRaw(kMachine64, "v", REG_BINARY, ByteRamp(3000));
  EXPECT_EQ(Run(GetType(kMachine64, Lua("v"))), (Outcome{ScriptNumber(REG_BINARY), 0}));
  EXPECT_TRUE(spy.dataNull);
  EXPECT_TRUE(spy.sizeNull);
}

TEST_F(RegistryValuesQuery, AFailingQueryReports1608) {
  // The value exists and could be read, so the failure comes from the status of the query alone.
  WriteRaw(kMachine64, "v", REG_SZ, Terminated("there"));
  spy.failWith = ERROR_ACCESS_DENIED;
  EXPECT_EQ(Run(Get(kMachine64, Lua("v"))), (Outcome{ScriptText(""), 1608}));
  EXPECT_EQ(Run(GetType(kMachine64, Lua("v"))), (Outcome{kNil, 1608}));
}

// ---- RegistryGetValueType ----

TEST_F(RegistryValues, GetValueTypeReturnsEveryTypeNumberUnsigned) {
  // The highest number must come back as 4294967295 and not as -1, which a signed conversion would
  // make of it.
  const struct {
    DWORD type;
    Bytes bytes;
  } kCases[] = {
      {REG_SZ, Terminated("s")},
      {REG_EXPAND_SZ, Terminated("%s%")},
      {REG_BINARY, {1}},
      {REG_DWORD, Dword(1)},
      {REG_MULTI_SZ, kListAB},
      {REG_QWORD, Qword(1)},
      {REG_NONE, {}},
      {REG_DWORD_BIG_ENDIAN, kRawAb},
      {REG_LINK, kRawAb},
      {REG_RESOURCE_LIST, kRawAb},
      {REG_FULL_RESOURCE_DESCRIPTOR, kRawAb},
      {REG_RESOURCE_REQUIREMENTS_LIST, kRawAb},
      {0x7FFFFFFF, kRawAb},
      {0xFFFFFFFF, kRawAb},
      // Data longer than a value read takes does not matter.
      {REG_BINARY, ByteRamp(2000)},
      {REG_SZ, Terminated(std::string(5000, 's'))},
  };
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(PlaceName(place));
    for (const auto& row : kCases) {
      // The size is part of the name because two types occur twice: "type 3 of 1 bytes" and "type
      // 3 of 2000 bytes" must not overwrite each other.
      const std::string name = "type " + std::to_string(row.type) + " of " +
                               std::to_string(row.bytes.size()) + " bytes";
      WriteRaw(place, name, row.type, row.bytes);
      EXPECT_EQ(Run(GetType(place, Lua(name))), (Outcome{ScriptNumber(row.type), 0})) << name;
    }
  }
}

// ---- Round trips ----

struct RoundTrip {
  const char* name;
  DWORD type;
  Bytes bytes;
  // A Lua expression evaluated after `v` has been assigned, so it can pass the value on as it is
  // or turn it into a text first.
  const char* asData;  // how the script hands the value read, `v`, back as Data
};

// Hands over the variable itself, so a number stays a number and takes the number rules of
// RegistrySetValue.
const char kAsRead[] = "v";
// The number handed back as a text of all its digits, which the text rules
// read to the same bytes (Lua's own text of a number keeps 14 digits only).
const char kAllDigits[] = "string.format('%.0f', v)";

// Holds only bytes that survive the way through a Lua value. A REG_QWORD of 2^53+1 would not, as
// it reads as 2^53. 2^64-1 does survive: it reads as 2^64, and writing clamps that to 2^64-1
// again, as a number and as the text "18446744073709551616". The 256 binary bytes are the most
// that can be written, and the bar at the end of "a|b|" adds no empty string.
const std::vector<RoundTrip> kRoundTrips = {
    {"binary_no_bytes", REG_BINARY, {}, kAsRead},
    {"binary_zero", REG_BINARY, {0}, kAsRead},
    {"binary_0A_FF", REG_BINARY, {0x0A, 0xFF}, kAsRead},
    {"binary_256_bytes", REG_BINARY, ByteRamp(256), kAsRead},
    {"multi_one", REG_MULTI_SZ, {'a', 'b', 'c', 0, 0}, kAsRead},
    {"multi_two", REG_MULTI_SZ, kListAB, kAsRead},
    {"multi_with_spaces", REG_MULTI_SZ, {' ', 'x', ' ', 0, 'y', ' ', 'z', 0, 0}, kAsRead},
    {"dword_0", REG_DWORD, Dword(0), kAsRead},
    {"dword_1", REG_DWORD, Dword(1), kAsRead},
    {"dword_7FFFFFFF", REG_DWORD, Dword(0x7FFFFFFF), kAsRead},
    {"dword_80000000", REG_DWORD, Dword(0x80000000), kAsRead},
    {"dword_FFFFFFFF", REG_DWORD, Dword(0xFFFFFFFF), kAsRead},
    {"qword_0", REG_QWORD, Qword(0), kAsRead},
    {"qword_FFFFFFFF", REG_QWORD, Qword(0xFFFFFFFF), kAsRead},
    {"qword_10^14-1", REG_QWORD, Qword(99999999999999), kAsRead},
    {"qword_2^53", REG_QWORD, Qword(uint64_t{1} << 53), kAllDigits},
    {"qword_2^63", REG_QWORD, Qword(kQwordTop), kAllDigits},
    {"qword_2^64-1", REG_QWORD, Qword(~uint64_t{0}), kAllDigits},
    // The number itself keeps every bit the double holds.
    {"qword_2^53_as_read", REG_QWORD, Qword(uint64_t{1} << 53), kAsRead},
    {"qword_2^60_as_read", REG_QWORD, Qword(uint64_t{1} << 60), kAsRead},
    {"qword_2^63_as_read", REG_QWORD, Qword(kQwordTop), kAsRead},
    {"qword_2^63+2048_as_read", REG_QWORD, Qword(kQwordTop + 2048), kAsRead},
    {"qword_2^64-2048_as_read", REG_QWORD, Qword(kLargestBelowTwo64), kAsRead},
    {"qword_2^64-1_as_read", REG_QWORD, Qword(~uint64_t{0}), kAsRead},
    {"qword_10^14_as_read", REG_QWORD, Qword(100000000000000), kAsRead},
    {"qword_123456789012345_as_read", REG_QWORD, Qword(123456789012345), kAsRead},
};

TEST_F(RegistryValues, WhatGetReturnsSetWritesBackAsTheSameBytes) {
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(PlaceName(place));
    for (const RoundTrip& row : kRoundTrips) {
      WriteRaw(place, "source", row.type, row.bytes);
      // `v` is a global variable of the script and keeps its value until the next call in the same
      // session uses it. "source" is overwritten for each row.
      session.Run("v = " + Get(place, Lua("source")));
      // The type is passed as its number, so the row needs no Lua name for it.
      EXPECT_EQ(Run(Set(place, Lua(row.name), row.asData, std::to_string(row.type))), kDone)
          << row.name;
      ExpectRaw(place, row.name, row.type, row.bytes);
      // Beyond equal bytes, the script must not be able to tell the copy from the source: result
      // and code agree for both.
      EXPECT_EQ(Run(Get(place, Lua(row.name))), Run(Get(place, Lua("source")))) << row.name;
    }
  }
}

// ---- RegistryDeleteValue ----

// On 32-bit Windows the first deletion removes the one value both views name.
TEST_F(RegistryValues, DeleteRemovesTheCopyOfTheChosenView) {
  const bool shared = ViewsShare(HKEY_LOCAL_MACHINE);
  const Outcome nothingToDelete{ScriptNumber(1), 1602};
  // The two copies hold different texts, so the check after the first deletion shows that the
  // remaining value is the one of the 32-bit view.
  WriteRaw(kMachine64, "v", REG_SZ, Terminated("64"));
  WriteRaw(kMachine32, "v", REG_SZ, Terminated("32"));
  EXPECT_EQ(Run(Delete(kMachine64, Lua("v"))), kDone);
  EXPECT_FALSE(Raw(kMachine64, "v").found);
  if (shared) {
    EXPECT_FALSE(Raw(kMachine32, "v").found);
  } else {
    ExpectRaw(kMachine32, "v", REG_SZ, Terminated("32"));
  }
  // A repeated deletion in the same view must fail even while the other view still has a value of
  // that name. This shows that the action does not fall back to the other view.
  EXPECT_EQ(Run(Delete(kMachine64, Lua("v"))), nothingToDelete);
  EXPECT_EQ(Run(Delete(kMachine32, Lua("v"))), shared ? nothingToDelete : kDone);
  EXPECT_FALSE(Raw(kMachine32, "v").found);
}

TEST_F(RegistryValues, DeleteRemovesTheNamedValueOnly) {
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(PlaceName(place));
    WriteRaw(place, "", REG_SZ, Terminated("default"));
    WriteRaw(place, "v", REG_DWORD, Dword(1));
    EXPECT_EQ(Run(Delete(place, Lua(""))), kDone);
    EXPECT_FALSE(Raw(place, "").found);
    ExpectRaw(place, "v", REG_DWORD, Dword(1));
    EXPECT_EQ(Run(Delete(place, Lua(std::string("v\0w", 3)))), (Outcome{ScriptNumber(1), 1602}));
    ExpectRaw(place, "v", REG_DWORD, Dword(1));
    EXPECT_EQ(Run(Delete(place, Lua(std::string("v\0", 2)))), kDone);
    EXPECT_FALSE(Raw(place, "v").found);
  }
}

// ---- Keys, masks and arguments ----

struct MaskCase {
  const char* action;
  std::vector<std::string> middle;
  // The mask expected with Duvex.KEY64, and next to it the one with Duvex.KEY32. They differ only
  // in the view flag, 0x100 or 0x200.
  REGSAM mask64;
  REGSAM mask32;
};

// Without the view flag the masks are KEY_WRITE (0x20006) for set and delete and KEY_READ
// (0x20019) for the two reading actions. The order counts: the first row creates "v", the next two
// read it and the last deletes it, so each call can end with code 0. With the deletion earlier,
// the reads would report 1608.
const std::vector<MaskCase> kMaskCases = {
    {"RegistrySetValue", {Lua("v"), Lua("d"), "REG_SZ"}, 0x20106, 0x20206},
    {"RegistryGetValue", {Lua("v"), "true"}, 0x20119, 0x20219},
    {"RegistryGetValueType", {Lua("v")}, 0x20119, 0x20219},
    {"RegistryDeleteValue", {Lua("v")}, 0x20106, 0x20206},
};

TEST_F(RegistryValues, EachActionOpensTheSubKeyOnceWithItsMask) {
  RegistryCallLog log(session.module());
  // The sub key is used without the zero bytes it ends in.
  const std::string subKey = Lua(root.Path() + std::string("\0\0", 2));
  for (const Place& place : kPlaces) {
    for (const MaskCase& row : kMaskCases) {
      const std::string label = std::string(row.action) + " in " + PlaceName(place);
      log.Clear();
      session.Run(CallBelow(row.action, place, subKey, row.middle));
      EXPECT_EQ(session.LastError(), 0) << label;
      ASSERT_EQ(log.opens().size(), 1u) << label;
      const RecordedOpen& open = log.opens()[0];
      EXPECT_EQ(open.function, "RegOpenKeyExA") << label;
      EXPECT_EQ(open.root, place.root) << label;
      EXPECT_FALSE(open.subKeyIsNull) << label;
      EXPECT_EQ(open.subKey, root.Path()) << label;
      EXPECT_EQ(open.access, place.view == View::k64 ? row.mask64 : row.mask32) << label;
    }
  }
}

TEST_F(RegistryValues, ArgumentsBeyondTheDemandedCountAreIgnored) {
  // The calls are written out in full here, as the fixture's helpers put the view last and cannot
  // add arguments after it.
  const std::string key = "HKEY_LOCAL_MACHINE, " + Lua(root.Path());
  // The view must be taken from the sixth place and not from the end of the list. ExpectRaw then
  // finds the value in the 32-bit view, with '-1' stored as FFFFFFFF.
  EXPECT_EQ(Run("Duvex.RegistrySetValue(" + key + ", 'v', '-1', REG_DWORD, Duvex.KEY32, 0, {})"),
            kDone);
  ExpectRaw(kMachine32, "v", REG_DWORD, Dword(0xFFFFFFFF));
  EXPECT_EQ(Run("Duvex.RegistryGetValue(" + key + ", 'v', false, Duvex.KEY32, nil, 0)"),
            (Outcome{ScriptNumber(4294967295.0), 0}));
  EXPECT_EQ(Run("Duvex.RegistryGetValueType(" + key + ", 'v', Duvex.KEY32, 'x')"),
            (Outcome{ScriptNumber(REG_DWORD), 0}));
  EXPECT_EQ(Run("Duvex.RegistryDeleteValue(" + key + ", 'v', Duvex.KEY32, 0)"), kDone);
  EXPECT_FALSE(Raw(kMachine32, "v").found);
}

TEST_F(RegistryValues, ArgumentErrorsRaiseTheHostsMessageAndTouchNoKey) {
  const std::string key = "HKEY_LOCAL_MACHINE, " + Lua(root.Path());
  // The demanded counts include the view: 6 for set, 5 for get and 4 for the type and for
  // deletion. Where the count is right, the message names the position of the argument at fault,
  // counted from 1.
  const struct {
    const char* name;
    std::string call;
    const char* message;
  } kCases[] = {
      {"set_five_arguments", "Duvex.RegistrySetValue(" + key + ", 'v', 'd', 1)",
       "6 arguments required."},
      {"set_sub_key_nil", "Duvex.RegistrySetValue(3, nil, 'v', 'd', 1, 0)",
       "Argument 2 must be a string."},
      {"set_value_table", "Duvex.RegistrySetValue(" + key + ", {}, 'd', 1, 0)",
       "Argument 3 must be a string."},
      {"set_data_nil", "Duvex.RegistrySetValue(" + key + ", 'v', nil, 1, 0)",
       "Argument 4 must be a string."},
      {"set_data_boolean", "Duvex.RegistrySetValue(" + key + ", 'v', true, 1, 0)",
       "Argument 4 must be a string."},
      {"delete_three_arguments", "Duvex.RegistryDeleteValue(" + key + ", 'v')",
       "4 arguments required."},
      {"delete_sub_key_table", "Duvex.RegistryDeleteValue(3, {}, 'v', 0)",
       "Argument 2 must be a string."},
      {"delete_value_nil", "Duvex.RegistryDeleteValue(" + key + ", nil, 0)",
       "Argument 3 must be a string."},
      {"get_four_arguments", "Duvex.RegistryGetValue(" + key + ", 'v', true)",
       "5 arguments required."},
      {"get_sub_key_nil", "Duvex.RegistryGetValue(3, nil, 'v', true, 0)",
       "Argument 2 must be a string."},
      {"get_value_boolean", "Duvex.RegistryGetValue(" + key + ", false, true, 0)",
       "Argument 3 must be a string."},
      {"get_auto_expand_nil", "Duvex.RegistryGetValue(" + key + ", 'v', nil, 0)",
       "Argument 4 must be a boolean."},
      {"get_auto_expand_0", "Duvex.RegistryGetValue(" + key + ", 'v', 0, 0)",
       "Argument 4 must be a boolean."},
      {"get_auto_expand_text", "Duvex.RegistryGetValue(" + key + ", 'v', 'true', 0)",
       "Argument 4 must be a boolean."},
      {"type_three_arguments", "Duvex.RegistryGetValueType(" + key + ", 'v')",
       "4 arguments required."},
      {"type_sub_key_function", "Duvex.RegistryGetValueType(3, print, 'v', 0)",
       "Argument 2 must be a string."},
      {"type_value_nil", "Duvex.RegistryGetValueType(" + key + ", nil, 0)",
       "Argument 3 must be a string."},
  };
  // A value under the name that many of the rows use. It has to be unchanged at the end, which
  // shows that the failed set and delete calls did nothing to it.
  WriteRaw(kMachine64, "v", REG_SZ, Terminated("there"));
  RegistryCallLog log(session.module());
  for (const auto& row : kCases) {
    // Plants a code that must be gone afterwards. These actions clear the last error before they
    // check their arguments, so 0 is expected even though the call raises an error.
    session.Run("Application.SetLastError(77)");
    log.Clear();
    // The raised message begins with the name of the script chunk and the line in it, so the
    // expected text is put together from that prefix and the row's message.
    EXPECT_EQ(session.RunExpectingError(row.call), std::string("test:1: ") + row.message)
        << row.name;
    EXPECT_TRUE(log.opens().empty()) << row.name;
    EXPECT_EQ(session.LastError(), 0) << row.name << ": the last error was not cleared first";
  }
  ExpectRaw(kMachine64, "v", REG_SZ, Terminated("there"));
}

}  // namespace
