// The stand-in host as a script author's test bench, run as its own process:
// --check warnings with their lines, those about stored Data as one script a
// table, --trace lines, exit statuses, chunks given with -e, the interactive
// prompt fed from standard input, and the README's examples.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include "lua.h"
}

#include "host/action_watch.h"
#include "tests/support/plugin_exports.h"
#include "tests/support/host_line_script.h"
#include "tests/support/host_process.h"
#include "tests/support/import_patch.h"
#include "tests/support/plugin_session.h"
#include "tests/support/test_registry.h"
#include "tests/support/value_bytes.h"
#include "tests/support/windows_platform.h"

namespace {

// Exit status of a --check run that warned and met no Lua error. A Lua error gives 1 even after
// warnings, and the interactive prompt leaves with 0 whatever it warned about.
constexpr int kExitWarnings = 3;

// The purpose goes between a fixed "host-" and ".lua", so "check" asks OwnFileName for a name from
// "host-check".
std::string ScriptName(const char* purpose) {
  return OwnFileName(std::string("host-") + purpose, ".lua");
}

// Replaces every "ROOT" in a snippet with the test root's path as a Lua
// string literal.
std::string WithRoot(std::string snippet, const TestRoot& root) {
  // The quotes are added here, so a snippet writes ROOT bare, as an expression it can extend: ROOT
  // .. "\\Child". LuaPath() goes between them as it is and so has to be valid inside a Lua string.
  const std::string literal = "\"" + root.LuaPath() + "\"";
  // Each search starts again at the beginning, so the loop ends only if the path itself does not
  // contain "ROOT". The match is case-sensitive and ignores word boundaries: a variable called
  // root is left alone, but a snippet that wrote HKEY_CLASSES_ROOT would have its last four
  // letters replaced.
  for (size_t at; (at = snippet.find("ROOT")) != std::string::npos;) {
    snippet.replace(at, 4, literal);
  }
  // A snippet without ROOT comes back unchanged.
  return snippet;
}

// Puts the options before the script's name on the command line. The ScriptFile is a local, so it
// stays alive until RunHost has returned with the finished run.
HostRun RunScript(const std::vector<std::string>& options, const std::string& text) {
  const ScriptFile script(ScriptName("script"), text);
  std::vector<std::string> arguments = options;
  arguments.push_back(script.name());
  return RunHost(arguments);
}

// One mistake and the whole of what --check must print for it. A second warning in the same run is
// written out in the warning text with its own "SCRIPT:<line>: " prefix, because the test adds the
// prefix to the first one alone.
struct CheckCase {
  const char* name;
  const char* snippet;  // ROOT stands for the test root's path
  // Line of the snippet, counted from 1, that the first warning names. For a redirection pair this
  // is the call that went wrong, not the place where the run noticed it.
  int line;
  const char* warning;  // what follows "<script>:<line>: "; SCRIPT stands for the script's name
  // Only where DisableFsRedirection succeeds: on 32-bit Windows it fails,
  // so redirection is never off and the row draws no warning.
  bool needsRedirector = false;
};

// The rows pin down how odd arguments are converted, since each warning names the key, view or
// type really used. Fractions are cut: MainKey 3.5 acts as 3, HKEY_LOCAL_MACHINE, view 0.5 as 0,
// the 64-bit view, and Type 4.9 as 4, REG_DWORD. Numeric strings count as numbers, nil, false and
// tables end at HKEY_CLASSES_ROOT, and the unknown numbers 99 and 2147483650 at HKEY_CURRENT_USER.
// View 2 means the 32-bit view. A changed conversion in the plugin must change the matching text
// here.
const CheckCase kCheckCases[] = {
    {"main key nil", "Duvex.RegistryDoesKeyExist(nil, ROOT, Duvex.KEY64)", 1,
     "RegistryDoesKeyExist: MainKey is nil; the key is opened under HKEY_CLASSES_ROOT"},
    {"main key boolean", "Duvex.RegistryDoesKeyExist(false, ROOT, Duvex.KEY64)", 1,
     "RegistryDoesKeyExist: MainKey is false; the key is opened under HKEY_CLASSES_ROOT"},
    {"main key table", "Duvex.RegistryGetKeyNames({}, ROOT, Duvex.KEY64)", 1,
     "RegistryGetKeyNames: MainKey is a table; the key is opened under HKEY_CLASSES_ROOT"},
    {"main key string", "Duvex.RegistryDoesKeyExist(\"3\", ROOT, Duvex.KEY64)", 1,
     "RegistryDoesKeyExist: MainKey is \"3\"; the key is opened under HKEY_LOCAL_MACHINE"},
    {"main key fraction", "local x = 1\nDuvex.RegistryGetValueNames(3.5, ROOT, Duvex.KEY32)", 2,
     "RegistryGetValueNames: MainKey is 3.5; the key is opened under HKEY_LOCAL_MACHINE"},
    {"main key Win32 handle", "Duvex.RegistryDoesKeyExist(0x80000002, ROOT, Duvex.KEY64)", 1,
     "RegistryDoesKeyExist: MainKey is 2147483650, the Win32 handle value of HKEY_LOCAL_MACHINE "
     "(pass the host's HKEY_LOCAL_MACHINE); the key is opened under HKEY_CURRENT_USER"},
    {"main key 99 of a create", "Duvex.RegistryCreateKey(99, ROOT, Duvex.KEY64)", 1,
     "RegistryCreateKey: MainKey is 99; the key is made under HKEY_CURRENT_USER"},
    {"view nil", "Duvex.RegistryDoesKeyExist(HKEY_LOCAL_MACHINE, ROOT, nil)", 1,
     "RegistryDoesKeyExist: RegistryView is nil; the key is opened in the 64-bit view (a misspelt "
     "constant such as Duvex.KEY_64 is nil: pass Duvex.KEY64 or Duvex.KEY32)"},
    {"view 2 of a delete", "Duvex.RegistryDeleteKey(HKEY_LOCAL_MACHINE, ROOT, 2)", 1,
     "RegistryDeleteKey: RegistryView is 2; the key is deleted in the 32-bit view"},
    {"view fraction", "Duvex.RegistryGetValue(HKEY_CURRENT_USER, ROOT, \"v\", false, 0.5)", 1,
     "RegistryGetValue: RegistryView is 0.5; the key is opened in the 64-bit view"},
    {"view string", "Duvex.RegistryGetKeyNames(HKEY_CURRENT_USER, ROOT, \"1\")", 1,
     "RegistryGetKeyNames: RegistryView is \"1\"; the key is opened in the 32-bit view"},
    {"type of an undefined constant",
     "Duvex.RegistrySetValue(HKEY_CURRENT_USER, ROOT, \"v\", \"1\", REG_QWORD, Duvex.KEY64)", 1,
     "RegistrySetValue: Type is nil; the value is written as REG_SZ (an undefined constant is nil, "
     "as REG_QWORD is unless the script defines it: local REG_QWORD = 11)"},
    {"type REG_NONE",
     "Duvex.RegistrySetValue(HKEY_CURRENT_USER, ROOT, \"v\", \"1\", REG_NONE, Duvex.KEY64)", 1,
     "RegistrySetValue: Type is 0; the value is written as REG_SZ"},
    {"type 5", "Duvex.RegistrySetValue(HKEY_CURRENT_USER, ROOT, \"v\", \"1\", 5, Duvex.KEY64)", 1,
     "RegistrySetValue: Type is 5; the value is written as REG_SZ"},
    {"type fraction",
     "Duvex.RegistrySetValue(HKEY_CURRENT_USER, ROOT, \"v\", \"1\", 4.9, Duvex.KEY64)", 1,
     "RegistrySetValue: Type is 4.9; the value is written as REG_DWORD"},
    {"colon call, one warning",
     "Duvex:RegistryGetKeyNames(HKEY_LOCAL_MACHINE, ROOT, Duvex.KEY64)", 1,
     "RegistryGetKeyNames: called with a colon (Duvex:RegistryGetKeyNames), which passes the Duvex "
     "table as MainKey and moves every argument one place on; the key is opened under "
     "HKEY_CLASSES_ROOT; call Duvex.RegistryGetKeyNames"},
    {"colon call of a redirection action", "Duvex.DisableFsRedirection()\nDuvex:RevertFsRedirection()", 2,
     "RevertFsRedirection: called with a colon (Duvex:RevertFsRedirection), which passes the Duvex "
     "table as an argument; it is ignored; call Duvex.RevertFsRedirection"},
    {"view given to a reflection action",
     "Duvex.RegistryQueryReflectionKey(HKEY_LOCAL_MACHINE, ROOT, Duvex.KEY64)", 1,
     "RegistryQueryReflectionKey: takes no RegistryView, only MainKey and SubKey, 3 given; the "
     "rest are ignored and the key is opened in the process's own view, the 32-bit one"},
    {"argument to a redirection action",
     "Duvex.DisableFsRedirection(Duvex.KEY64)\nDuvex.RevertFsRedirection()", 1,
     "DisableFsRedirection: takes no arguments, 1 given; they are ignored"},
    {"more arguments than taken",
     "Duvex.RegistryDoesKeyExist(HKEY_CURRENT_USER, ROOT, Duvex.KEY64, Duvex.KEY32)", 1,
     "RegistryDoesKeyExist: takes 3 arguments, 4 given; the rest are ignored"},
    {"second disable before a revert",
     "Duvex.DisableFsRedirection()\nDuvex.DisableFsRedirection()\nDuvex.RevertFsRedirection()", 2,
     "DisableFsRedirection: redirection is still off from the DisableFsRedirection at SCRIPT:1, "
     "which no RevertFsRedirection undid; the state it saved is overwritten, so the pair can no "
     "longer restore redirection\n"
     "SCRIPT:3: RevertFsRedirection: redirection is still off at the end of the run; this "
     "RevertFsRedirection restored the off state that the DisableFsRedirection at SCRIPT:2 saved "
     "while redirection was already off; call DisableFsRedirection again only after a "
     "RevertFsRedirection", true},
    {"disable left at the end",
     "Duvex.DisableFsRedirection()\nDuvex.RevertFsRedirection()\nDuvex.DisableFsRedirection()", 3,
     "DisableFsRedirection: redirection is still off at the end of the run; no "
     "RevertFsRedirection followed", true},
};

// Fills in the script's name where a warning refers to another line of the same script, as
// "SCRIPT:1" does. As in WithRoot, the search restarts from the beginning, so the name must not
// contain "SCRIPT" itself.
std::string WithScriptName(std::string text, const std::string& script) {
  for (size_t at; (at = text.find("SCRIPT")) != std::string::npos;) text.replace(at, 6, script);
  return text;
}

// Each row runs in a host process of its own, so redirection left off by one row cannot affect the
// next.
TEST(Check, WarnsOnceWithTheLineOfEachMistake) {
  const TestRoot root("host-check");
  for (const CheckCase& row : kCheckCases) {
    SCOPED_TRACE(row.name);
    const ScriptFile script(ScriptName("check"), WithRoot(row.snippet, root));
    const HostRun run = RunHost({"--check", script.name()});
    // Rows that need the redirector warn only under WOW64; elsewhere the same row must be silent
    // and exit with 0, so it still tests something there.
    const bool warns = !row.needsRedirector || RunsUnderWow64();
    // For "main key fraction" this builds "<script>:2: RegistryGetValueNames: MainKey is 3.5; ..."
    // with a closing line end.
    const std::string expected = script.name() + ":" + std::to_string(row.line) + ": " +
                                 WithScriptName(row.warning, script.name()) + "\n";
    // Standard error is compared whole, not searched, so a repeated warning or a second one for
    // the same mistake fails the row. That is what holds the colon call to a single warning.
    EXPECT_EQ(run.err, warns ? expected : "");
    EXPECT_EQ(run.exitCode, warns ? kExitWarnings : 0);
  }
}

// Every action called as intended, both views, the redirector switched in
// pairs: no warning, exit 0.
const char kCleanScript[] = R"(
REG_QWORD = 11
local key = ROOT
for _, view in ipairs({Duvex.KEY64, Duvex.KEY32}) do
  for _, root in ipairs({HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) do
    Duvex.RegistryCreateKey(root, key .. "\\Child", view)
    Duvex.RegistryDoesKeyExist(root, key, view)
    Duvex.RegistryGetAccess(root, key, Duvex.ACCESS_READ, view)
    for _, t in ipairs({REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ, REG_QWORD}) do
      Duvex.RegistrySetValue(root, key, "v" .. t, "1", t, view)
      Duvex.RegistryGetValue(root, key, "v" .. t, false, view)
      Duvex.RegistryGetValueType(root, key, "v" .. t, view)
      Duvex.RegistryDeleteValue(root, key, "v" .. t, view)
    end
    Duvex.RegistryGetKeyNames(root, key, view)
    Duvex.RegistryGetValueNames(root, key, view)
    Duvex.RegistryQueryReflectionKey(root, key)
    Duvex.RegistryDeleteKey(root, key .. "\\Child", view)
    Duvex.RegistryDeleteTree(root, key, view)
  end
end
for _ = 1, 2 do
  Duvex.DisableFsRedirection()
  Duvex.RevertFsRedirection()
end
)";

// Data "1" suits every type the script loops over: it is text, a one-digit binary token and a
// decimal integer, so no type draws a data warning.
TEST(Check, CleanScriptGivesNoWarning) {
  const TestRoot root("host-clean");
  const HostRun run = RunScript({"--check"}, WithRoot(kCleanScript, root));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  // The script removes its tree in each view as its last step there, so the key must be gone from
  // both afterwards.
  for (const View view : kBothViews) {
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, root.Path(), view)) << ViewName(view);
  }
}

// The first line earns a warning and the second raises an error, so both texts must reach standard
// error and the error must decide the exit status.
TEST(Check, LuaErrorKeepsItsExitStatusAfterWarnings) {
  const HostRun run = RunScript({"--check"}, "Duvex.DisableFsRedirection(1)\nerror('stop here')");
  EXPECT_NE(run.err.find("takes no arguments"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(":2: stop here"), std::string::npos) << run.err;
  // 1 and not kExitWarnings: a script that broke off matters more to the caller than the warnings
  // before it.
  EXPECT_EQ(run.exitCode, 1);
}

// Watching an action must not alter what it raises. The three calls give too few arguments, a
// table where a string belongs and a string where a boolean belongs; pcall catches each error and
// print sends its text to standard output, where two runs can be compared.
TEST(Check, ArgumentErrorsReachTheScriptUnchanged) {
  const char kSnippet[] =
      "print(pcall(Duvex.RegistryGetValue, 3))\n"
      "print(pcall(Duvex.RegistrySetValue, 3, {}, 'v', 'd', 1, 0))\n"
      "print(pcall(Duvex.RegistryGetValue, 3, 'x', 'v', 'no', 0))\n";
  // The run without options is the reference. Its messages are checked first, so that two equal
  // but wrong outputs cannot pass.
  const HostRun plain = RunScript({}, kSnippet);
  // Both options are on because each of them makes the host watch the calls. Standard error is
  // left out of the comparison, since trace lines go there.
  const HostRun watched = RunScript({"--check", "--trace"}, kSnippet);
  EXPECT_NE(plain.out.find("5 arguments required."), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("Argument 2 must be a string."), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("Argument 4 must be a boolean."), std::string::npos) << plain.out;
  EXPECT_EQ(watched.out, plain.out);
  // With --check on, any warning would have turned this status into 3, so 0 also proves that none
  // was given.
  EXPECT_EQ(watched.exitCode, 0) << "a raising call draws no warning of its own";
}

TEST(Check, ChunkGivenWithDashEIsChecked) {
  const HostRun run = RunHost({"--check", "-e", "x = 1; Duvex.RegistryDoesKeyExist(nil, 'x', 0)"});
  EXPECT_EQ(run.err,
            "(command line):1: RegistryDoesKeyExist: MainKey is nil; the key is opened under "
            "HKEY_CLASSES_ROOT\n");
  EXPECT_EQ(run.exitCode, kExitWarnings);
}

// A trace line holds the position, the call with its argument values, the full key path, the view,
// the result and the last error code. The key named there is then looked up independently through
// RegQuery.
TEST(Trace, SuccessNamesTheKeyAndViewThatReg64Sees) {
  const TestRoot root("host-trace");
  const HostRun run = RunScript(
      {"--trace"}, WithRoot("Duvex.RegistryCreateKey(HKEY_LOCAL_MACHINE, ROOT, Duvex.KEY64)", root));
  // Searched for rather than compared whole, because the script's name stands before ":1:". The
  // arguments appear as values, HKEY_LOCAL_MACHINE as 3 and Duvex.KEY64 as 0. The path appears
  // twice: first as a Lua string literal, then plain.
  EXPECT_NE(run.err.find(":1: RegistryCreateKey(3, \"" + root.LuaPath() + "\", 0) " +
                         "HKEY_LOCAL_MACHINE\\" + root.Path() + " " +
                         TraceViewLabel("64-bit view") +
                         " -> 0; code 0\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(RegQuery("HKLM", root.Path(), View::k64).exitCode, 0) << "the 64-bit view has it";
  // Compares two truth values, so it tests both situations: where the views are separate the
  // 32-bit query must fail, and where they are shared it must succeed.
  EXPECT_EQ(RegQuery("HKLM", root.Path(), View::k32).exitCode == 0, ViewsShare(HKEY_LOCAL_MACHINE))
      << "the 32-bit view has it only where both views are one registry";
  // Tracing alone does not affect the exit status.
  EXPECT_EQ(run.exitCode, 0);
}

// The script reads from a key that it has not made, so opening it fails. The trace must then show
// the empty string the script received, the code 1603 and the message for that code.
TEST(Trace, FailureGivesTheCodeAndItsMessage) {
  const TestRoot root("host-trace-failure");
  const HostRun run = RunScript(
      {"--trace", "--check"},
      WithRoot("x = Duvex.RegistryGetValue(HKEY_LOCAL_MACHINE, ROOT, 'v', false, Duvex.KEY32)", root));
  EXPECT_NE(run.err.find(":1: RegistryGetValue(3, \"" + root.LuaPath() + "\", \"v\", false, 1) " +
                         "HKEY_LOCAL_MACHINE\\" + root.Path() + " " +
                         TraceViewLabel("32-bit view") +
                         " -> \"\"; code 1603: The registry key could not be opened.\n"),
            std::string::npos)
      << run.err;
  // --check is on as well, yet the status is 0: a call with correct arguments that fails is no
  // mistake to warn about.
  EXPECT_EQ(run.exitCode, 0);
}

// The action takes no view argument, so the label has to say which view applies by itself. The key
// name of 200 letters tests the shortening in the same run.
TEST(Trace, ReflectionNamesTheProcesssOwnViewAndLongTextsAreShortened) {
  const std::string longKey(200, 'k');
  const HostRun run =
      RunScript({"--trace"}, "Duvex.RegistryQueryReflectionKey(HKEY_CURRENT_USER, '" + longKey + "')");
  // TraceViewLabel turns this into the label expected on the Windows at hand, as it does for the
  // plain view names in the other trace tests.
  const std::string ownView = "32-bit view, the process's own: opened without a view flag";
  EXPECT_NE(run.err.find(TraceViewLabel(ownView)), std::string::npos)
      << run.err;
  // The whole of standard error is searched, so the name must be cut both in the argument list and
  // in the key path after it.
  EXPECT_EQ(run.err.find(longKey), std::string::npos) << "shortened";
  // The dots stand inside the closing quote, as part of the shortened argument.
  EXPECT_NE(run.err.find("kkk...\""), std::string::npos) << run.err;
}

// The label on a 32-bit Windows, where IsWow64Process answers false: the
// host's own import of it is patched, in a session of this process.
BOOL WINAPI NotUnderWow64(HANDLE, PBOOL wow64) {
  *wow64 = FALSE;
  // TRUE says that the query itself worked; the answer "not under WOW64" is in *wow64. Returning
  // FALSE would test a failed query instead.
  return TRUE;
}

// Runs inside the test process, because an import can be patched here but not in a host started
// separately.
TEST(Trace, OnWindowsWithoutWow64TheLabelSaysBothViewsAreOne) {
  // Declared before the session so that the patch is in place when the plugin is loaded and the
  // actions are watched, and is still there when the session ends. The null module handle selects
  // this executable's own imports, which is where the watching code linked into the test calls
  // from.
  const ImportPatch patch(GetModuleHandleA(nullptr), "kernel32.dll", "IsWow64Process",
                          reinterpret_cast<const void*>(NotUnderWow64));
  PluginSession session;
  std::FILE* report = std::tmpfile();
  ASSERT_NE(report, nullptr);
  // The Duvex table is on top of the stack while WatchActions runs and is popped afterwards, which
  // leaves the stack as it was. Watching has to be set up before session.Run, or the call would
  // leave no trace line.
  lua_getglobal(session.L(), "Duvex");
  WatchOptions options;
  options.trace = true;
  // Takes the trace in a temporary file instead of standard error, so the test can read it back.
  options.report = report;
  WatchActions(session.L(), options);
  lua_pop(session.L(), 1);
  session.Run("Duvex.RegistryDoesKeyExist(HKEY_CURRENT_USER, 'Software', Duvex.KEY64)");
  // C requires a repositioning between writing to a stream and reading from it, and the line has
  // to be read from the start anyway.
  std::rewind(report);
  // fgets keeps the line end, so the expected text below ends in one too. A line of more than 511
  // characters would arrive cut and fail the comparison.
  char line[512] = {};
  ASSERT_NE(std::fgets(line, sizeof line, report), nullptr);
  std::fclose(report);
  // "test" is the chunk name the session gives to what it runs. HKEY_CURRENT_USER shows as 2 and
  // Duvex.KEY64 as 0.
  EXPECT_STREQ(line,
               "test:1: RegistryDoesKeyExist(2, \"Software\", 0) HKEY_CURRENT_USER\\Software "
               "[32-bit Windows: one registry, both views are the same] -> true; code 0\n");
}

// Asks the plugin for its version through its export, so the banner test need not be edited when
// the version changes.
std::string PluginVersionText() {
  PluginSession session;
  const auto query = Export<StringQuery>(session.module(), "irPlg_GetPluginVersion");
  char text[64] = {};
  // One less than the buffer: text starts as all zeros, so its last byte remains a terminator even
  // if the export fills all the room it was told of.
  int32_t size = sizeof text - 1;
  // A result above 0 counts as success; anything else gives an empty string.
  return query(text, &size) > 0 ? text : "";
}

// Covers the kinds of input a prompt must tell apart: a silent statement, an expression after "=",
// an explicit return, a statement spread over three lines, and an error after which the prompt
// must go on.
const char kPromptInput[] =
    "x = 41\n"
    "=x + 1\n"
    "return 1 + 1\n"
    "for i = 1, 3 do\n"
    "  io.write(i, ';')\n"
    "end\n"
    "error('no such thing')\n";

// The input ends with a line of Ctrl-Z followed by a print that must not run.
TEST(Prompt, RunsChunksAsLuasOwnInterpreter) {
  const HostRun run = RunHost({}, std::string(kPromptInput) + "\x1a\nprint('after the end')\n");
  // The banner goes to standard error and must be the very first thing there, which is why the
  // position found is compared with 0.
  EXPECT_EQ(run.err.find("Lua 5.1.5  Copyright (C) 1994-2012 Lua.org, PUC-Rio\nDuvex " +
                         PluginVersionText() + " in the stand-in host;"),
            0u)
      << run.err;
  EXPECT_NE(run.err.find("Ctrl-Z or Ctrl-D"), std::string::npos) << "how to leave";
  // Prompt by prompt: "> " for x = 41, which prints nothing; "> 42"; "> 2"; "> " and two ">> " for
  // the loop's three lines, then its "1;2;3;" without a line end; "> " for the error, whose text
  // goes to standard error; "> " for the Ctrl-Z, and a line end on leaving.
  EXPECT_EQ(run.out, "> > 42\n> 2\n> >> >> 1;2;3;> > \n");
  // At the prompt the message stands at the start of a line without the "duvexhost: " that a
  // failing -e chunk gets.
  EXPECT_NE(run.err.find("\nstdin:1: no such thing\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("after the end"), std::string::npos);
  // An error typed at the prompt does not count as a failure of the run.
  EXPECT_EQ(run.exitCode, 0);
}

// A line of Ctrl-D or Ctrl-Z alone ends the input, whatever ends that line:
// nothing after it runs. Standard input is read as bytes, so only this rule
// ends it at a Ctrl-Z (a 0x1A inside a line is data: the prompt table).
struct EndLineCase {
  const char* name;
  // Held as a C string, so an ending cannot contain a NUL byte.
  const char* ending;  // the input after a first line "=1"
};

// Where "=2" follows, a missed end would print a 2. The rows without it would show a missed end as
// one more "> ", since the control character would have been taken for a chunk. Any number of CRs
// before the LF, or none, must make no difference.
const EndLineCase kEndLines[] = {
    {"Ctrl-D, LF", "\x04\n=2\n"},
    {"Ctrl-Z, LF", "\x1a\n=2\n"},
    {"Ctrl-D, CR LF", "\x04\r\n=2\n"},
    {"Ctrl-Z, CR LF as a Windows console gives it", "\x1a\r\n=2\n"},
    {"Ctrl-D, a final CR", "\x04\r"},
    {"Ctrl-D, CR CR LF", "\x04\r\r\n=2\n"},
    {"Ctrl-Z, a final CR", "\x1a\r"},
    {"Ctrl-Z, CR CR LF", "\x1a\r\r\n=2\n"},
    {"Ctrl-Z, no line end", "\x1a"},
};

TEST(Prompt, EndsAtALineOfCtrlDOrCtrlZ) {
  for (const EndLineCase& row : kEndLines) {
    SCOPED_TRACE(row.name);
    const HostRun run = RunHost({}, std::string("=1\n") + row.ending);
    // "> 1" answers the first line, the second "> " is the prompt at which the end line was read,
    // and the line end is written on leaving.
    EXPECT_EQ(run.out, "> 1\n> \n");
    EXPECT_EQ(run.exitCode, 0);
  }
}

// The input stops inside a loop and without a final line end. The last line is still read, as the
// ">> " after it shows; then the unfinished statement is dropped and the status stays 0.
TEST(Prompt, EndsAtTheEndOfInputWithinAStatement) {
  const HostRun run = RunHost({}, "=1\nfor i = 1, 2 do");
  EXPECT_EQ(run.out, "> 1\n> >> \n");
  EXPECT_EQ(run.exitCode, 0);
}

// Unlike a script or an -e chunk, a warning at the prompt leaves the exit status at 0. The session
// goes on after it: the "=1" that follows is still answered.
TEST(Prompt, ShowsWarningsAsTheyComeAndKeepsItsExitStatus) {
  const HostRun run = RunHost({"--check"}, "Duvex.RegistryDoesKeyExist(nil, 'x', 0)\n=1\n");
  EXPECT_NE(run.err.find("stdin:1: RegistryDoesKeyExist: MainKey is nil; the key is opened under "
                         "HKEY_CLASSES_ROOT\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, "> > 1\n> \n");
  EXPECT_EQ(run.exitCode, 0);
}

// Keeps the published examples free of the mistakes --check looks for. An empty standard error
// also rules out a Lua error; what the examples print is not compared.
TEST(Examples, RunUnderCheckWithoutWarning) {
  for (const char* example : {"fs_redirection.lua", "registry_views.lua"}) {
    SCOPED_TRACE(example);
    const HostRun run = RunHost({"--check", std::string(DUVEX_EXAMPLES_DIR) + "/" + example});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
  }
}

// ---- Data that a successful RegistrySetValue stored otherwise ----

// A list of one string: the string's NUL and the list's closing NUL.
Bytes OneStringList(const std::string& text) {
  Bytes bytes = Terminated(text);
  // The second NUL matters at the reading limit: 1022 characters make 1024 bytes, which can still
  // be read back, and 1023 make 1025, which cannot.
  bytes.push_back(0);
  return bytes;
}

// One write that succeeds, with what --check says about it and what the registry then holds. Both
// are needed: the warning claims what was stored, and the bytes prove the claim.
struct DataCase {
  const char* name;
  // Source text, not a value, so it also settles the Lua type: "'1.5'" is a string and "1.5" a
  // number. Warnings show the first in quotes and the second without, and word the fault
  // differently.
  std::string data;     // Data as a Lua expression
  const char* type;     // Type as a Lua expression
  std::string warning;  // what follows "<script>:<line>: ", one line a warning; "" for none
  Bytes stored;         // the value's bytes afterwards, as the test reads them
};

// One script for a whole table, one RegistrySetValue per row, each into a
// value of its own below the test root, after two lines that make the key.
std::string ValueNameOf(size_t row) { return "v" + std::to_string(row); }

// Pairs each script line with the reports expected of it. Two lines come first, so row 0 is the
// third entry.
std::vector<ScriptLine> DataScript(const std::vector<DataCase>& rows, const TestRoot& root) {
  // The script must define REG_QWORD before any row uses it: undefined it is nil, and the value
  // would be written as REG_SZ with a warning of its own. Neither of these lines may report
  // anything.
  std::vector<ScriptLine> lines = {
      {"REG_QWORD defined", "REG_QWORD = 11", {}},
      {"the key made",
       WithRoot("assert(Duvex.RegistryCreateKey(HKEY_CURRENT_USER, ROOT, Duvex.KEY64) == 0)", root),
       {}}};
  for (size_t row = 0; row < rows.size(); ++row) {
    // Row 0 of the warning table becomes assert(Duvex.RegistrySetValue(HKEY_CURRENT_USER, ROOT,
    // 'v0', '4D5', REG_BINARY, Duvex.KEY64) == 0). The assert turns an unexpected failure into a
    // Lua error, so it cannot pass for a write without a warning.
    const std::string call = "assert(Duvex.RegistrySetValue(HKEY_CURRENT_USER, ROOT, '" +
                             ValueNameOf(row) + "', " + rows[row].data + ", " + rows[row].type +
                             ", Duvex.KEY64) == 0)";
    std::vector<std::string> reports;
    // Splits the text at line ends. An empty string yields no reports at all, which is how the
    // clean rows demand silence, and the "type 5" row yields two.
    std::istringstream warnings(rows[row].warning);
    for (std::string warning; std::getline(warnings, warning);) reports.push_back(warning);
    lines.push_back({rows[row].name, WithRoot(call, root), reports});
  }
  return lines;
}

// Runs the table under --check and holds every row's warning, by its line,
// and the bytes it stored against the row.
void ExpectDataWarnings(const std::vector<DataCase>& rows, int exitCode) {
  // Must stay in scope until the last value has been read, since the values live below this root
  // after the host has exited.
  const TestRoot root("host-data");
  const std::vector<ScriptLine> lines = DataScript(rows, root);
  const LineReports run = RunLineScript({"--check"}, lines);
  ExpectReportsOfEachLine(run, lines);
  for (size_t row = 0; row < rows.size(); ++row) {
    SCOPED_TRACE(rows[row].name);
    // Reads the raw bytes instead of calling RegistryGetValue, which could not return the values
    // of 1025 bytes that some rows store.
    const RawValue value = ReadRawValue(HKEY_CURRENT_USER, root.Path(), ValueNameOf(row), View::k64);
    // Checked apart from the bytes because the "binary empty" row stores zero bytes, which a
    // missing value could be mistaken for.
    EXPECT_TRUE(value.found);
    EXPECT_EQ(value.bytes, rows[row].stored);
  }
  EXPECT_EQ(run.exitCode, exitCode);
}

// The middle of a warning, with its leading space and closing "; ", so a row adds the Data before
// it and the stored number after it.
std::string Range(const char* lowest, const char* highest) {
  return std::string(" is outside ") + lowest + " ... " + highest + "; ";
}
// From the lowest signed to the highest unsigned value, because both readings of the same bits are
// accepted: -1 and 4294967295 each store FFFFFFFF. These constants must stay above the tables that
// use them, since objects in one source file are initialised in the order they are written.
const std::string kDwordRange = Range("-2147483648", "4294967295");
const std::string kQwordRange = Range("-9223372036854775808", "18446744073709551615");
// Begins with a space because it follows "1025 bytes,". The limit counts stored bytes, terminators
// included, not characters.
const char kUnreadable[] =
    " more than the 1024 that RegistryGetValue reads: reading it back gives \"\" and code 1608";
// 2^63, the bit pattern of -9223372036854775808. One less is the largest signed value,
// 9223372036854775807.
constexpr uint64_t kTop64 = uint64_t{1} << 63;

// Binary Data is split at spaces and two characters at most are converted of each token, up to the
// first that does not fit: "0x1F" gives 00, "1G" 01 and "-1" FF. Integer text keeps its leading
// digits, so "1e3" gives 1, and numbers lose their fraction. Values out of range stop at the
// nearest limit instead of wrapping. -2^63 - 2048 is used because doubles just below -2^63 are
// 2048 apart; subtracting 1 would change nothing.
const std::vector<DataCase> kDataWarningCases = {
    {"three-character token", "'4D5'", "REG_BINARY",
     "RegistrySetValue: REG_BINARY Data \"4D5\" has a token of more than two characters; only 4D is "
     "stored",
     {0x4D}},
    {"eight-character token", "'4D5A9000'", "REG_BINARY",
     "RegistrySetValue: REG_BINARY Data \"4D5A9000\" has a token of more than two characters; only "
     "4D is stored",
     {0x4D}},
    {"long token among pairs", "'01 4D5A 02'", "REG_BINARY",
     "RegistrySetValue: REG_BINARY Data \"01 4D5A 02\" has a token of more than two characters "
     "(\"4D5A\"); only 4D is stored for it",
     {0x01, 0x4D, 0x02}},
    {"long token before pairs", "'4D5A 01'", "REG_BINARY",
     "RegistrySetValue: REG_BINARY Data \"4D5A 01\" has a token of more than two characters "
     "(\"4D5A\"); only 4D is stored for it",
     {0x4D, 0x01}},
    {"hexadecimal prefix", "'0x1F'", "REG_BINARY",
     "RegistrySetValue: REG_BINARY Data \"0x1F\" has a token of more than two characters; only 00 is "
     "stored",
     {0x00}},
    {"letters beyond F", "'zz'", "REG_BINARY",
     "RegistrySetValue: REG_BINARY Data \"zz\" has a token with a character other than 0-9, A-F and "
     "a-f; 00 is stored",
     {0x00}},
    {"digit then letter", "'1G'", "REG_BINARY",
     "RegistrySetValue: REG_BINARY Data \"1G\" has a token with a character other than 0-9, A-F and "
     "a-f; 01 is stored",
     {0x01}},
    {"minus sign", "'-1'", "REG_BINARY",
     "RegistrySetValue: REG_BINARY Data \"-1\" has a token with a character other than 0-9, A-F and "
     "a-f; FF is stored",
     {0xFF}},
    {"bad token among pairs", "'01 zz 02'", "REG_BINARY",
     "RegistrySetValue: REG_BINARY Data \"01 zz 02\" has a token with a character other than 0-9, "
     "A-F and a-f (\"zz\"); 00 is stored for it",
     {0x01, 0x00, 0x02}},
    {"number as binary data", "1.5", "REG_BINARY",
     "RegistrySetValue: REG_BINARY Data 1.5 has a token of more than two characters; only 01 is "
     "stored",
     {0x01}},
    {"dword 2^32", "'4294967296'", "REG_DWORD",
     "RegistrySetValue: REG_DWORD Data \"4294967296\"" + kDwordRange + "4294967295 is stored",
     Dword(0xFFFFFFFF)},
    {"dword below -2^31", "'-2147483649'", "REG_DWORD",
     "RegistrySetValue: REG_DWORD Data \"-2147483649\"" + kDwordRange + "-2147483648 is stored",
     Dword(0x80000000)},
    {"dword hexadecimal", "'0x10'", "REG_DWORD",
     "RegistrySetValue: REG_DWORD Data \"0x10\" is not a decimal integer; 0 is stored", Dword(0)},
    {"dword letters after digits", "'12abc'", "REG_DWORD",
     "RegistrySetValue: REG_DWORD Data \"12abc\" is not a decimal integer; 12 is stored", Dword(12)},
    {"dword exponent", "'1e3'", "REG_DWORD",
     "RegistrySetValue: REG_DWORD Data \"1e3\" is not a decimal integer; 1 is stored", Dword(1)},
    {"dword fraction text", "'1.5'", "REG_DWORD",
     "RegistrySetValue: REG_DWORD Data \"1.5\" is not a decimal integer; 1 is stored", Dword(1)},
    {"dword negative with letters", "'-5x'", "REG_DWORD",
     "RegistrySetValue: REG_DWORD Data \"-5x\" is not a decimal integer; -5 is stored",
     Dword(0xFFFFFFFB)},
    {"dword minus sign alone before letters", "'-x'", "REG_DWORD",
     "RegistrySetValue: REG_DWORD Data \"-x\" is not a decimal integer; 0 is stored", Dword(0)},
    {"dword empty text", "''", "REG_DWORD",
     "RegistrySetValue: REG_DWORD Data \"\" is not a decimal integer; 0 is stored", Dword(0)},
    {"dword leading space", "' 12'", "REG_DWORD",
     "RegistrySetValue: REG_DWORD Data \" 12\" is not a decimal integer; 12 is stored", Dword(12)},
    {"dword fraction number", "1.5", "REG_DWORD",
     "RegistrySetValue: REG_DWORD Data 1.5 is not a whole number; 1 is stored", Dword(1)},
    {"dword fraction number between -1 and 0", "-0.5", "REG_DWORD",
     "RegistrySetValue: REG_DWORD Data -0.5 is not a whole number; 0 is stored", Dword(0)},
    {"dword negative fraction number", "-2147483648.5", "REG_DWORD",
     "RegistrySetValue: REG_DWORD Data -2147483648.5 is not a whole number; -2147483648 is stored",
     Dword(0x80000000)},
    {"dword number 2^32", "2^32", "REG_DWORD",
     "RegistrySetValue: REG_DWORD Data 4294967296" + kDwordRange + "4294967295 is stored",
     Dword(0xFFFFFFFF)},
    {"dword number below -2^31", "-2^31 - 1", "REG_DWORD",
     "RegistrySetValue: REG_DWORD Data -2147483649" + kDwordRange + "-2147483648 is stored",
     Dword(0x80000000)},
    {"qword below -2^63", "'-9223372036854775809'", "REG_QWORD",
     "RegistrySetValue: REG_QWORD Data \"-9223372036854775809\"" + kQwordRange +
         "-9223372036854775808 is stored",
     Qword(kTop64)},
    {"qword 2^64", "'18446744073709551616'", "REG_QWORD",
     "RegistrySetValue: REG_QWORD Data \"18446744073709551616\"" + kQwordRange +
         "18446744073709551615 is stored",
     Qword(~uint64_t{0})},
    {"qword letters after digits", "'9223372036854775807x'", "REG_QWORD",
     "RegistrySetValue: REG_QWORD Data \"9223372036854775807x\" is not a decimal integer; "
     "9223372036854775807 is stored",
     Qword(kTop64 - 1)},
    {"qword fraction number", "2.5", "REG_QWORD",
     "RegistrySetValue: REG_QWORD Data 2.5 is not a whole number; 2 is stored", Qword(2)},
    {"qword number beyond 2^64", "2^65", "REG_QWORD",
     "RegistrySetValue: REG_QWORD Data 3.6893488147419e+19" + kQwordRange +
         "18446744073709551615 is stored",
     Qword(~uint64_t{0})},
    {"qword number below -2^63", "-2^63 - 2048", "REG_QWORD",
     "RegistrySetValue: REG_QWORD Data -9.2233720368548e+18" + kQwordRange +
         "-9223372036854775808 is stored",
     Qword(kTop64)},
    {"sz of 1024 characters", "string.rep('x', 1024)", "REG_SZ",
     std::string("RegistrySetValue: REG_SZ Data of 1024 characters is stored as 1025 bytes,") +
         kUnreadable,
     Terminated(std::string(1024, 'x'))},
    {"expand sz of 1024 characters", "string.rep('x', 1024)", "REG_EXPAND_SZ",
     std::string("RegistrySetValue: REG_EXPAND_SZ Data of 1024 characters is stored as 1025 "
                 "bytes,") +
         kUnreadable,
     Terminated(std::string(1024, 'x'))},
    {"type 5 stored as sz, 1024 characters", "string.rep('x', 1024)", "5",
     std::string("RegistrySetValue: Type is 5; the value is written as REG_SZ\n"
                 "RegistrySetValue: REG_SZ Data of 1024 characters is stored as 1025 bytes,") +
         kUnreadable,
     Terminated(std::string(1024, 'x'))},
    {"multi sz of 1025 bytes", "string.rep('x', 1023)", "REG_MULTI_SZ",
     std::string("RegistrySetValue: REG_MULTI_SZ Data of 1023 characters is stored as 1025 "
                 "bytes,") +
         kUnreadable,
     OneStringList(std::string(1023, 'x'))},
    {"multi sz of two strings, 1025 bytes", "'a|' .. string.rep('x', 1021)", "REG_MULTI_SZ",
     std::string("RegistrySetValue: REG_MULTI_SZ Data of 1023 characters is stored as 1025 "
                 "bytes,") +
         kUnreadable,
     [] {
       // The bar in Data separates two strings: "a" and its NUL are 2 bytes, 1021 x's with their
       // NUL and the closing NUL are 1023, together 1025. That equals the single-string row, so
       // the length has to be taken from the stored list.
       Bytes bytes = {'a', 0};
       const Bytes rest = OneStringList(std::string(1021, 'x'));
       bytes.insert(bytes.end(), rest.begin(), rest.end());
       return bytes;
     }()},
};

// Many rows sit just inside a limit that the warning table crosses: 4294967295 against 4294967296,
// or 1023 characters, stored as 1024 bytes, against 1024. The row with bars has 1025 characters
// but stores 1024 bytes, because bars at either end add no empty strings; it shows that bytes
// decide.
const std::vector<DataCase> kDataCleanCases = {
    {"binary pairs with a trailing space", "'4D 5A 90 00 '", "REG_BINARY", "", {0x4D, 0x5A, 0x90, 0x00}},
    {"binary extra spaces", "'  4D   5A  '", "REG_BINARY", "", {0x4D, 0x5A}},
    {"binary one-digit tokens", "'1 2 f'", "REG_BINARY", "", {0x01, 0x02, 0x0F}},
    {"binary two characters", "'4D'", "REG_BINARY", "", {0x4D}},
    {"binary lower case", "'ab'", "REG_BINARY", "", {0xAB}},
    {"binary empty", "''", "REG_BINARY", "", {}},
    {"dword 2^32 - 1", "'4294967295'", "REG_DWORD", "", Dword(0xFFFFFFFF)},
    {"dword -1", "'-1'", "REG_DWORD", "", Dword(0xFFFFFFFF)},
    {"dword -2^31", "'-2147483648'", "REG_DWORD", "", Dword(0x80000000)},
    {"dword plus sign", "'+7'", "REG_DWORD", "", Dword(7)},
    {"dword whole number", "42", "REG_DWORD", "", Dword(42)},
    {"dword number 2^32 - 1", "4294967295", "REG_DWORD", "", Dword(0xFFFFFFFF)},
    {"dword number -2^31", "-2^31", "REG_DWORD", "", Dword(0x80000000)},
    {"qword 2^63 - 1", "'9223372036854775807'", "REG_QWORD", "", Qword(kTop64 - 1)},
    {"qword 2^63", "'9223372036854775808'", "REG_QWORD", "", Qword(kTop64)},
    {"qword -2^63", "'-9223372036854775808'", "REG_QWORD", "", Qword(kTop64)},
    {"qword 2^64 - 1", "'18446744073709551615'", "REG_QWORD", "", Qword(~uint64_t{0})},
    {"qword number 2^53", "2^53", "REG_QWORD", "", Qword(uint64_t{1} << 53)},
    {"qword number -2^63", "-2^63", "REG_QWORD", "", Qword(kTop64)},
    // 2^64 is the number all 64 bits set read as, and writes them back.
    {"qword number 2^64", "2^64", "REG_QWORD", "", Qword(~uint64_t{0})},
    {"sz of 1023 characters", "string.rep('x', 1023)", "REG_SZ", "", Terminated(std::string(1023, 'x'))},
    {"expand sz of 1023 characters", "string.rep('x', 1023)", "REG_EXPAND_SZ", "",
     Terminated(std::string(1023, 'x'))},
    {"sz number", "1.5", "REG_SZ", "", Terminated("1.5")},
    {"multi sz of 1024 bytes", "string.rep('x', 1022)", "REG_MULTI_SZ", "",
     OneStringList(std::string(1022, 'x'))},
    {"multi sz of 1024 bytes with bars", "'|' .. string.rep('x', 1022) .. '||'", "REG_MULTI_SZ", "",
     OneStringList(std::string(1022, 'x'))},
};

TEST(CheckData, WarnsAtEachLineWhereStoredDataDiffersOrCannotBeRead) {
  ExpectDataWarnings(kDataWarningCases, kExitWarnings);
}

// Exit status 0 and no reports, while the stored bytes are still checked row by row.
TEST(CheckData, CleanFormsDrawNoWarning) { ExpectDataWarnings(kDataCleanCases, 0); }

// The length warning counts characters as the script author wrote them: 600
// times 0x82 0xA0 are 600 characters (HIRAGANA LETTER A) in code page 932,
// and 1,200 in a code page of single bytes. Runs in 932 as well.
TEST(CheckData, LengthWarningCountsCharactersOfTheCodePage) {
  // Set by a run that is meant for a certain code page. The test then insists on it, so a run
  // intended for 932 cannot pass unnoticed under another; without the variable it accepts the code
  // page it finds.
  const char* expected = std::getenv("DUVEX_ANSI_CODE_PAGE");
  if (expected != nullptr) ASSERT_EQ(std::to_string(GetACP()), expected);
  std::string text;
  // The same two bytes as \130\160 in the script below, which are Lua's decimal escapes for 0x82
  // and 0xA0. Escaped like that, the script's text stays plain ASCII.
  for (int i = 0; i < 600; ++i) text += "\x82\xa0";
  const std::string characters = GetACP() == 932 ? "600" : "1200";
  // The number of characters depends on the code page, but the size does not: 600 times 2 bytes
  // and one NUL are 1201 bytes, beyond the 1024 that can be read back.
  ExpectDataWarnings({{"600 double-byte characters", "string.rep('\\130\\160', 600)", "REG_SZ",
                       "RegistrySetValue: REG_SZ Data of " + characters +
                           " characters is stored as 1201 bytes," + kUnreadable,
                       Terminated(text)}},
                     kExitWarnings);
}

// Writes that fail would each draw a warning had they succeeded; a failed
// write stores nothing and draws none.
struct FailedWriteCase {
  const char* name;
  const char* call;  // ROOT stands for the test root's path
  // What Application.GetLastError() must return straight after the call.
  int code;
};

// Each row pairs a reason to fail with Data that would otherwise be warned about. The sizes lie
// just past their limits: 4096 characters against 4095, and 4095 characters that need 4097 bytes
// as a list with its two NULs. The last row names a key that does not exist, with 'zz' as its bad
// token.
const FailedWriteCase kFailedWrites[] = {
    {"sz longer than 4095 characters",
     "Duvex.RegistrySetValue(HKEY_CURRENT_USER, ROOT, 'v', string.rep('x', 4096), REG_SZ, 0)", 1608},
    {"binary of 257 long tokens",
     "Duvex.RegistrySetValue(HKEY_CURRENT_USER, ROOT, 'v', string.rep('4D5A ', 257), REG_BINARY, 0)",
     1608},
    {"multi sz whose list needs 4097 bytes",
     "Duvex.RegistrySetValue(HKEY_CURRENT_USER, ROOT, 'v', string.rep('x', 4095), REG_MULTI_SZ, 0)",
     1608},
    {"dword text longer than 4095 characters",
     "Duvex.RegistrySetValue(HKEY_CURRENT_USER, ROOT, 'v', string.rep('0', 4095) .. 'x', REG_DWORD, 0)",
     1608},
    {"binary into a missing key",
     "Duvex.RegistrySetValue(HKEY_CURRENT_USER, ROOT .. '\\\\missing', 'v', 'zz', REG_BINARY, 0)", 1603},
};

TEST(CheckData, FailedWriteDrawsNoWarning) {
  const TestRoot root("host-data-failed");
  // The key is made first, so the rows that write to it fail because of their Data and not for
  // want of a key.
  std::string script = "assert(Duvex.RegistryCreateKey(HKEY_CURRENT_USER, ROOT, Duvex.KEY64) == 0)\n";
  for (const FailedWriteCase& row : kFailedWrites) {
    // Lua evaluates the arguments from left to right, so GetLastError() reports on the write
    // beside it. A row prints its result, a tab and the code.
    script += std::string("print(") + row.call + ", Application.GetLastError())\n";
  }
  const HostRun run = RunScript({"--check"}, WithRoot(script, root));
  std::string expected;
  // A failed write returns 1, so the first row expects "1", a tab and "1608". Comparing the whole
  // output also shows that no row raised an error.
  for (const FailedWriteCase& row : kFailedWrites) expected += "1\t" + std::to_string(row.code) + "\n";
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  // The rows aimed at the root key share the value name 'v', so one look shows that none of them
  // stored anything.
  EXPECT_FALSE(ReadRawValue(HKEY_CURRENT_USER, root.Path(), "v", View::k64).found);
}

// ---- Chunks given with -e ----

TEST(Chunks, RunInOrderBeforeTheScriptThatSeesWhatTheyDefined) {
  // The chunks and the script pass values on through globals, which works only if all of them run
  // in one Lua state: x comes from the first chunk, y from the second, and the script prints y.
  const ScriptFile script(ScriptName("chunks"), "print('script sees ' .. y)");
  const HostRun run =
      RunHost({"-e", "print('one'); x = 'x'", "-e", "print('two'); y = x .. 'y'", script.name()});
  EXPECT_EQ(run.out, "one\ntwo\nscript sees xy\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
}

struct FailingChunkCase {
  const char* name;
  const char* chunk;
  // Compared as the beginning of standard error, so whatever the host writes after the message is
  // left open.
  const char* message;  // on standard error
};

// The two errors arise at different times: the first while the chunk runs, the second when it is
// compiled.
const FailingChunkCase kFailingChunks[] = {
    {"runtime error", "error('stop here')", "duvexhost: (command line):1: stop here"},
    {"syntax error", "x = = 1", "duvexhost: (command line):1: unexpected symbol near '='"},
};

// The bad chunk stands between two good ones and before a script, so the output shows exactly
// where the run stopped.
TEST(Chunks, AnErrorStopsTheChunksAfterItAndTheScript) {
  const ScriptFile script(ScriptName("after-chunks"), "print('script')");
  for (const FailingChunkCase& row : kFailingChunks) {
    SCOPED_TRACE(row.name);
    const HostRun run =
        RunHost({"-e", "print('one')", "-e", row.chunk, "-e", "print('three')", script.name()});
    // Holds for the syntax error too, so chunks must be compiled one at a time as their turn
    // comes; compiling all of them first would lose the "one".
    EXPECT_EQ(run.out, "one\n");
    EXPECT_EQ(run.err.find(row.message), 0u) << run.err;
    EXPECT_EQ(run.exitCode, 1);
  }
}

TEST(Chunks, EachChunkIsCheckedWithItsOwnLine) {
  const HostRun run = RunHost({"--check", "-e", "Duvex.RegistryDoesKeyExist(nil, 'x', 0)", "-e",
                               "Duvex.RegistryDoesKeyExist(3, 'x', 2)"});
  EXPECT_EQ(run.err,
            "(command line):1: RegistryDoesKeyExist: MainKey is nil; the key is opened under "
            "HKEY_CLASSES_ROOT\n"
            "(command line):1: RegistryDoesKeyExist: RegistryView is 2; the key is opened in the "
            "32-bit view\n");
  // The status says that there were warnings, not how many: two give the same 3 as one.
  EXPECT_EQ(run.exitCode, kExitWarnings);
}

}  // namespace
