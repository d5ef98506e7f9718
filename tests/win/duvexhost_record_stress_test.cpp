// duvexhost --record and --undo of one large script: every action, every
// type (REG_NONE and a type without a conversion planted by the test), data
// over the 1,024 bytes a read takes, key names of 255 and value names of
// 16,383 characters, names outside every ANSI code page, and a tree of five
// levels with a thousand values that the script deletes. After the undo both
// views are as before, byte for byte, as the test's own wide reader sees
// them, in a place the views share and in both views of one they split. In
// the ANSI code page 932, names whose second byte is 0x5C, the backslash,
// come back whole from a tree the script deletes. A value changed through a
// link key is journaled and undone where it landed, in the link's target; a
// deletion that would go through a link key is not made.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/host_process.h"
#include "tests/support/registry_tree.h"
#include "tests/support/test_registry.h"
#include "tests/support/value_bytes.h"
#include "tests/support/windows_platform.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// A key the test creates (or opens) in one view and writes through the wide
// functions, which store names and bytes exactly as given.
class WideKey {
 public:
  WideKey(HKEY root, const std::wstring& path, View view) {
    EXPECT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE | ViewFlag(view),
                              nullptr, &key_, nullptr),
              ERROR_SUCCESS);
  }
  ~WideKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  WideKey(const WideKey&) = delete;
  WideKey& operator=(const WideKey&) = delete;
  void Set(const std::wstring& name, DWORD type, const Bytes& data) {
    EXPECT_EQ(RegSetValueExW(key_, name.c_str(), 0, type, data.empty() ? nullptr : data.data(),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
  }

 private:
  HKEY key_ = nullptr;
};

// UTF-16 text as the registry stores it, `terminated` with one NUL.
Bytes Utf16(const std::wstring& text, bool terminated = true) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  Bytes data(bytes, bytes + text.size() * sizeof(wchar_t));
  if (terminated) data.insert(data.end(), {0, 0});
  return data;
}

Bytes Pattern(size_t size, unsigned seed) {
  Bytes data(size);
  for (size_t at = 0; at < size; ++at) data[at] = static_cast<unsigned char>(at * 7 + seed);
  return data;
}

// Letters outside the ANSI code pages 1252, 932 and 1251: Thai, Hebrew and
// Devanagari, which the ANSI functions would read as '?'.
const wchar_t kForeign[] = L"\x0E01\x05D0\x0915";

// A name of `length` characters: `stem` repeated.
std::wstring Repeated(const std::wstring& stem, size_t length) {
  std::wstring name;
  while (name.size() < length) name += stem;
  return name.substr(0, length);
}

// The data of the i-th value of a tree level: every type in turn, the types
// without a conversion among them, with lengths from nothing to over 1,024
// bytes, odd-length text and text with NULs inside.
void SetTreeValue(WideKey& key, int level, int index) {
  const std::wstring name = L"v" + std::to_wstring(level) + L"-" + std::to_wstring(index);
  const unsigned seed = static_cast<unsigned>(level * 1000 + index);
  switch (index % 8) {
    case 0: key.Set(name, REG_SZ, Utf16(name + L"\x0416" + kForeign)); break;
    case 1: key.Set(name, REG_EXPAND_SZ, Utf16(L"%TEMP%\\" + name)); break;
    case 2: key.Set(name, REG_MULTI_SZ, Utf16(name + L"|" + std::wstring(1, L'\0') + L"b" +
                                              std::wstring(1, L'\0'))); break;
    case 3: key.Set(name, REG_DWORD, Dword(seed)); break;
    case 4: key.Set(name, REG_QWORD, Qword(0x100000000ull * seed + 1)); break;
    case 5: key.Set(name, REG_BINARY, Pattern(index % 3 == 0 ? 1500 : index % 40, seed)); break;
    case 6: key.Set(name, REG_NONE, Pattern(index % 5, seed)); break;
    default: key.Set(name, 0x20, Pattern(index % 9, seed)); break;
  }
}

// The planted state of the large script's test root R, in the script's view:
//   R\Changed: the values the script overwrites and deletes, and one with a
//     name outside the code page that it cannot name;
//   R\Doomed: a key with values, which RegistryDeleteKey deletes;
//   R\Tree\A\B\C\D: five levels of 200 values each, a key of 255 characters
//     outside the code page, a value name of 16,383 characters outside it, an
//     odd-length REG_SZ, text with NULs, an empty REG_BINARY and a default
//     value; RegistryDeleteTree deletes it.
struct TreeShape {
  size_t keys = 0;  // below R\Tree
  size_t values = 0;
};

const size_t kValuesPerLevel = 200;

TreeShape PlantLargeState(HKEY root, const std::wstring& r, View view) {
  {
    WideKey changed(root, r + L"\\Changed", view);
    changed.Set(L"none", REG_NONE, {1, 2, 3});
    changed.Set(L"raw20", 0x20, {0xDE, 0xAD, 0xBE, 0xEF, 0x01});
    changed.Set(L"big", REG_BINARY, Pattern(5000, 3));
    changed.Set(std::wstring(16383, L'n'), REG_SZ, {'o', 0, 'd'});
    changed.Set(L"gone", REG_MULTI_SZ, Utf16(std::wstring(L"a\0b\0", 4)));
    changed.Set(kForeign, REG_SZ, Utf16(kForeign));
  }
  {
    WideKey doomed(root, r + L"\\Doomed", view);
    doomed.Set(L"q", REG_QWORD, Qword(0x0123456789ABCDEFull));
    doomed.Set(L"path", REG_EXPAND_SZ, Utf16(L"%PATH%;C:\\x"));
  }
  TreeShape shape;
  std::wstring level = r + L"\\Tree";
  const wchar_t* const names[] = {L"A", L"B", L"C", L"D"};
  for (int depth = 1; depth <= 5; ++depth) {
    WideKey key(root, level, view);
    for (size_t index = 0; index < kValuesPerLevel; ++index) {
      SetTreeValue(key, depth, static_cast<int>(index));
    }
    shape.values += kValuesPerLevel;
    if (depth < 5) {
      level += std::wstring(L"\\") + names[depth - 1];
      ++shape.keys;
    }
  }
  {
    const std::wstring side = r + L"\\Tree\\A\\" + Repeated(kForeign, 255);
    WideKey longKey(root, side, view);
    longKey.Set(Repeated(std::wstring(kForeign) + L"x", 16383), REG_BINARY, Pattern(1100, 9));
    longKey.Set(L"odd", REG_SZ, {'o', 0, 'd'});
    longKey.Set(L"nuls", REG_SZ, Utf16(std::wstring(L"a\0b\0c", 5)));
    longKey.Set(L"empty", REG_BINARY, {});
    longKey.Set(L"", REG_SZ, Utf16(L"default"));
    shape.keys += 1;
    shape.values += 5;
    WideKey asciiKey(root, r + L"\\Tree\\A\\B\\" + std::wstring(255, L'k'), view);
    asciiKey.Set(L"deep", REG_DWORD, Dword(7));
    shape.keys += 1;
    shape.values += 1;
  }
  return shape;
}

// The longest key name a script can make below R\New: the ANSI functions
// of Wine's registry take a path of at most 260 characters (MAX_PATH), so
// the names of 255 characters are the test's own, made with the wide ones.
size_t LongestKeyName(const TestRoot& root) { return 260 - root.Path("New\\").size(); }

const char* LuaView(View view) { return view == View::k64 ? "Duvex.KEY64" : "Duvex.KEY32"; }

// A script line, and the 1-based line it stands on.
struct ScriptLines {
  std::string text;
  int count = 0;
  int Add(const std::string& line) {
    text += line + "\n";
    return ++count;
  }
};

// The lines of the large script that the net change names.
struct LargeScript {
  std::string text;
  int createLine, setLine, deleteGoneLine, deleteKeyLine, deleteTreeLine;
};

// Every action of the table, each call's code checked by the script: `ok`
// raises at a call that reported one.
LargeScript WriteLargeScript(const Place& place, const TestRoot& root) {
  ScriptLines s;
  LargeScript script;
  s.Add("local R, M, V = \"" + root.LuaPath() + "\", " + place.luaRoot + ", " +
        LuaView(place.view));
  s.Add("local REG_QWORD = 11");
  s.Add("local K, N16383 = string.rep(\"k\", " + std::to_string(LongestKeyName(root)) +
        "), string.rep(\"n\", 16383)");
  s.Add("local function ok(result) local code = Application.GetLastError() "
        "assert(code == 0, \"code \" .. code) return result end");
  // REG_BINARY takes at most 256 tokens; the texts are over 1,024 bytes.
  s.Add("local bytes = {} for i = 0, 255 do bytes[#bytes + 1] = string.format(\"%02X\", i % 256) end");
  // The redirector's switches fail on 32-bit Windows, which has none.
  s.Add("Duvex.DisableFsRedirection()");
  s.Add("Duvex.RevertFsRedirection()");
  script.createLine = s.Add("ok(Duvex.RegistryCreateKey(M, R .. \"\\\\New\\\\\" .. K, V))");
  // Each value of `set` is written into its key: NAME, DATA, TYPE. The
  // net change names the line of the call of the action, this one.
  script.setLine = s.Add("local function set(key, values) for _, v in ipairs(values) do "
        "ok(Duvex.RegistrySetValue(M, R .. \"\\\\\" .. key, v[1], v[2], v[3], V)) end end");
  s.Add(
      "set(\"New\", {{\"sz\", string.rep(\"s\", 3000), REG_SZ}, "
      "{\"expand\", \"%TEMP%\\\\\" .. string.rep(\"e\", 2000), REG_EXPAND_SZ}, "
      "{\"multi\", string.rep(\"m|\", 1500), REG_MULTI_SZ}, {\"dword\", \"42\", REG_DWORD}, "
      "{\"qword\", \"-5\", REG_QWORD}, {\"binary\", table.concat(bytes, \" \"), REG_BINARY}, "
      "{\"none\", \"n\", REG_NONE}})");
  s.Add("set(\"New\\\\\" .. K, {{N16383, \"long\", REG_SZ}})");
  s.Add(
      "set(\"Changed\", {{\"none\", \"was none\", REG_SZ}, {\"raw20\", \"01 02\", REG_BINARY}, "
      "{\"big\", \"7\", REG_DWORD}})");
  s.Add("ok(Duvex.RegistryDeleteValue(M, R .. \"\\\\Changed\", N16383, V))");
  script.deleteGoneLine = s.Add("ok(Duvex.RegistryDeleteValue(M, R .. \"\\\\Changed\", \"gone\", V))");
  s.Add("assert(tonumber(ok(Duvex.RegistryGetValue(M, R .. \"\\\\New\", \"dword\", false, V))) == 42)");
  s.Add("assert(ok(Duvex.RegistryGetValueType(M, R .. \"\\\\Changed\", \"big\", V)) == REG_DWORD)");
  s.Add("assert(#ok(Duvex.RegistryGetValueNames(M, R .. \"\\\\Tree\", V)) == " +
        std::to_string(kValuesPerLevel) + ")");
  s.Add("assert(#ok(Duvex.RegistryGetKeyNames(M, R .. \"\\\\Tree\\\\A\", V)) == 2)");
  s.Add("assert(ok(Duvex.RegistryDoesKeyExist(M, R .. \"\\\\Doomed\", V)))");
  s.Add("assert(ok(Duvex.RegistryGetAccess(M, R, Duvex.ACCESS_ALL, V)))");
  // Reflection: under Wine and from Windows 7 on the actions fail; their
  // codes are the platform's affair here.
  s.Add("Duvex.RegistryDisableReflectionKey(M, R)");
  s.Add("Duvex.RegistryEnableReflectionKey(M, R)");
  s.Add("Duvex.RegistryQueryReflectionKey(M, R)");
  script.deleteKeyLine = s.Add("ok(Duvex.RegistryDeleteKey(M, R .. \"\\\\Doomed\", V))");
  script.deleteTreeLine = s.Add("ok(Duvex.RegistryDeleteTree(M, R .. \"\\\\Tree\", V))");
  s.Add("Duvex.RegistryDeleteTree(M, R .. \"\\\\Never\", V)");
  script.text = s.text;
  return script;
}

std::string ViewLabel(const Place& place) {
  if (!RunsUnderWow64()) return "[32-bit Windows: one registry]";
  if (ViewsShare(place.root)) return "[both views]";
  return place.view == View::k64 ? "[64-bit view]" : "[32-bit view]";
}

// HKEY_CURRENT_USER\Software, which the views share, and both views of
// HKEY_LOCAL_MACHINE\Software, which they split on 64-bit Windows.
const Place kStressPlaces[] = {kPlaces[0], kPlaces[2], kPlaces[3]};

TEST(RecordStress, ALargeScriptIsUndoneByteForByteInBothViews) {
  for (const Place& place : kStressPlaces) {
    SCOPED_TRACE(PlaceName(place));
    const TestRoot root("host-stress");
    const std::wstring r = Wide(root.Path());
    const TreeShape tree = PlantLargeState(place.root, r, place.view);
    // A mark in the other view, which the script never names.
    WideKey(place.root, r + L"\\Other", Other(place.view)).Set(L"mark", REG_DWORD, Dword(1));
    const TreeItems before = ReadBothViews(place.root, r);

    const LargeScript large = WriteLargeScript(place, root);
    const ScriptFile script(OwnFileName("stress", ".lua"), large.text);
    const JournalFile journal("stress");
    const HostRun run = RunHost({"--record", journal.name(), script.name()});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // What landed, read by the test itself.
    const RawValue text = ReadWideValue(place.root, r + L"\\New", L"sz", place.view);
    EXPECT_EQ(text.bytes.size(), 3001u * sizeof(wchar_t));
    EXPECT_EQ(ReadWideValue(place.root, r + L"\\New", L"binary", place.view).bytes.size(), 256u);
    EXPECT_EQ(ReadWideValue(place.root, r + L"\\New", L"multi", place.view).bytes.size(),
              (1500u * 2 + 1) * sizeof(wchar_t));
    EXPECT_TRUE(ReadWideValue(place.root, r + L"\\New\\" + std::wstring(LongestKeyName(root), L'k'),
                              std::wstring(16383, L'n'), place.view).found);
    EXPECT_FALSE(ReadWideValue(place.root, r + L"\\Changed", std::wstring(16383, L'n'),
                               place.view).found);
    EXPECT_FALSE(KeyExists(place.root, root.Path("Tree"), place.view));
    EXPECT_FALSE(KeyExists(place.root, root.Path("Doomed"), place.view));

    // The net change names what changed: a few of its lines.
    const std::string shown = std::string(place.luaRoot) + "\\" + root.Path();
    const std::string where = " " + ViewLabel(place) + " " + script.name() + ":";
    const std::string k(LongestKeyName(root), 'k');
    for (const std::string& line : {
             "+ " + shown + "\\New\\" + k + where + std::to_string(large.createLine),
             "+ " + shown + "\\New \"sz\"" + where + std::to_string(large.setLine),
             "~ " + shown + "\\Changed \"none\" REG_NONE -> REG_SZ" + where +
                 std::to_string(large.setLine),
             "~ " + shown + "\\Changed \"raw20\" type 0x20 -> REG_BINARY" + where +
                 std::to_string(large.setLine),
             "- " + shown + "\\Changed \"gone\"" + where + std::to_string(large.deleteGoneLine),
             "- " + shown + "\\Doomed" + where + std::to_string(large.deleteKeyLine) +
                 " (held 0 keys and 2 values)",
             "- " + shown + "\\Tree" + where + std::to_string(large.deleteTreeLine) + " (held " +
                 std::to_string(tree.keys) + " keys and " + std::to_string(tree.values) +
                 " values)",
         }) {
      EXPECT_TRUE(Contains(run.err, line + "\n")) << line << "\n" << run.err.substr(0, 4000);
    }

    const HostRun undo = RunHost({"--undo", journal.name()});
    EXPECT_EQ(undo.err, "");
    EXPECT_EQ(undo.exitCode, 0);
    const TreeItems after = ReadBothViews(place.root, r);
    EXPECT_EQ(after.size(), before.size());
    const std::wstring difference = FirstDifference(before, after);
    EXPECT_TRUE(difference.empty()) << std::string(difference.begin(), difference.end());
  }
}

// ---- Code page 932 ----

// The ANSI code page's bytes of a text, as a Lua literal of decimal escapes:
// a 0x5C second byte unescaped would start an escape of Lua's own.
std::string LuaLiteral(const std::wstring& text) {
  const int length = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), &ansi[0], length,
                      nullptr, nullptr);
  std::string literal = "\"";
  for (const char c : ansi) literal += "\\" + std::to_string(static_cast<unsigned char>(c));
  return literal + "\"";
}

std::string Ansi(const std::wstring& text) {
  const int length = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), &ansi[0], length,
                      nullptr, nullptr);
  return ansi;
}

// Katakana so, "table", "ability" and "beforehand": each a double-byte
// character of code page 932 whose second byte is 0x5C.
const wchar_t kSo[] = L"\x30BD";
const wchar_t kTable[] = L"\x8868";
const wchar_t kAbility[] = L"\x80FD";
const wchar_t kBeforehand[] = L"\x4E88";

TEST(RecordStress, CodePage932NamesWithABackslashSecondByteComeBackWhole) {
  if (GetACP() != 932) GTEST_SKIP() << "needs the ANSI code page 932; its own run sets it";
  for (const Place& place : kStressPlaces) {
    SCOPED_TRACE(PlaceName(place));
    const TestRoot root("host-stress-932");
    const std::wstring r = Wide(root.Path());
    const std::wstring so = kSo, table = kTable, ability = kAbility, beforehand = kBeforehand;
    // The tree the script deletes: its own name, its keys' and its values'
    // names end in such a character, one key also names one outside the code page.
    const std::wstring top = r + L"\\" + so + table;
    {
      WideKey tree(place.root, top, place.view);
      tree.Set(ability, REG_SZ, Utf16(ability + so));
      tree.Set(so + L"x", REG_BINARY, Pattern(1200, 5));
      WideKey inner(place.root, top + L"\\" + table + L"\\" + so, place.view);
      inner.Set(beforehand, REG_DWORD, Dword(0x5C5C5C5C));
      inner.Set(table, 0x20, {0x5C, 0x83});
      WideKey foreign(place.root, top + L"\\" + kForeign + so, place.view);
      foreign.Set(std::wstring(kForeign) + table, REG_NONE, {0x5C});
    }
    WideKey(place.root, r + L"\\" + beforehand, place.view).Set(table, REG_SZ, Utf16(L"old"));
    const TreeItems before = ReadBothViews(place.root, r);

    const std::string s = LuaView(place.view);
    const std::string m = place.luaRoot;
    const std::string created = "R .. \"\\\\\" .. " + LuaLiteral(ability + table) +
                                " .. \"\\\\\" .. " + LuaLiteral(so);
    const ScriptFile script(
        OwnFileName("stress-932", ".lua"),
        "local R = \"" + root.LuaPath() + "\"\n" +
            "assert(Duvex.RegistryCreateKey(" + m + ", " + created + ", " + s + ") == 0)\n" +
            "Duvex.RegistrySetValue(" + m + ", " + created + ", " + LuaLiteral(so + table) +
            ", \"v\", REG_SZ, " + s + ")\n" +
            "Duvex.RegistrySetValue(" + m + ", R .. \"\\\\\" .. " + LuaLiteral(beforehand) + ", " +
            LuaLiteral(table) + ", \"new\", REG_SZ, " + s + ")\n" +
            "assert(Duvex.RegistryDeleteTree(" + m + ", R .. \"\\\\\" .. " +
            LuaLiteral(so + table) + ", " + s + ") == 0)\n");
    const JournalFile journal("stress-932");
    const HostRun run = RunHost({"--record", journal.name(), script.name()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(KeyExists(place.root, Ansi(r + L"\\" + ability + table + L"\\" + so), place.view));
    EXPECT_EQ(ReadWideValue(place.root, r + L"\\" + ability + table + L"\\" + so, so + table,
                            place.view).bytes,
              Utf16(L"v"));
    EXPECT_FALSE(KeyExists(place.root, Ansi(top), place.view));

    // The net change shows the names in the code page, whole.
    const std::string shown = m + "\\" + root.Path() + "\\";
    const std::string where = " " + ViewLabel(place) + " " + script.name() + ":";
    for (const std::string& line : {
             "+ " + shown + Ansi(ability + table + L"\\" + so) + where + "2",
             "~ " + shown + Ansi(beforehand) + " \"" + Ansi(table) + "\" REG_SZ -> REG_SZ" +
                 where + "4",
             "- " + shown + Ansi(so + table) + where + "5 (held 3 keys and 5 values)",
         }) {
      EXPECT_TRUE(Contains(run.err, line + "\n")) << line << "\n" << run.err;
    }

    const HostRun undo = RunHost({"--undo", journal.name()});
    EXPECT_EQ(undo.err, "");
    EXPECT_EQ(undo.exitCode, 0);
    const TreeItems after = ReadBothViews(place.root, r);
    const std::wstring difference = FirstDifference(before, after);
    EXPECT_TRUE(difference.empty()) << Ansi(difference);
    EXPECT_EQ(after.size(), before.size());
  }
}

// ---- Link keys ----

// A link key of the test's own at `path`, to the key `target` of the same
// view; the link itself, never its target, is deleted when the object goes.
class TestLinkKey {
 public:
  TestLinkKey(HKEY root, const std::wstring& path, const std::wstring& target, View view)
      : root_(root), path_(path), view_(view) {
    HKEY targetKey = nullptr;
    EXPECT_EQ(RegOpenKeyExW(root, target.c_str(), 0, KEY_READ | ViewFlag(view), &targetKey),
              ERROR_SUCCESS);
    const std::wstring native = RegistryPathOf(targetKey);
    RegCloseKey(targetKey);
    HKEY link = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_CREATE_LINK,
                              KEY_ALL_ACCESS | ViewFlag(view), nullptr, &link, nullptr),
              ERROR_SUCCESS);
    const Bytes bytes = Utf16(native, false);
    EXPECT_EQ(RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK, bytes.data(),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(link);
  }
  ~TestLinkKey() {
    using DeleteKeyFunction = LONG(WINAPI*)(HANDLE key);
    const auto deleteKey = reinterpret_cast<DeleteKeyFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtDeleteKey")));
    HKEY link = nullptr;
    if (RegOpenKeyExW(root_, path_.c_str(), REG_OPTION_OPEN_LINK, DELETE | ViewFlag(view_),
                      &link) == ERROR_SUCCESS) {
      deleteKey(link);
      RegCloseKey(link);
    }
  }
  TestLinkKey(const TestLinkKey&) = delete;
  TestLinkKey& operator=(const TestLinkKey&) = delete;

 private:
  HKEY root_;
  std::wstring path_;
  View view_;
};

std::string ScriptHead(const Place& place, const TestRoot& root) {
  return "local R, M, V = \"" + root.LuaPath() + "\", " + place.luaRoot + ", " +
         LuaView(place.view) + "\n";
}

// The plug-in opens a value's key as the platform does, through a link key
// to its target: the journal holds the value where it landed, and the undo
// puts it back there.
TEST(RecordLinks, AValueChangedThroughALinkKeyIsUndoneWhereItLanded) {
  for (const Place& place : kStressPlaces) {
    SCOPED_TRACE(PlaceName(place));
    const TestRoot root("host-stress-link");
    const std::wstring r = Wide(root.Path());
    WideKey(place.root, r + L"\\Target", place.view).Set(L"old", REG_SZ, Utf16(L"kept"));
    const TestLinkKey link(place.root, r + L"\\Link", r + L"\\Target", place.view);
    const TreeItems before = ReadBothViews(place.root, r);
    const ScriptFile script(
        OwnFileName("stress-link", ".lua"),
        ScriptHead(place, root) +
            "assert(Duvex.RegistrySetValue(M, R .. \"\\\\Link\", \"new\", \"x\", REG_SZ, V) == 0)\n"
            "assert(Duvex.RegistryDeleteValue(M, R .. \"\\\\Link\", \"old\", V) == 0)\n");
    const JournalFile journal("stress-link");
    const HostRun run = RunHost({"--record", journal.name(), script.name()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ReadWideValue(place.root, r + L"\\Target", L"new", place.view).found);
    EXPECT_FALSE(ReadWideValue(place.root, r + L"\\Target", L"old", place.view).found);
    const std::string shown = std::string(place.luaRoot) + "\\" + root.Path("Link");
    const std::string where = " " + ViewLabel(place) + " " + script.name() + ":";
    EXPECT_TRUE(Contains(run.err, "+ " + shown + " \"new\"" + where + "2\n")) << run.err;
    EXPECT_TRUE(Contains(run.err, "- " + shown + " \"old\"" + where + "3\n")) << run.err;
    const HostRun undo = RunHost({"--undo", journal.name()});
    EXPECT_EQ(undo.err, "");
    EXPECT_EQ(undo.exitCode, 0);
    const TreeItems after = ReadBothViews(place.root, r);
    const std::wstring difference = FirstDifference(before, after);
    EXPECT_TRUE(difference.empty()) << std::string(difference.begin(), difference.end());
  }
}

// The plug-in's deletions follow link keys, and so would delete the keys
// they link to, which no snapshot holds: the bench makes none of them.
TEST(RecordLinks, ADeletionThatWouldReachThroughALinkKeyIsNotMade) {
  struct Row {
    const char* action;
    const char* key;
  };
  const Row rows[] = {
      {"RegistryDeleteTree", "Tree"},
      {"RegistryDeleteTree", "Link"},
      {"RegistryDeleteKey", "Link"},
  };
  for (const Place& place : kStressPlaces) {
    SCOPED_TRACE(PlaceName(place));
    const TestRoot root("host-stress-link-deletion");
    const std::wstring r = Wide(root.Path());
    WideKey(place.root, r + L"\\Target", place.view).Set(L"t", REG_DWORD, Dword(1));
    WideKey(place.root, r + L"\\Tree\\Inner", place.view).Set(L"i", REG_DWORD, Dword(2));
    const TestLinkKey inner(place.root, r + L"\\Tree\\Link", r + L"\\Target", place.view);
    const TestLinkKey top(place.root, r + L"\\Link", r + L"\\Target", place.view);
    const TreeItems before = ReadBothViews(place.root, r);
    std::string text = ScriptHead(place, root), expected;
    const std::string view = RunsUnderWow64() && place.view == View::k64 ? "64" : "32";
    for (const Row& row : rows) {
      text += std::string("print(pcall(Duvex.") + row.action + ", M, R .. \"\\\\" + row.key +
              "\", V))\n";
      expected += std::string("false\tduvexhost: ") + row.action + " not made: " +
                  place.luaRoot + "\\" + root.Path(row.key) + " in the " + view +
                  "-bit view is or holds a link key, through which the deletion would reach "
                  "another key, so its change could not be undone\n";
    }
    const ScriptFile script(OwnFileName("stress-link-deletion", ".lua"), text);
    const JournalFile journal("stress-link-deletion");
    const HostRun run = RunHost({"--record", journal.name(), script.name()});
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const TreeItems after = ReadBothViews(place.root, r);
    const std::wstring difference = FirstDifference(before, after);
    EXPECT_TRUE(difference.empty()) << std::string(difference.begin(), difference.end());
  }
}

}  // namespace
