// The stand-in host's --trace lines as one table: one script, one call a
// line, in one duvexhost.exe process; each line's trace must be the one the
// trace format gives for that call. Texts are cut at a character of the
// ANSI code page, so the table also runs in code page 932, whose
// double-byte characters a cut must keep whole. Then single runs: what
// landed in the registry after a traced call, --trace with --check, and the
// label on a Windows without WOW64, in-process through the host's wrapper.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include "lua.h"
}

#include "host/action_watch.h"
#include "tests/support/host_line_script.h"
#include "tests/support/host_process.h"
#include "tests/support/import_patch.h"
#include "tests/support/plugin_session.h"
#include "tests/support/test_registry.h"
#include "tests/support/windows_platform.h"

namespace {

// The reflection functions are expected to show this label whether or not the script passes a
// view. RegistryDisableReflectionKey called with Duvex.KEY64 still has the 0 among its printed
// arguments, but the view beside the key stays the process's own.
const std::string kOwnView = "32-bit view, the process's own: opened without a view flag";

// Lua escapes of the bytes of a text, for a script that must hold those bytes
// whatever the code page.
std::string LuaBytes(const std::string& text) {
  // Every byte is escaped, letters and digits included, so the script line itself is plain ASCII.
  // The two bytes 0x82 0xA0 become "\130\160". No padding to three digits is needed, because what
  // follows an escape is either another backslash or the closing quote, never a digit that Lua
  // would read into the number.
  std::string literal = "\"";
  // Without the cast, a byte above 127 is negative where char is signed: 0x82 would come out as
  // \-126, which is no Lua escape.
  for (const char c : text) literal += "\\" + std::to_string(static_cast<unsigned char>(c));
  return literal + "\"";
}

// "abcdefghijabcdefghij..." of the given length: where it is cut shows.
std::string Letters(size_t length) {
  // The letter is chosen from the length so far, so position n holds 'a' + n % 10. Letters(48)
  // ends in h and Letters(49) in i, Letters(60) in j and Letters(61) in a, so a cut one byte off
  // gives a different last letter.
  std::string text;
  while (text.size() < length) text += static_cast<char>('a' + text.size() % 10);
  return text;
}

// A SubKey whose 48th and 60th bytes, where the argument and the key label
// are cut, are each the second byte of a double-byte character of code page
// 932 (0x82 0xA0, HIRAGANA LETTER A); elsewhere 0x82 and 0xA0 are two
// characters and the cuts fall between them.
const std::string kHiragana = "\x82\xa0";
// Counted from 0, the first pair is at 47 and 48, the ten b at 49 to 58, the second pair at 59 and
// 60, and cc at 61 and 62. Keeping 48 or 60 bytes would therefore end on a lone 0x82. The pair has
// its own constant because b and c are hex digits and would be read into a \xa0 written directly
// before them. It must also stay defined above this line, since both are initialised in order of
// definition.
const std::string kDoubleByteSubKey = Letters(47) + kHiragana + "bbbbbbbbbb" + kHiragana + "cc";

bool DoubleByteCodePage() { return GetACP() == 932; }

std::vector<ScriptLine> TraceTable(const TestRoot& root) {
  // The key as a script writes it and a trace shows it.
  const std::string key = "\"" + root.LuaPath() + "\"";
  const std::string cu = "HKEY_CURRENT_USER\\" + root.Path();
  const std::string x48 = Letters(48), x49 = Letters(49), x60 = Letters(60), x61 = Letters(61);
  const bool dbcs = DoubleByteCodePage();
  const std::string doubleByteArgument =
      "\"" + (dbcs ? Letters(47) : Letters(47) + "\x82") + "...\"";
  const std::string doubleByteLabel = dbcs ? Letters(47) + kHiragana + "bbbbbbbbbb..."
                                           : Letters(47) + kHiragana + "bbbbbbbbbb\x82...";
  const std::string disabled =
      RunsUnderWow64() ? "-> 0; code 0"
                       : "-> 1; code 12042: File system redirection could not be disabled.";
  const std::string reverted =
      RunsUnderWow64() ? "-> 0; code 0"
                       : "-> 1; code 12043: File system redirection could not be restored.";
  const std::string text47 = std::string(47, 'x') + "\n";
  return {
      {"the key", "local K = " + key, {}},
      {"a number result",
       "Duvex.RegistryCreateKey(HKEY_CURRENT_USER, K .. \"\\\\a\", Duvex.KEY64)",
       {"RegistryCreateKey(2, \"" + root.LuaPath("a") + "\", 0) " + cu + "\\a " +
        TraceViewLabel("64-bit view") + " -> 0; code 0"}},
      {"the 32-bit view",
       "Duvex.RegistryCreateKey(HKEY_CURRENT_USER, K .. \"\\\\b\", Duvex.KEY32)",
       {"RegistryCreateKey(2, \"" + root.LuaPath("b") + "\", 1) " + cu + "\\b " +
        TraceViewLabel("32-bit view") + " -> 0; code 0"}},
      {"a table result",
       "Duvex.RegistryGetKeyNames(HKEY_CURRENT_USER, K, Duvex.KEY64)",
       {"RegistryGetKeyNames(2, " + key + ", 0) " + cu + " " + TraceViewLabel("64-bit view") +
        " -> a table of 2 names; code 0"}},
      {"an empty table",
       "Duvex.RegistryGetValueNames(HKEY_CURRENT_USER, K, Duvex.KEY32)",
       {"RegistryGetValueNames(2, " + key + ", 1) " + cu + " " + TraceViewLabel("32-bit view") +
        " -> a table of 0 names; code 0"}},
      {"a nil result, key missing",
       "Duvex.RegistryGetKeyNames(HKEY_CURRENT_USER, K .. \"\\\\none\", Duvex.KEY64)",
       {"RegistryGetKeyNames(2, \"" + root.LuaPath("none") + "\", 0) " + cu + "\\none " +
        TraceViewLabel("64-bit view") +
        " -> nil; code 1603: The registry key could not be opened."}},
      {"a nil result, value missing",
       "Duvex.RegistryGetValueType(HKEY_CURRENT_USER, K, \"none\", Duvex.KEY64)",
       {"RegistryGetValueType(2, " + key + ", \"none\", 0) " + cu + " " +
        TraceViewLabel("64-bit view") +
        " -> nil; code 1608: The registry value could not be set or read."}},
      {"a number as Data",
       "Duvex.RegistrySetValue(HKEY_CURRENT_USER, K, \"d\", 42, REG_DWORD, Duvex.KEY64)",
       {"RegistrySetValue(2, " + key + ", \"d\", 42, 4, 0) " + cu + " " +
        TraceViewLabel("64-bit view") + " -> 0; code 0"}},
      {"a number read back",
       "Duvex.RegistryGetValue(HKEY_CURRENT_USER, K, \"d\", false, Duvex.KEY64)",
       {"RegistryGetValue(2, " + key + ", \"d\", false, 0) " + cu + " " +
        TraceViewLabel("64-bit view") + " -> 42; code 0"}},
      {"a long Data",
       "Duvex.RegistrySetValue(HKEY_CURRENT_USER, K, \"long\", string.rep(\"y\", 100), REG_SZ, "
       "Duvex.KEY64)",
       {"RegistrySetValue(2, " + key + ", \"long\", \"" + std::string(48, 'y') + "...\", 1, 0) " +
        cu + " " + TraceViewLabel("64-bit view") + " -> 0; code 0"}},
      {"a long string result",
       "Duvex.RegistryGetValue(HKEY_CURRENT_USER, K, \"long\", false, Duvex.KEY64)",
       {"RegistryGetValue(2, " + key + ", \"long\", false, 0) " + cu + " " +
        TraceViewLabel("64-bit view") + " -> \"" + std::string(48, 'y') + "...\"; code 0"}},
      {"escapes kept whole at the cut",
       "Duvex.RegistrySetValue(HKEY_CURRENT_USER, K, \"esc\", " + LuaBytes(text47 + "\t\"\\") +
           ", REG_SZ, Duvex.KEY64)",
       {"RegistrySetValue(2, " + key + ", \"esc\", \"" + std::string(47, 'x') + "\\n...\", 1, 0) " +
        cu + " " + TraceViewLabel("64-bit view") + " -> 0; code 0"}},
      {"escapes in an argument",
       "Duvex.RegistrySetValue(HKEY_CURRENT_USER, K, \"q\", \"a\\tb\\\"c\\\\\", REG_SZ, "
       "Duvex.KEY64)",
       {"RegistrySetValue(2, " + key + ", \"q\", \"a\\tb\\\"c\\\\\", 1, 0) " + cu + " " +
        TraceViewLabel("64-bit view") + " -> 0; code 0"}},
      {"escapes in a string result",
       "Duvex.RegistryGetValue(HKEY_CURRENT_USER, K, \"q\", false, Duvex.KEY64)",
       {"RegistryGetValue(2, " + key + ", \"q\", false, 0) " + cu + " " +
        TraceViewLabel("64-bit view") + " -> \"a\\tb\\\"c\\\\\"; code 0"}},
      {"control characters, before digits and not (a NUL before other bytes: the name is refused)",
       "Duvex.RegistryGetValue(HKEY_CURRENT_USER, K, \"\\0012\\0x\\0315\\31\", false, Duvex.KEY64)",
       {"RegistryGetValue(2, " + key + ", \"\\0012\\0x\\0315\\31\", false, 0) " + cu + " " +
        TraceViewLabel("64-bit view") +
        " -> \"\"; code 1608: The registry value could not be set or read."}},
      {"a boolean result, true",
       "Duvex.RegistryDoesKeyExist(HKEY_CURRENT_USER, K, nil)",
       {"RegistryDoesKeyExist(2, " + key + ", nil) " + cu + " " + TraceViewLabel("64-bit view") +
        " -> true; code 0"}},
      {"a view of 7",
       "Duvex.RegistryDoesKeyExist(HKEY_CURRENT_USER, K .. \"\\\\none\", 7)",
       {"RegistryDoesKeyExist(2, \"" + root.LuaPath("none") + "\", 7) " + cu + "\\none " +
        TraceViewLabel("32-bit view") + " -> false; code 0"}},
      {"a failing write",
       "Duvex.RegistrySetValue(HKEY_CURRENT_USER, K .. \"\\\\none\", \"v\", \"1\", REG_SZ, 0)",
       {"RegistrySetValue(2, \"" + root.LuaPath("none") + "\", \"v\", \"1\", 1, 0) " + cu +
        "\\none " + TraceViewLabel("64-bit view") +
        " -> 1; code 1603: The registry key could not be opened."}},
      {"HKEY_CLASSES_ROOT, empty SubKey",
       "Duvex.RegistryDoesKeyExist(HKEY_CLASSES_ROOT, \"\", 0)",
       {"RegistryDoesKeyExist(0, \"\", 0) HKEY_CLASSES_ROOT " + TraceViewLabel("64-bit view") +
        " -> true; code 0"}},
      {"HKEY_CURRENT_CONFIG, empty SubKey",
       "Duvex.RegistryDoesKeyExist(HKEY_CURRENT_CONFIG, \"\", 1)",
       {"RegistryDoesKeyExist(1, \"\", 1) HKEY_CURRENT_CONFIG " + TraceViewLabel("32-bit view") +
        " -> true; code 0"}},
      {"HKEY_CURRENT_USER, empty SubKey",
       "Duvex.RegistryDoesKeyExist(HKEY_CURRENT_USER, \"\", 0)",
       {"RegistryDoesKeyExist(2, \"\", 0) HKEY_CURRENT_USER " + TraceViewLabel("64-bit view") +
        " -> true; code 0"}},
      {"HKEY_LOCAL_MACHINE, empty SubKey",
       "Duvex.RegistryDoesKeyExist(HKEY_LOCAL_MACHINE, \"\", 1)",
       {"RegistryDoesKeyExist(3, \"\", 1) HKEY_LOCAL_MACHINE " + TraceViewLabel("32-bit view") +
        " -> true; code 0"}},
      {"HKEY_USERS, empty SubKey",
       "Duvex.RegistryDoesKeyExist(HKEY_USERS, \"\", 0)",
       {"RegistryDoesKeyExist(4, \"\", 0) HKEY_USERS " + TraceViewLabel("64-bit view") +
        " -> true; code 0"}},
      {"a MainKey of 99",
       "Duvex.RegistryDoesKeyExist(99, \"\", 0)",
       {"RegistryDoesKeyExist(99, \"\", 0) HKEY_CURRENT_USER " + TraceViewLabel("64-bit view") +
        " -> true; code 0"}},
      {"a number SubKey",
       "Duvex.RegistryDoesKeyExist(HKEY_CURRENT_USER, 12, 0)",
       {"RegistryDoesKeyExist(2, 12, 0) HKEY_CURRENT_USER\\12 " + TraceViewLabel("64-bit view") +
        " -> false; code 0"}},
      {"a SubKey of 48 bytes",
       "Duvex.RegistryDoesKeyExist(HKEY_CURRENT_USER, \"" + x48 + "\", 0)",
       {"RegistryDoesKeyExist(2, \"" + x48 + "\", 0) HKEY_CURRENT_USER\\" + x48 + " " +
        TraceViewLabel("64-bit view") + " -> false; code 0"}},
      {"a SubKey of 49 bytes",
       "Duvex.RegistryDoesKeyExist(HKEY_CURRENT_USER, \"" + x49 + "\", 0)",
       {"RegistryDoesKeyExist(2, \"" + x48 + "...\", 0) HKEY_CURRENT_USER\\" + x49 + " " +
        TraceViewLabel("64-bit view") + " -> false; code 0"}},
      {"a SubKey of 60 bytes",
       "Duvex.RegistryDoesKeyExist(HKEY_CURRENT_USER, \"" + x60 + "\", 0)",
       {"RegistryDoesKeyExist(2, \"" + x48 + "...\", 0) HKEY_CURRENT_USER\\" + x60 + " " +
        TraceViewLabel("64-bit view") + " -> false; code 0"}},
      {"a SubKey of 61 bytes",
       "Duvex.RegistryDoesKeyExist(HKEY_CURRENT_USER, \"" + x61 + "\", 0)",
       {"RegistryDoesKeyExist(2, \"" + x48 + "...\", 0) HKEY_CURRENT_USER\\" + x60 + "... " +
        TraceViewLabel("64-bit view") + " -> false; code 0"}},
      {"a SubKey cut inside double-byte characters",
       "Duvex.RegistryDoesKeyExist(HKEY_CURRENT_USER, " + LuaBytes(kDoubleByteSubKey) + ", 0)",
       {"RegistryDoesKeyExist(2, " + doubleByteArgument + ", 0) HKEY_CURRENT_USER\\" +
        doubleByteLabel + " " + TraceViewLabel("64-bit view") + " -> false; code 0"}},
      {"a reflection action's own view",
       "Duvex.RegistryQueryReflectionKey(HKEY_LOCAL_MACHINE, K .. \"\\\\none\")",
       {"RegistryQueryReflectionKey(3, \"" + root.LuaPath("none") + "\") HKEY_LOCAL_MACHINE\\" +
        root.Path("none") + " " + TraceViewLabel(kOwnView) +
        " -> false; code 1603: The registry key could not be opened."}},
      {"a reflection action given a view",
       "Duvex.RegistryDisableReflectionKey(HKEY_CURRENT_USER, K .. \"\\\\none\", Duvex.KEY64)",
       {"RegistryDisableReflectionKey(2, \"" + root.LuaPath("none") + "\", 0) " + cu + "\\none " +
        TraceViewLabel(kOwnView) + " -> 1; code 1603: The registry key could not be opened."}},
      {"a colon call, read as the plug-in reads it",
       "Duvex:RegistryGetKeyNames(HKEY_LOCAL_MACHINE, \"x\", Duvex.KEY64)",
       {"RegistryGetKeyNames(a table, 3, \"x\", 0) HKEY_CLASSES_ROOT\\3 " +
        TraceViewLabel("64-bit view") +
        " -> nil; code 1603: The registry key could not be opened."}},
      {"a raised error, too few arguments",
       "pcall(Duvex.RegistryGetValue, 3)",
       {"RegistryGetValue(3) raised: SCRIPT:@: 5 arguments required."}},
      {"a raised error, no string",
       "pcall(Duvex.RegistryDoesKeyExist, 2, {}, 0)",
       {"RegistryDoesKeyExist(2, a table, 0) raised: SCRIPT:@: Argument 2 must be a string."}},
      {"a disable", "Duvex.DisableFsRedirection()", {"DisableFsRedirection() " + disabled}},
      {"a revert", "Duvex.RevertFsRedirection()", {"RevertFsRedirection() " + reverted}},
      {"the key removed",
       "Duvex.RegistryDeleteTree(HKEY_CURRENT_USER, K, Duvex.KEY64)",
       {"RegistryDeleteTree(2, " + key + ", 0) " + cu + " " + TraceViewLabel("64-bit view") +
        " -> 0; code 0"}},
  };
}

TEST(TraceTable, EachCallGivesItsLine) {
  // Comes first because the scripts and the expected traces are both built from this root's path.
  const TestRoot root("ht");
  const std::vector<ScriptLine> lines = TraceTable(root);
  const LineReports run = RunLineScript({"--trace"}, lines);
  // The same vector that was run is compared, so a row's call and its expected trace cannot drift
  // apart.
  ExpectReportsOfEachLine(run, lines);
  // Calls that fail or raise inside pcall must not change the host's exit code.
  EXPECT_EQ(run.exitCode, 0);
}

// A control character in a SubKey shows in the key as <HH>, so that a line
// feed keeps the call on one line and \t cannot read as a key separator; the
// arguments keep Lua's escapes.
struct ControlKeyRow {
  const char* name;
  const char* subKey;    // as a Lua literal in the script
  const char* argument;  // as the trace shows the argument
  const char* key;       // as the trace shows the key below HKEY_CURRENT_USER
};

const ControlKeyRow kControlKeys[] = {
    {"line feed", "\"a\\nb\"", "\"a\\nb\"", "a<0A>b"},
    {"tab", "\"a\\tb\"", "\"a\\tb\"", "a<09>b"},
    {"carriage return", "\"a\\rb\"", "\"a\\rb\"", "a<0D>b"},
    {"0x01 before a digit", "\"a\\0012\"", "\"a\\0012\"", "a<01>2"},
    {"0x1F", "\"a\\31\"", "\"a\\31\"", "a<1F>"},
    {"0x7F", "\"a\\127\"", "\"a\x7f\"", "a<7F>"},
    {"0x20 and 0x7E stay", "\"a b~\"", "\"a b~\"", "a b~"},
    {"a control character after a backslash", "\"a\\\\\\tb\"", "\"a\\\\\\tb\"", "a\\<09>b"},
};

TEST(TraceTable, ControlCharactersOfTheKeyShowAsHex) {
  std::vector<ScriptLine> lines;
  for (const ControlKeyRow& row : kControlKeys) {
    lines.push_back({row.name,
                     std::string("Duvex.RegistryDoesKeyExist(HKEY_CURRENT_USER, ") + row.subKey +
                         ", Duvex.KEY64)",
                     {std::string("RegistryDoesKeyExist(2, ") + row.argument +
                      ", 0) HKEY_CURRENT_USER\\" + row.key + " " + TraceViewLabel("64-bit view") +
                      " -> false; code 0"}});
  }
  const LineReports run = RunLineScript({"--trace"}, lines);
  ExpectReportsOfEachLine(run, lines);
  EXPECT_EQ(run.exitCode, 0);
}

// The run started for a code page checks that it got it.
TEST(TraceTable, RunsInTheCodePageItWasStartedFor) {
  // Without this check, a run meant for code page 932 that got another one would take the
  // single-byte expectations above and could pass without testing a double-byte cut.
  const char* expected = std::getenv("DUVEX_ANSI_CODE_PAGE");
  if (expected == nullptr) GTEST_SKIP() << "no code page named; this run has " << GetACP();
  // The comparison is of text, so the variable must hold the bare decimal number, such as 932.
  EXPECT_EQ(std::to_string(GetACP()), expected);
}

// ---- Single runs ----

TEST(Trace, SuccessNamesTheKeyAndViewThatReg64Sees) {
  const TestRoot root("host-trace");
  const HostRun run = RunHostScript(
      {"--trace"},
      "Duvex.RegistryCreateKey(HKEY_LOCAL_MACHINE, \"" + root.LuaPath() + "\", Duvex.KEY64)");
  EXPECT_NE(run.err.find(":1: RegistryCreateKey(3, \"" + root.LuaPath() + "\", 0) " +
                         "HKEY_LOCAL_MACHINE\\" + root.Path() + " " +
                         TraceViewLabel("64-bit view") +
                         " -> 0; code 0\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(RegQuery("HKLM", root.Path(), View::k64).exitCode, 0) << "the 64-bit view has it";
  EXPECT_EQ(RegQuery("HKLM", root.Path(), View::k32).exitCode == 0, ViewsShare(HKEY_LOCAL_MACHINE))
      << "the 32-bit view has it only where both views are one registry";
  EXPECT_EQ(run.exitCode, 0);
}

TEST(Trace, UnderCheckTooAFailureGivesTheCodeAndItsMessageAndNoWarning) {
  const TestRoot root("host-trace-failure");
  const HostRun run = RunHostScript(
      {"--trace", "--check"},
      "x = Duvex.RegistryGetValue(HKEY_LOCAL_MACHINE, \"" + root.LuaPath() +
          "\", 'v', false, Duvex.KEY32)");
  EXPECT_NE(run.err.find(":1: RegistryGetValue(3, \"" + root.LuaPath() + "\", \"v\", false, 1) " +
                         "HKEY_LOCAL_MACHINE\\" + root.Path() + " " +
                         TraceViewLabel("32-bit view") +
                         " -> \"\"; code 1603: The registry key could not be opened.\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.exitCode, 0);
}


// The label on a 32-bit Windows, where IsWow64Process answers false: the
// host's own import of it is patched, in a session of this process.
BOOL WINAPI NotUnderWow64(HANDLE, PBOOL wow64) {
  *wow64 = FALSE;
  return TRUE;
}

TEST(Trace, OnWindowsWithoutWow64TheLabelSaysBothViewsAreOne) {
  const ImportPatch patch(GetModuleHandleA(nullptr), "kernel32.dll", "IsWow64Process",
                          reinterpret_cast<const void*>(NotUnderWow64));
  PluginSession session;
  std::FILE* report = std::tmpfile();
  ASSERT_NE(report, nullptr);
  lua_getglobal(session.L(), "Duvex");
  WatchOptions options;
  options.trace = true;
  options.report = report;
  WatchActions(session.L(), options);
  lua_pop(session.L(), 1);
  session.Run("Duvex.RegistryDoesKeyExist(HKEY_CURRENT_USER, 'Software', Duvex.KEY64)");
  std::rewind(report);
  char line[512] = {};
  ASSERT_NE(std::fgets(line, sizeof line, report), nullptr);
  std::fclose(report);
  EXPECT_STREQ(line,
               "test:1: RegistryDoesKeyExist(2, \"Software\", 0) HKEY_CURRENT_USER\\Software "
               "[32-bit Windows: one registry, both views are the same] -> true; code 0\n");
}

}  // namespace
