// The stand-in host's --check warnings as tables of equivalence classes and
// their boundaries: each table is one script, one case a line, run in one
// duvexhost.exe process, and every warning must name its case's line. The
// redirection sequences run in-process through the host's own wrapper, one
// watch per sequence, since the end-of-run warning comes once per run.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include "lua.h"
}

#include "host/action_watch.h"
#include "host/check_warnings.h"
#include "tests/support/host_line_script.h"
#include "tests/support/plugin_session.h"
#include "tests/support/test_registry.h"
#include "tests/support/windows_platform.h"

namespace {

constexpr int kExitWarnings = 3;

// What a warning about a nil Type or RegistryView adds: the usual cause.
const char kTypeNilHint[] =
    " (an undefined constant is nil, as REG_QWORD is unless the script defines it: "
    "local REG_QWORD = 11)";
const char kViewNilHint[] =
    " (a misspelt constant such as Duvex.KEY_64 is nil: pass Duvex.KEY64 or Duvex.KEY32)";

// A key name of the table's own directly below a root, so that every root can
// hold it and the test can remove it from each.
std::string OwnKeyName() { return "DuvexHostCheck-" + std::to_string(GetCurrentProcessId()); }
// A sub key given as a number, which the plug-in reads as its text.
constexpr double kNumberSubKey = 31415926;

const HKEY kAllRoots[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_CONFIG, HKEY_CURRENT_USER,
                          HKEY_LOCAL_MACHINE, HKEY_USERS};

// Removes what the tables' calls may have made below every root, in both views.
class OwnKeys {
 public:
  OwnKeys() { Remove(); }
  ~OwnKeys() { Remove(); }
  OwnKeys(const OwnKeys&) = delete;
  OwnKeys& operator=(const OwnKeys&) = delete;

 private:
  static void Remove() {
    for (const HKEY root : kAllRoots) {
      for (const View view : kBothViews) {
        DeleteTreeInView(root, OwnKeyName(), view);
        DeleteTreeInView(root, std::to_string(static_cast<long>(kNumberSubKey)), view);
      }
    }
  }
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// An action that takes a MainKey, as a call with %M for MainKey, %S for
// SubKey and %V for RegistryView, and what it does to the key it names.
struct MainKeyAction {
  const char* name;
  const char* verb;
  const char* call;
};

// In an order that makes the key first and removes it last.
const MainKeyAction kMainKeyActions[] = {
    {"RegistryCreateKey", "made", "Duvex.RegistryCreateKey(%M, %S, %V)"},
    {"RegistrySetValue", "opened", "Duvex.RegistrySetValue(%M, %S, \"v\", \"1\", REG_SZ, %V)"},
    {"RegistryGetValue", "opened", "Duvex.RegistryGetValue(%M, %S, \"v\", false, %V)"},
    {"RegistryGetValueType", "opened", "Duvex.RegistryGetValueType(%M, %S, \"v\", %V)"},
    {"RegistryGetValueNames", "opened", "Duvex.RegistryGetValueNames(%M, %S, %V)"},
    {"RegistryGetKeyNames", "opened", "Duvex.RegistryGetKeyNames(%M, %S, %V)"},
    {"RegistryDoesKeyExist", "opened", "Duvex.RegistryDoesKeyExist(%M, %S, %V)"},
    {"RegistryGetAccess", "opened", "Duvex.RegistryGetAccess(%M, %S, Duvex.ACCESS_READ, %V)"},
    {"RegistryQueryReflectionKey", "opened", "Duvex.RegistryQueryReflectionKey(%M, %S)"},
    {"RegistryDisableReflectionKey", "opened", "Duvex.RegistryDisableReflectionKey(%M, %S)"},
    {"RegistryEnableReflectionKey", "opened", "Duvex.RegistryEnableReflectionKey(%M, %S)"},
    {"RegistryDeleteValue", "opened", "Duvex.RegistryDeleteValue(%M, %S, \"v\", %V)"},
    {"RegistryDeleteKey", "deleted", "Duvex.RegistryDeleteKey(%M, %S, %V)"},
    {"RegistryDeleteTree", "deleted", "Duvex.RegistryDeleteTree(%M, %S, %V)"},
};

std::string CallOf(const MainKeyAction& action, const std::string& mainKey, const char* view) {
  return Replaced(Replaced(Replaced(action.call, "%M", mainKey), "%S", "S"), "%V", view);
}

// The first line of every MainKey table: the key name all of them use.
ScriptLine OwnKeyLine() { return {"the key name", "local S = \"" + OwnKeyName() + "\"", {}}; }

// Every host constant of a root and every whole number 0-4 (negative zero
// too) addresses a root as meant: no action warns.
TEST(CheckTable, MainKeysOfTheHostPassCleanInEveryAction) {
  const OwnKeys keys;
  const char* const kCleanMainKeys[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_CONFIG",
                                        "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                        "HKEY_USERS", "0", "1", "2", "3", "4", "-0"};
  std::vector<ScriptLine> lines = {OwnKeyLine()};
  int row = 0;
  for (const char* mainKey : kCleanMainKeys) {
    const char* view = row++ % 2 == 0 ? "Duvex.KEY64" : "Duvex.KEY32";
    for (const MainKeyAction& action : kMainKeyActions) {
      lines.push_back({std::string(action.name) + " with MainKey " + mainKey,
                       CallOf(action, mainKey, view), {}});
    }
  }
  const LineReports run = RunLineScript({"--check"}, lines);
  ExpectReportsOfEachLine(run, lines);
  EXPECT_EQ(run.exitCode, 0);
}

// A MainKey that is not a host constant: the warning shows the value as
// written and the root the plug-in's rule takes; a handle value of one of the
// five roots the plug-in addresses, as unsigned or signed 32 bits, also names
// that root's host constant.
struct MainKeyRow {
  const char* name;
  const char* mainKey;  // as the script writes it
  const char* shown;    // as the warning shows it
  const char* handleOf;  // the root whose handle value it is, or null
  const char* root;      // the key the plug-in opens
};

const MainKeyRow kWrongMainKeys[] = {
    {"nil", "nil", "nil", nullptr, "HKEY_CLASSES_ROOT"},
    {"false", "false", "false", nullptr, "HKEY_CLASSES_ROOT"},
    {"true", "true", "true", nullptr, "HKEY_CLASSES_ROOT"},
    {"a table", "{}", "a table", nullptr, "HKEY_CLASSES_ROOT"},
    {"a function", "print", "a function", nullptr, "HKEY_CLASSES_ROOT"},
    {"below the constants", "-1", "-1", nullptr, "HKEY_CURRENT_USER"},
    {"above the constants", "5", "5", nullptr, "HKEY_CURRENT_USER"},
    {"a fraction below 0", "-0.5", "-0.5", nullptr, "HKEY_CLASSES_ROOT"},
    {"a fraction above 0", "0.5", "0.5", nullptr, "HKEY_CLASSES_ROOT"},
    {"a fraction of 3", "3.9", "3.9", nullptr, "HKEY_LOCAL_MACHINE"},
    {"a fraction above 4", "4.000001", "4.000001", nullptr, "HKEY_USERS"},
    {"the largest int32", "2147483647", "2147483647", nullptr, "HKEY_CURRENT_USER"},
    {"a huge number", "1e300", "1e+300", nullptr, "HKEY_CURRENT_USER"},
    {"HKEY_CLASSES_ROOT unsigned", "0x80000000", "2147483648", "HKEY_CLASSES_ROOT",
     "HKEY_CURRENT_USER"},
    {"HKEY_CLASSES_ROOT signed", "-2147483648", "-2147483648", "HKEY_CLASSES_ROOT",
     "HKEY_CURRENT_USER"},
    {"HKEY_CURRENT_USER unsigned", "0x80000001", "2147483649", "HKEY_CURRENT_USER",
     "HKEY_CURRENT_USER"},
    {"HKEY_CURRENT_USER signed", "-2147483647", "-2147483647", "HKEY_CURRENT_USER",
     "HKEY_CURRENT_USER"},
    {"HKEY_LOCAL_MACHINE unsigned", "0x80000002", "2147483650", "HKEY_LOCAL_MACHINE",
     "HKEY_CURRENT_USER"},
    {"HKEY_LOCAL_MACHINE signed", "-2147483646", "-2147483646", "HKEY_LOCAL_MACHINE",
     "HKEY_CURRENT_USER"},
    {"HKEY_USERS unsigned", "0x80000003", "2147483651", "HKEY_USERS", "HKEY_CURRENT_USER"},
    {"HKEY_USERS signed", "-2147483645", "-2147483645", "HKEY_USERS", "HKEY_CURRENT_USER"},
    {"HKEY_CURRENT_CONFIG unsigned", "0x80000005", "2147483653", "HKEY_CURRENT_CONFIG",
     "HKEY_CURRENT_USER"},
    {"HKEY_CURRENT_CONFIG signed", "-2147483643", "-2147483643", "HKEY_CURRENT_CONFIG",
     "HKEY_CURRENT_USER"},
    {"HKEY_PERFORMANCE_DATA unsigned", "0x80000004", "2147483652", nullptr, "HKEY_CURRENT_USER"},
    {"HKEY_PERFORMANCE_DATA signed", "-2147483644", "-2147483644", nullptr, "HKEY_CURRENT_USER"},
    {"HKEY_DYN_DATA", "0x80000006", "2147483654", nullptr, "HKEY_CURRENT_USER"},
    {"HKEY_CURRENT_USER_LOCAL_SETTINGS", "0x80000007", "2147483655", nullptr,
     "HKEY_CURRENT_USER"},
    {"HKEY_PERFORMANCE_TEXT", "0x80000050", "2147483728", nullptr, "HKEY_CURRENT_USER"},
    {"HKEY_PERFORMANCE_NLSTEXT", "0x80000060", "2147483744", nullptr, "HKEY_CURRENT_USER"},
    {"HKEY_LOCAL_MACHINE's low 32 bits above them", "0x180000002", "6442450946", nullptr,
     "HKEY_CURRENT_USER"},
    {"beside HKEY_LOCAL_MACHINE's handle", "2147483650.5", "2147483650.5", nullptr,
     "HKEY_CURRENT_USER"},
    {"a numeric string", "\"3\"", "\"3\"", nullptr, "HKEY_LOCAL_MACHINE"},
    {"a numeric string with spaces", "\" 4 \"", "\" 4 \"", nullptr, "HKEY_USERS"},
    {"a numeric string of a fraction", "\"2.5\"", "\"2.5\"", nullptr, "HKEY_CURRENT_USER"},
    {"a string of a handle value", "\"0x80000002\"", "\"0x80000002\"", nullptr,
     "HKEY_CURRENT_USER"},
    {"a string of a signed handle value", "\"-2147483646\"", "\"-2147483646\"", nullptr,
     "HKEY_CURRENT_USER"},
    {"a string that is no number", "\"abc\"", "\"abc\"", nullptr, "HKEY_CLASSES_ROOT"},
    {"an empty string", "\"\"", "\"\"", nullptr, "HKEY_CLASSES_ROOT"},
};

// One action of each verb, in turn.
const MainKeyAction& ActionOfRow(size_t row) {
  static const MainKeyAction* const kEachVerb[] = {&kMainKeyActions[6], &kMainKeyActions[13],
                                                   &kMainKeyActions[0]};
  return *kEachVerb[row % 3];
}

TEST(CheckTable, OtherMainKeysWarnWithTheValueAndTheRootTheyAddress) {
  const OwnKeys keys;
  std::vector<ScriptLine> lines = {OwnKeyLine()};
  for (size_t row = 0; row < sizeof kWrongMainKeys / sizeof kWrongMainKeys[0]; ++row) {
    const MainKeyRow& wrong = kWrongMainKeys[row];
    const MainKeyAction& action = ActionOfRow(row);
    std::string warning = std::string(action.name) + ": MainKey is " + wrong.shown;
    if (wrong.handleOf != nullptr) {
      warning += std::string(", the Win32 handle value of ") + wrong.handleOf +
                 " (pass the host's " + wrong.handleOf + ")";
    }
    warning += std::string("; the key is ") + action.verb + " under " + wrong.root;
    lines.push_back({std::string("MainKey ") + wrong.name + " in " + action.name,
                     CallOf(action, wrong.mainKey, "Duvex.KEY64"), {warning}});
  }
  // Every action names itself and what it does to the key, and every one
  // that takes a RegistryView the view it chose.
  for (const MainKeyAction& action : kMainKeyActions) {
    std::vector<std::string> warnings = {std::string(action.name) +
                                         ": MainKey is nil; the key is " + action.verb +
                                         " under HKEY_CLASSES_ROOT"};
    if (std::string(action.call).find("%V") != std::string::npos) {
      warnings.push_back(std::string(action.name) + ": RegistryView is -1; the key is " +
                         action.verb + " in the 32-bit view");
    }
    lines.push_back({std::string("MainKey nil and RegistryView -1 in ") + action.name,
                     CallOf(action, "nil", "-1"), warnings});
  }
  const LineReports run = RunLineScript({"--check"}, lines);
  ExpectReportsOfEachLine(run, lines);
  EXPECT_EQ(run.exitCode, kExitWarnings);
}

// Type of RegistrySetValue: the whole numbers of the types the plug-in writes
// pass; every other Type warns with the type it is written as, one row for
// each type a wrong Type can end up as.
struct TypeRow {
  const char* type;     // as the script writes it
  const char* shown;    // as the warning shows it, null when it passes clean
  const char* written;  // the type the plug-in writes
};

const TypeRow kTypes[] = {
    {"REG_SZ", nullptr, nullptr},
    {"REG_EXPAND_SZ", nullptr, nullptr},
    {"REG_BINARY", nullptr, nullptr},
    {"REG_DWORD", nullptr, nullptr},
    {"REG_MULTI_SZ", nullptr, nullptr},
    {"11", nullptr, nullptr},
    {"REG_NONE", "0", "REG_SZ"},
    {"-0", "-0", "REG_SZ"},
    {"5", "5", "REG_SZ"},
    {"6", "6", "REG_SZ"},
    {"8", "8", "REG_SZ"},
    {"10", "10", "REG_SZ"},
    {"12", "12", "REG_SZ"},
    {"-1", "-1", "REG_SZ"},
    {"-4", "-4", "REG_SZ"},
    {"4294967300", "4294967300", "REG_SZ"},  // 2^32 + 4: no wrap to REG_DWORD
    {"REG_QWORD", "nil", "REG_SZ"},           // no such host constant
    {"true", "true", "REG_SZ"},
    {"{}", "a table", "REG_SZ"},
    {"\"abc\"", "\"abc\"", "REG_SZ"},
    {"1.5", "1.5", "REG_SZ"},
    {"-0.5", "-0.5", "REG_SZ"},
    {"2.5", "2.5", "REG_EXPAND_SZ"},
    {"3.25", "3.25", "REG_BINARY"},
    {"4.9", "4.9", "REG_DWORD"},
    {"\"4\"", "\"4\"", "REG_DWORD"},  // a string, as for MainKey and RegistryView
    {"\"4.9\"", "\"4.9\"", "REG_DWORD"},
    {"7.5", "7.5", "REG_MULTI_SZ"},
    {"11.5", "11.5", "REG_QWORD"},
};

TEST(CheckTable, TypesWarnWithTheTypeWritten) {
  const TestRoot root("host-check-types");
  std::vector<ScriptLine> lines = {
      {"the key", "local T = \"" + root.LuaPath() + "\"", {}},
      {"its creation", "Duvex.RegistryCreateKey(HKEY_CURRENT_USER, T, Duvex.KEY64)", {}}};
  for (const TypeRow& row : kTypes) {
    std::vector<std::string> warnings;
    if (row.shown != nullptr) {
      warnings.push_back(std::string("RegistrySetValue: Type is ") + row.shown +
                         "; the value is written as " + row.written +
                         (std::string(row.shown) == "nil" ? kTypeNilHint : ""));
    }
    lines.push_back({std::string("Type ") + row.type,
                     std::string("Duvex.RegistrySetValue(HKEY_CURRENT_USER, T, \"t\", \"1\", ") +
                         row.type + ", Duvex.KEY64)",
                     warnings});
  }
  const LineReports run = RunLineScript({"--check"}, lines);
  ExpectReportsOfEachLine(run, lines);
  EXPECT_EQ(run.exitCode, kExitWarnings);
}

// A number where the plug-in reads a string (SubKey, Value, Data) is valid:
// the call neither raises nor loses its other warnings. A value that makes
// the plug-in raise draws none: its error tells the script.
TEST(CheckTable, NumbersAsTextKeepTheCallsOtherWarnings) {
  const OwnKeys keys;
  const std::string number = std::to_string(static_cast<long>(kNumberSubKey));
  const std::vector<ScriptLine> lines = {
      {"number SubKey in a create", "Duvex.RegistryCreateKey(99, " + number + ", 2)",
       {"RegistryCreateKey: MainKey is 99; the key is made under HKEY_CURRENT_USER",
        "RegistryCreateKey: RegistryView is 2; the key is made in the 32-bit view"}},
      {"number SubKey, Value and Data in a write",
       "Duvex.RegistrySetValue(-1, " + number + ", 27, 42, 5, nil)",
       {"RegistrySetValue: MainKey is -1; the key is opened under HKEY_CURRENT_USER",
        "RegistrySetValue: Type is 5; the value is written as REG_SZ",
        "RegistrySetValue: RegistryView is nil; the key is opened in the 64-bit view" +
            std::string(kViewNilHint)}},
      {"number Data of a DWORD",
       "Duvex.RegistrySetValue(nil, " + number + ", \"d\", 42, REG_DWORD, Duvex.KEY32)",
       {"RegistrySetValue: MainKey is nil; the key is opened under HKEY_CLASSES_ROOT"}},
      {"number SubKey and Value in a read",
       "Duvex.RegistryGetValue(nil, " + number + ", 27, false, 0.5)",
       {"RegistryGetValue: MainKey is nil; the key is opened under HKEY_CLASSES_ROOT",
        "RegistryGetValue: RegistryView is 0.5; the key is opened in the 64-bit view"}},
      {"fraction SubKey in a type query", "Duvex.RegistryGetValueType(3.5, 12.5, 27, \"1\")",
       {"RegistryGetValueType: MainKey is 3.5; the key is opened under HKEY_LOCAL_MACHINE",
        "RegistryGetValueType: RegistryView is \"1\"; the key is opened in the 32-bit view"}},
      {"number Value in a delete", "Duvex.RegistryDeleteValue(5, " + number + ", 27, 7)",
       {"RegistryDeleteValue: MainKey is 5; the key is opened under HKEY_CURRENT_USER",
        "RegistryDeleteValue: RegistryView is 7; the key is opened in the 32-bit view"}},
      {"number SubKey of a reflection action",
       "Duvex.RegistryQueryReflectionKey(nil, " + number + ", Duvex.KEY64)",
       {"RegistryQueryReflectionKey: MainKey is nil; the key is opened under HKEY_CLASSES_ROOT",
        "RegistryQueryReflectionKey: takes no RegistryView, only MainKey and SubKey, 3 given; "
        "the rest are ignored and the key is opened in the process's own view, the 32-bit one"}},
      {"number SubKey in a delete", "Duvex.RegistryDeleteKey(99, " + number + ", 2)",
       {"RegistryDeleteKey: MainKey is 99; the key is deleted under HKEY_CURRENT_USER",
        "RegistryDeleteKey: RegistryView is 2; the key is deleted in the 32-bit view"}},
      {"a table SubKey raises and draws no warning",
       "pcall(Duvex.RegistryDoesKeyExist, nil, {}, nil)", {}},
      {"a number AutoExpand raises and draws no warning",
       "pcall(Duvex.RegistryGetValue, nil, \"x\", \"v\", 1, nil)", {}},
      {"a boolean Data raises and draws no warning",
       "pcall(Duvex.RegistrySetValue, nil, \"x\", \"v\", true, 5, nil)", {}},
      {"too few arguments raise and draw no warning", "pcall(Duvex.RegistryGetKeyNames, nil, 1)",
       {}},
  };
  const LineReports run = RunLineScript({"--check"}, lines);
  ExpectReportsOfEachLine(run, lines);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.exitCode, kExitWarnings);
}

// A warning names the line of the call itself: inside the function that
// makes it, not where that function is called; for a call over several
// lines, the line where its argument list opens.
TEST(CheckTable, WarningsNameTheLineOfTheCall) {
  const std::vector<ScriptLine> lines = {
      {"a function that makes the call, warned for both calls below",
       "local function f(m) return Duvex.RegistryDoesKeyExist(m, \"x\", 0) end",
       {"RegistryDoesKeyExist: MainKey is nil; the key is opened under HKEY_CLASSES_ROOT",
        "RegistryDoesKeyExist: MainKey is 5; the key is opened under HKEY_CURRENT_USER"}},
      {"its first caller", "f(nil)", {}},
      {"its second caller, through pcall", "pcall(f, 5)", {}},
      {"a call over three lines", "Duvex.RegistryGetKeyNames(",
       {"RegistryGetKeyNames: RegistryView is 9; the key is opened in the 32-bit view"}},
      {"its second line", "  HKEY_CURRENT_USER, \"x\",", {}},
      {"its last line", "  9)", {}},
      {"a call through pcall", "pcall(Duvex.RegistryDoesKeyExist, HKEY_CURRENT_USER, \"x\", nil)",
       {"RegistryDoesKeyExist: RegistryView is nil; the key is opened in the 64-bit view" +
        std::string(kViewNilHint)}},
  };
  const LineReports run = RunLineScript({"--check"}, lines);
  ExpectReportsOfEachLine(run, lines);
  EXPECT_EQ(run.exitCode, kExitWarnings);
}

// A nil Type or RegistryView says what usually makes it nil; a colon call
// whose shifted arguments make the plug-in raise says that no key is opened.
TEST(CheckTable, NilConstantsAndRaisingColonCallsSayWhy) {
  const std::vector<ScriptLine> lines = {
      {"a misspelt view constant",
       "Duvex.RegistryDoesKeyExist(HKEY_CURRENT_USER, \"x\", Duvex.KEY_64)",
       {"RegistryDoesKeyExist: RegistryView is nil; the key is opened in the 64-bit view" +
        std::string(kViewNilHint)}},
      {"a colon call that raises",
       "pcall(function() return Duvex:RegistryGetValue(HKEY_CURRENT_USER, \"x\", \"v\", false, 0) end)",
       {"RegistryGetValue: called with a colon (Duvex:RegistryGetValue), which passes the Duvex "
        "table as MainKey and moves every argument one place on; the plug-in raises an argument "
        "error for them before it opens any key; call Duvex.RegistryGetValue"}},
  };
  const LineReports run = RunLineScript({"--check"}, lines);
  ExpectReportsOfEachLine(run, lines);
  EXPECT_EQ(run.exitCode, kExitWarnings);
}

// ---- Redirection sequences, in-process through the host's wrapper ----

// What one sequence of Disables (D) and Reverts (R), one call a line, gave:
// each call's result and everything the watch reported, the end of the run
// included.
struct SequenceRun {
  std::vector<double> results;
  std::string report;
};

std::string CallLines(const std::string& steps) {
  std::string chunk;
  for (size_t i = 0; i < steps.size(); ++i) {
    chunk += "r[" + std::to_string(i + 1) + "] = Duvex." +
             (steps[i] == 'D' ? "DisableFsRedirection" : "RevertFsRedirection") + "()\n";
  }
  return chunk;
}

std::string ReadAll(std::FILE* file) {
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

// On a thread of its own, whose redirection state ends with it, so that a
// sequence that leaves redirection off leaves no later test with it.
SequenceRun RunSequence(const std::string& steps) {
  SequenceRun run;
  std::thread([&] {
    PluginSession session;
    std::FILE* report = std::tmpfile();
    if (report == nullptr) return;
    WatchOptions options;
    options.check = true;
    options.report = report;
    lua_getglobal(session.L(), "Duvex");
    WatchActions(session.L(), options);
    lua_pop(session.L(), 1);
    session.Run("r = {}");
    session.Run(CallLines(steps));
    FinishWatching();
    for (size_t i = 1; i <= steps.size(); ++i) {
      run.results.push_back(session.Number("r[" + std::to_string(i) + "]"));
    }
    run.report = ReadAll(report);
    std::fclose(report);
  }).join();
  return run;
}

std::string At(int line) { return "test:" + std::to_string(line); }

// The warnings the rule gives for these calls and their results, with the
// redirector followed as two states: the current one, on at the start, and
// the one saved by the last successful Disable ("on" before any). A
// successful Disable while redirection is off warns on its own line; a Revert
// with no Disable call since the start or the last Revert warns on its line;
// redirection off at the end warns on the line of the call that left it off.
std::string ExpectedWarnings(const std::string& steps, const std::vector<double>& results) {
  std::string warnings;
  bool off = false, offByRevert = false, savedOff = false, disableCalled = false;
  bool revertSinceOff = false;
  int offAt = 0, restoredFrom = 0, savedAt = 0, lastRevert = 0;
  for (size_t i = 0; i < steps.size() && i < results.size(); ++i) {
    const int line = static_cast<int>(i) + 1;
    const bool succeeded = results[i] == 0;
    if (steps[i] == 'D') {
      disableCalled = true;
      if (!succeeded) continue;
      if (off && offByRevert) {
        warnings += At(line) + ": DisableFsRedirection: redirection is still off: the "
                    "RevertFsRedirection at " + At(offAt) + " restored the off state that the "
                    "DisableFsRedirection at " + At(restoredFrom) + " saved; this Disable saves "
                    "off again, so no RevertFsRedirection can turn redirection back on\n";
      } else if (off) {
        warnings += At(line) + ": DisableFsRedirection: redirection is still off from the "
                    "DisableFsRedirection at " + At(offAt) + ", which no RevertFsRedirection "
                    "undid; the state it saved is overwritten, so the pair can no longer restore "
                    "redirection\n";
      }
      savedOff = off;
      savedAt = line;
      off = true;
      offAt = line;
      offByRevert = false;
      revertSinceOff = false;
      continue;
    }
    if (!disableCalled) {
      warnings += At(line) + ": RevertFsRedirection: no DisableFsRedirection was called since " +
                  (lastRevert == 0 ? "the start of the run"
                                   : "the RevertFsRedirection at " + At(lastRevert));
      if (succeeded) {
        warnings += std::string("; it restored redirection ") + (savedOff ? "off" : "on") + ", " +
                    (savedAt == 0 ? "the state at the start"
                                  : "the state the DisableFsRedirection at " + At(savedAt) + " saved");
      }
      warnings += "; call RevertFsRedirection once after each DisableFsRedirection\n";
    }
    disableCalled = false;
    lastRevert = line;
    revertSinceOff = true;
    if (!succeeded) continue;
    off = savedOff;
    if (off) {
      offAt = line;
      offByRevert = true;
      restoredFrom = savedAt;
      revertSinceOff = false;
    }
  }
  if (!off) return warnings;
  const std::string end = ": redirection is still off at the end of the run; ";
  if (offByRevert) {
    return warnings + At(offAt) + ": RevertFsRedirection" + end +
           "this RevertFsRedirection restored the off state that the DisableFsRedirection at " +
           At(restoredFrom) + " saved while redirection was already off; call "
           "DisableFsRedirection again only after a RevertFsRedirection\n";
  }
  return warnings + At(offAt) + ": DisableFsRedirection" + end +
         (revertSinceOff ? "the RevertFsRedirection at " + At(lastRevert) + " failed"
                         : std::string("no RevertFsRedirection followed")) +
         "\n";
}

std::vector<std::string> AllSequences() {
  std::vector<std::string> sequences = {""};
  std::vector<std::string> all;
  for (int length = 1; length <= 4; ++length) {
    std::vector<std::string> longer;
    for (const std::string& shorter : sequences) {
      for (const char step : {'D', 'R'}) longer.push_back(shorter + step);
    }
    sequences = longer;
    all.insert(all.end(), sequences.begin(), sequences.end());
  }
  return all;
}

TEST(CheckRedirection, EverySequenceOfUpToFourSwitchesWarnsOnTheRightLines) {
  // Under WOW64 both switches succeed; on 32-bit Windows both fail, so only
  // a Revert without its Disable warns there.
  const double result = RunsUnderWow64() ? 0 : 1;
  for (const std::string& steps : AllSequences()) {
    SCOPED_TRACE("sequence " + steps);
    const SequenceRun run = RunSequence(steps);
    ASSERT_EQ(run.results.size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(run.results[i], result) << "call " << i + 1;
    EXPECT_EQ(run.report, ExpectedWarnings(steps, run.results));
  }
}

// The sequences whose warnings are easiest to get wrong, each written out:
// two Disables and two Reverts leave redirection off, and the end-of-run
// warning says how.
struct SequenceRow {
  const char* steps;
  const char* onWow64;  // everything reported, the end of the run included
  const char* on32BitWindows;
};

const SequenceRow kSequenceRows[] = {
    {"DDRR",
     "test:2: DisableFsRedirection: redirection is still off from the DisableFsRedirection at "
     "test:1, which no RevertFsRedirection undid; the state it saved is overwritten, so the pair "
     "can no longer restore redirection\n"
     "test:4: RevertFsRedirection: no DisableFsRedirection was called since the "
     "RevertFsRedirection at test:3; it restored redirection off, the state the "
     "DisableFsRedirection at test:2 saved; call RevertFsRedirection once after each "
     "DisableFsRedirection\n"
     "test:4: RevertFsRedirection: redirection is still off at the end of the run; this "
     "RevertFsRedirection restored the off state that the DisableFsRedirection at test:2 saved "
     "while redirection was already off; call DisableFsRedirection again only after a "
     "RevertFsRedirection\n",
     "test:4: RevertFsRedirection: no DisableFsRedirection was called since the "
     "RevertFsRedirection at test:3; call RevertFsRedirection once after each "
     "DisableFsRedirection\n"},
    {"R",
     "test:1: RevertFsRedirection: no DisableFsRedirection was called since the start of the "
     "run; it restored redirection on, the state at the start; call RevertFsRedirection once "
     "after each DisableFsRedirection\n",
     "test:1: RevertFsRedirection: no DisableFsRedirection was called since the start of the "
     "run; call RevertFsRedirection once after each DisableFsRedirection\n"},
    {"DRDR", "", ""},
    {"DRRD",
     "test:3: RevertFsRedirection: no DisableFsRedirection was called since the "
     "RevertFsRedirection at test:2; it restored redirection on, the state the "
     "DisableFsRedirection at test:1 saved; call RevertFsRedirection once after each "
     "DisableFsRedirection\n"
     "test:4: DisableFsRedirection: redirection is still off at the end of the run; no "
     "RevertFsRedirection followed\n",
     "test:3: RevertFsRedirection: no DisableFsRedirection was called since the "
     "RevertFsRedirection at test:2; call RevertFsRedirection once after each "
     "DisableFsRedirection\n"},
};

TEST(CheckRedirection, WrittenOutSequencesGiveTheirWarnings) {
  for (const SequenceRow& row : kSequenceRows) {
    SCOPED_TRACE(std::string("sequence ") + row.steps);
    EXPECT_EQ(RunSequence(row.steps).report, RunsUnderWow64() ? row.onWow64 : row.on32BitWindows);
  }
}

// ---- Names with an inner NUL, SubKey shapes and Rights ----

const char kRefusedSubKeyWarning[] =
    "SubKey \"%S\\0\\\\Old\" holds a NUL byte followed by other bytes; the plug-in refuses such "
    "a name and the call changes nothing, since cut at the NUL it would name another key, "
    "\"%S\": remove the NUL";

// Every action that names a key warns at a SubKey with a NUL inside it, and
// each value action at such a Value; NULs only at the end name the key or
// value without them and pass clean.
TEST(CheckTable, NamesWithANulInsideWarnInEveryAction) {
  const OwnKeys keys;
  std::vector<ScriptLine> lines = {OwnKeyLine()};
  for (const MainKeyAction& action : kMainKeyActions) {
    const std::string call = CallOf(action, "HKEY_CURRENT_USER", "Duvex.KEY64");
    const std::string refused =
        Replaced(call, "(HKEY_CURRENT_USER, S", "(HKEY_CURRENT_USER, S .. \"\\0\\\\Old\"");
    lines.push_back(
        {std::string("a SubKey with an inner NUL in ") + action.name,
         refused,
         {std::string(action.name) + ": " + Replaced(kRefusedSubKeyWarning, "%S", OwnKeyName())}});
    const std::string trailing =
        Replaced(call, "(HKEY_CURRENT_USER, S", "(HKEY_CURRENT_USER, S .. \"\\0\\0\"");
    lines.push_back({std::string("a SubKey with trailing NULs in ") + action.name, trailing, {}});
    if (call.find("\"v\"") == std::string::npos) continue;
    lines.push_back({std::string("a Value with an inner NUL in ") + action.name,
                     Replaced(call, "\"v\"", "\"v\\0junk\""),
                     {std::string(action.name) +
                      ": Value \"v\\0junk\" holds a NUL byte followed by other bytes; the plug-in "
                      "refuses such a name and the call changes nothing, since cut at the NUL it "
                      "would name another value, \"v\": remove the NUL"}});
    lines.push_back({std::string("a Value with a trailing NUL in ") + action.name,
                     Replaced(call, "\"v\"", "\"v\\0\""),
                     {}});
  }
  const LineReports run = RunLineScript({"--check"}, lines);
  ExpectReportsOfEachLine(run, lines);
  EXPECT_EQ(run.exitCode, kExitWarnings);
}

// A SubKey's shape that names another key than a script author meant. Each
// row runs in a reading action, in turn, below HKEY_CURRENT_USER.
struct SubKeyShapeRow {
  const char* name;
  const char* subKey;   // as a Lua literal
  const char* warning;  // after "SubKey <subKey> ", null when it passes clean
};

const char kLeadingBackslash[] =
    "begins with a backslash, with which a key opens only under HKEY_CLASSES_ROOT: leave the "
    "leading backslash out";
const char kSlashOnly[] =
    "holds / and no backslash; / belongs to a name, so this is one key of that name: separate "
    "keys with a backslash (\\\\ in a Lua string)";
const char kWow6432Node[] =
    "has a component Wow6432Node; the view is RegistryView's job: name the key as a 64-bit "
    "program does and pass Duvex.KEY32";

std::string RootPrefixWarning(const std::string& shownPrefix) {
  return "begins with a root key's name, \"" + shownPrefix +
         "\", which is then the name of a key below MainKey: pass the root as MainKey and only "
         "the path below it as SubKey";
}

const SubKeyShapeRow kSubKeyShapes[] = {
    {"a plain path", "\"Software\\\\Acme\"", nullptr},
    {"the root itself", "\"\"", nullptr},
    {"a leading backslash", "\"\\\\Software\\\\Acme\"", kLeadingBackslash},
    {"a lone backslash", "\"\\\\\"", kLeadingBackslash},
    {"a slash and no backslash", "\"Software/Acme\"", kSlashOnly},
    {"a slash beside backslashes", "\"Software\\\\Acme/Tools\\\\x\"", nullptr},
    {"a root name alone", "\"HKLM\"", nullptr},
    {"a longer name that begins like a root", "\"HKLMx\\\\Software\"", nullptr},
    {"Wow6432Node", "\"Software\\\\Wow6432Node\\\\Acme\"", kWow6432Node},
    {"Wow6432Node in other case, last", "\"Software\\\\WOW6432NODE\"", kWow6432Node},
    {"Wow6432Node first", "\"wow6432node\\\\Acme\"", kWow6432Node},
    {"a name that holds Wow6432Node", "\"Software\\\\Wow6432Nodes\\\\xWow6432Node\"", nullptr},
};

struct RootPrefixRow {
  const char* written;  // the prefix as the SubKey begins with it
};

const RootPrefixRow kRootPrefixes[] = {
    {"HKEY_CLASSES_ROOT\\"},
    {"HKCR\\"},
    {"HKEY_CURRENT_USER\\"},
    {"HKCU\\"},
    {"HKEY_LOCAL_MACHINE\\"},
    {"HKLM\\"},
    {"HKEY_USERS\\"},
    {"HKU\\"},
    {"HKEY_CURRENT_CONFIG\\"},
    {"HKCC\\"},
    {"hkey_local_machine\\"},
    {"hkcu\\"},
    {"Computer\\HKEY_LOCAL_MACHINE\\"},
    {"COMPUTER\\hklm\\"},
};

// The reading actions, which change nothing whatever the SubKey names.
const MainKeyAction& ReadingActionOfRow(size_t row) {
  static const MainKeyAction* const kReading[] = {&kMainKeyActions[6], &kMainKeyActions[5],
                                                  &kMainKeyActions[7], &kMainKeyActions[3]};
  return *kReading[row % 4];
}

std::string LuaEscaped(const std::string& text) { return Replaced(text, "\\", "\\\\"); }

TEST(CheckTable, SubKeyShapesWarnWithWhatTheyName) {
  std::vector<ScriptLine> lines;
  size_t row = 0;
  auto add = [&](const std::string& name, const std::string& subKey, const std::string& warning) {
    const MainKeyAction& action = ReadingActionOfRow(row++);
    std::vector<std::string> warnings;
    if (!warning.empty())
      warnings.push_back(std::string(action.name) + ": SubKey " + subKey + " " + warning);
    lines.push_back(
        {"SubKey " + name + " in " + action.name,
         Replaced(CallOf(action, "HKEY_CURRENT_USER", "Duvex.KEY64"), ", S,", ", " + subKey + ","),
         warnings});
  };
  for (const SubKeyShapeRow& shape : kSubKeyShapes) {
    add(shape.name, shape.subKey, shape.warning != nullptr ? shape.warning : "");
  }
  for (const RootPrefixRow& prefix : kRootPrefixes) {
    const std::string literal = LuaEscaped(prefix.written);
    add(std::string("beginning ") + prefix.written, "\"" + literal + "Software\"",
        RootPrefixWarning(literal));
  }
  const LineReports run = RunLineScript({"--check"}, lines);
  ExpectReportsOfEachLine(run, lines);
  EXPECT_EQ(run.exitCode, kExitWarnings);
}

// Rights of RegistryGetAccess: the table's constants, and any mask within
// ACCESS_ALL but 0, pass; every other Rights warns with how it is read.
struct RightsRow {
  const char* rights;   // as the script writes it
  const char* warning;  // after "Rights is ", null when it passes clean
};

const char kPassConstant[] =
    "; pass Duvex.ACCESS_READ, Duvex.ACCESS_WRITE, Duvex.ACCESS_ENUMERATE or Duvex.ACCESS_ALL";

const RightsRow kRights[] = {
    {"Duvex.ACCESS_READ", nullptr},
    {"Duvex.ACCESS_WRITE", nullptr},
    {"Duvex.ACCESS_ENUMERATE", nullptr},
    {"Duvex.ACCESS_ALL", nullptr},
    {"Duvex.ACCESS_READ + Duvex.ACCESS_WRITE", nullptr},
    {"1", nullptr},
    {"nil", "nil (a misspelt constant is nil), read as 0: only read access is tested"},
    {"Duvex.ACCESS_REED",
     "nil (a misspelt constant is nil), read as 0: only read access is tested"},
    {"\"131097\"", "\"131097\", a string, read as the number it spells (0 if none)"},
    {"\"read\"", "\"read\", a string, read as the number it spells (0 if none)"},
    {"1.5", "1.5, not a whole number, read as 0x1"},
    {"-0.5", "-0.5, not a whole number, read as 0x0"},
    {"0", "0: only read access is tested; pass Duvex.ACCESS_READ to say so"},
    {"4294967296", "4294967296: only read access is tested; pass Duvex.ACCESS_READ to say so"},
    {"0x100",
     "256 and holds bits outside Duvex.ACCESS_ALL: 0x100 (KEY_WOW64_64KEY, a view "
     "flag, RegistryView's job)"},
    {"Duvex.ACCESS_READ + 0x200",
     "131609 and holds bits outside Duvex.ACCESS_ALL: 0x200 "
     "(KEY_WOW64_32KEY, a view flag, RegistryView's job)"},
    {"0x80000000",
     "2147483648 and holds bits outside Duvex.ACCESS_ALL: 0x80000000 "
     "(GENERIC_READ, a generic right)"},
    {"0x40000000",
     "1073741824 and holds bits outside Duvex.ACCESS_ALL: 0x40000000 "
     "(GENERIC_WRITE, a generic right)"},
    {"0x20000000",
     "536870912 and holds bits outside Duvex.ACCESS_ALL: 0x20000000 "
     "(GENERIC_EXECUTE, a generic right)"},
    {"0x10000000",
     "268435456 and holds bits outside Duvex.ACCESS_ALL: 0x10000000 "
     "(GENERIC_ALL, a generic right)"},
    {"0x02000000",
     "33554432 and holds bits outside Duvex.ACCESS_ALL: 0x2000000 "
     "(MAXIMUM_ALLOWED, a generic right)"},
    {"0x400", "1024 and holds bits outside Duvex.ACCESS_ALL: 0x400"},
    {"-1",
     "-1 and holds bits outside Duvex.ACCESS_ALL: 0x100 (KEY_WOW64_64KEY, a view flag, "
     "RegistryView's job), 0x200 (KEY_WOW64_32KEY, a view flag, RegistryView's job), "
     "0x80000000 (GENERIC_READ, a generic right), 0x40000000 (GENERIC_WRITE, a generic "
     "right), 0x20000000 (GENERIC_EXECUTE, a generic right), 0x10000000 (GENERIC_ALL, a "
     "generic right), 0x2000000 (MAXIMUM_ALLOWED, a generic right), 0xDF0FCC0"},
};

TEST(CheckTable, RightsWarnWithHowTheyAreRead) {
  const OwnKeys keys;
  std::vector<ScriptLine> lines = {OwnKeyLine()};
  for (const RightsRow& row : kRights) {
    std::vector<std::string> warnings;
    if (row.warning != nullptr) {
      std::string text = std::string("RegistryGetAccess: Rights is ") + row.warning;
      if (text.find("; pass Duvex.ACCESS_READ to say so") == std::string::npos)
        text += kPassConstant;
      warnings.push_back(text);
    }
    lines.push_back({std::string("Rights ") + row.rights,
                     std::string("Duvex.RegistryGetAccess(HKEY_CURRENT_USER, S, ") + row.rights +
                         ", Duvex.KEY64)",
                     warnings});
  }
  const LineReports run = RunLineScript({"--check"}, lines);
  ExpectReportsOfEachLine(run, lines);
  EXPECT_EQ(run.exitCode, kExitWarnings);
}

// ---- Reads and writes of one value across calls ----

// Data of more than the 1,024 bytes a read takes, as a REG_SZ value's bytes.
std::vector<unsigned char> LongText() {
  std::vector<unsigned char> bytes(1500, 'a');
  bytes.push_back('\0');
  return bytes;
}

std::vector<unsigned char> TextBytes(const std::string& text) {
  return std::vector<unsigned char>(text.c_str(), text.c_str() + text.size() + 1);
}

// The lines of one table; a line that refers to an earlier one names it by
// its position.
class FollowLines {
 public:
  // Adds a line and returns its position as the warnings name it.
  std::string Add(const std::string& name, const std::string& code,
                  std::vector<std::string> reports = {}) {
    lines_.push_back({name, code, std::move(reports)});
    return "SCRIPT:" + std::to_string(lines_.size());
  }
  const std::vector<ScriptLine>& lines() const { return lines_; }

 private:
  std::vector<ScriptLine> lines_;
};

std::string ReplacesWarning(const std::string& shownName, const std::string& readAt) {
  return "RegistrySetValue: replaces " + shownName + ", which the read at " + readAt +
         " could not return (its data is over the 1,024 bytes a read takes); do not write back "
         "a read that gave 1608; delete the value first if you mean to replace it";
}

std::string ExpandedWarning(const std::string& shownName, const std::string& readAt) {
  return "RegistrySetValue: writes REG_EXPAND_SZ to " + shownName + ", which the read at " +
         readAt +
         " returned expanded (AutoExpand true): the expanded text replaces its %NAME% "
         "references; read it with AutoExpand false to write it back";
}

// A read as the script makes it, asserting the action's own answer: the
// bench's direct reads change neither the result nor the last error.
std::string LongRead(const std::string& root, const std::string& path, const std::string& name,
                     const char* view) {
  return "local r = Duvex.RegistryGetValue(" + root + ", " + path + ", " + name + ", false, " +
         view + ") assert(r == \"\" and Application.GetLastError() == 1608)";
}

std::string Write(const std::string& root, const std::string& path, const std::string& name,
                  const char* type, const char* view) {
  return "assert(Duvex.RegistrySetValue(" + root + ", " + path + ", " + name +
         ", r .. \";C:\\\\Acme\", " + type + ", " + view +
         ") == 0 and Application.GetLastError() == 0)";
}

// A read that gave "" and 1608 for a value that exists, written back: the
// write warns, naming the read's line, wherever the two calls reach the same
// value (another case of the name, a name equal in UTF-16 only
// case-insensitively, another view of a shared key, another root of the
// same key); a missing value, a write after a delete of the value or of its
// key, a write of another value, and a write to the other view of a split
// key pass clean.
TEST(CheckFollow, AWriteBackOfAReadThatGave1608Warns) {
  const OwnKeys keys;
  const TestRoot root("host-check-follow");
  const std::vector<std::string> kLongNames = {"L1", "L2", "L3", "L4", "L5", "L6", "\xC9t\xE9"};
  for (const std::string& name : kLongNames) {
    WriteRawValue(HKEY_CURRENT_USER, root.Path(), name, REG_SZ, LongText(), View::k64);
  }
  WriteRawValue(HKEY_CURRENT_USER, root.Path("Sub"), "L7", REG_SZ, LongText(), View::k64);
  for (const View view : kBothViews) {
    CreateKey(HKEY_LOCAL_MACHINE, root.Path(), view);
    WriteRawValue(HKEY_LOCAL_MACHINE, root.Path(), "Split", REG_SZ, LongText(), view);
  }
  const std::string classes = "Software\\\\Classes\\\\" + OwnKeyName();
  CreateKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\" + OwnKeyName(), View::k64);
  WriteRawValue(HKEY_LOCAL_MACHINE, "Software\\Classes\\" + OwnKeyName(), "Long", REG_SZ,
                LongText(), View::k64);
  const char* const k64 = "Duvex.KEY64";
  const char* const k32 = "Duvex.KEY32";
  const std::string T = "T";
  const std::string hkcu = "HKEY_CURRENT_USER";
  FollowLines f;
  f.Add("the keys", "local T, M, C = \"" + root.LuaPath() + "\", \"" + root.LuaPath() + "\", \"" +
                        OwnKeyName() + "\"");
  std::string read = f.Add("a long value read", LongRead(hkcu, T, "\"L1\"", k64));
  f.Add("written back", Write(hkcu, T, "\"L1\"", "REG_SZ", k64), {ReplacesWarning("\"L1\"", read)});
  f.Add("written again: the write replaced it", Write(hkcu, T, "\"L1\"", "REG_SZ", k64));
  read = f.Add("a long value read under one case", LongRead(hkcu, T, "\"l2\"", k64));
  f.Add("written under another", Write(hkcu, T, "\"L2\"", "REG_EXPAND_SZ", k64),
        {ReplacesWarning("\"L2\"", read)});
  read = f.Add("a long value of a code page name read", LongRead(hkcu, T, "\"\\201t\\233\"", k64));
  f.Add("written under its other case", Write(hkcu, T, "\"\\233T\\201\"", "REG_SZ", k64),
        {ReplacesWarning("\"\xE9T\xC9\"", read)});
  read = f.Add("a long value read in the 64-bit view of a shared key",
               LongRead(hkcu, T, "\"L3\"", k64));
  f.Add("written in the 32-bit view", Write(hkcu, T, "\"L3\"", "REG_SZ", k32),
        {ReplacesWarning("\"L3\"", read)});
  f.Add("a long value read, then another value written", LongRead(hkcu, T, "\"L4\"", k64));
  f.Add("the other value", Write(hkcu, T, "\"L4x\"", "REG_SZ", k64));
  f.Add("the long value deleted",
        "Duvex.RegistryDeleteValue(HKEY_CURRENT_USER, T, \"L4\", Duvex.KEY64)");
  f.Add("and written: a replacement", Write(hkcu, T, "\"L4\"", "REG_SZ", k64));
  f.Add("a long value read, then its key deleted",
        LongRead(hkcu, "T .. \"\\\\Sub\"", "\"L7\"", k64));
  f.Add("the key deleted and made again",
        "Duvex.RegistryDeleteTree(HKEY_CURRENT_USER, T .. \"\\\\Sub\", Duvex.KEY64) "
        "Duvex.RegistryCreateKey(HKEY_CURRENT_USER, T .. \"\\\\Sub\", Duvex.KEY64)");
  f.Add("the value written in the new key",
        Write(hkcu, "T .. \"\\\\Sub\"", "\"L7\"", "REG_SZ", k64));
  f.Add("a missing value read",
        "local r = Duvex.RegistryGetValue(HKEY_CURRENT_USER, T, \"none\", false, Duvex.KEY64) "
        "assert(r == \"\" and Application.GetLastError() == 1608)");
  f.Add("its default written", Write(hkcu, T, "\"none\"", "REG_SZ", k64));
  f.Add("a read whose code the script checks",
        "local v = Duvex.RegistryGetValue(HKEY_CURRENT_USER, T, \"L5\", false, Duvex.KEY64) "
        "if Application.GetLastError() == 0 then Duvex.RegistrySetValue(HKEY_CURRENT_USER, T, "
        "\"L5\", v, REG_SZ, Duvex.KEY64) end");
  f.Add("a write that failed",
        "local r = \"\" assert(Duvex.RegistrySetValue(HKEY_CURRENT_USER, T .. \"\\\\none\", "
        "\"L6\", r, REG_SZ, Duvex.KEY64) == 1 and Application.GetLastError() == 1603)");
  read = f.Add("a long value read in the 64-bit view of HKEY_LOCAL_MACHINE",
               LongRead("HKEY_LOCAL_MACHINE", "M", "\"Split\"", k64));
  std::vector<std::string> splitWarnings;
  if (!RunsUnderWow64()) splitWarnings.push_back(ReplacesWarning("\"Split\"", read));
  f.Add("written in the 32-bit view: another key under WOW64, the same on 32-bit Windows",
        Write("HKEY_LOCAL_MACHINE", "M", "\"Split\"", "REG_SZ", k32), splitWarnings);
  read = f.Add("a long value read through HKEY_CLASSES_ROOT",
               LongRead("HKEY_CLASSES_ROOT", "C", "\"Long\"", k64));
  f.Add("written through HKEY_LOCAL_MACHINE\\Software\\Classes",
        Write("HKEY_LOCAL_MACHINE", "\"" + classes + "\"", "\"Long\"", "REG_SZ", k64),
        {ReplacesWarning("\"Long\"", read)});
  const LineReports run = RunLineScript({"--check"}, f.lines());
  ExpectReportsOfEachLine(run, f.lines());
  EXPECT_EQ(run.others, std::vector<std::string>());
  EXPECT_EQ(run.exitCode, kExitWarnings);
}

std::string ExpandRead(const std::string& name, const char* autoExpand, const char* view) {
  return "local r = Duvex.RegistryGetValue(HKEY_CURRENT_USER, T, \"" + name + "\", " + autoExpand +
         ", " + view + ") assert(Application.GetLastError() == 0)";
}

// The text read into r written back to the value `name` with `type`.
std::string WriteBack(const std::string& name, const std::string& type) {
  return "Duvex.RegistrySetValue(HKEY_CURRENT_USER, T, \"" + name + "\", r, " + type +
         ", Duvex.KEY64)";
}

const char kProgramFoldersWarning[] =
    "RegistryGetValue: the REG_EXPAND_SZ value names %ProgramFiles% or %CommonProgramFiles%, "
    "which AutoExpand true expands as this 32-bit host sees them, to the 32-bit folders: read it "
    "with AutoExpand false and expand %ProgramFiles% as %ProgramW6432% and %CommonProgramFiles% "
    "as %CommonProgramW6432%, falling back to the plain name where those are not set";

// An expanded read written back as REG_EXPAND_SZ warns; a raw read, a
// write of another type, a text without references and a REG_SZ value,
// which AutoExpand leaves alone, pass clean. On 64-bit Windows an expanded
// read in the 64-bit view of a text naming the program folders warns at the
// read.
TEST(CheckFollow, AnExpandedReadWrittenBackAsExpandSzWarns) {
  const TestRoot root("host-check-expand");
  struct Stored {
    const char* name;
    DWORD type;
    const char* text;
  };
  const Stored kStored[] = {
      {"E1", REG_EXPAND_SZ, "%SystemRoot%\\System32"},
      {"E2", REG_EXPAND_SZ, "%SystemRoot%"},
      {"E3", REG_EXPAND_SZ, "%SystemRoot%"},
      {"E4", REG_EXPAND_SZ, "plain"},
      {"E5", REG_SZ, "%SystemRoot%"},
      {"E6", REG_EXPAND_SZ, "%SystemRoot%"},
      {"P1", REG_EXPAND_SZ, "%ProgramFiles%\\Acme"},
      {"P2", REG_EXPAND_SZ, "%commonprogramFILES%\\Acme"},
      {"P3", REG_EXPAND_SZ, "%ProgramFiles(x86)%\\Acme"},
      {"P4", REG_SZ, "%ProgramFiles%\\Acme"},
  };
  for (const Stored& value : kStored) {
    WriteRawValue(HKEY_CURRENT_USER, root.Path(), value.name, value.type, TextBytes(value.text),
                  View::k64);
  }
  std::vector<std::string> programFolders;
  if (RunsUnderWow64()) programFolders.push_back(kProgramFoldersWarning);
  FollowLines f;
  f.Add("the key", "local T = \"" + root.LuaPath() + "\"");
  std::string read = f.Add("an expanded read", ExpandRead("E1", "true", "Duvex.KEY64"));
  f.Add("written back as REG_EXPAND_SZ", WriteBack("e1", "REG_EXPAND_SZ"),
        {ExpandedWarning("\"e1\"", read)});
  f.Add("an expanded read", ExpandRead("E2", "true", "Duvex.KEY32"));
  f.Add("written back as REG_SZ", WriteBack("E2", "REG_SZ"));
  f.Add("then as REG_EXPAND_SZ: the REG_SZ write replaced it", WriteBack("E2", "REG_EXPAND_SZ"));
  f.Add("a raw read", ExpandRead("E3", "false", "Duvex.KEY64"));
  f.Add("written back as REG_EXPAND_SZ", WriteBack("E3", "REG_EXPAND_SZ"));
  f.Add("an expanded read of a text without references", ExpandRead("E4", "true", "Duvex.KEY64"));
  f.Add("written back as REG_EXPAND_SZ", WriteBack("E4", "REG_EXPAND_SZ"));
  f.Add("an expanded read of REG_SZ", ExpandRead("E5", "true", "Duvex.KEY64"));
  f.Add("written as REG_EXPAND_SZ", WriteBack("E5", "REG_EXPAND_SZ"));
  f.Add("an expanded read", ExpandRead("E6", "true", "Duvex.KEY64"));
  f.Add("the value deleted",
        "Duvex.RegistryDeleteValue(HKEY_CURRENT_USER, T, \"E6\", Duvex.KEY64)");
  f.Add("a new REG_EXPAND_SZ written",
        "Duvex.RegistrySetValue(HKEY_CURRENT_USER, T, \"E6\", \"%SystemRoot%\", REG_EXPAND_SZ, "
        "Duvex.KEY64)");
  f.Add("%ProgramFiles% read expanded in the 64-bit view", ExpandRead("P1", "true", "Duvex.KEY64"),
        programFolders);
  f.Add("%CommonProgramFiles% in any case", ExpandRead("P2", "true", "Duvex.KEY64"),
        programFolders);
  f.Add("%ProgramFiles% read expanded in the 32-bit view", ExpandRead("P1", "true", "Duvex.KEY32"));
  f.Add("%ProgramFiles% read raw", ExpandRead("P1", "false", "Duvex.KEY64"));
  f.Add("%ProgramFiles(x86)%", ExpandRead("P3", "true", "Duvex.KEY64"));
  f.Add("%ProgramFiles% in REG_SZ", ExpandRead("P4", "true", "Duvex.KEY64"));
  const LineReports run = RunLineScript({"--check"}, f.lines());
  ExpectReportsOfEachLine(run, f.lines());
  EXPECT_EQ(run.others, std::vector<std::string>());
  EXPECT_EQ(run.exitCode, kExitWarnings);
}

// Data with a NUL followed by other bytes, after a successful write, says
// what was stored; NULs only at the end, and a failed write, pass clean.
struct DataNulRow {
  const char* data;  // a Lua literal
  const char* type;
  const char* stored;  // the shown text before the NUL, null when it passes clean
};

const DataNulRow kDataNuls[] = {
    {"\"ab\\0cd\"", "REG_SZ", "\"ab\""},
    {"\"%SystemRoot%\\0x\"", "REG_EXPAND_SZ", "\"%SystemRoot%\""},
    {"\"a\\0b\\0c\"", "REG_MULTI_SZ", "\"a\""},
    {"\"4D\\0 5A\"", "REG_BINARY", "\"4D\""},
    {"\"12\\0\\0003\"", "REG_DWORD", "\"12\""},
    {"\"\\0x\"", "REG_SZ", "\"\""},
    {"\"ab\\0\"", "REG_SZ", nullptr},
    {"\"a|b\\0\\0\"", "REG_MULTI_SZ", nullptr},
};

TEST(CheckFollow, DataWithANulInsideSaysWhatWasStored) {
  const TestRoot root("host-check-data-nul");
  CreateKey(HKEY_CURRENT_USER, root.Path(), View::k64);
  FollowLines f;
  f.Add("the key", "local T = \"" + root.LuaPath() + "\"");
  for (const DataNulRow& row : kDataNuls) {
    std::vector<std::string> warnings;
    if (row.stored != nullptr) {
      std::string warning = std::string("RegistrySetValue: Data ") + row.data +
                            " holds a NUL byte followed by other bytes; Data is read up to its "
                            "first NUL, so only " +
                            row.stored + " was stored";
      if (std::string(row.type) == "REG_MULTI_SZ") {
        warning += "; the strings of a REG_MULTI_SZ Data are separated by |";
      }
      warnings.push_back(warning);
    }
    f.Add(std::string("Data ") + row.data + " as " + row.type,
          std::string("Duvex.RegistrySetValue(HKEY_CURRENT_USER, T, \"d\", ") + row.data + ", " +
              row.type + ", Duvex.KEY64)",
          warnings);
  }
  f.Add("a failed write",
        "Duvex.RegistrySetValue(HKEY_CURRENT_USER, T .. \"\\\\none\", \"d\", \"a\\0b\", REG_SZ, "
        "Duvex.KEY64)");
  const LineReports run = RunLineScript({"--check"}, f.lines());
  ExpectReportsOfEachLine(run, f.lines());
  EXPECT_EQ(run.exitCode, kExitWarnings);
}

// ---- The documents' lists of the warnings ----

std::string SourceText(const std::string& relativePath) {
  std::ifstream file(std::string(DUVEX_SOURCE_TREE) + "/" + relativePath, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The part of `text` from `begin` up to `end`, empty when either is missing.
std::string Between(const std::string& text, const std::string& begin, const std::string& end) {
  const size_t from = text.find(begin);
  if (from == std::string::npos) return "";
  const size_t to = text.find(end, from + begin.size());
  return to == std::string::npos ? "" : text.substr(from, to - from);
}

// A list as its words read: without markup (HTML tags, Markdown's
// backticks) and with single spaces for white space.
std::string Words(const std::string& list) {
  const std::string withoutTags = std::regex_replace(list, std::regex("<[^>]*>"), "");
  const std::string withoutTicks = std::regex_replace(withoutTags, std::regex("`"), "");
  return std::regex_replace(withoutTicks, std::regex("\\s+"), " ");
}

struct WarningList {
  const char* place;
  std::string words;
  // Which kinds it must name: the mistakes that raise no error, the
  // others, or both.
  bool namesMistakes;
  bool namesOthers;
};

std::vector<WarningList> WarningLists() {
  const std::string readme = SourceText("README.md");
  const std::string readMe = SourceText("docs/README-scripts.txt.in");
  const std::string help = SourceText("help/overview.htm");
  return {
      {"README.md's paragraph on --check",
       Words(Between(readme, "`--check` warns on", "`--trace` writes")), true, true},
      {"the read-me's --check entry", Words(Between(readMe, "  --check\n", "  --trace\n")), false,
       true},
      {"the read-me's mistakes that raise no error",
       Words(Between(readMe, "Mistakes that raise no error\n", "\nValue formats\n---")), true,
       false},
      {"the help's --check row",
       Words(Between(help, "<tr><td><code>--check</code>", "<tr><td><code>--trace</code>")), false,
       true},
      {"the help's mistakes that raise no error",
       Words(Between(help, "<a name=\"silent\">", "<a name=\"formats\">")), true, false},
  };
}

TEST(CheckWarningLists, EveryListNamesEachWarningOfTheBench) {
  for (const WarningList& list : WarningLists()) {
    ASSERT_FALSE(list.words.empty()) << list.place << " is not found";
    for (const CheckWarningKind& kind : kCheckWarningKinds) {
      if (!(kind.raisesNoError ? list.namesMistakes : list.namesOthers)) continue;
      const std::regex listed(kind.listedAs, std::regex::icase);
      EXPECT_TRUE(std::regex_search(list.words, listed))
          << list.place << " does not name the warning at a " << kind.name << " (\""
          << kind.listedAs << "\")";
    }
  }
}

}  // namespace
