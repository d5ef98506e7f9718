// The self-test's code in-process: with the bench's own RegCreateKeyExA
// refusing every write as a locked-down machine refuses one below
// HKEY_LOCAL_MACHINE\Software to an elevated token, the round trips say
// "skip access denied" and nothing fails (Wine never refuses it); and the
// journal as the bench asks the system for it: created new, shared for
// reading only, with a protected DACL for the current user alone (Wine keeps
// no DACL of a file, so the request is what can be checked).
#include <windows.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "host/journal.h"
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

// What the bench asked for when it created its journal.
struct JournalRequest {
  bool seen = false;
  DWORD share = 0;
  DWORD disposition = 0;
  bool protectedDacl = false;
  int aces = -1;
  bool userAlone = false;
  DWORD access = 0;
};
JournalRequest journalRequest;
decltype(&CreateFileA) realCreateFile = nullptr;

bool IsUserSid(PSID sid) {
  HANDLE token = nullptr;
  unsigned char user[256];
  DWORD size = 0;
  bool same = false;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    same = GetTokenInformation(token, TokenUser, user, sizeof user, &size) &&
           EqualSid(sid, reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
    CloseHandle(token);
  }
  return same;
}

void RecordSecurity(const SECURITY_ATTRIBUTES* attributes) {
  if (attributes == nullptr || attributes->lpSecurityDescriptor == nullptr) return;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(attributes->lpSecurityDescriptor, &control, &revision);
  journalRequest.protectedDacl = (control & SE_DACL_PROTECTED) != 0;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(attributes->lpSecurityDescriptor, &present, &dacl, &defaulted) || !present ||
      dacl == nullptr) {
    return;
  }
  journalRequest.aces = dacl->AceCount;
  void* ace = nullptr;
  if (GetAce(dacl, 0, &ace)) {
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    journalRequest.userAlone = allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && IsUserSid(&allowed->SidStart);
    journalRequest.access = allowed->Mask;
  }
}

HANDLE WINAPI RecordingCreateFile(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES attributes,
                                  DWORD disposition, DWORD flags, HANDLE pattern) {
  const std::string path = name != nullptr ? name : "";
  if (path.find("duvex-selftest-") != std::string::npos && disposition == CREATE_NEW) {
    journalRequest.seen = true;
    journalRequest.share = share;
    journalRequest.disposition = disposition;
    RecordSecurity(attributes);
  }
  return realCreateFile(name, access, share, attributes, disposition, flags, pattern);
}

TEST(SelfTestJournal, IsCreatedNewSharedForReadingWithTheUserAlone) {
  const std::string report = PluginSession::BesideTests(OwnFileName("selftest-journal", ".txt").c_str());
  int status;
  {
    const ImportPatch record(GetModuleHandleA(nullptr), "kernel32.dll", "CreateFileA",
                             AsImportAddress(&RecordingCreateFile));
    realCreateFile = record.original<decltype(&CreateFileA)>();
    status = RunSelfTest(PluginSession::BesideTests("Duvex.lmd"), report, "1, 0, 8, 0");
  }
  DeleteFileA(report.c_str());
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(journalRequest.seen);
  EXPECT_EQ(journalRequest.share, static_cast<DWORD>(FILE_SHARE_READ));
  EXPECT_TRUE(journalRequest.protectedDacl);
  EXPECT_EQ(journalRequest.aces, 1);
  EXPECT_TRUE(journalRequest.userAlone);
  EXPECT_EQ(journalRequest.access, static_cast<DWORD>(GENERIC_ALL));
}

// A journal line holds any name: every byte written in a form without
// spaces, '=', '<' or '>' of its own, and read back the same; a text not in
// that form is refused.
TEST(SelfTestJournal, NamesOfEveryByteRoundTripThroughItsForm) {
  std::string every;
  for (int byte = 0; byte < 256; ++byte) every += static_cast<char>(byte);
  const std::string escaped = JournalEscape("a b=c<d>e\\" + every);
  for (size_t i = 0; i < escaped.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(escaped[i]);
    EXPECT_TRUE(c > 0x20 && c < 0x7F && c != '=') << "byte " << i << " of " << escaped;
  }
  std::string back;
  ASSERT_TRUE(JournalUnescape(escaped, back));
  EXPECT_TRUE(back == "a b=c<d>e\\" + every);
  for (const char* broken : {"a b", "x=y", "<4", "<4G>", "<41", "<>"}) {
    EXPECT_FALSE(JournalUnescape(broken, back)) << broken;
  }
}

}  // namespace
