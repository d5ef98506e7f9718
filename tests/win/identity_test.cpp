// The identity queries of the built Duvex.lmd through its exports, as a host
// calls them: the size rule every string query shares, the texts, the file
// version read back through the version functions of a version.dll loaded by
// its full path from the 32-bit system folder (and every way of failing
// that), the SDK version and the project-build notification.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/allocation_counter.h"
#include "tests/support/plugin_exports.h"
#include "tests/support/import_patch.h"
#include "tests/support/library_calls.h"
#include "tests/support/plugin_session.h"
#include "tests/support/test_registry.h"

namespace {

using NumberQuery = int32_t(__cdecl*)();
using NotifyFunction = bool(__cdecl*)(int, int, int);  // the host may pass anything

const char kAuthorInfo[] =
    "Duvex Actions Plugin\r\n"
    "Written by the Duvex project\r\n"
    "Copyright (C) 2026 The Duvex project contributors\r\n"
    "https://duvex.example.org/";

struct IdentityText {
  const char* exportName;
  std::string text;
};

const IdentityText kIdentityTexts[] = {
    {"irPlg_GetPluginName", "Duvex"},
    {"irPlg_GetLuaVersion", "Lua 5.1"},
    {"irPlg_GetAuthorInfo", kAuthorInfo},
    {"irPlg_GetPluginVersion", "1.0.8.0"},
};

class Identity : public ::testing::Test {
 protected:
  std::string Text(const char* exportName) {
    StringQuery query = Export<StringQuery>(session.module(), exportName);
    if (query == nullptr) return "";
    char memory[256] = {};
    int32_t size = sizeof memory - 1;
    const int32_t length = query(memory, &size);
    EXPECT_EQ(length, static_cast<int32_t>(std::strlen(memory))) << exportName;
    return memory;
  }

  PluginSession session;
};

// The size rule for sizes around the length, the host's null pointers, and
// memory that ends at a page that faults on access.
TEST_F(Identity, EveryStringQueryFollowsTheSizeRuleAndChecksTheHostsPointers) {
  for (const IdentityText& identity : kIdentityTexts) {
    StringQuery query = Export<StringQuery>(session.module(), identity.exportName);
    ASSERT_NE(query, nullptr);
    SCOPED_TRACE(identity.exportName);
    CheckSizeRuleForEverySize(query, identity.text);
    CheckNullHostPointers(query, identity.text);
    CheckSizeRuleAtAGuardPage(query, identity.text);
  }
}

TEST_F(Identity, AuthorTextIsFourLinesWithoutAFinalLineEnd) {
  const std::string author = Text("irPlg_GetAuthorInfo");
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = author.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(author.substr(start, end - start));
  }
  lines.push_back(author.substr(start));
  ASSERT_EQ(lines.size(), 4u) << author;
  EXPECT_EQ(lines[0], "Duvex Actions Plugin");
  for (const std::string& line : lines) {
    EXPECT_FALSE(line.empty()) << author;
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a lone CR or LF in: " << line;
  }
}

TEST_F(Identity, SdkVersionIsTwoBeforeAndAfterEveryOtherExport) {
  NumberQuery sdkVersion = Export<NumberQuery>(session.module(), "irPlg_GetSDKVersion");
  NotifyFunction onProjectBuild = Export<NotifyFunction>(session.module(), "irPlg_OnProjectBuild");
  ASSERT_NE(sdkVersion, nullptr);
  ASSERT_NE(onProjectBuild, nullptr);
  EXPECT_EQ(sdkVersion(), 2) << "first call";
  for (const IdentityText& identity : kIdentityTexts) {
    Text(identity.exportName);
    EXPECT_EQ(sdkVersion(), 2) << "after " << identity.exportName;
  }
  EXPECT_TRUE(onProjectBuild(0, 0, 0));
  EXPECT_EQ(sdkVersion(), 2) << "after irPlg_OnProjectBuild";
}

TEST_F(Identity, ProjectBuildAnswersTrueWhateverIsPassedAndChangesNothing) {
  NotifyFunction onProjectBuild = Export<NotifyFunction>(session.module(), "irPlg_OnProjectBuild");
  ASSERT_NE(onProjectBuild, nullptr);
  EXPECT_TRUE(onProjectBuild(0, 0, 0));
  EXPECT_TRUE(onProjectBuild(-1, 12345, 0x7FFFFFFF));
  for (const IdentityText& identity : kIdentityTexts) {
    EXPECT_EQ(Text(identity.exportName), identity.text) << identity.exportName;
  }
}

// ---- The file version, with the plug-in's loader calls patched in its
// import table: which libraries it loads and frees, the folders it names,
// and, handed out by its GetProcAddress for the version.dll it loaded,
// version functions of the test's own that record what each call received
// and answer as the case needs.

// What the version functions record, and how they and the system folder
// answer.
struct FakeVersion {
  bool systemFolderFails = false;           // GetSystemDirectoryA fails
  // The version functions.
  std::vector<std::string> sizeQueries;     // file names given to GetFileVersionInfoSizeA
  std::vector<std::string> valueQueries;    // sub-block paths given to VerQueryValueA
  bool sizeIsZero = false;
  DWORD size = 0;                           // the last size GetFileVersionInfoSizeA answered
  bool refuseBlock = false;                 // the heap refuses the request after the size query
  int readsIntoNothing = 0;                 // GetFileVersionInfoA calls without a block
  bool readFails = false;
  bool translationFails = false;
  bool translationEmpty = false;
  WORD translation[2] = {0, 0};             // replaces the real first entry when non-zero
  bool fileVersionFails = false;
  const char* fileVersion = nullptr;        // replaces the real FileVersion string
};
FakeVersion fake;

// The plug-in's heap, which answers as the platform's when memory is short:
// asked to, it refuses once the request after the size query, which is to be
// the block for the version data; every other request goes through.
AllocationCounter* pluginHeap = nullptr;

DWORD WINAPI FakeSize(LPCSTR file, LPDWORD handle) {
  fake.sizeQueries.push_back(file);
  fake.size = fake.sizeIsZero ? 0 : GetFileVersionInfoSizeA(file, handle);
  if (fake.refuseBlock && fake.size != 0) pluginHeap->FailRequest(1, AllocationFailure::kOnce);
  return fake.size;
}

BOOL WINAPI FakeRead(LPCSTR file, DWORD handle, DWORD size, LPVOID block) {
  if (block == nullptr) {
    ++fake.readsIntoNothing;
    return FALSE;
  }
  return fake.readFails ? FALSE : GetFileVersionInfoA(file, handle, size, block);
}

BOOL WINAPI FakeQuery(LPCVOID block, LPCSTR path, LPVOID* found, PUINT length) {
  fake.valueQueries.push_back(path);
  const bool translation = std::strcmp(path, "\\VarFileInfo\\Translation") == 0;
  if (translation && fake.translationFails) return FALSE;
  if (translation && fake.translationEmpty) {
    // A usable entry, but beyond the reported length: not to be read.
    static WORD beyondTheEnd[2] = {0x0409, 0x04B0};
    *found = beyondTheEnd;
    *length = 0;
    return TRUE;
  }
  if (translation && fake.translation[0] != 0) {
    *found = fake.translation;
    *length = sizeof fake.translation;
    return TRUE;
  }
  if (!translation && fake.fileVersionFails) return FALSE;
  if (!translation && fake.fileVersion != nullptr) {
    *found = const_cast<char*>(fake.fileVersion);
    *length = static_cast<UINT>(std::strlen(fake.fileVersion) + 1);
    return TRUE;
  }
  return VerQueryValueA(block, path, found, length);
}

const StandInFunction kFakeVersionFunctions[] = {
    {"GetFileVersionInfoSizeA", AsProcAddress(FakeSize)},
    {"GetFileVersionInfoA", AsProcAddress(FakeRead)},
    {"VerQueryValueA", AsProcAddress(FakeQuery)},
};

// As 32-bit Windows answers, which has no folder of 32-bit DLLs apart from
// the system folder.
UINT WINAPI FailingFolder(LPSTR, UINT) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}

// As the platform answers a buffer too small for the folder: the size needed.
UINT WINAPI TooLongFolder(LPSTR, UINT) { return MAX_PATH + 40; }

// The plug-in's lookup of GetSystemWow64DirectoryA hands out one of the two.
void Wow64FolderFails(LibraryCalls& libraries) {
  libraries.ReplaceFunction("GetSystemWow64DirectoryA", AsProcAddress(FailingFolder));
}
void Wow64FolderTooLong(LibraryCalls& libraries) {
  libraries.ReplaceFunction("GetSystemWow64DirectoryA", AsProcAddress(TooLongFolder));
}

UINT WINAPI FakeSystemFolder(LPSTR folder, UINT size) {
  return fake.systemFolderFails ? FailingFolder(folder, size) : GetSystemDirectoryA(folder, size);
}

using FolderFunction = UINT(WINAPI*)(LPSTR, UINT);

std::string VersionLibraryIn(FolderFunction folderFunction) {
  char folder[MAX_PATH];
  const UINT length = folderFunction(folder, MAX_PATH);
  return std::string(folder, length < MAX_PATH ? length : 0) + "\\version.dll";
}

// The test runs as a 32-bit process in a 64-bit prefix, which has both folders.
const std::string kInWow64Folder = VersionLibraryIn(GetSystemWow64DirectoryA);
const std::string kInSystemFolder = VersionLibraryIn(GetSystemDirectoryA);

// Hands the fakes the test's heap for as long as the test lives.
struct ScopedHeap {
  explicit ScopedHeap(AllocationCounter& heap) { pluginHeap = &heap; }
  ~ScopedHeap() { pluginHeap = nullptr; }
};

class PluginVersion : public ::testing::Test {
 protected:
  void SetUp() override {
    StartAfresh();
    ASSERT_NE(kInWow64Folder, "\\version.dll") << "the prefix names no SysWOW64 folder";
  }

  std::string Version() {
    char memory[64] = {};
    int32_t size = sizeof memory - 1;
    const int32_t length = Export<StringQuery>(session.module(), "irPlg_GetPluginVersion")(memory, &size);
    EXPECT_EQ(length, static_cast<int32_t>(std::strlen(memory)));
    return memory;
  }

  // Forgets the calls and the fakes' answers of a case before; the version
  // functions of the version.dll loaded stay the test's own.
  void StartAfresh() {
    fake = FakeVersion();
    heap_.Disarm();
    libraries.Reset();
    for (const StandInFunction& version : kFakeVersionFunctions) {
      libraries.ReplaceFunction(version.name, version.function, "version.dll");
    }
  }

  // The names of version.dll given to LoadLibraryA.
  std::vector<std::string> VersionLoads() const { return libraries.LoadNames("version.dll"); }

  // Every library the query loaded was freed, once.
  void ExpectNothingHeld() const {
    EXPECT_EQ(libraries.held().size(), 0u) << "libraries the query left loaded";
    EXPECT_EQ(libraries.strayFrees(), 0) << "frees of libraries the query did not load";
  }

  PluginSession session;
  LibraryCalls libraries{session.module()};
  ImportPatch systemFolder_{session.module(), "kernel32.dll", "GetSystemDirectoryA",
                            reinterpret_cast<const void*>(FakeSystemFolder)};
  AllocationCounter heap_{session.module()};
  const ScopedHeap heapForFakes_{heap_};
};

TEST_F(PluginVersion, ReadsTheBareFileNameAndItsFirstTranslation) {
  EXPECT_EQ(Version(), "1.0.8.0");
  EXPECT_EQ(fake.sizeQueries, std::vector<std::string>{"Duvex.lmd"});
  EXPECT_EQ(fake.valueQueries, (std::vector<std::string>{"\\VarFileInfo\\Translation",
                                                        "\\StringFileInfo\\040904b0\\FileVersion"}));
}

TEST_F(PluginVersion, ReadsAfreshAtEveryCall) {
  EXPECT_EQ(Version(), "1.0.8.0");
  fake.fileVersion = "3, 4, 5, 6";
  EXPECT_EQ(Version(), "3.4.5.6");
  EXPECT_EQ(fake.sizeQueries.size(), 2u);
}

TEST_F(PluginVersion, LoadsAndFreesVersionDllAtEveryQuery) {
  for (size_t query = 1; query <= 3; ++query) {
    SCOPED_TRACE("query " + std::to_string(query));
    EXPECT_EQ(Version(), "1.0.8.0");
    EXPECT_EQ(VersionLoads(), std::vector<std::string>(query, kInWow64Folder));
    ExpectNothingHeld();
  }
}

struct FolderCase {
  const char* name;
  void (*arrange)(LibraryCalls& libraries);
  const std::string& expectedLoad;
};

const FolderCase kFolderCases[] = {
    {"64-bit Windows: SysWOW64", [](LibraryCalls&) {}, kInWow64Folder},
    {"no GetSystemWow64DirectoryA, as in 32-bit Windows XP",
     [](LibraryCalls& libraries) { libraries.HideFunction("GetSystemWow64DirectoryA"); },
     kInSystemFolder},
    {"GetSystemWow64DirectoryA fails, as on 32-bit Windows", Wow64FolderFails, kInSystemFolder},
    {"GetSystemWow64DirectoryA names a folder longer than MAX_PATH", Wow64FolderTooLong,
     kInSystemFolder},
    {"kernel32.dll does not load, so nothing is looked up in it",
     [](LibraryCalls& libraries) { libraries.FailLoadOf("kernel32.dll"); }, kInSystemFolder},
};

TEST_F(PluginVersion, LoadsVersionDllByTheFullPathOfThe32BitSystemFolder) {
  for (const FolderCase& folder : kFolderCases) {
    SCOPED_TRACE(folder.name);
    StartAfresh();
    folder.arrange(libraries);
    EXPECT_EQ(Version(), "1.0.8.0");
    EXPECT_EQ(VersionLoads(), std::vector<std::string>{folder.expectedLoad});
    EXPECT_EQ(fake.sizeQueries, std::vector<std::string>{"Duvex.lmd"})
        << "the version functions of the library loaded";
    ExpectNothingHeld();
  }
}

TEST_F(PluginVersion, AThreadWithRedirectionOffReadsTheVersionFromSysWow64) {
  PVOID redirection = nullptr;
  ASSERT_TRUE(Wow64DisableWow64FsRedirection(&redirection));
  const std::string version = Version();
  ASSERT_TRUE(Wow64RevertWow64FsRedirection(redirection));
  EXPECT_EQ(version, "1.0.8.0");
  EXPECT_EQ(VersionLoads(), std::vector<std::string>{kInWow64Folder});
  ExpectNothingHeld();
}

TEST_F(PluginVersion, TheStringTableOfAnotherTranslationIsNamedInLowerCaseHex) {
  fake.translation[0] = 0x0C0A;
  fake.translation[1] = 0x04E4;
  fake.fileVersion = "1, 0, 8, 0";
  EXPECT_EQ(Version(), "1.0.8.0");
  ASSERT_EQ(fake.valueQueries.size(), 2u);
  EXPECT_EQ(fake.valueQueries[1], "\\StringFileInfo\\0c0a04e4\\FileVersion");
}

struct FailureCase {
  const char* name;
  void (*arrange)(LibraryCalls& libraries);
};

const FailureCase kFailureCases[] = {
    {"version.dll does not load",
     [](LibraryCalls& libraries) { libraries.FailLoadOf("version.dll"); }},
    {"no GetFileVersionInfoSizeA",
     [](LibraryCalls& libraries) { libraries.HideFunction("GetFileVersionInfoSizeA"); }},
    {"no GetFileVersionInfoA",
     [](LibraryCalls& libraries) { libraries.HideFunction("GetFileVersionInfoA"); }},
    {"no VerQueryValueA", [](LibraryCalls& libraries) { libraries.HideFunction("VerQueryValueA"); }},
    {"neither system folder can be named",
     [](LibraryCalls& libraries) {
       Wow64FolderFails(libraries);
       fake.systemFolderFails = true;
     }},
    {"no version data (size 0)", [](LibraryCalls&) { fake.sizeIsZero = true; }},
    {"no memory for the version data", [](LibraryCalls&) { fake.refuseBlock = true; }},
    {"GetFileVersionInfoA fails", [](LibraryCalls&) { fake.readFails = true; }},
    {"translation query fails", [](LibraryCalls&) { fake.translationFails = true; }},
    {"translation table empty", [](LibraryCalls&) { fake.translationEmpty = true; }},
    {"FileVersion query fails", [](LibraryCalls&) { fake.fileVersionFails = true; }},
};

TEST_F(PluginVersion, EveryFailureGivesTheFallbackAndLeavesNothingLoaded) {
  for (const FailureCase& failure : kFailureCases) {
    SCOPED_TRACE(failure.name);
    StartAfresh();
    failure.arrange(libraries);
    EXPECT_EQ(Version(), "0.0.0.0 (unknown)");
    ExpectNothingHeld();
    EXPECT_EQ(fake.readsIntoNothing, 0) << "version data read without a block";
    if (fake.refuseBlock) {
      EXPECT_EQ(heap_.firstRefusedBytes(), fake.size) << "the block to refuse was never asked for";
    }
  }
}

TEST_F(PluginVersion, WithoutASystemFolderNoLibraryIsLoaded) {
  Wow64FolderFails(libraries);
  fake.systemFolderFails = true;
  EXPECT_EQ(Version(), "0.0.0.0 (unknown)");
  EXPECT_EQ(VersionLoads(), std::vector<std::string>{});
}

struct FileVersionCase {
  const char* fileVersion;
  const char* expected;
};

// Four decimal numbers separated by commas, white space allowed before each
// number; anything else (fewer numbers, white space before a comma, dots)
// gives the fallback.
const FileVersionCase kFileVersionCases[] = {
    {"1, 0, 8, 0", "1.0.8.0"},
    {"1,0,8,0", "1.0.8.0"},
    {"  10,\t20,  30, 40", "10.20.30.40"},
    {"1, 2, 3, 4 (beta)", "1.2.3.4"},
    {"1, 2, 3, 4, 5", "1.2.3.4"},
    {"-1, -2, -3, -4", "-1.-2.-3.-4"},
    {"-2147483648, -2147483648, -2147483648, -2147483648",
     "-2147483648.-2147483648.-2147483648.-2147483648"},  // the longest text: 47
    {"2147483647, 0, 0, 1", "2147483647.0.0.1"},
    // Beyond the 32-bit range a number clamps to the nearer end.
    {"2147483648, 4294967297, 0, 0", "2147483647.2147483647.0.0"},
    {"-99999999999, 1, 2, 3", "-2147483648.1.2.3"},
    {"+1, +2, 3, 4", "1.2.3.4"},
    {"1,\n2,\v3,\f4", "1.2.3.4"},
    {"0x10, 0, 0, 0", "0.0.0.0 (unknown)"},
    {"1, 0, 8, -", "0.0.0.0 (unknown)"},
    {"1, 0, 8", "0.0.0.0 (unknown)"},
    {"1", "0.0.0.0 (unknown)"},
    {"", "0.0.0.0 (unknown)"},
    {"1.0.8.0", "0.0.0.0 (unknown)"},
    {"1 , 0, 8, 0", "0.0.0.0 (unknown)"},
    {"v1, 0, 8, 0", "0.0.0.0 (unknown)"},
    {"1, 0, , 0", "0.0.0.0 (unknown)"},
};

TEST_F(PluginVersion, FileVersionStringForms) {
  for (const FileVersionCase& version : kFileVersionCases) {
    SCOPED_TRACE(std::string("FileVersion \"") + version.fileVersion + "\"");
    fake.fileVersion = version.fileVersion;
    EXPECT_EQ(Version(), version.expected);
  }
}


// ---- The version of whatever file the platform's search finds under the
// bare name: a copy of the plug-in, renamed, asked from a folder of its own
// through version_probe.exe.

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class ProbeFolder {
 public:
  ProbeFolder() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    path_ = std::string(temp) + "duvex-version-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(path_.c_str(), nullptr);
  }
  ~ProbeFolder() {
    for (const std::string& name : files_) DeleteFileA(In(name).c_str());
    RemoveDirectoryA(path_.c_str());
  }
  std::string In(const std::string& name) const { return path_ + "\\" + name; }
  void Copy(const std::string& from, const std::string& name) {
    files_.push_back(name);
    ASSERT_TRUE(CopyFileA(from.c_str(), In(name).c_str(), FALSE)) << from << " -> " << name;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

// Runs the probe in the folder (its own folder and current directory) on the
// module `plugin` names, a path or a bare name, and returns what it wrote:
// "<result>|<text>".
std::string RunProbe(ProbeFolder& folder, const std::string& plugin) {
  const std::string output = folder.In("probe-output.txt");
  std::string commandLine = "\"" + folder.In("version_probe.exe") + "\" \"" + plugin + "\" \"" +
                            output + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                      folder.path().c_str(), &startup, &process)) {
    ADD_FAILURE() << "cannot start " << commandLine;
    return "";
  }
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(exitCode, 0u) << commandLine;
  const std::string text = ReadWholeFile(output);
  DeleteFileA(output.c_str());
  return text;
}

struct ProbeCase {
  const char* name;
  const char* fileNamedDuvexLmd;  // copied into the folder as Duvex.lmd, or null for none
  const char* expected;
};

const ProbeCase kProbeCases[] = {
    {"no file of that name", nullptr, "17|0.0.0.0 (unknown)"},
    {"a file of that name without version data", "lua5.1.dll", "17|0.0.0.0 (unknown)"},
    {"the plug-in under that name", "Duvex.lmd", "7|1.0.8.0"},
};

TEST(PluginVersionFromAnotherFolder, IsThatOfTheFileFoundByTheBareName) {
  for (const ProbeCase& probe : kProbeCases) {
    SCOPED_TRACE(probe.name);
    ProbeFolder folder;
    folder.Copy(PluginSession::BesideTests("version_probe.exe"), "version_probe.exe");
    folder.Copy(PluginSession::BesideTests("lua5.1.dll"), "lua5.1.dll");
    folder.Copy(PluginSession::BesideTests("Duvex.lmd"), "Renamed.lmd");
    if (probe.fileNamedDuvexLmd != nullptr) {
      folder.Copy(PluginSession::BesideTests(probe.fileNamedDuvexLmd), "Duvex.lmd");
    }
    EXPECT_EQ(RunProbe(folder, folder.In("Renamed.lmd")), probe.expected);
  }
}

// Windows looks for a library that is no KnownDLL, as version.dll is not, in
// the program's folder first; Wine prefers its own unless told otherwise.
// Wine's per-program setting tells it, for the program's name, to take a
// version.dll beside the program first, as Windows does. Its key is the
// test's own, deleted before and after.
class VersionDllFromTheProgramsFolderFirst {
 public:
  explicit VersionDllFromTheProgramsFolderFirst(const std::string& program)
      : key_("Software\\Wine\\AppDefaults\\" + program) {
    DeleteTreeInView(HKEY_CURRENT_USER, key_, View::k64);
    const char order[] = "native,builtin";
    WriteRawValue(HKEY_CURRENT_USER, key_ + "\\DllOverrides", "version", REG_SZ,
                  std::vector<unsigned char>(order, order + sizeof order), View::k64);
  }
  ~VersionDllFromTheProgramsFolderFirst() { DeleteTreeInView(HKEY_CURRENT_USER, key_, View::k64); }

 private:
  std::string key_;
};

// The plant is a copy of the plug-in, which has none of the version
// functions: loaded in place of the system's version.dll, it would give the
// fallback, or keep the plug-in from loading at all.
TEST(PluginVersionFromAnotherFolder, AVersionDllPlantedBesideTheProgramIsNotLoaded) {
  ProbeFolder folder;
  folder.Copy(PluginSession::BesideTests("version_probe.exe"), "version_probe.exe");
  folder.Copy(PluginSession::BesideTests("lua5.1.dll"), "lua5.1.dll");
  folder.Copy(PluginSession::BesideTests("Duvex.lmd"), "Duvex.lmd");
  folder.Copy(PluginSession::BesideTests("Duvex.lmd"), "Renamed.lmd");
  folder.Copy(PluginSession::BesideTests("Duvex.lmd"), "version.dll");
  const VersionDllFromTheProgramsFolderFirst programsFolderFirst("version_probe.exe");
  ASSERT_EQ(RunProbe(folder, "version.dll"), "7|1.0.8.0")
      << "the bare name version.dll does not find the plant beside the program";
  EXPECT_EQ(RunProbe(folder, folder.In("Renamed.lmd")), "7|1.0.8.0");
}

}  // namespace
