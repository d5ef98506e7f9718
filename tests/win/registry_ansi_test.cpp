// Texts outside ASCII through the registry actions: key names, value names
// and string data in the ANSI code page the process runs with, created, set,
// read, listed and deleted by scripts below a test root in both hives and
// both views. Every text starts out as wide characters; the scripts get its
// ANSI bytes, and the test's own readers see what landed through the wide
// functions, through `reg export` (UTF-16) and, where the text has a form in
// the OEM code page reg.exe prints in, through `reg query`. A text the code
// page cannot represent is skipped, naming the code page. A run started for
// one code page (DUVEX_ANSI_CODE_PAGE, as CTest sets it beside the locale
// Wine takes the code page from) first checks that it got that page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

extern "C" {
#include "lua.h"
}

#include "tests/support/plugin_session.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/script_outcome.h"
#include "tests/support/test_registry.h"

namespace {

// ---- Texts and code pages ----

// `wide` in the code page, or nothing when the code page lacks one of its
// characters: no best-fit stand-ins, and the bytes read back as `wide`.
std::optional<std::string> Encoded(UINT codePage, const std::wstring& wide) {
  if (wide.empty()) return std::string();
  // UTF-8 has every character and takes neither the flag nor the report.
  const bool utf8 = codePage == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* report = utf8 ? nullptr : &usedDefault;
  const int count = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(codePage, flags, wide.data(), count, nullptr, 0, nullptr, report);
  if (length == 0 || usedDefault) return std::nullopt;
  std::string bytes(length, '\0');
  WideCharToMultiByte(codePage, flags, wide.data(), count, &bytes[0], length, nullptr, report);
  std::wstring back(MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), length, &back[0], static_cast<int>(back.size()));
  if (usedDefault || back != wide) return std::nullopt;
  return bytes;
}

// Test paths and action names are plain ASCII.
std::wstring Widened(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Bytes in messages: printable ASCII as it is, everything else as \xNN.
std::string Shown(const std::string& bytes) {
  std::string shown = "\"";
  for (unsigned char byte : bytes) {
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      shown += static_cast<char>(byte);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      shown += escape;
    }
  }
  return shown + "\"";
}

// The bytes from `first` to `last` that a single-byte code page maps to
// characters of their own and back, as wide text; empty for a code page with
// more than one byte per character.
std::wstring CodePageRange(unsigned first, unsigned last) {
  CPINFO info;
  if (!GetCPInfo(CP_ACP, &info) || info.MaxCharSize != 1) return L"";
  std::wstring range;
  for (unsigned byte = first; byte <= last; ++byte) {
    const char narrow = static_cast<char>(byte);
    wchar_t wide;
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, &narrow, 1, &wide, 1) != 1) continue;
    if (Encoded(GetACP(), std::wstring(1, wide)) == std::string(1, narrow)) range += wide;
  }
  return range;
}

struct TextCase {
  std::string name;
  std::wstring wide;  // empty when the code page gives no such text
};
std::ostream& operator<<(std::ostream& out, const TextCase& text) { return out << text.name; }

std::vector<TextCase> TextCases() {
  return {
      {"German", L"Gr\u00FC\u00DFe"},
      {"LatinWithEuro", L"\u00C4rger \u20AC"},
      {"CentralEuropean", L"\u0141\u00F3d\u017A \u017Elu\u0165ou\u010Dk\u00FD"},
      {"Cyrillic", L"\u041F\u0440\u0438\u0432\u0435\u0442"},
      {"Greek", L"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1"},
      {"Turkish", L"\u0130stanbul \u011F\u015F"},
      // In code page 932 two of these characters end in the byte of the
      // backslash and one in the byte of the bar.
      {"JapaneseWithBackslashAndBarTrailBytes", L"\u8868\u793A\u30BD\u30DD"},
      // Every character of a single-byte code page's upper half, in two
      // halves so that a nested path stays within MAX_PATH.
      {"CodePageBytes80ToBF", CodePageRange(0x80, 0xBF)},
      {"CodePageBytesC0ToFF", CodePageRange(0xC0, 0xFF)},
  };
}

const std::wstring kZero(1, L'\0');

// Wide text as the registry stores string data: UTF-16, little-endian.
std::vector<unsigned char> Utf16Bytes(const std::wstring& wide) {
  std::vector<unsigned char> bytes;
  for (wchar_t c : wide) {
    bytes.push_back(static_cast<unsigned char>(c));
    bytes.push_back(static_cast<unsigned char>(c >> 8));
  }
  return bytes;
}

std::wstring HexPairs(const std::vector<unsigned char>& bytes) {
  std::wstring hex;
  for (size_t i = 0; i < bytes.size(); ++i) {
    wchar_t pair[4];
    std::swprintf(pair, 4, L"%02x", bytes[i]);
    hex += (i == 0 ? L"" : L",") + std::wstring(pair);
  }
  return hex;
}

std::vector<std::wstring> Sorted(std::vector<std::wstring> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// A wrong locale would not fail a single case, only skip other ones: the
// run checks it has the code page it was started for.
TEST(CodePage, IsTheOneTheRunWasStartedFor) {
  const char* expected = std::getenv("DUVEX_ANSI_CODE_PAGE");
  if (expected == nullptr) {
    GTEST_SKIP() << "DUVEX_ANSI_CODE_PAGE names no code page; the cases adapt to code page "
                 << GetACP();
  }
  EXPECT_EQ(std::to_string(GetACP()), expected) << "the ANSI code page of this process";
}

// ---- Places, calls and readers ----

// The test root in one hive and one view is a Place of the tests' support;
// a call's result and code an Outcome, whose strings show their bytes here.
std::string ShownText(const std::string& bytes) { return "string " + Shown(bytes); }

const Outcome kDone{"number 0", 0};
const Outcome kTrue{"boolean true", 0};
const Outcome kFalse{"boolean false", 0};
Outcome Text(const std::string& bytes, int code = 0) { return {ShownText(bytes), code}; }

// A listing action with the test's own wide reader of the same.
struct Lister {
  const char* action;
  std::vector<std::wstring> (*reader)(HKEY root, const std::wstring& path, View view);
};
const Lister kKeyNames{"RegistryGetKeyNames", WideSubKeyNames};
const Lister kValueNames{"RegistryGetValueNames", WideValueNames};

// The sections of an export by their header line, each with its value lines.
std::map<std::wstring, std::vector<std::wstring>> ExportSections(const Place& place,
                                                                  const std::string& path) {
  std::map<std::wstring, std::vector<std::wstring>> sections;
  std::vector<std::wstring>* current = nullptr;
  for (const std::wstring& line : RegExportLines(place.regRoot, path, place.view)) {
    if (!line.empty() && line[0] == L'[') {
      current = &sections[line];
    } else if (current != nullptr && !line.empty()) {
      current->push_back(line);
    }
  }
  return sections;
}

class RegistryAnsi : public ::testing::TestWithParam<TextCase> {
 protected:
  void SetUp() override {
    text_ = GetParam().wide;
    if (text_.empty()) {
      GTEST_SKIP() << "code page " << GetACP() << " has more than one byte per character";
    }
    if (!Encoded(GetACP(), text_)) {
      GTEST_SKIP() << "code page " << GetACP() << " cannot represent the " << GetParam().name
                   << " text";
    }
  }

  // The ANSI bytes of a text made from the case's text and ASCII, which the
  // code page represents whenever it represents the case's text.
  static std::string Ansi(const std::wstring& wide) {
    const std::optional<std::string> bytes = Encoded(GetACP(), wide);
    if (!bytes) ADD_FAILURE() << "code page " << GetACP() << " cannot represent a derived text";
    return bytes.value_or("");
  }

  // The path of a key below the test root ("" for the root itself).
  std::string AnsiPath(const std::wstring& below) const {
    return below.empty() ? testRoot.Path() : testRoot.Path(Ansi(below));
  }
  std::wstring WidePath(const std::wstring& below) const {
    return Widened(testRoot.Path()) + (below.empty() ? L"" : L"\\" + below);
  }
  // The header `reg export` writes for that key.
  std::wstring ExportHeader(const Place& place, const std::wstring& below) const {
    return L"[" + Widened(place.luaRoot) + L"\\" + WidePath(below) + L"]";
  }

  // Puts the bytes into a global of the script.
  void SetGlobal(const char* name, const std::string& bytes) {
    lua_pushlstring(session.L(), bytes.data(), bytes.size());
    lua_setglobal(session.L(), name);
  }

  // Puts the key's path into the script's `subKey` and returns the call
  // "Duvex.<action>(<hive>, subKey[, <middle>], <view>)".
  std::string Call(const char* action, const Place& place, const std::wstring& below,
                   const std::string& middle = "") {
    SetGlobal("subKey", AnsiPath(below));
    return std::string("Duvex.") + action + "(" + place.luaRoot + ", subKey" +
           (middle.empty() ? "" : ", " + middle) +
           (place.view == View::k64 ? ", Duvex.KEY64)" : ", Duvex.KEY32)");
  }

  Outcome Run(const std::string& call) { return RunForOutcome(session, call, ShownText); }

  // The names a listing action gives, shown, after checking it reports 0.
  std::vector<std::string> Listing(const std::string& call) {
    EXPECT_EQ(RunForOutcome(session, call).code, 0) << call;
    const std::string type = session.Type("result");
    if (type != "table") return {"not a table but " + type};
    std::vector<std::string> names;
    const int count = static_cast<int>(session.Number("#result"));
    for (int index = 1; index <= count; ++index) {
      names.push_back(Shown(session.String("result[" + std::to_string(index) + "]")));
    }
    return names;
  }

  // The platform lists the names meant, and the action lists each of them in
  // its ANSI bytes, in the platform's order.
  void ExpectListed(const Lister& lister, const Place& place, const std::wstring& below,
                    const std::vector<std::wstring>& meant) {
    SCOPED_TRACE(lister.action);
    const std::vector<std::wstring> stored = lister.reader(place.root, WidePath(below), place.view);
    EXPECT_EQ(Sorted(stored), Sorted(meant)) << "names the wide functions list";
    std::vector<std::string> expected;
    for (const std::wstring& name : stored) expected.push_back(Shown(Ansi(name)));
    EXPECT_EQ(Listing(Call(lister.action, place, below)), expected);
  }

  std::wstring text_;
  PluginSession session;
  TestRoot testRoot{"ansi"};
};

// ---- Keys ----

TEST_P(RegistryAnsi, CreatedKeysBearTheCharactersOfTheirNames) {
  const std::wstring parent = text_;
  const std::wstring child = text_ + L" 2";
  const std::wstring nested = parent + L"\\" + child;
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(PlaceName(place));
    testRoot.Remove();
    EXPECT_EQ(Run(Call("RegistryCreateKey", place, nested)), kDone) << "both levels made at once";
    EXPECT_EQ(Run(Call("RegistryCreateKey", place, parent)), kDone) << "already there";
    EXPECT_EQ(Run(Call("RegistryDoesKeyExist", place, parent)), kTrue);
    EXPECT_EQ(Run(Call("RegistryDoesKeyExist", place, nested)), kTrue);
    EXPECT_EQ(Run(Call("RegistryGetAccess", place, nested, "Duvex.ACCESS_ALL")), kTrue);

    ExpectListed(kKeyNames, place, L"", {parent});
    ExpectListed(kKeyNames, place, parent, {child});
    ExpectListed(kKeyNames, place, nested, {});

    const auto sections = ExportSections(place, testRoot.Path());
    EXPECT_EQ(sections.count(ExportHeader(place, parent)), 1u) << "reg export";
    EXPECT_EQ(sections.count(ExportHeader(place, nested)), 1u) << "reg export";
    EXPECT_EQ(sections.size(), 3u) << "reg export: the root and the two keys";
  }
}

TEST_P(RegistryAnsi, KeysWithSuchNamesAreDeleted) {
  const std::wstring tree = text_;
  const std::wstring inside = text_ + L"\\" + text_ + L" 2";
  const std::wstring leaf = text_ + L" leaf";
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(PlaceName(place));
    testRoot.Remove();
    CreateKey(place.root, AnsiPath(inside), place.view);
    CreateKey(place.root, AnsiPath(leaf), place.view);
    WriteRawValue(place.root, AnsiPath(inside), Ansi(text_), REG_SZ, {'x', 0}, place.view);
    ASSERT_EQ(Sorted(WideSubKeyNames(place.root, WidePath(L""), place.view)),
              Sorted({tree, leaf}))
        << "the test's own keys";

    EXPECT_EQ(Run(Call("RegistryDeleteKey", place, leaf)), kDone);
    EXPECT_EQ(WideSubKeyNames(place.root, WidePath(L""), place.view),
              std::vector<std::wstring>{tree});
    EXPECT_EQ(Run(Call("RegistryDeleteTree", place, tree)), kDone);
    EXPECT_EQ(WideSubKeyNames(place.root, WidePath(L""), place.view),
              std::vector<std::wstring>{});
    EXPECT_EQ(Run(Call("RegistryDoesKeyExist", place, tree)), kFalse);
    EXPECT_EQ(Run(Call("RegistryDoesKeyExist", place, inside)), kFalse);
  }
}

// ---- Values ----

// One value a script writes below the key named by the text.
struct ValueCase {
  std::string kind;  // for messages
  std::wstring name;
  std::wstring data;     // as the script passes it
  const char* type;      // Lua expression of Type
  DWORD typeNumber;
  std::wstring stored;   // the UTF-16 data the registry holds, zeros included
  std::wstring read;     // what RegistryGetValue gives, AutoExpand false
  std::wstring queried;  // the data column of `reg query`
};

std::vector<ValueCase> ValueCases(const std::wstring& text) {
  const std::wstring sz = text + L" sz";
  const std::wstring expand = L"%SystemRoot%\\" + text;
  const std::wstring list = text + L"|" + text + L" 2|x";
  return {
      {"REG_SZ", text, sz, "REG_SZ", REG_SZ, sz + kZero, sz, sz},
      {"default REG_SZ", L"", text, "REG_SZ", REG_SZ, text + kZero, text, text},
      {"REG_EXPAND_SZ", text + L" expand", expand, "REG_EXPAND_SZ", REG_EXPAND_SZ,
       expand + kZero, expand, expand},
      {"REG_MULTI_SZ", text + L" list", list, "REG_MULTI_SZ", REG_MULTI_SZ,
       text + kZero + text + L" 2" + kZero + L"x" + kZero + kZero, list + L"|",
       text + L"\\0" + text + L" 2\\0x"},
  };
}

// The line `reg export` writes for the value: strings quoted, the other
// string types as the hexadecimal UTF-16 bytes they hold.
std::wstring ExportLine(const ValueCase& value) {
  const std::wstring name = value.name.empty() ? L"@" : L"\"" + value.name + L"\"";
  if (value.typeNumber == REG_SZ) return name + L"=\"" + value.read + L"\"";
  wchar_t prefix[16];
  std::swprintf(prefix, 16, L"hex(%x):", static_cast<unsigned>(value.typeNumber));
  return name + L"=" + prefix + HexPairs(Utf16Bytes(value.stored));
}

const char* TypeName(DWORD type) {
  switch (type) {
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    default: return "REG_MULTI_SZ";
  }
}

class RegistryAnsiValues : public RegistryAnsi {
 protected:
  void SetValueGlobals(const ValueCase& value) {
    SetGlobal("valueName", Ansi(value.name));
    SetGlobal("data", Ansi(value.data));
  }

  // What landed, through the wide query: the type and the UTF-16 data.
  void ExpectStored(const Place& place, const ValueCase& value) const {
    const RawValue stored = ReadWideValue(place.root, WidePath(text_), value.name, place.view);
    ASSERT_TRUE(stored.found) << "the wide query finds no value of that name";
    EXPECT_EQ(stored.type, value.typeNumber);
    EXPECT_EQ(stored.bytes, Utf16Bytes(value.stored));
  }

  void ExpectExported(const Place& place, const std::vector<ValueCase>& values) const {
    auto sections = ExportSections(place, testRoot.Path());
    const std::vector<std::wstring>& lines = sections[ExportHeader(place, text_)];
    EXPECT_EQ(lines.size(), values.size()) << "reg export";
    for (const ValueCase& value : values) {
      const std::wstring line = ExportLine(value);
      EXPECT_TRUE(std::find(lines.begin(), lines.end(), line) != lines.end())
          << "reg export lacks the line of the " << value.kind << " value "
          << ::testing::PrintToString(line) << "; it wrote " << ::testing::PrintToString(lines);
    }
  }

  // reg.exe prints in the OEM code page; a text without a form there is
  // left to the export, as is the default value, which reg.exe names in the
  // language of the user interface.
  void ExpectQueried(const Place& place, const std::vector<ValueCase>& values) const {
    const auto queried = RegQueryValues(place.regRoot, AnsiPath(text_), place.view);
    EXPECT_EQ(queried.size(), values.size()) << "reg query";
    for (const ValueCase& value : values) {
      if (value.name.empty()) continue;
      const auto name = Encoded(GetOEMCP(), value.name);
      const auto data = Encoded(GetOEMCP(), value.queried);
      if (!name || !data) continue;
      const auto line = queried.find(*name);
      ASSERT_NE(line, queried.end()) << "reg query lacks the " << value.kind << " value";
      EXPECT_EQ(line->second.type, TypeName(value.typeNumber)) << value.kind;
      EXPECT_EQ(Shown(line->second.data), Shown(*data)) << value.kind;
    }
  }
};

TEST_P(RegistryAnsiValues, ValuesKeepTheCharactersOfNamesAndData) {
  const std::vector<ValueCase> values = ValueCases(text_);
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(PlaceName(place));
    testRoot.Remove();
    CreateKey(place.root, AnsiPath(text_), place.view);
    for (const ValueCase& value : values) {
      SCOPED_TRACE(value.kind);
      SetValueGlobals(value);
      EXPECT_EQ(Run(Call("RegistrySetValue", place, text_, std::string("valueName, data, ") +
                                                             value.type)),
                kDone);
      ExpectStored(place, value);
      EXPECT_EQ(Run(Call("RegistryGetValue", place, text_, "valueName, false")),
                Text(Ansi(value.read)));
      EXPECT_EQ(Run(Call("RegistryGetValueType", place, text_, "valueName")),
                (Outcome{"number " + std::to_string(value.typeNumber), 0}));
    }
    std::vector<std::wstring> names;
    for (const ValueCase& value : values) names.push_back(value.name);
    ExpectListed(kValueNames, place, text_, names);
    ExpectExported(place, values);
    ExpectQueried(place, values);

    for (const ValueCase& value : values) {
      SCOPED_TRACE(value.kind);
      SetGlobal("valueName", Ansi(value.name));
      EXPECT_EQ(Run(Call("RegistryDeleteValue", place, text_, "valueName")), kDone);
      EXPECT_FALSE(ReadWideValue(place.root, WidePath(text_), value.name, place.view).found);
      EXPECT_EQ(Run(Call("RegistryGetValue", place, text_, "valueName, false")), Text("", 1608));
    }
    EXPECT_EQ(WideValueNames(place.root, WidePath(text_), place.view),
              std::vector<std::wstring>{});
  }
}

TEST_P(RegistryAnsiValues, ExpansionKeepsTheCharactersOfDataAndVariable) {
  const ScopedVariable variable(L"DUVEX_ANSI_TEXT", text_ + L" variable");
  const Place& place = kPlaces[2];
  CreateKey(place.root, AnsiPath(text_), place.view);
  SetGlobal("valueName", Ansi(text_));
  SetGlobal("data", Ansi(L"%DUVEX_ANSI_TEXT%\\" + text_));
  EXPECT_EQ(Run(Call("RegistrySetValue", place, text_, "valueName, data, REG_EXPAND_SZ")), kDone);
  EXPECT_EQ(Run(Call("RegistryGetValue", place, text_, "valueName, true")),
            Text(Ansi(text_ + L" variable\\" + text_)));
}

// RegistryGetValue reads 1024 bytes of the text's ANSI form with its zero,
// whatever the size of the UTF-16 form the registry keeps.
TEST_P(RegistryAnsiValues, ReadLimitCountsTheAnsiBytes) {
  const size_t unit = Ansi(text_).size();
  std::wstring fits;
  for (size_t bytes = unit; bytes <= 1023; bytes += unit) fits += text_;
  fits.append(1023 - Ansi(fits).size(), L'x');
  const std::wstring oneMore = fits + L"x";
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(PlaceName(place));
    testRoot.Remove();
    for (const std::wstring& data : {fits, oneMore}) {
      const std::string bytes = Ansi(data);
      const std::string name = std::to_string(bytes.size()) + " bytes and the zero";
      SCOPED_TRACE(name);
      WriteRawValue(place.root, testRoot.Path(), name, REG_SZ,
                    std::vector<unsigned char>(bytes.c_str(), bytes.c_str() + bytes.size() + 1),
                    place.view);
      const RawValue stored = ReadWideValue(place.root, WidePath(L""), Widened(name), place.view);
      ASSERT_NE(stored.bytes.size(), bytes.size() + 1) << "the UTF-16 form differs in size";
      SetGlobal("valueName", name);
      const Outcome read = Run(Call("RegistryGetValue", place, L"", "valueName, false"));
      EXPECT_EQ(read, bytes.size() == 1023 ? Text(bytes) : Text("", 1608));
    }
  }
}

std::string CaseName(const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Texts, RegistryAnsi, ::testing::ValuesIn(TextCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Texts, RegistryAnsiValues, ::testing::ValuesIn(TextCases()), CaseName);

}  // namespace
