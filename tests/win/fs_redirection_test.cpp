// Switching the WOW64 file-system redirector from a script, for real: under
// WoW64, where it switches, and on 32-bit Windows, where kernel32 has both
// functions and both fail (Wine's answer FALSE with ERROR_INVALID_FUNCTION).
// The paths the platform never takes here go through a patched
// GetProcAddress import of the plug-in.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/library_calls.h"
#include "tests/support/plugin_session.h"
#include "tests/support/script_outcome.h"
#include "tests/support/windows_platform.h"

namespace {

// An action's number and the code it reported.
struct Answer {
  double result;
  int code;
};

// What the actions answer through the platform's own functions: success
// under WoW64; on 32-bit Windows, which has no redirector, the failure codes.
struct PlatformAnswers {
  Answer disable;
  Answer revert;
};
PlatformAnswers ThisPlatformsAnswers() {
  if (RunsUnderWow64()) return {{0, 0}, {0, 0}};
  return {{1, 12042}, {1, 12043}};
}

// Runs the call after planting a stale code, so the code checked is its own.
void ExpectAnswer(PluginSession& session, const std::string& call, Answer expected) {
  PlantStaleCode(session);
  EXPECT_EQ(session.Number(call), expected.result) << call;
  EXPECT_EQ(session.LastError(), expected.code) << call;
}

// Marker files that exist in only one of the two system folders.
const char kNativeOnly[] = "duvex-fs-native-only.txt";
const char kWow64Only[] = "duvex-fs-wow64-only.txt";

std::string SystemFolderFile(const char* folder, const char* name) {
  return std::string("C:\\windows\\") + folder + "\\" + name;
}

void WriteFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr) << path;
  std::fputs("marker\n", file);
  std::fclose(file);
}

// Runs `work` with this thread's redirection off, to reach the real system32.
template <typename Work>
void WithoutRedirection(Work work) {
  PVOID old = nullptr;
  ASSERT_TRUE(Wow64DisableWow64FsRedirection(&old));
  work();
  Wow64RevertWow64FsRedirection(old);
}

// The marker files exist only under WoW64: 32-bit Windows has one system
// folder and no syswow64.
class FsRedirection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!RunsUnderWow64()) return;
    WithoutRedirection([] { WriteFile(SystemFolderFile("system32", kNativeOnly)); });
    WriteFile(SystemFolderFile("syswow64", kWow64Only));
  }
  static void TearDownTestSuite() {
    if (!RunsUnderWow64()) return;
    WithoutRedirection([] { DeleteFileA(SystemFolderFile("system32", kNativeOnly).c_str()); });
    DeleteFileA(SystemFolderFile("syswow64", kWow64Only).c_str());
  }

  // Whether the script sees the marker under C:\windows\system32.
  bool ScriptSees(const char* marker) {
    return session.Boolean("io.open([[" + SystemFolderFile("system32", marker) +
                           "]]) ~= nil");
  }

  PluginSession session;
  const PlatformAnswers answers = ThisPlatformsAnswers();
};

TEST_F(FsRedirection, DisableShowsTheNativeFolderAndRevertRestoresIt) {
  if (!RunsUnderWow64()) GTEST_SKIP() << "32-bit Windows has one system folder, no redirector";
  EXPECT_FALSE(ScriptSees(kNativeOnly));
  EXPECT_TRUE(ScriptSees(kWow64Only));

  EXPECT_EQ(session.Number("Duvex.DisableFsRedirection()"), 0);
  EXPECT_EQ(session.LastError(), 0);
  EXPECT_TRUE(ScriptSees(kNativeOnly));
  EXPECT_FALSE(ScriptSees(kWow64Only));

  EXPECT_EQ(session.Number("Duvex.RevertFsRedirection()"), 0);
  EXPECT_EQ(session.LastError(), 0);
  EXPECT_FALSE(ScriptSees(kNativeOnly));
  EXPECT_TRUE(ScriptSees(kWow64Only));
}

// Each call reaches the platform's own function, with or without a value
// saved before: a Revert first hands back the slot's initial zero.
TEST_F(FsRedirection, PlatformsOwnFunctionsDecideEachResult) {
  const struct {
    const char* call;
    Answer answer;
  } sequence[] = {
      {"Duvex.RevertFsRedirection()", answers.revert},
      {"Duvex.DisableFsRedirection()", answers.disable},
      {"Duvex.RevertFsRedirection()", answers.revert},
      {"Duvex.RevertFsRedirection()", answers.revert},
  };
  for (const auto& step : sequence) ExpectAnswer(session, step.call, step.answer);
  EXPECT_FALSE(ScriptSees(kNativeOnly));
}

TEST_F(FsRedirection, ArgumentsAreIgnored) {
  ExpectAnswer(session, "Duvex.DisableFsRedirection(1, 'x', nil, {})", answers.disable);
  ExpectAnswer(session, "Duvex.RevertFsRedirection(true, print)", answers.revert);
  EXPECT_FALSE(ScriptSees(kNativeOnly));
}

TEST_F(FsRedirection, ResultSurvivesAHostReporterThatRaises) {
  session.Run("Application.SetLastError = function() error('host broke') end");
  EXPECT_EQ(session.Number("Duvex.DisableFsRedirection()"), answers.disable.result);
  EXPECT_EQ(session.Number("Duvex.RevertFsRedirection()"), answers.revert.result);
  session.Run("Application.SetLastError = function() return 'junk', 'more' end");
  EXPECT_EQ(session.Type("Duvex.DisableFsRedirection()"), "number");
  EXPECT_EQ(session.Number("select('#', Duvex.RevertFsRedirection())"), 1);
}

// How the stand-ins the patched lookup hands out answer, and what they saw.
struct FakeKernel {
  bool passThrough = false;  // call the platform's own functions and record
  BOOL answer = TRUE;
  std::vector<PVOID> reverted;
  int disables = 0;
  PVOID slotBefore = nullptr;  // the saved value around the platform's Disable
  PVOID slotAfter = nullptr;
};
FakeKernel fake;

PVOID Planted(int disable) {
  return reinterpret_cast<PVOID>(static_cast<uintptr_t>(0x1111 * disable));
}

BOOL WINAPI FakeDisable(PVOID* old) {
  ++fake.disables;
  if (!fake.passThrough) {
    *old = Planted(fake.disables);
    return fake.answer;
  }
  fake.slotBefore = *old;
  const BOOL done = Wow64DisableWow64FsRedirection(old);
  fake.slotAfter = *old;
  return done;
}

BOOL WINAPI FakeRevert(PVOID old) {
  fake.reverted.push_back(old);
  return fake.passThrough ? Wow64RevertWow64FsRedirection(old) : fake.answer;
}

const char kDisableName[] = "Wow64DisableWow64FsRedirection";
const char kRevertName[] = "Wow64RevertWow64FsRedirection";

class FsRedirectionPatched : public ::testing::Test {
 protected:
  void SetUp() override { StartAfresh(); }

  // Forgets the calls, the arrangements and the fakes' answers of a case
  // before; the lookups hand out the fakes again.
  void StartAfresh() {
    fake = FakeKernel();
    libraries.Reset();
    libraries.ReplaceFunction(kDisableName, AsProcAddress(FakeDisable));
    libraries.ReplaceFunction(kRevertName, AsProcAddress(FakeRevert));
  }

  PluginSession session;
  LibraryCalls libraries{session.module()};
};

// Neither a missing entry point nor a kernel32.dll that does not load
// reaches the platform's switch; every library loaded is freed, once.
TEST_F(FsRedirectionPatched, MissingEntryPointIsNotSupported) {
  const struct {
    const char* name;
    void (*arrange)(LibraryCalls& libraries);
  } cases[] = {
      {"the entry points are missing",
       [](LibraryCalls& libraries) {
         libraries.HideFunction(kDisableName);
         libraries.HideFunction(kRevertName);
       }},
      {"kernel32.dll does not load",
       [](LibraryCalls& libraries) { libraries.FailLoadOf("kernel32.dll"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartAfresh();
    c.arrange(libraries);
    EXPECT_EQ(session.Number("Duvex.DisableFsRedirection()"), 1);
    EXPECT_EQ(session.LastError(), 12041);
    EXPECT_EQ(session.Number("Duvex.RevertFsRedirection()"), 1);
    EXPECT_EQ(session.LastError(), 12041);
    EXPECT_EQ(fake.disables, 0);
    EXPECT_TRUE(fake.reverted.empty());
    EXPECT_TRUE(libraries.held().empty()) << "libraries left loaded";
    EXPECT_EQ(libraries.strayFrees(), 0) << "frees of libraries that did not load";
  }
}

TEST_F(FsRedirectionPatched, FailingPlatformCallsHaveTheirOwnCodes) {
  fake.answer = FALSE;
  EXPECT_EQ(session.Number("Duvex.DisableFsRedirection()"), 1);
  EXPECT_EQ(session.LastError(), 12042);
  EXPECT_EQ(session.Number("Duvex.RevertFsRedirection()"), 1);
  EXPECT_EQ(session.LastError(), 12043);
}

TEST_F(FsRedirectionPatched, SuccessClearsAnEarlierCode) {
  PlantStaleCode(session);
  EXPECT_EQ(session.Number("Duvex.DisableFsRedirection()"), 0);
  EXPECT_EQ(session.LastError(), 0);
}

TEST_F(FsRedirectionPatched, RevertWithoutDisableHandsThePlatformZero) {
  EXPECT_EQ(session.Number("Duvex.RevertFsRedirection()"), 0);
  ASSERT_EQ(fake.reverted.size(), 1u);
  EXPECT_EQ(fake.reverted[0], nullptr);
}

TEST_F(FsRedirectionPatched, SecondDisableReplacesTheSavedValue) {
  session.Run("Duvex.DisableFsRedirection() Duvex.DisableFsRedirection()");
  session.Run("Duvex.RevertFsRedirection() Duvex.RevertFsRedirection()");
  const std::vector<PVOID> expected = {Planted(2), Planted(2)};
  EXPECT_EQ(fake.reverted, expected);
}

// The platform's own Disable meets a value saved before, and the Revert after
// it hands back whatever the slot then holds. What the platform does with
// the slot is recorded, not prescribed: Wine's WoW64 writes the old state
// there; its 32-bit Windows fails and leaves the saved value alone.
TEST_F(FsRedirectionPatched, PlatformsOwnDisableMeetsTheSavedValue) {
  session.Run("Duvex.DisableFsRedirection()");
  fake.passThrough = true;
  const PlatformAnswers answers = ThisPlatformsAnswers();
  ExpectAnswer(session, "Duvex.DisableFsRedirection()", answers.disable);
  ExpectAnswer(session, "Duvex.RevertFsRedirection()", answers.revert);
  EXPECT_EQ(fake.slotBefore, Planted(1)) << "the platform is handed the plug-in's slot";
  ASSERT_EQ(fake.reverted.size(), 1u);
  EXPECT_EQ(fake.reverted[0], fake.slotAfter) << "Revert hands back what the slot holds";

  char observed[160];
  std::snprintf(observed, sizeof observed,
                "%s: the platform's Disable %s the saved value %p (now %p)",
                RunsUnderWow64() ? "WoW64" : "32-bit Windows",
                fake.slotAfter == fake.slotBefore ? "left alone" : "replaced", fake.slotBefore,
                fake.slotAfter);
  RecordProperty("platform_fs_redirection", observed);
  std::printf("The platform's redirection functions and the saved value:\n%s\n", observed);
}

}  // namespace
