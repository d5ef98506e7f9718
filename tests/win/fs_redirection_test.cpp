// Switching the WOW64 file-system redirector from a script, for real under
// WoW64, and the paths the platform never takes here through a patched
// GetProcAddress import of the plug-in.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/import_patch.h"
#include "tests/support/plugin_session.h"

namespace {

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

class FsRedirection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    ASSERT_TRUE(wow64) << "the tests need a 32-bit process on a 64-bit prefix";
    WithoutRedirection([] { WriteFile(SystemFolderFile("system32", kNativeOnly)); });
    WriteFile(SystemFolderFile("syswow64", kWow64Only));
  }
  static void TearDownTestSuite() {
    WithoutRedirection([] { DeleteFileA(SystemFolderFile("system32", kNativeOnly).c_str()); });
    DeleteFileA(SystemFolderFile("syswow64", kWow64Only).c_str());
  }

  // Whether the script sees the marker under C:\windows\system32.
  bool ScriptSees(const char* marker) {
    return session.Boolean("io.open([[" + SystemFolderFile("system32", marker) +
                           "]]) ~= nil");
  }

  PluginSession session;
};

TEST_F(FsRedirection, DisableShowsTheNativeFolderAndRevertRestoresIt) {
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

TEST_F(FsRedirection, ArgumentsAreIgnored) {
  EXPECT_EQ(session.Number("Duvex.DisableFsRedirection(1, 'x', nil, {})"), 0);
  EXPECT_EQ(session.Number("Duvex.RevertFsRedirection(true, print)"), 0);
  EXPECT_FALSE(ScriptSees(kNativeOnly));
}

TEST_F(FsRedirection, ResultSurvivesAHostReporterThatRaises) {
  session.Run("Application.SetLastError = function() error('host broke') end");
  EXPECT_EQ(session.Number("Duvex.DisableFsRedirection()"), 0);
  EXPECT_EQ(session.Number("Duvex.RevertFsRedirection()"), 0);
  session.Run("Application.SetLastError = function() return 'junk', 'more' end");
  EXPECT_EQ(session.Type("Duvex.DisableFsRedirection()"), "number");
  EXPECT_EQ(session.Number("select('#', Duvex.RevertFsRedirection())"), 1);
}

// What the patched lookup hands out, and what the stand-ins saw.
struct FakeKernel {
  bool hideEntryPoints = false;
  BOOL answer = TRUE;
  std::vector<PVOID> reverted;
  int disables = 0;
};
FakeKernel fake;

BOOL WINAPI FakeDisable(PVOID* old) {
  *old = reinterpret_cast<PVOID>(static_cast<uintptr_t>(0x1111 * ++fake.disables));
  return fake.answer;
}

BOOL WINAPI FakeRevert(PVOID old) {
  fake.reverted.push_back(old);
  return fake.answer;
}

FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
  const bool byName = HIWORD(reinterpret_cast<uintptr_t>(name)) != 0;
  if (byName && std::strcmp(name, "Wow64DisableWow64FsRedirection") == 0) {
    return fake.hideEntryPoints ? nullptr : AsProcAddress(FakeDisable);
  }
  if (byName && std::strcmp(name, "Wow64RevertWow64FsRedirection") == 0) {
    return fake.hideEntryPoints ? nullptr : AsProcAddress(FakeRevert);
  }
  return GetProcAddress(module, name);
}

class FsRedirectionPatched : public ::testing::Test {
 protected:
  void SetUp() override { fake = FakeKernel(); }

  PluginSession session;
  ImportPatch lookup{session.module(), "kernel32.dll", "GetProcAddress",
                     reinterpret_cast<const void*>(FakeGetProcAddress)};
};

TEST_F(FsRedirectionPatched, MissingEntryPointIsNotSupported) {
  fake.hideEntryPoints = true;
  EXPECT_EQ(session.Number("Duvex.DisableFsRedirection()"), 1);
  EXPECT_EQ(session.LastError(), 12041);
  EXPECT_EQ(session.Number("Duvex.RevertFsRedirection()"), 1);
  EXPECT_EQ(session.LastError(), 12041);
}

TEST_F(FsRedirectionPatched, FailingPlatformCallsHaveTheirOwnCodes) {
  fake.answer = FALSE;
  EXPECT_EQ(session.Number("Duvex.DisableFsRedirection()"), 1);
  EXPECT_EQ(session.LastError(), 12042);
  EXPECT_EQ(session.Number("Duvex.RevertFsRedirection()"), 1);
  EXPECT_EQ(session.LastError(), 12043);
}

TEST_F(FsRedirectionPatched, SuccessClearsAnEarlierCode) {
  session.Run("Application.SetLastError(999)");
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
  const std::vector<PVOID> expected = {reinterpret_cast<PVOID>(0x2222),
                                       reinterpret_cast<PVOID>(0x2222)};
  EXPECT_EQ(fake.reverted, expected);
}

}  // namespace
