// The stand-in host's --check warnings as tables of equivalence classes and
// their boundaries: each table is one script, one case a line, run in one
// duvexhost.exe process, and every warning must name its case's line. The
// redirection sequences run in-process through the host's own wrapper, one
// watch per sequence, since the end-of-run warning comes once per run.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include "lua.h"
}

#include "host/action_watch.h"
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

}  // namespace
