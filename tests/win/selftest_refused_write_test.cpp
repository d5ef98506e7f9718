// The self-test's code in-process, with the bench's own RegCreateKeyExA
// refusing every write as a locked-down machine refuses one below
// HKEY_LOCAL_MACHINE\Software to an elevated token: the round trips say
// "skip access denied" and nothing fails. Wine never refuses it.
#include <windows.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "host/self_test.h"
#include "tests/support/host_process.h"
#include "tests/support/import_patch.h"
#include "tests/support/plugin_session.h"

namespace {

LONG WINAPI RefusedCreate(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY,
                          LPDWORD) {
  return ERROR_ACCESS_DENIED;
}

std::string ReadReport(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(SelfTestRefusedWrite, RoundTripsSkipWithAccessDenied) {
  const std::string report = PluginSession::BesideTests(OwnFileName("selftest-refused", ".txt").c_str());
  int status;
  {
    const ImportPatch refuse(GetModuleHandleA(nullptr), "advapi32.dll", "RegCreateKeyExA",
                             AsImportAddress(&RefusedCreate));
    status = RunSelfTest(PluginSession::BesideTests("Duvex.lmd"), report, "1, 0, 8, 0");
  }
  const std::string text = ReadReport(report);
  DeleteFileA(report.c_str());
  EXPECT_EQ(status, 0) << text;
  EXPECT_NE(text.find("\nScratch key: none (access denied)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nreg skip access denied\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(" FAIL "), std::string::npos) << text;
  EXPECT_EQ(text.find("\nreg.KEY64.create "), std::string::npos) << text;
}

}  // namespace
