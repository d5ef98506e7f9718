// duvexhost --self-test as a user runs it: the report's form and header, no
// FAIL on this prefix, the statuses, the probe chunk compiled into the bench
// as the shipped file's bytes, no scratch key left after any run, and the
// journal: a killed run cleaned up by the next, an ended run's journal taken
// over, a live run's journal left alone.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/host_process.h"
#include "tests/support/plugin_session.h"
#include "tests/support/windows_platform.h"

namespace {

std::string HeaderValue(const std::string& report, const std::string& name) {
  for (const std::string& line : TextLines(report)) {
    if (line.compare(0, name.size() + 2, name + ": ") == 0) return line.substr(name.size() + 2);
  }
  return "<no " + name + " line>";
}

// Every DuvexSelfTest key directly below the scratch roots, in both views,
// read with the UTF-16 functions the plug-in does not use.
std::vector<std::string> ScratchKeysLeft() {
  std::vector<std::string> left;
  const struct {
    HKEY root;
    const wchar_t* path;
    const char* name;
  } roots[] = {{HKEY_LOCAL_MACHINE, L"Software", "HKLM\\Software"},
               {HKEY_CURRENT_USER, L"Software", "HKCU\\Software"},
               {HKEY_CURRENT_USER, L"Software\\Classes\\CLSID", "HKCU\\Software\\Classes\\CLSID"}};
  for (const auto& root : roots) {
    for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
      HKEY key = nullptr;
      if (RegOpenKeyExW(root.root, root.path, 0, KEY_READ | view, &key) != ERROR_SUCCESS) continue;
      wchar_t name[256];
      for (DWORD i = 0;; ++i) {
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (std::wstring(name).compare(0, 13, L"DuvexSelfTest") == 0) {
          char narrow[256];
          WideCharToMultiByte(CP_ACP, 0, name, -1, narrow, sizeof narrow, nullptr, nullptr);
          left.push_back(std::string(root.name) + "\\" + narrow);
        }
      }
      RegCloseKey(key);
    }
  }
  return left;
}

std::string FailLines(const std::string& report) {
  std::string fails;
  for (const std::string& line : TextLines(report)) {
    if (std::regex_search(line, std::regex("^[a-z0-9.A-Z-]+ FAIL "))) fails += line + "\n";
  }
  return fails;
}

class SelfTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(ScratchKeysLeft(), std::vector<std::string>()); }
};

TEST_F(SelfTest, ReportHasItsFormThisWindowsHeaderAndNoFail) {
  const HostRun run = RunHost({"--self-test"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(FailLines(run.out), "");
  const std::vector<std::string> lines = TextLines(run.out);
  ASSERT_GT(lines.size(), 20u);
  EXPECT_EQ(lines.front(), "duvex-selftest 1");
  EXPECT_TRUE(std::regex_match(lines.back(), std::regex("[0-9]+ ok, [0-9]+ variant, [0-9]+ skip, 0 fail")))
      << lines.back();
  // Headers, then probe lines "ID VERDICT ...", all in printable ASCII.
  bool inProbes = false;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    for (const char c : lines[i]) EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << lines[i];
    const bool header = std::regex_match(lines[i], std::regex("[A-Z][A-Za-z0-9 -]*: .*"));
    const bool probe = std::regex_match(lines[i], std::regex("[a-z][a-zA-Z0-9.-]* (ok|variant|skip|FAIL)( .*)?"));
    EXPECT_TRUE(header != probe) << lines[i];
    if (probe) inProbes = true;
    if (inProbes) EXPECT_TRUE(probe) << "a header after the probes: " << lines[i];
  }
  EXPECT_EQ(HeaderValue(run.out, "Wine"), "8.0");
  EXPECT_EQ(HeaderValue(run.out, "Elevated"), "yes");
  EXPECT_EQ(HeaderValue(run.out, "Code pages").substr(0, 5 + std::to_string(GetACP()).size() + 1),
            "ANSI " + std::to_string(GetACP()) + ",");
  const std::string machines = HeaderValue(run.out, "Machines");
  EXPECT_EQ(machines.substr(0, 32), RunsUnderWow64() ? "process 0x014C, native 0x8664; I"
                                                     : "process 0x014C, native 0x014C; I");
  EXPECT_EQ(HeaderValue(run.out, "Judged by"), RunsUnderWow64() ? "wine-8.0-wow64" : "wine-8.0-win32");
  EXPECT_NE(run.out.find("\nreg.split ok "), std::string::npos) << run.out;
  // The runs in 932 and 1251 are in the code page they were started for, and
  // the names of that page's characters made it through.
  if (const char* page = std::getenv("DUVEX_ANSI_CODE_PAGE")) EXPECT_EQ(std::to_string(GetACP()), page);
  EXPECT_NE(run.out.find("\nreg.KEY64.ansi-name ok 0 0; key listed; value listed\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\ncleanup.left ok none\n"), std::string::npos) << run.out;
}

TEST_F(SelfTest, ReportFileHoldsWhatWasPrinted) {
  const std::string path = PluginSession::BesideTests(OwnFileName("selftest-report", ".txt").c_str());
  const HostRun run = RunHost({"--self-test", "--report", path});
  std::ifstream file(path, std::ios::binary);
  std::stringstream written;
  written << file.rdbuf();
  file.close();
  DeleteFileA(path.c_str());
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(written.str(), run.out);
}

struct StatusCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  const char* output;  // a line the report or the usage holds
};

TEST_F(SelfTest, StatusesOfTheCommandLineAndOfAModuleThatCannotRun) {
  const StatusCase cases[] = {
      {"a script", {"--self-test", "script.lua"}, 2, "usage: duvexhost"},
      {"a chunk", {"--self-test", "-e", "print(1)"}, 2, "usage: duvexhost"},
      {"--check", {"--self-test", "--check"}, 2, "usage: duvexhost"},
      {"--trace", {"--trace", "--self-test"}, 2, "usage: duvexhost"},
      {"--report without FILE", {"--self-test", "--report"}, 2, "usage: duvexhost"},
      {"--report without --self-test", {"--report", "r.txt"}, 2, "usage: duvexhost"},
      {"a module that does not load", {"--plugin", "nowhere.lmd", "--self-test"}, 4,
       "Cannot run the probes: the module does not load: error 126, "},
      {"a module without the registration", {"--plugin", "lua5.1.dll", "--self-test"}, 4,
       "Cannot run the probes: the module lacks irPlg_Action_RegisterActions"},
  };
  for (const StatusCase& c : cases) {
    const HostRun run = RunHost(c.arguments);
    EXPECT_EQ(run.exitCode, c.status) << c.name << "\n" << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(c.output), std::string::npos) << c.name << "\n" << run.out << run.err;
    if (c.status == 4) {
      EXPECT_EQ(TextLines(run.out).front(), "duvex-selftest 1") << c.name;
      EXPECT_NE(run.out.find("\nImports this Windows lacks: "), std::string::npos) << c.name;
      EXPECT_NE(run.out.find("\nWindows: "), std::string::npos) << c.name;
    }
  }
}

// A byte above 0x7E in a header (here the module's path, a character of the
// code page that stands alone) comes out as <HH>.
TEST_F(SelfTest, ReportWritesBytesBeyondAsciiAsHexPairs) {
  const unsigned char beyond = GetACP() == 932 ? 0xB1 : 0xE9;
  char pair[8];
  std::snprintf(pair, sizeof pair, "<%02X>", beyond);
  const HostRun run = RunHost({"--plugin", std::string("no") + static_cast<char>(beyond) + "where.lmd", "--self-test"});
  EXPECT_EQ(run.exitCode, 4) << run.out;
  EXPECT_NE(run.out.find(std::string("\nModule: no") + pair + "where.lmd\n"), std::string::npos) << run.out;
  for (const char c : run.out) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c <= 0x7E)) << run.out;
}

TEST_F(SelfTest, ProbeChunkInTheBenchIsTheShippedFile) {
  const std::string bench = PluginSession::BesideTests("duvexhost.exe");
  const HMODULE image = LoadLibraryExA(bench.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr);
  const HRSRC resource = FindResourceA(image, MAKEINTRESOURCEA(101), reinterpret_cast<LPCSTR>(RT_RCDATA));
  ASSERT_NE(resource, nullptr);
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(image, resource)));
  const std::string compiled(bytes, SizeofResource(image, resource));
  FreeLibrary(image);
  std::ifstream file(DUVEX_SELFTEST_CHUNK_FILE, std::ios::binary);
  std::stringstream source;
  source << file.rdbuf();
  EXPECT_FALSE(source.str().empty());
  EXPECT_TRUE(compiled == source.str()) << "the bench's chunk differs from " << DUVEX_SELFTEST_CHUNK_FILE;
}

std::string TempFolder() {
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  return folder;
}

bool KeyExists(HKEY root, const std::string& subKey, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

void CreateKey(HKEY root, const std::string& subKey, REGSAM view) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(root, subKey.c_str(), 0, nullptr, 0, KEY_WRITE | view, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// A journal in the self-test's form for a run of tag `tag`, with key lines.
std::string WriteJournal(const std::string& tag, const std::vector<std::string>& keyLines) {
  const std::string path = TempFolder() + "duvex-selftest-" + tag + ".journal";
  std::ofstream file(path, std::ios::binary);
  file << "duvex-selftest-journal 1 plugin=1.0.8.0 windows=6.1.7601 native=0x8664 sid=S-1-5-21 "
          "computer=TEST acp=1252\n";
  for (const std::string& line : keyLines) file << line << "\n";
  return path;
}

// A value in either view of the key.
bool ValueExists(HKEY root, const std::string& subKey, const char* value) {
  for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) continue;
    const bool found = RegQueryValueExA(key, value, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (found) return true;
  }
  return false;
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST_F(SelfTest, EndedRunsJournalIsTakenOverAndOnlyItsOwnScratchKeyRemoved) {
  const std::string tag = "99991-0BADF00D";
  const std::string own = "Software\\DuvexSelfTest-" + tag;
  const std::string stranger = "Software\\DuvexSelfTestStranger-" + tag;
  CreateKey(HKEY_LOCAL_MACHINE, own + "\\child", KEY_WOW64_64KEY);
  CreateKey(HKEY_LOCAL_MACHINE, stranger, KEY_WOW64_64KEY);
  const std::string journal = WriteJournal(tag, {"key 64 3 " + own, "key 64 3 " + stranger});
  const HostRun run = RunHost({"--self-test"});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, own, KEY_WOW64_64KEY));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, stranger, KEY_WOW64_64KEY)) << "a name it does not rebuild";
  EXPECT_NE(run.out.find("cleanup.earlier-runs ok removed HKEY_LOCAL_MACHINE\\" + own + " [64-bit view]"),
            std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nLeft untouched: line 3 of duvex-selftest-" + tag + ".journal\n"), std::string::npos)
      << run.out;
  RegDeleteKeyExA(HKEY_LOCAL_MACHINE, stranger.c_str(), KEY_WOW64_64KEY, 0);
  DeleteFileA(journal.c_str());
}

TEST_F(SelfTest, LiveRunsJournalIsLeftAlone) {
  const std::string tag = "99992-0BADF00D";
  const std::string own = "Software\\DuvexSelfTest-" + tag;
  CreateKey(HKEY_LOCAL_MACHINE, own, KEY_WOW64_64KEY);
  const std::string journal = WriteJournal(tag, {"key 64 3 " + own});
  // Held as a live run holds it: no write or delete sharing.
  const HANDLE held = CreateFileA(journal.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const HostRun run = RunHost({"--self-test"});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, own, KEY_WOW64_64KEY));
  EXPECT_TRUE(FileExists(journal));
  CloseHandle(held);
  RegDeleteKeyExA(HKEY_LOCAL_MACHINE, own.c_str(), KEY_WOW64_64KEY, 0);
  DeleteFileA(journal.c_str());
}

// The journal a run left: its first line with the run's facts and its key
// lines. (Wine keeps no DACL of a file; selftest_refused_write_test checks
// the one the bench asks for.)
void ExpectJournalOfTheRun(const std::string& path, const std::string& scratch) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  const std::vector<std::string> lines = TextLines(text.str());
  ASSERT_GE(lines.size(), 3u) << text.str();
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("duvex-selftest-journal 1 plugin=1\\.0\\.8\\.0 "
                                                    "windows=6\\.1\\.7601 native=0x(8664|014C) sid=S-1-5-[0-9-]+ "
                                                    "computer=[^ ]+ acp=" + std::to_string(GetACP()))))
      << lines[0];
  EXPECT_EQ(lines[1], "key 64 3 " + scratch);
  EXPECT_EQ(lines[2], "key 32 3 " + scratch);
}

// The bench started without waiting, so that the test can end it.
PROCESS_INFORMATION StartBench(const std::string& arguments) {
  std::string command = "\"" + PluginSession::BesideTests("duvexhost.exe") + "\" " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  const HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  startup.hStdOutput = startup.hStdError = nul;
  SetHandleInformation(nul, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  PROCESS_INFORMATION process{};
  CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  CloseHandle(nul);
  return process;
}

// One run of the bench ended while its journal and its scratch key exist:
// false when the run ended by itself before the test saw both (a busy
// machine can let a whole run pass between two looks), so that the test
// starts another.
bool KillRunMidway(std::string& journal, std::string& scratch, std::string& tagPrefix) {
  const PROCESS_INFORMATION process = StartBench("--self-test");
  if (process.hProcess == nullptr) return false;
  tagPrefix = std::to_string(process.dwProcessId) + "-";
  bool seen = false;
  while (!seen && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
    WIN32_FIND_DATAA found;
    const HANDLE search =
        FindFirstFileA((TempFolder() + "duvex-selftest-" + tagPrefix + "*.journal").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) continue;
    FindClose(search);
    journal = TempFolder() + found.cFileName;
    const std::string name = found.cFileName;
    const std::string tag = name.substr(15, name.size() - 15 - 8);
    scratch = "Software\\DuvexSelfTest-" + tag;
    seen = ValueExists(HKEY_LOCAL_MACHINE, scratch, "binary");
  }
  if (seen) TerminateProcess(process.hProcess, 9);
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return seen;
}

TEST_F(SelfTest, KilledRunIsCleanedUpByTheNext) {
  std::string journal;
  std::string scratch;
  std::string tagPrefix;
  bool killed = false;
  for (int attempt = 0; attempt < 5 && !killed; ++attempt) {
    killed = KillRunMidway(journal, scratch, tagPrefix);
  }
  ASSERT_TRUE(killed) << "no run was seen with its journal and a probe's value in five tries";
  ASSERT_FALSE(scratch.empty()) << "the run ended before its journal existed";
  EXPECT_TRUE(FileExists(journal));
  ExpectJournalOfTheRun(journal, scratch);
  ASSERT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, scratch, KEY_WOW64_64KEY) ||
              KeyExists(HKEY_LOCAL_MACHINE, scratch, KEY_WOW64_32KEY))
      << "the run ended before its scratch key existed";
  const HostRun next = RunHost({"--self-test"});
  EXPECT_EQ(next.exitCode, 0) << next.out;
  EXPECT_NE(next.out.find("cleanup.earlier-runs ok removed HKEY_LOCAL_MACHINE\\Software\\DuvexSelfTest-" + tagPrefix),
            std::string::npos) << next.out;
  EXPECT_FALSE(FileExists(journal));
}

// Whether a scratch key of the process exists below HKEY_LOCAL_MACHINE in
// either view.
bool HasMachineScratchKey(DWORD processId) {
  const std::string own = "HKLM\\Software\\DuvexSelfTest-" + std::to_string(processId) + "-";
  for (const std::string& key : ScratchKeysLeft()) {
    if (key.compare(0, own.size(), own) == 0) return true;
  }
  return false;
}

// The bench run with the token's linked limited token, its output in a file;
// `wroteMachine` tells whether a scratch key of that run ever showed below
// HKEY_LOCAL_MACHINE while it ran (other tests write there too, so the run's
// own names are watched).
HostRun RunLimited(const std::string& arguments, bool& wroteMachine) {
  wroteMachine = false;
  HostRun run;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return run;
  TOKEN_LINKED_TOKEN linked{};
  DWORD size = 0;
  const bool found = GetTokenInformation(token, TokenLinkedToken, &linked, sizeof linked, &size);
  CloseHandle(token);
  if (!found) return run;
  const std::string outPath = PluginSession::BesideTests(OwnFileName("selftest-limited", ".txt").c_str());
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  std::string command = "\"" + PluginSession::BesideTests("duvexhost.exe") + "\" " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = startup.hStdError = out;
  PROCESS_INFORMATION process{};
  if (CreateProcessAsUserA(linked.LinkedToken, nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                           nullptr, &startup, &process)) {
    for (int waited = 0; waited < 60000 && WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT; ++waited) {
      if (HasMachineScratchKey(process.dwProcessId)) wroteMachine = true;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    run.exitCode = static_cast<int>(code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(out);
  CloseHandle(linked.LinkedToken);
  std::ifstream file(outPath, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  file.close();
  DeleteFileA(outPath.c_str());
  for (const char c : text.str()) {
    if (c != '\r') run.out += c;
  }
  return run;
}

TEST_F(SelfTest, LimitedTokenSkipsTheSplitProbesAndWritesNothingBelowHklm) {
  bool wroteMachine = true;
  const HostRun run = RunLimited("--self-test", wroteMachine);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(FailLines(run.out), "");
  EXPECT_EQ(HeaderValue(run.out, "Elevated"), "no");
  EXPECT_EQ(HeaderValue(run.out, "Scratch key").compare(0, 41, "HKEY_CURRENT_USER\\Software\\DuvexSelfTest-"), 0)
      << run.out;
  for (const char* line : {"\nviews.program-files.KEY64 skip not elevated\n",
                           "\nviews.program-files.KEY32 skip not elevated\n", "\nreg.split skip no split key\n"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
  }
  EXPECT_FALSE(wroteMachine) << "a scratch key of the run showed below HKEY_LOCAL_MACHINE\\Software";
}

}  // namespace
