// Switching and querying registry reflection from a script. The plug-in's
// lookups of the three reflection functions are served by stand-ins that
// succeed, refuse or are missing, so every outcome is tested whatever the
// platform does; what Wine's own functions do with a real key is recorded
// as an observation. The plug-in's other calls around a lookup are recorded
// from its import table and pass through to the real platform.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/import_patch.h"
#include "tests/support/library_calls.h"
#include "tests/support/plugin_session.h"
#include "tests/support/script_outcome.h"
#include "tests/support/test_registry.h"
#include "tests/support/windows_platform.h"

namespace {

// One of the three actions and what tells its outcomes apart.
struct Action {
  const char* name;
  const char* function;  // the platform function it looks up
  int failureCode;
  bool answersBoolean;  // the query; the two switches answer 0 or 1
};
const Action kDisable{"RegistryDisableReflectionKey", "RegDisableReflectionKey", 12046, false};
const Action kEnable{"RegistryEnableReflectionKey", "RegEnableReflectionKey", 12047, false};
const Action kQuery{"RegistryQueryReflectionKey", "RegQueryReflectionKey", 12048, true};
const Action kAllActions[] = {kDisable, kEnable, kQuery};

// What the patched lookup hands out for the three reflection functions,
// where a test does not leave them Wine's own.
enum class Lookup { kMissing, kStandIn };

struct Platform {
  LONG answer = ERROR_SUCCESS;  // returned by the stand-ins
  BOOL disabled = FALSE;        // written by the query's stand-in
  bool writesAnswer = true;     // false: the query's stand-in leaves the place as it is

  std::vector<std::string> events;
  bool keyValidInStandIn = false;  // the handed key was an open key
  const RegistryCallLog* opens = nullptr;
  const LibraryCalls* libraries = nullptr;
};
Platform platform;

// The key the plug-in opened last, as the open log saw it.
HKEY OpenedKey() {
  if (platform.opens == nullptr || platform.opens->opens().empty()) return nullptr;
  return platform.opens->opens().back().opened;
}

std::string KeyName(HKEY key) { return key != nullptr && key == OpenedKey() ? "opened" : "other"; }

void Record(const std::string& event) { platform.events.push_back(event); }

bool IsOpenKey(HKEY key) {
  return RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void RecordStandInCall(const char* function, HKEY key) {
  Record(std::string(function) + " " + KeyName(key));
  platform.keyValidInStandIn = IsOpenKey(key);
}

LONG WINAPI StandInDisable(HKEY key) {
  RecordStandInCall("RegDisableReflectionKey", key);
  return platform.answer;
}

LONG WINAPI StandInEnable(HKEY key) {
  RecordStandInCall("RegEnableReflectionKey", key);
  return platform.answer;
}

// Answers even when it fails, so that a failed query cannot pass as an answer.
LONG WINAPI StandInQuery(HKEY key, BOOL* disabled) {
  RecordStandInCall("RegQueryReflectionKey", key);
  if (platform.writesAnswer) *disabled = platform.disabled;
  return platform.answer;
}

const StandInFunction kStandIns[] = {
    {"RegDisableReflectionKey", AsProcAddress(StandInDisable)},
    {"RegEnableReflectionKey", AsProcAddress(StandInEnable)},
    {"RegQueryReflectionKey", AsProcAddress(StandInQuery)},
};

// The library calls among the events: whether a lookup or a free concerns
// the library loaded last; lookups by ordinal are left out.
void RecordLibraryCall(const LibraryCall& call) {
  const bool ofTheLoaded = call.module == platform.libraries->lastLoaded();
  switch (call.function) {
    case LibraryCall::Function::kLoadLibrary:
      Record("LoadLibraryA " + call.name);
      break;
    case LibraryCall::Function::kGetProcAddress:
      if (!call.byOrdinal) Record("GetProcAddress " + call.name + (ofTheLoaded ? "" : " elsewhere"));
      break;
    case LibraryCall::Function::kFreeLibrary:
      Record(ofTheLoaded ? "FreeLibrary loaded" : "FreeLibrary other");
      break;
  }
}

LONG WINAPI RecordClose(HKEY key) {
  Record("RegCloseKey " + KeyName(key));
  return RegCloseKey(key);
}

// The calls of one action on a key that opens, up to the lookup.
std::vector<std::string> LookupEvents(const Action& action) {
  return {"LoadLibraryA Advapi32.dll", std::string("GetProcAddress ") + action.function};
}

// What follows the lookup: the library is freed before the key is closed.
void AppendRelease(std::vector<std::string>& events) {
  events.push_back("FreeLibrary loaded");
  events.push_back("RegCloseKey opened");
}

std::vector<std::string> EventsWithCall(const Action& action) {
  std::vector<std::string> events = LookupEvents(action);
  events.push_back(std::string(action.function) + " opened");
  AppendRelease(events);
  return events;
}

std::vector<std::string> EventsWithoutCall(const Action& action) {
  std::vector<std::string> events = LookupEvents(action);
  AppendRelease(events);
  return events;
}

class RegistryReflection : public ::testing::Test {
 protected:
  void SetUp() override {
    platform = Platform();
    platform.opens = &log;
    platform.libraries = &libraries;
    libraries.OnEachCall(RecordLibraryCall);
    CreateKey(HKEY_CURRENT_USER, testRoot.Path("reflected"), View::k32);
  }
  void TearDown() override {
    platform.opens = nullptr;
    platform.libraries = nullptr;
  }

  // Has the plug-in's lookups of the three functions hand out what `lookup` says.
  void Arrange(Lookup lookup) {
    for (const StandInFunction& standIn : kStandIns) {
      if (lookup == Lookup::kMissing) {
        libraries.HideFunction(standIn.name);
      } else {
        libraries.ReplaceFunction(standIn.name, standIn.function);
      }
    }
  }

  // "Duvex.<action>(HKEY_CURRENT_USER, "<path below the test root>"<more>)"
  std::string Call(const Action& action, const std::string& below = "reflected",
                   const std::string& more = "", const char* root = "HKEY_CURRENT_USER") const {
    return std::string("Duvex.") + action.name + "(" + root + ", \"" + testRoot.LuaPath(below) +
           "\"" + more + ")";
  }

  // Runs the call after planting a stale code and forgetting earlier calls,
  // and checks the result the code implies (1 or false for any failure).
  // `on` is the query's answer on success.
  void Expect(const Action& action, const std::string& call, int code, bool on = true) {
    platform.events.clear();
    log.Clear();
    PlantStaleCode(session);
    session.Run("result = " + call);
    EXPECT_EQ(session.LastError(), code);
    if (action.answersBoolean) {
      EXPECT_EQ(session.Boolean("result"), code == 0 && on);
    } else {
      EXPECT_EQ(session.Number("result"), code == 0 ? 0 : 1);
    }
  }

  PluginSession session;
  TestRoot testRoot{"reflection"};
  RegistryCallLog log{session.module()};
  LibraryCalls libraries{session.module()};
  ImportPatch closePatch{session.module(), "advapi32.dll", "RegCloseKey",
                         reinterpret_cast<const void*>(RecordClose)};
};

TEST_F(RegistryReflection, MissingFunctionIsNotSupported) {
  Arrange(Lookup::kMissing);
  for (const Action& action : kAllActions) {
    SCOPED_TRACE(action.name);
    Expect(action, Call(action), 12045, false);
    EXPECT_EQ(platform.events, EventsWithoutCall(action));
  }
}

// Nothing is looked up in a library that did not load, nor freed.
TEST_F(RegistryReflection, ARegistryLibraryThatDoesNotLoadIsNotSupported) {
  Arrange(Lookup::kStandIn);
  libraries.FailLoadOf("Advapi32.dll");
  for (const Action& action : kAllActions) {
    SCOPED_TRACE(action.name);
    Expect(action, Call(action), 12045, false);
    const std::vector<std::string> expected = {"LoadLibraryA Advapi32.dll", "RegCloseKey opened"};
    EXPECT_EQ(platform.events, expected);
  }
}

TEST_F(RegistryReflection, SucceedingFunctionGetsTheOpenedKey) {
  Arrange(Lookup::kStandIn);
  const struct {
    const Action& action;
    const char* answer;  // what the query's stand-in writes; the switches write none
    bool writesAnswer;
    BOOL disabled;
    bool on;
  } cases[] = {
      {kDisable, "", false, FALSE, true},
      {kEnable, "", false, FALSE, true},
      {kQuery, "answering enabled", true, FALSE, true},
      {kQuery, "answering disabled", true, TRUE, false},
      // The answer starts as "not disabled", so an unwritten one means on.
      {kQuery, "answering nothing", false, FALSE, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action.name) + " " + c.answer);
    platform.writesAnswer = c.writesAnswer;
    platform.disabled = c.disabled;
    platform.keyValidInStandIn = false;
    Expect(c.action, Call(c.action), 0, c.on);
    EXPECT_EQ(platform.events, EventsWithCall(c.action));
    EXPECT_TRUE(platform.keyValidInStandIn);
  }
}

// Whatever the refusal, the action reports its own code and never the
// platform's; the query gives false even though the stand-in wrote "on".
TEST_F(RegistryReflection, RefusingFunctionReportsTheActionsFailureCode) {
  Arrange(Lookup::kStandIn);
  platform.disabled = FALSE;
  for (const Action& action : kAllActions) {
    for (LONG refusal : {ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE, ERROR_CALL_NOT_IMPLEMENTED,
                         static_cast<LONG>(-1)}) {
      SCOPED_TRACE(std::string(action.name) + " refusing with " + std::to_string(refusal));
      platform.answer = refusal;
      Expect(action, Call(action), action.failureCode);
      EXPECT_EQ(platform.events, EventsWithCall(action));
    }
  }
}

// Nothing is looked up and nothing is closed when the key does not open.
TEST_F(RegistryReflection, MissingKeyIsReportedBeforeAnyLookup) {
  Arrange(Lookup::kStandIn);
  for (const Action& action : kAllActions) {
    SCOPED_TRACE(action.name);
    Expect(action, Call(action, "absent"), 1603);
    EXPECT_TRUE(platform.events.empty());
    ASSERT_EQ(log.opens().size(), 1u);
    EXPECT_EQ(log.opens()[0].opened, nullptr);
  }
}

// Full access and no view flag, whatever follows the second argument, below
// the root that MainKey selects.
TEST_F(RegistryReflection, KeyIsOpenedWithFullAccessAndNoViewFlag) {
  Arrange(Lookup::kStandIn);
  const struct {
    const char* root;
    HKEY key;
    const char* more;
  } cases[] = {
      {"HKEY_CURRENT_USER", HKEY_CURRENT_USER, ""},
      {"HKEY_CURRENT_USER", HKEY_CURRENT_USER, ", Duvex.KEY64"},
      {"HKEY_CURRENT_USER", HKEY_CURRENT_USER, ", Duvex.KEY32"},
      {"HKEY_CURRENT_USER", HKEY_CURRENT_USER, ", 0x100, 'x', {}"},
      {"2", HKEY_CURRENT_USER, ""},
      {"5", HKEY_CURRENT_USER, ""},
      {"-1", HKEY_CURRENT_USER, ""},
      {"3.9", HKEY_LOCAL_MACHINE, ", Duvex.KEY64"},
      {"'3'", HKEY_LOCAL_MACHINE, ""},
      {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT, ""},
      {"nil", HKEY_CLASSES_ROOT, ""},
      {"HKEY_USERS", HKEY_USERS, ""},
      {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG, ""},
  };
  for (const Action& action : kAllActions) {
    for (const auto& c : cases) {
      const std::string call = Call(action, "reflected", c.more, c.root);
      SCOPED_TRACE(call);
      Expect(action, call, c.key == HKEY_CURRENT_USER ? 0 : 1603);
      ASSERT_EQ(log.opens().size(), 1u);
      const RecordedOpen& open = log.opens()[0];
      EXPECT_EQ(open.function, "RegOpenKeyExA");
      EXPECT_EQ(open.root, c.key);
      EXPECT_FALSE(open.subKeyIsNull);
      EXPECT_EQ(open.subKey, testRoot.Path("reflected"));
      EXPECT_EQ(open.access, static_cast<REGSAM>(0xF003F));
    }
  }
}

// Without a view flag the plug-in, a 32-bit module, sees the 32-bit view of
// HKEY_LOCAL_MACHINE\Software, whatever view a third argument names: a key
// made in the 64-bit view is found only on 32-bit Windows, where that view is
// the same registry.
TEST_F(RegistryReflection, KeyIsFoundInThePluginsOwnView) {
  Arrange(Lookup::kStandIn);
  CreateKey(HKEY_LOCAL_MACHINE, testRoot.Path("made32"), View::k32);
  CreateKey(HKEY_LOCAL_MACHINE, testRoot.Path("made64"), View::k64);
  const int codeOfTheOtherView = ViewsShare(HKEY_LOCAL_MACHINE) ? 0 : 1603;
  for (const Action& action : kAllActions) {
    for (const char* more : {"", ", Duvex.KEY64", ", Duvex.KEY32"}) {
      SCOPED_TRACE(std::string(action.name) + more);
      Expect(action, Call(action, "made32", more, "HKEY_LOCAL_MACHINE"), 0);
      Expect(action, Call(action, "made64", more, "HKEY_LOCAL_MACHINE"), codeOfTheOtherView);
    }
  }
}

TEST_F(RegistryReflection, EmptySubKeyAddressesTheRootKeyItself) {
  Arrange(Lookup::kStandIn);
  for (const Action& action : kAllActions) {
    SCOPED_TRACE(action.name);
    Expect(action, std::string("Duvex.") + action.name + "(HKEY_CURRENT_USER, '')", 0);
    ASSERT_EQ(log.opens().size(), 1u);
    EXPECT_EQ(log.opens()[0].root, HKEY_CURRENT_USER);
    EXPECT_EQ(log.opens()[0].subKey, "");
    EXPECT_EQ(platform.events, EventsWithCall(action));
  }
}

// These actions do not clear the host's last error first, so an argument
// error leaves the code of the call before.
TEST_F(RegistryReflection, ArgumentErrorsRaiseAndKeepTheLastError) {
  Arrange(Lookup::kStandIn);
  const struct {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"", "2 arguments required."},
      {"HKEY_CURRENT_USER", "2 arguments required."},
      {"HKEY_CURRENT_USER, nil", "Argument 2 must be a string."},
      {"HKEY_CURRENT_USER, {}", "Argument 2 must be a string."},
      {"HKEY_CURRENT_USER, false, Duvex.KEY32", "Argument 2 must be a string."},
  };
  for (const Action& action : kAllActions) {
    for (const auto& c : cases) {
      const std::string call = std::string("Duvex.") + action.name + "(" + c.arguments + ")";
      SCOPED_TRACE(call);
      platform.events.clear();
      log.Clear();
      PlantStaleCode(session);
      EXPECT_EQ(session.RunExpectingError(call), std::string("test:1: ") + c.message);
      EXPECT_EQ(session.LastError(), kStaleCode);
      EXPECT_TRUE(log.opens().empty());
      EXPECT_TRUE(platform.events.empty());
    }
  }
}

// SubKey given as a number is its text: the key "12" below HKEY_CURRENT_USER.
TEST_F(RegistryReflection, SubKeyGivenAsANumberIsItsText) {
  Arrange(Lookup::kStandIn);
  for (const Action& action : kAllActions) {
    SCOPED_TRACE(action.name);
    Expect(action, std::string("Duvex.") + action.name + "(HKEY_CURRENT_USER, 12)",
           KeyExists(HKEY_CURRENT_USER, "12", View::k32) ? 0 : 1603);
    ASSERT_EQ(log.opens().size(), 1u);
    EXPECT_EQ(log.opens()[0].subKey, "12");
  }
}

// Wine's own functions on real keys. What Wine does is recorded, not
// prescribed: only that result and code agree and that the code is one the
// action may report. Wine 8.0 answers alike under WoW64 and on 32-bit
// Windows: the three functions exist; the query fails (12048), disabling
// succeeds and enabling fails (12047), for keys of either root.
TEST_F(RegistryReflection, WinesOwnFunctionsGiveConsistentOutcomes) {
  CreateKey(HKEY_LOCAL_MACHINE, testRoot.Path("reflected"), View::k32);
  const Action sequence[] = {kQuery, kDisable, kQuery, kEnable, kQuery};
  std::string observed;
  for (const char* root : {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"}) {
    for (const Action& action : sequence) {
      SCOPED_TRACE(std::string(action.name) + " on " + root);
      platform.events.clear();
      PlantStaleCode(session);
      session.Run("result = " + Call(action, "reflected", "", root));
      const int code = session.LastError();
      EXPECT_TRUE(code == 0 || code == 12045 || code == action.failureCode) << code;
      observed += std::string(root) + " " + action.function + ": code " + std::to_string(code);
      if (action.answersBoolean) {
        const bool on = session.Boolean("result");
        EXPECT_TRUE(code == 0 || !on) << "a failed query answers false";
        observed += on ? ", on" : ", off";
      } else {
        EXPECT_EQ(session.Number("result"), code == 0 ? 0 : 1);
      }
      observed += "\n";
      // Wine's function, when there is one, is called unseen between the two.
      EXPECT_EQ(platform.events, EventsWithoutCall(action));
    }
  }
  RecordProperty("wine_reflection", observed);
  std::printf("Wine's reflection functions (%s):\n%s",
              RunsUnderWow64() ? "WoW64" : "32-bit Windows", observed.c_str());
}

}  // namespace
