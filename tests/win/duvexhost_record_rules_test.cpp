// The bench's modes that read a journal, held to the exact lines a script
// author reads: the attempts --leftovers lists under a leftover, with why
// each call answered its code; the draft uninstaller of an install whose
// chunk names hold line ends and bytes outside ASCII; the draft's DACL; the
// journal's first line, and the journals --undo refuses or takes; which
// modes and options combine.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/host_process.h"
#include "tests/support/test_registry.h"
#include "tests/support/windows_platform.h"

namespace {

bool Holds(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& each : lines) {
    if (each == line) return true;
  }
  return false;
}

// The install makes App in the 64-bit view of HKEY_LOCAL_MACHINE, which the
// views split, and Tools\Sub in the 64-bit view of HKEY_CURRENT_USER. The
// uninstall deletes App in the 32-bit view at line 7 and Tools alone, which
// still holds Sub, at line 9.
const char kInstall[] =
    "Duvex.RegistryCreateKey(HKEY_LOCAL_MACHINE, R .. \"\\\\App\", Duvex.KEY64)\n"
    "Duvex.RegistryCreateKey(HKEY_CURRENT_USER, R .. \"\\\\Tools\\\\Sub\", Duvex.KEY64)\n";
const char kUninstall[] =
    "-- line 2\n"
    "-- line 3\n"
    "-- line 4\n"
    "-- line 5\n"
    "-- line 6\n"
    "Duvex.RegistryDeleteTree(HKEY_LOCAL_MACHINE, R .. \"\\\\App\", Duvex.KEY32)\n"
    "-- line 8\n"
    "Duvex.RegistryDeleteKey(HKEY_CURRENT_USER, R .. \"\\\\Tools\", Duvex.KEY64)\n";

TEST(LeftoverAttempts, EachNamesTheOtherViewAndWhyItFailed) {
  const TestRoot root("host-leftover-attempts");
  for (const Place& place : kPlaces) CreateKey(place.root, root.Path(), place.view);
  const std::string head = "R = \"" + root.LuaPath() + "\"\n";
  const ScriptFile install(OwnFileName("attempts-install", ".lua"), head + kInstall);
  const ScriptFile uninstall(OwnFileName("attempts-uninstall", ".lua"), head + kUninstall);
  const JournalFile journal("attempts-install");
  ASSERT_EQ(RunHost({"--record", journal.name(), install.name()}).exitCode, 0);
  const HostRun run = RunHost({"--leftovers", journal.name(), uninstall.name()});
  const std::vector<std::string> lines = TextLines(run.err);
  const std::string u = uninstall.name();
  // The call in the view the install used names no view.
  EXPECT_TRUE(Holds(lines, "  " + u + ":9 RegistryDeleteKey: 1601, the key has sub keys"))
      << run.err;
  if (RunsUnderWow64()) {
    EXPECT_TRUE(Holds(lines, "  " + u +
                                 ":7 RegistryDeleteTree in the 32-bit view: 1603, no such key "
                                 "in that view"))
        << run.err;
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, root.Path("App"), View::k64));
  } else {
    // One registry: the deletion at line 7 found the key the install made.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, root.Path("App"), View::k64));
    EXPECT_EQ(run.err.find(":7 "), std::string::npos) << run.err;
  }
  EXPECT_EQ(run.exitCode, 3);
}

// A chunk the install loads under a name of its own, with a line end and a
// byte outside ASCII: the draft stays ASCII, the name cannot start a line of
// code, and the draft still removes what the install made.
TEST(DraftUninstaller, AChunkNameWithALineEndStaysInItsComment) {
  const TestRoot root("host-draft-chunk-name");
  CreateKey(HKEY_CURRENT_USER, root.Path(), View::k64);
  const ScriptFile install(
      OwnFileName("draft-chunk-install", ".lua"),
      "R = \"" + root.LuaPath() + "\"\n"
      "assert(loadstring(\"Duvex.RegistryCreateKey(HKEY_CURRENT_USER, R .. '\\\\\\\\App', "
      "Duvex.KEY64)\\n"
      "Duvex.RegistrySetValue(HKEY_CURRENT_USER, R, 'V', '1', REG_SZ, Duvex.KEY64)\", "
      "\"=x\\nos.exit(7)\\233\"))()\n");
  const JournalFile journal("draft-chunk-install");
  ASSERT_EQ(RunHost({"--record", journal.name(), install.name()}).exitCode, 0);
  ASSERT_TRUE(KeyExists(HKEY_CURRENT_USER, root.Path("App"), View::k64));
  const std::string draft = OwnFileName("draft-chunk", ".lua");
  std::remove(draft.c_str());
  const HostRun write = RunHost({"--uninstaller", draft, journal.name()});
  ASSERT_EQ(write.exitCode, 0) << write.err;
  const std::string text = FileText(draft);
  for (const char c : text) EXPECT_LT(static_cast<unsigned char>(c), 0x80u) << text;
  for (const std::string& line : TextLines(text)) {
    EXPECT_TRUE(line.rfind("--", 0) == 0 || line.rfind("Duvex.", 0) == 0) << line;
  }
  EXPECT_NE(text.find("  -- x\\010os.exit(7)\\233:1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  -- x\\010os.exit(7)\\233:2\n"), std::string::npos) << text;
  const HostRun run = RunHost({"--leftovers", journal.name(), draft});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, root.Path("App"), View::k64));
  EXPECT_FALSE(ReadRawValue(HKEY_CURRENT_USER, root.Path(), "V", View::k64).found);
  std::remove(draft.c_str());
}

// A journal that --undo would refuse makes no draft: status 2, no FILE.
TEST(DraftUninstaller, ARefusedJournalWritesNoDraft) {
  const JournalFile journal("draft-refused");
  std::ofstream(journal.name(), std::ios::binary) << "duvex-change-journal 1 sid=S-1-0\nnot a record\n";
  const std::string draft = OwnFileName("draft-refused", ".lua");
  std::remove(draft.c_str());
  const HostRun run = RunHost({"--uninstaller", draft, journal.name()});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find(journal.name() + ":2: not a record of a change journal"), std::string::npos)
      << run.err;
  EXPECT_EQ(GetFileAttributesA(draft.c_str()), INVALID_FILE_ATTRIBUTES);
}

// Everyone, Users, Authenticated Users and Guests.
const char* const kOtherSids[] = {"S-1-1-0", "S-1-5-32-545", "S-1-5-11", "S-1-5-32-546"};

// A file made from a journal can hold what the script wrote as the journal
// does; Wine shows no protection flag, so the test holds what it shows:
// an entry for someone, and none for the others.
TEST(DraftUninstaller, TheDraftGrantsOthersNothing) {
  const TestRoot root("host-draft-dacl");
  const ScriptFile install(OwnFileName("draft-dacl-install", ".lua"),
                           "Duvex.RegistryCreateKey(HKEY_CURRENT_USER, \"" + root.LuaPath("App") +
                               "\", Duvex.KEY64)\n");
  const JournalFile journal("draft-dacl-install");
  ASSERT_EQ(RunHost({"--record", journal.name(), install.name()}).exitCode, 0);
  const std::string draft = OwnFileName("draft-dacl", ".lua");
  std::remove(draft.c_str());
  ASSERT_EQ(RunHost({"--uninstaller", draft, journal.name()}).exitCode, 0);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoA(draft.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr);
  EXPECT_GE(dacl->AceCount, 1u);
  for (DWORD index = 0; index < dacl->AceCount; ++index) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, index, &ace));
    char* sid = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidA(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &sid));
    for (const char* other : kOtherSids) EXPECT_NE(std::string(sid), other);
    LocalFree(sid);
  }
  LocalFree(descriptor);
  std::remove(draft.c_str());
}

// ---- The journal's first line, and whose journal --undo takes ----

std::string ComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  return GetComputerNameA(name, &size) ? std::string(name, size) : "";
}

// A journal of one made key, below the test root.
std::string RecordOneKey(const TestRoot& root, const JournalFile& journal) {
  const ScriptFile script(OwnFileName("first-line", ".lua"),
                          "Duvex.RegistryCreateKey(HKEY_CURRENT_USER, \"" + root.LuaPath("Made") +
                              "\", Duvex.KEY64)\n");
  EXPECT_EQ(RunHost({"--record", journal.name(), script.name()}).exitCode, 0);
  return FileText(journal.name());
}

TEST(JournalFirstLine, NamesTheFormatWindowsMachineUserComputerAndCodePage) {
  const TestRoot root("host-journal-first-line");
  const JournalFile journal("first-line");
  const std::string firstLine = TextLines(RecordOneKey(root, journal)).at(0);
  const std::regex form(
      "duvex-change-journal 1 plugin=[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+ "
      "windows=[0-9]+\\.[0-9]+\\.[0-9]+ native=0x(8664|014C|AA64) sid=S-1-[0-9-]+ computer=" +
      ComputerName() + " acp=" + std::to_string(GetACP()));
  EXPECT_TRUE(std::regex_match(firstLine, form)) << firstLine;
}

// The first line edited as another machine's would read, or the journal
// held open as a live run holds it.
struct ForeignJournalRow {
  const char* name;
  const char* from;  // replaced in the first line
  const char* to;
  bool holdOpen;
  int status;
  const char* message;  // a part of standard error; "" for none
};

const ForeignJournalRow kForeignJournals[] = {
    {"another Windows build", " windows=", " windows=1", false, 2, " was recorded with windows=1"},
    {"another native machine", " native=0x", " native=0x1", false, 2, " was recorded with native=0x1"},
    {"a service pack and an update revision of their own", " acp=", " sp=3 ubr=9999 acp=", false, 0,
     ""},
    {"held open by a live run", "", "", true, 2, " is held open by a run that has not ended"},
};

TEST(UndoRefusal, AnotherWindowsOrMachineOrALiveRunChangesNothing) {
  for (const ForeignJournalRow& row : kForeignJournals) {
    SCOPED_TRACE(row.name);
    const TestRoot root("host-undo-foreign");
    const JournalFile journal("undo-foreign");
    std::string text = RecordOneKey(root, journal);
    ASSERT_TRUE(KeyExists(HKEY_CURRENT_USER, root.Path("Made"), View::k64));
    const size_t at = *row.from == '\0' ? std::string::npos : text.find(row.from);
    if (*row.from != '\0') {
      ASSERT_LT(at, text.find('\n'));
      text.replace(at, std::strlen(row.from), row.to);
      std::ofstream(journal.name(), std::ios::binary | std::ios::trunc) << text;
    }
    HANDLE held = INVALID_HANDLE_VALUE;
    if (row.holdOpen) {
      held = CreateFileA(journal.name().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }
    const HostRun undo = RunHost({"--undo", journal.name()});
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    EXPECT_EQ(undo.exitCode, row.status) << undo.err;
    if (row.status == 0) {
      EXPECT_EQ(undo.err, "");
    } else {
      EXPECT_NE(undo.err.find(row.message), std::string::npos) << undo.err;
      EXPECT_NE(undo.err.find("nothing was changed"), std::string::npos) << undo.err;
    }
    EXPECT_EQ(KeyExists(HKEY_CURRENT_USER, root.Path("Made"), View::k64), row.status != 0);
  }
}

// ---- Which modes combine ----

// Each mode as the command line gives it, before any script.
struct ModeWords {
  const char* name;
  std::vector<std::string> words;
};

const ModeWords kModes[] = {
    {"record", {"--record", "r.journal"}},
    {"try", {"--try"}},
    {"leftovers", {"--leftovers", "l.journal"}},
    {"undo", {"--undo", "u.journal"}},
    {"uninstaller", {"--uninstaller", "draft.lua"}},
    {"self-test", {"--self-test"}},
};

// Any two modes are a usage error (2, nothing run), but --leftovers with
// --record, which journals the uninstall.
TEST(ModePairs, OnlyLeftoversWithRecordCombine) {
  for (const ModeWords& first : kModes) {
    for (const ModeWords& second : kModes) {
      if (&first == &second) continue;
      const bool combine = (std::string(first.name) == "leftovers" && std::string(second.name) == "record") ||
                           (std::string(first.name) == "record" && std::string(second.name) == "leftovers");
      if (combine) continue;
      SCOPED_TRACE(std::string(first.name) + " with " + second.name);
      std::vector<std::string> arguments = first.words;
      arguments.insert(arguments.end(), second.words.begin(), second.words.end());
      arguments.push_back("never-run.lua");
      const HostRun run = RunHost(arguments);
      EXPECT_EQ(run.exitCode, 2) << run.err;
      EXPECT_EQ(run.err.rfind("duvexhost: option", 0), 0u) << run.err;
      EXPECT_EQ(run.out, "");
    }
  }
}

// What each mode that runs a script takes besides it: -e, script
// arguments, --check and --trace; --undo and --uninstaller take none.
TEST(ModePairs, TheScriptModesTakeChunksArgumentsCheckAndTrace) {
  const TestRoot root("host-mode-options");
  const ScriptFile script(OwnFileName("mode-options", ".lua"), "print(e, ...)\n");
  const JournalFile install("mode-options-install");
  ASSERT_EQ(RunHost({"--record", install.name(), script.name()}).exitCode, 0);
  const JournalFile record("mode-options-record");
  const JournalFile uninstall("mode-options-uninstall");
  const std::vector<std::vector<std::string>> modes = {
      {"--record", record.name()},
      {"--try"},
      {"--leftovers", install.name(), "--record", uninstall.name()},
  };
  for (const std::vector<std::string>& mode : modes) {
    SCOPED_TRACE(mode[0]);
    std::remove(record.name().c_str());
    std::remove(uninstall.name().c_str());
    std::vector<std::string> arguments = mode;
    for (const char* option : {"--check", "--trace", "-e", "e = 'chunk'"}) arguments.push_back(option);
    arguments.push_back(script.name());
    arguments.push_back("one");
    const HostRun run = RunHost(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "chunk\tone\n");
  }
  for (const char* option : {"--check", "--trace", "-e"}) {
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"--undo", install.name()},
          std::vector<std::string>{"--uninstaller", "never-written.lua"}}) {
      SCOPED_TRACE(mode[0] + " " + option);
      std::vector<std::string> arguments = mode;
      arguments.push_back(option);
      arguments.push_back("print(1)");
      arguments.push_back(install.name());
      const HostRun run = RunHost(arguments);
      EXPECT_EQ(run.exitCode, 2) << run.err;
      EXPECT_EQ(run.err.rfind("duvexhost: option '" + std::string(option) + "' does not go with '" +
                                  mode[0] + "'", 0),
                0u)
          << run.err;
    }
  }
}

// ---- os.exit ends a recorded run as its end does ----

// The net change is printed and the journal is whole at os.exit, which
// ends with its own status; --undo then puts the run's change back.
TEST(RecordAtExit, TheNetChangeIsPrintedAndTheJournalUndoes) {
  const TestRoot root("host-record-exit");
  CreateKey(HKEY_CURRENT_USER, root.Path(), View::k64);
  const JournalFile journal("record-exit");
  const ScriptFile script(OwnFileName("record-exit", ".lua"),
                          "Duvex.RegistryCreateKey(HKEY_CURRENT_USER, \"" + root.LuaPath("Made") +
                              "\", Duvex.KEY64)\nos.exit(4)\nerror('not reached')\n");
  const HostRun run = RunHost({"--record", journal.name(), script.name()});
  EXPECT_EQ(run.exitCode, 4) << run.err;
  EXPECT_NE(run.err.find("duvexhost: the net change of the run:\n+ HKEY_CURRENT_USER\\" +
                         root.Path("Made") + " ["),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("] " + script.name() + ":1\n"), std::string::npos) << run.err;
  ASSERT_TRUE(KeyExists(HKEY_CURRENT_USER, root.Path("Made"), View::k64));
  const HostRun undo = RunHost({"--undo", journal.name()});
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, root.Path("Made"), View::k64));
}

// ---- A trial whose undo leaves an item ----

// The script changes its own value again behind the watch, through reg.exe:
// the undo finds a state the run did not leave, leaves it, and the trial
// ends with 1 and keeps its journal.
TEST(TrialLeftAnItem, EndsWithOneAndKeepsItsJournal) {
  const TestRoot root("host-try-left");
  CreateKey(HKEY_CURRENT_USER, root.Path(), View::k64);
  const std::string t = root.LuaPath("T");
  const ScriptFile script(
      OwnFileName("try-left", ".lua"),
      "local T = \"" + t + "\"\n"
      "Duvex.RegistryCreateKey(HKEY_CURRENT_USER, T, Duvex.KEY64)\n"
      "Duvex.RegistrySetValue(HKEY_CURRENT_USER, T, 'v', '1', REG_SZ, Duvex.KEY64)\n"
      "os.execute([[reg add \"HKCU\\" + root.Path("T") + "\" /v v /d 2 /f]])\n");
  const HostRun run = RunHost({"--try", script.name()});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("duvexhost: left as it is: "), std::string::npos) << run.err;
  const std::string stays = "duvexhost: the trial run's journal stays: ";
  const size_t at = run.err.find(stays);
  ASSERT_NE(at, std::string::npos) << run.err;
  const std::string journal = run.err.substr(at + stays.size(), run.err.find('\n', at) - at - stays.size());
  EXPECT_NE(FileText(journal), "") << journal;
  std::remove(journal.c_str());
  EXPECT_EQ(ReadRawValue(HKEY_CURRENT_USER, root.Path("T"), "v", View::k64).bytes,
            (std::vector<unsigned char>{'2', 0}));
}

// ---- A key the views share ----

// Made in the 64-bit view of a key the views share and deleted through the
// 32-bit view: gone from both, so no leftover.
TEST(LeftoverAttempts, AKeyTheViewsShareDeletedThroughTheOtherViewIsNoLeftover) {
  const TestRoot root("host-leftover-shared");
  CreateKey(HKEY_CURRENT_USER, root.Path(), View::k64);
  const std::string app = root.LuaPath("App");
  const ScriptFile install(OwnFileName("shared-install", ".lua"),
                           "Duvex.RegistryCreateKey(HKEY_CURRENT_USER, \"" + app + "\", Duvex.KEY64)\n");
  const ScriptFile uninstall(OwnFileName("shared-uninstall", ".lua"),
                             "Duvex.RegistryDeleteKey(HKEY_CURRENT_USER, \"" + app + "\", Duvex.KEY32)\n");
  const JournalFile journal("shared-install");
  ASSERT_EQ(RunHost({"--record", journal.name(), install.name()}).exitCode, 0);
  const HostRun run = RunHost({"--leftovers", journal.name(), uninstall.name()});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, root.Path("App"), View::k64));
}

}  // namespace
