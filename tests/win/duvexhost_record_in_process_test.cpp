// duvexhost --record and --undo on the paths the platform never takes here,
// run in this process: the bench's own recording watch around the real
// Duvex.lmd in a real Lua state, with the plug-in's imports (or this
// program's, where the bench itself asks the platform) patched. A tree
// deletion that empties the tree and then fails is journaled by what it
// left, and undone byte for byte; reflection that a stand-in query answers is
// journaled as it answers, and the undo switches it back.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/action_watch.h"
#include "host/change_record.h"
#include "host/change_undo.h"
#include "host/plugin_module.h"
#include "host/self_test.h"
#include "tests/support/host_process.h"
#include "tests/support/import_patch.h"
#include "tests/support/library_calls.h"
#include "tests/support/plugin_session.h"
#include "tests/support/registry_tree.h"
#include "tests/support/test_registry.h"
#include "tests/support/windows_platform.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string ReadAll(std::FILE* file) {
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

// A recorded run in this process, as duvexhost --record JOURNAL runs one:
// the journal started, the actions wrapped by the recording watch, the
// chunks run (named "test"), then the journal finished with the net change.
class RecordedSession {
 public:
  explicit RecordedSession(const std::string& journal) : report_(std::tmpfile()) {
    bool existed = false;
    std::string error;
    EXPECT_TRUE(StartRecording(
        journal, BenchJournalFirstLine(kChangeJournalFormat, PluginVersion(session_.module())),
        existed, error))
        << error;
    WatchOptions options;
    options.record = true;
    options.report = report_;
    lua_getglobal(session_.L(), "Duvex");
    WatchActions(session_.L(), options);
    lua_pop(session_.L(), 1);
  }
  ~RecordedSession() {
    if (!finished_) Finish();
    std::fclose(report_);
  }
  RecordedSession(const RecordedSession&) = delete;
  RecordedSession& operator=(const RecordedSession&) = delete;

  PluginSession& session() { return session_; }
  // The end of the run: the journal closed; what the bench printed.
  std::string Finish() {
    finished_ = true;
    FinishWatching();
    FinishRecording(report_);
    return ReadAll(report_);
  }

 private:
  PluginSession session_;
  std::FILE* report_;
  bool finished_ = false;
};

// --undo JOURNAL in this process: its status and what it printed.
struct UndoRun {
  int status;
  std::string out;
};

UndoRun UndoInProcess(const std::string& journal) {
  std::FILE* out = std::tmpfile();
  const int status = UndoJournal(journal, out);
  const std::string text = ReadAll(out);
  std::fclose(out);
  return {status, text};
}

const char* LuaView(View view) { return view == View::k64 ? "Duvex.KEY64" : "Duvex.KEY32"; }

// ---- A tree deletion that empties the tree and then fails ----

// Written with the wide function, so that exactly these bytes land (an
// odd-length REG_SZ included).
void WriteWide(HKEY root, const std::string& path, const wchar_t* name, DWORD type,
               const std::vector<BYTE>& bytes, View view) {
  const std::wstring widePath(path.begin(), path.end());
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, widePath.c_str(), 0, nullptr, 0, KEY_WRITE | ViewFlag(view),
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(key, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// Tree: a value of its own, a sub key of two levels with a value on each,
// and an empty sub key; as the journal's snapshot writes it.
void PlantTree(const Place& place, const TestRoot& root) {
  WriteWide(place.root, root.Path("Tree"), L"top", REG_SZ, {'o', 0, 'd'}, place.view);
  WriteWide(place.root, root.Path("Tree\\A"), L"a", REG_BINARY, {1, 2, 3}, place.view);
  WriteWide(place.root, root.Path("Tree\\A\\B"), L"b", REG_DWORD, {4, 0, 0, 0}, place.view);
  CreateKey(place.root, root.Path("Tree\\C"), place.view);
}
const char kPlantedTree[] = "key(vtop:1:6F0064,kA(va:3:010203,kB(vb:4:04000000,),),kC(),)";

// The key whose own removal the stand-ins refuse, as the plug-in names it.
std::string refusedKey;

// RegDeleteKeyExA as the platform's but for the top key of the tree, which
// it refuses as a key another process holds a right to refuses.
LONG WINAPI RefusingDeleteKeyEx(HKEY root, LPCSTR subKey, REGSAM access, DWORD reserved) {
  if (subKey != nullptr && _stricmp(subKey, refusedKey.c_str()) == 0) return ERROR_ACCESS_DENIED;
  return RegDeleteKeyExA(root, subKey, access, reserved);
}

// The shell's tree deletion that removes everything below the key, its
// values too, and then fails to remove the key itself.
DWORD WINAPI EmptyingShellDelete(HKEY key, LPCSTR subKey) {
  RegDeleteTreeA(key, subKey);
  return ERROR_ACCESS_DENIED;
}

// One route of RegistryDeleteTree, the view whose RegistryView takes it,
// how the test makes it fail after its real removals, and what it leaves.
struct FailingDeletion {
  const char* name;
  View view;
  std::unique_ptr<ImportPatch> (*arrange)(HMODULE plugin, LibraryCalls& libraries);
  const char* left;  // the state after, as the journal writes it
  const char* nowHeld;  // what the net change says the key holds after the run
};

const FailingDeletion kFailingDeletions[] = {
    {"RegDeleteTreeA empties the key, RegDeleteKeyExA of the key itself is refused", View::k64,
     [](HMODULE, LibraryCalls& libraries) {
       libraries.ReplaceFunction("RegDeleteKeyExA", AsProcAddress(&RefusingDeleteKeyEx));
       return std::unique_ptr<ImportPatch>();
     },
     "key()", "0 keys and 0 values"},
    {"the plug-in's own walk (no RegDeleteTreeA) deletes each sub key, the key itself is refused",
     View::k64,
     [](HMODULE, LibraryCalls& libraries) {
       libraries.HideFunction("RegDeleteTreeA");
       libraries.ReplaceFunction("RegDeleteKeyExA", AsProcAddress(&RefusingDeleteKeyEx));
       return std::unique_ptr<ImportPatch>();
     },
     "key(vtop:1:6F0064,)", "0 keys and 1 values"},
    {"SHDeleteKeyA (RegistryView exactly KEY32) empties the key and fails", View::k32,
     [](HMODULE plugin, LibraryCalls&) {
       return std::make_unique<ImportPatch>(plugin, "shlwapi.dll", "SHDeleteKeyA",
                                            AsImportAddress(&EmptyingShellDelete));
     },
     "key()", "0 keys and 0 values"},
};

// The journal holds the whole tree before the call and what the call left
// after it, read directly (not "unchanged", whatever the call returned);
// the bench's --undo of that journal puts both views back byte for byte.
TEST(RecordFailedTreeDeletion, TheStateLeftIsJournaledAndUndoneByteForByte) {
  for (const Place& place : kPlaces) {
    for (const FailingDeletion& route : kFailingDeletions) {
      if (route.view != place.view) continue;
      SCOPED_TRACE(PlaceName(place) + ": " + route.name);
      const TestRoot root("inproc-failed-tree");
      PlantTree(place, root);
      const TreeItems before = ReadBothViews(place.root, root.Path());
      const JournalFile journal("inproc-failed-tree");
      refusedKey = root.Path("Tree");
      std::string printed;
      {
        RecordedSession run(journal.name());
        LibraryCalls libraries(run.session().module());
        const std::unique_ptr<ImportPatch> patch = route.arrange(run.session().module(), libraries);
        run.session().Run("r = Duvex.RegistryDeleteTree(" + std::string(place.luaRoot) + ", \"" +
                          root.LuaPath("Tree") + "\", " + LuaView(place.view) + ")");
        EXPECT_NE(run.session().Number("r"), 0) << "the deletion reports its failure";
        printed = run.Finish();
      }
      // What the call left, read by the test: the key, without its sub keys.
      EXPECT_TRUE(KeyExists(place.root, root.Path("Tree"), place.view));
      EXPECT_TRUE(SubKeyNames(place.root, root.Path("Tree"), place.view).empty());

      const std::string all = FileText(journal.name());
      EXPECT_TRUE(Contains(all, "before 1 RegistryDeleteTree at=test:1 ")) << all;
      EXPECT_TRUE(Contains(all, " state=" + std::string(kPlantedTree) + "\nafter 1 state=" +
                                    route.left + "\n"))
          << all;
      EXPECT_FALSE(Contains(all, "unchanged")) << all;
      // The net change: the tree stayed, and what it holds now.
      EXPECT_TRUE(Contains(printed, "~ " + std::string(place.luaRoot) + "\\" + root.Path("Tree") +
                                        " ["))
          << printed;
      EXPECT_TRUE(Contains(printed, "] test:1 (held 3 keys and 3 values, now " +
                                        std::string(route.nowHeld) + ")\n"))
          << printed;

      const HostRun undo = RunHost({"--undo", journal.name()});
      EXPECT_EQ(undo.exitCode, 0) << undo.err;
      EXPECT_EQ(undo.err, "");
      EXPECT_EQ(ReadBothViews(place.root, root.Path()), before);
    }
  }
}

// ---- Reflection through a stand-in of the query ----

// Reflection of the test's key as the stand-ins keep it, and what they were asked.
struct Reflection {
  bool off = false;
  bool queryAnswers = true;
  bool switchFails = false;
  int enables = 0;
  int disables = 0;
};
Reflection reflection;

LONG WINAPI StandInQuery(HKEY, BOOL* disabled) {
  if (!reflection.queryAnswers) return ERROR_CALL_NOT_IMPLEMENTED;
  *disabled = reflection.off ? TRUE : FALSE;
  return ERROR_SUCCESS;
}

LONG WINAPI StandInDisable(HKEY) {
  ++reflection.disables;
  if (reflection.switchFails) return ERROR_ACCESS_DENIED;
  reflection.off = true;
  return ERROR_SUCCESS;
}

LONG WINAPI StandInEnable(HKEY) {
  ++reflection.enables;
  if (reflection.switchFails) return ERROR_ACCESS_DENIED;
  reflection.off = false;
  return ERROR_SUCCESS;
}

const StandInFunction kReflectionStandIns[] = {
    {"RegQueryReflectionKey", AsProcAddress(&StandInQuery)},
    {"RegDisableReflectionKey", AsProcAddress(&StandInDisable)},
    {"RegEnableReflectionKey", AsProcAddress(&StandInEnable)},
};

decltype(&GetProcAddress) realLookup = nullptr;

// This program's GetProcAddress, through which the bench's code linked
// into it looks the reflection functions up.
FARPROC WINAPI BenchLookup(HMODULE module, LPCSTR name) {
  if (!IS_INTRESOURCE(name)) {
    for (const StandInFunction& standIn : kReflectionStandIns) {
      if (std::strcmp(name, standIn.name) == 0) return standIn.function;
    }
  }
  return realLookup(module, name);
}

// What happens between the recorded run and its undo.
enum class Meanwhile { kNothing, kSwitchedBack, kQueryFails, kSwitchFails, kCallNeverReturned };

struct ReflectionRow {
  const char* name;
  bool offAtStart;
  const char* action;
  bool queryAnswersInRun;
  Meanwhile meanwhile;
  const char* records;  // the before-record's state and the outcome record
  int undoStatus;
  const char* undoSays;  // a part of what the undo printed; "" for nothing at all
  bool offAfterUndo;
  int enablesByUndo;
  int disablesByUndo;
};

const ReflectionRow kReflectionRows[] = {
    {"disabled by the script: the undo enables it", false, "RegistryDisableReflectionKey", true,
     Meanwhile::kNothing, " state=on\nafter 1 state=off\n", 0, "", false, 1, 0},
    {"enabled by the script: the undo disables it", true, "RegistryEnableReflectionKey", true,
     Meanwhile::kNothing, " state=off\nafter 1 state=on\n", 0, "", true, 0, 1},
    {"switched back before the undo: nothing to do", false, "RegistryDisableReflectionKey", true,
     Meanwhile::kSwitchedBack, " state=on\nafter 1 state=off\n", 0, "", false, 0, 0},
    {"a query that fails, as from Windows 7 on: unknown, not undone, status 0", false,
     "RegistryDisableReflectionKey", false, Meanwhile::kNothing,
     " state=unknown\nafter 1 state=unknown\n", 0, "", true, 0, 0},
    {"the query fails at the undo: left and reported", false, "RegistryDisableReflectionKey", true,
     Meanwhile::kQueryFails, " state=on\nafter 1 state=off\n", 1,
     "its reflection cannot be queried now\n", true, 0, 0},
    {"the switch back fails: reported", false, "RegistryDisableReflectionKey", true,
     Meanwhile::kSwitchFails, " state=on\nafter 1 state=off\n", 1,
     "its reflection could not be switched back\n", true, 1, 0},
    {"the bench was killed during the call: what it may have switched is left", false,
     "RegistryDisableReflectionKey", true, Meanwhile::kCallNeverReturned,
     " state=on\nafter 1 state=off\n", 1, "the call did not return; it may have switched it\n",
     true, 0, 0},
};

void Arrange(Meanwhile meanwhile, const std::string& journal) {
  switch (meanwhile) {
    case Meanwhile::kSwitchedBack: reflection.off = false; break;
    case Meanwhile::kQueryFails: reflection.queryAnswers = false; break;
    case Meanwhile::kSwitchFails: reflection.switchFails = true; break;
    case Meanwhile::kCallNeverReturned: {
      // The journal as a kill during the call leaves it: no outcome record.
      std::string text = FileText(journal);
      const size_t outcome = text.find("after 1 ");
      ASSERT_NE(outcome, std::string::npos);
      text.erase(outcome, text.find('\n', outcome) + 1 - outcome);
      std::remove(journal.c_str());
      std::ofstream(journal, std::ios::binary) << text;
      break;
    }
    case Meanwhile::kNothing: break;
  }
}

TEST(RecordReflection, TheQuerysAnswersAreJournaledAndTheUndoSwitchesBack) {
  const ImportPatch lookup(GetModuleHandleA(nullptr), "kernel32.dll", "GetProcAddress",
                           AsImportAddress(&BenchLookup));
  realLookup = lookup.original<decltype(&GetProcAddress)>();
  for (const ReflectionRow& row : kReflectionRows) {
    SCOPED_TRACE(row.name);
    const TestRoot root("inproc-reflection");
    CreateKey(HKEY_LOCAL_MACHINE, root.Path(), View::k32);  // the process's own view
    const JournalFile journal("inproc-reflection");
    reflection = Reflection{};
    reflection.off = row.offAtStart;
    reflection.queryAnswers = row.queryAnswersInRun;
    {
      RecordedSession run(journal.name());
      LibraryCalls libraries(run.session().module());
      libraries.ReplaceFunction("RegDisableReflectionKey", AsProcAddress(&StandInDisable));
      libraries.ReplaceFunction("RegEnableReflectionKey", AsProcAddress(&StandInEnable));
      run.session().Run("r = Duvex." + std::string(row.action) + "(HKEY_LOCAL_MACHINE, \"" +
                        root.LuaPath() + "\")");
      EXPECT_EQ(run.session().Number("r"), 0);
      run.Finish();
    }
    EXPECT_EQ(reflection.off, !row.offAtStart) << "the script's switch reached the stand-in";
    const std::string all = FileText(journal.name());
    EXPECT_TRUE(Contains(all, "before 1 " + std::string(row.action) + " at=test:1 ")) << all;
    EXPECT_TRUE(Contains(all, row.records)) << all;

    Arrange(row.meanwhile, journal.name());
    reflection.enables = reflection.disables = 0;
    const UndoRun undo = UndoInProcess(journal.name());
    EXPECT_EQ(undo.status, row.undoStatus) << undo.out;
    if (*row.undoSays == '\0') {
      EXPECT_EQ(undo.out, "");
    } else {
      EXPECT_TRUE(Contains(undo.out, "duvexhost: left as it is: HKEY_LOCAL_MACHINE\\" + root.Path() +
                                         " [the process's own view], changed by " + row.action +
                                         " at test:1: " + row.undoSays))
          << undo.out;
    }
    EXPECT_EQ(reflection.off, row.offAfterUndo);
    EXPECT_EQ(reflection.enables, row.enablesByUndo);
    EXPECT_EQ(reflection.disables, row.disablesByUndo);
  }
}

}  // namespace
