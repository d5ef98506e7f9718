// The stand-in host as a script author's test bench, run as its own process:
// --check warnings with their lines, --trace lines, exit statuses, the
// interactive prompt fed from standard input, and the README's examples.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include "lua.h"
}

#include "host/action_watch.h"
#include "tests/support/plugin_exports.h"
#include "tests/support/host_process.h"
#include "tests/support/import_patch.h"
#include "tests/support/plugin_session.h"
#include "tests/support/test_registry.h"
#include "tests/support/windows_platform.h"

namespace {

constexpr int kExitWarnings = 3;

std::string ScriptName(const char* purpose) {
  return OwnFileName(std::string("host-") + purpose, ".lua");
}

// Replaces every "ROOT" in a snippet with the test root's path as a Lua
// string literal.
std::string WithRoot(std::string snippet, const TestRoot& root) {
  const std::string literal = "\"" + root.LuaPath() + "\"";
  for (size_t at; (at = snippet.find("ROOT")) != std::string::npos;) {
    snippet.replace(at, 4, literal);
  }
  return snippet;
}

HostRun RunScript(const std::vector<std::string>& options, const std::string& text) {
  const ScriptFile script(ScriptName("script"), text);
  std::vector<std::string> arguments = options;
  arguments.push_back(script.name());
  return RunHost(arguments);
}

struct CheckCase {
  const char* name;
  const char* snippet;  // ROOT stands for the test root's path
  int line;
  const char* warning;  // what follows "<script>:<line>: "
  // Only where DisableFsRedirection succeeds: on 32-bit Windows it fails,
  // so redirection is never off and the row draws no warning.
  bool needsRedirector = false;
};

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
     "RegistryDoesKeyExist: RegistryView is nil; the key is opened in the 64-bit view"},
    {"view 2 of a delete", "Duvex.RegistryDeleteKey(HKEY_LOCAL_MACHINE, ROOT, 2)", 1,
     "RegistryDeleteKey: RegistryView is 2; the key is deleted in the 32-bit view"},
    {"view fraction", "Duvex.RegistryGetValue(HKEY_CURRENT_USER, ROOT, \"v\", false, 0.5)", 1,
     "RegistryGetValue: RegistryView is 0.5; the key is opened in the 64-bit view"},
    {"view string", "Duvex.RegistryGetKeyNames(HKEY_CURRENT_USER, ROOT, \"1\")", 1,
     "RegistryGetKeyNames: RegistryView is \"1\"; the key is opened in the 32-bit view"},
    {"type of an undefined constant",
     "Duvex.RegistrySetValue(HKEY_CURRENT_USER, ROOT, \"v\", \"1\", REG_QWORD, Duvex.KEY64)", 1,
     "RegistrySetValue: Type is nil; the value is written as REG_SZ"},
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
    {"colon call of a redirection action", "Duvex:RevertFsRedirection()", 1,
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
     "longer restore redirection", true},
    {"disable left at the end", "Duvex.RevertFsRedirection()\nDuvex.DisableFsRedirection()", 2,
     "DisableFsRedirection: redirection is still off at the end of the run; no "
     "RevertFsRedirection followed", true},
};

std::string WithScriptName(std::string text, const std::string& script) {
  const size_t at = text.find("SCRIPT");
  if (at != std::string::npos) text.replace(at, 6, script);
  return text;
}

TEST(Check, WarnsOnceWithTheLineOfEachMistake) {
  const TestRoot root("host-check");
  for (const CheckCase& row : kCheckCases) {
    SCOPED_TRACE(row.name);
    const ScriptFile script(ScriptName("check"), WithRoot(row.snippet, root));
    const HostRun run = RunHost({"--check", script.name()});
    const bool warns = !row.needsRedirector || RunsUnderWow64();
    const std::string expected = script.name() + ":" + std::to_string(row.line) + ": " +
                                 WithScriptName(row.warning, script.name()) + "\n";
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

TEST(Check, CleanScriptGivesNoWarning) {
  const TestRoot root("host-clean");
  const HostRun run = RunScript({"--check"}, WithRoot(kCleanScript, root));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  for (const View view : kBothViews) {
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, root.Path(), view)) << ViewName(view);
  }
}

TEST(Check, LuaErrorKeepsItsExitStatusAfterWarnings) {
  const HostRun run = RunScript({"--check"}, "Duvex.DisableFsRedirection(1)\nerror('stop here')");
  EXPECT_NE(run.err.find("takes no arguments"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(":2: stop here"), std::string::npos) << run.err;
  EXPECT_EQ(run.exitCode, 1);
}

TEST(Check, ArgumentErrorsReachTheScriptUnchanged) {
  const char kSnippet[] =
      "print(pcall(Duvex.RegistryGetValue, 3))\n"
      "print(pcall(Duvex.RegistrySetValue, 3, {}, 'v', 'd', 1, 0))\n"
      "print(pcall(Duvex.RegistryGetValue, 3, 'x', 'v', 'no', 0))\n";
  const HostRun plain = RunScript({}, kSnippet);
  const HostRun watched = RunScript({"--check", "--trace"}, kSnippet);
  EXPECT_NE(plain.out.find("5 arguments required."), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("Argument 2 must be a string."), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("Argument 4 must be a boolean."), std::string::npos) << plain.out;
  EXPECT_EQ(watched.out, plain.out);
  EXPECT_EQ(watched.exitCode, 0) << "a raising call draws no warning of its own";
}

TEST(Check, ChunkGivenWithDashEIsChecked) {
  const HostRun run = RunHost({"--check", "-e", "x = 1; Duvex.RegistryDoesKeyExist(nil, 'x', 0)"});
  EXPECT_EQ(run.err,
            "(command line):1: RegistryDoesKeyExist: MainKey is nil; the key is opened under "
            "HKEY_CLASSES_ROOT\n");
  EXPECT_EQ(run.exitCode, kExitWarnings);
}

TEST(Trace, SuccessNamesTheKeyAndViewThatReg64Sees) {
  const TestRoot root("host-trace");
  const HostRun run = RunScript(
      {"--trace"}, WithRoot("Duvex.RegistryCreateKey(HKEY_LOCAL_MACHINE, ROOT, Duvex.KEY64)", root));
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
  EXPECT_EQ(run.exitCode, 0);
}

TEST(Trace, ReflectionNamesTheProcesssOwnViewAndLongTextsAreShortened) {
  const std::string longKey(200, 'k');
  const HostRun run =
      RunScript({"--trace"}, "Duvex.RegistryQueryReflectionKey(HKEY_CURRENT_USER, '" + longKey + "')");
  const std::string ownView = "32-bit view, the process's own: opened without a view flag";
  EXPECT_NE(run.err.find(TraceViewLabel(ownView)), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find(longKey), std::string::npos) << "shortened";
  EXPECT_NE(run.err.find("kkk...\""), std::string::npos) << run.err;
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

std::string PluginVersionText() {
  PluginSession session;
  const auto query = Export<StringQuery>(session.module(), "irPlg_GetPluginVersion");
  char text[64] = {};
  int32_t size = sizeof text - 1;
  return query(text, &size) > 0 ? text : "";
}

const char kPromptInput[] =
    "x = 41\n"
    "=x + 1\n"
    "return 1 + 1\n"
    "for i = 1, 3 do\n"
    "  io.write(i, ';')\n"
    "end\n"
    "error('no such thing')\n";

TEST(Prompt, RunsChunksAsLuasOwnInterpreter) {
  const HostRun run = RunHost({}, std::string(kPromptInput) + "\x1a\nprint('after the end')\n");
  EXPECT_EQ(run.err.find("Lua 5.1.5  Copyright (C) 1994-2012 Lua.org, PUC-Rio\nDuvex " +
                         PluginVersionText() + " in the stand-in host;"),
            0u)
      << run.err;
  EXPECT_NE(run.err.find("Ctrl-Z or Ctrl-D"), std::string::npos) << "how to leave";
  EXPECT_EQ(run.out, "> > 42\n> 2\n> >> >> 1;2;3;> > \n");
  EXPECT_NE(run.err.find("\nstdin:1: no such thing\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("after the end"), std::string::npos);
  EXPECT_EQ(run.exitCode, 0);
}

TEST(Prompt, EndsAtALineOfCtrlD) {
  const HostRun run = RunHost({}, "=1\n\x04\n=2\n");
  EXPECT_EQ(run.out, "> 1\n> \n");
  EXPECT_EQ(run.exitCode, 0);
}

TEST(Prompt, EndsAtTheEndOfInputWithinAStatement) {
  const HostRun run = RunHost({}, "=1\nfor i = 1, 2 do");
  EXPECT_EQ(run.out, "> 1\n> >> \n");
  EXPECT_EQ(run.exitCode, 0);
}

TEST(Prompt, ShowsWarningsAsTheyComeAndKeepsItsExitStatus) {
  const HostRun run = RunHost({"--check"}, "Duvex.RegistryDoesKeyExist(nil, 'x', 0)\n=1\n");
  EXPECT_NE(run.err.find("stdin:1: RegistryDoesKeyExist: MainKey is nil; the key is opened under "
                         "HKEY_CLASSES_ROOT\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, "> > 1\n> \n");
  EXPECT_EQ(run.exitCode, 0);
}

TEST(Examples, RunUnderCheckWithoutWarning) {
  for (const char* example : {"fs_redirection.lua", "registry_views.lua"}) {
    SCOPED_TRACE(example);
    const HostRun run = RunHost({"--check", std::string(DUVEX_EXAMPLES_DIR) + "/" + example});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
  }
}

}  // namespace
