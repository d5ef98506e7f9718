// duvexhost: a small host for Duvex scripts. It gives a Lua 5.1 state the
// globals a host application provides, loads the plug-in, registers its
// actions and runs the chunks given with -e and a script, or an interactive prompt;
// on request it checks or traces every call of an action. Its command line
// and exit statuses are the table in host/bench_options.cpp.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "host/action_watch.h"
#include "host/bench_options.h"
#include "host/change_record.h"
#include "host/change_undo.h"
#include "host/chunk_calls.h"
#include "host/file_names.h"
#include "host/host_environment.h"
#include "host/journal.h"
#include "host/draft_uninstaller.h"
#include "host/leftovers.h"
#include "host/plugin_module.h"
#include "host/prompt.h"
#include "host/run_end.h"
#include "host/system_message.h"
#include "host/undo_reg_files.h"
#include "host/self_test.h"
#include "duvex_version.h"

namespace {

const char kProgram[] = "duvexhost";

// Runs the registration handed over as light userdata and returns the
// table it leaves on top.
int CallRegistration(lua_State* L) {
  const auto registerActions = reinterpret_cast<RegisterActionsFunction>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  registerActions(L);
  return 1;
}

// A registration that raises (a plug-in's own error, or Lua's memory
// running out) is reported instead of ending the host through Lua's panic
// function. On success the table is on top; on failure the message is.
bool RegisterUnderProtection(lua_State* L, RegisterActionsFunction registerActions) {
  lua_pushcfunction(L, CallRegistration);
  lua_pushlightuserdata(L, reinterpret_cast<void*>(registerActions));
  return lua_pcall(L, 1, 1, 0) == 0;
}

const char* ErrorText(lua_State* L) {
  const char* message = lua_tostring(L, -1);
  return message ? message : "(error object is not a string)";
}

// Registers the plug-in's actions and wraps them as asked; null when the
// plug-in cannot be used.
HMODULE LoadPlugin(lua_State* L, const std::string& path, const WatchOptions& watch) {
  HMODULE plugin = LoadLibraryA(path.c_str());
  if (plugin == nullptr) {
    const DWORD code = GetLastError();
    std::fprintf(stderr, "%s: cannot load %s (error %lu: %s)\n", kProgram, path.c_str(), code,
                 SystemMessage(code).c_str());
    return nullptr;
  }
  const RegisterActionsFunction registerActions = FindRegisterActions(plugin);
  if (registerActions == nullptr) {
    std::fprintf(stderr, "%s: %s has no irPlg_Action_RegisterActions\n", kProgram, path.c_str());
    return nullptr;
  }
  if (!RegisterUnderProtection(L, registerActions)) {
    std::fprintf(stderr, "%s: cannot register the actions of %s: %s\n", kProgram, path.c_str(),
                 ErrorText(L));
    return nullptr;
  }
  WatchActions(L, watch);
  lua_pop(L, 1);  // the Duvex table, which stays reachable as a global
  return plugin;
}

bool Run(lua_State* L, int argumentCount) {
  return ReportStatus(L, CallWithTraceback(L, argumentCount, 0), kProgram);
}

bool RunChunk(lua_State* L, const char* chunk) {
  const int status = luaL_loadbuffer(L, chunk, std::strlen(chunk), "=(command line)");
  return ReportStatus(L, status, kProgram) && Run(L, 0);
}

// Every chunk in order, as Lua's own interpreter runs its -e chunks; the
// first that fails stops the rest.
bool RunChunks(lua_State* L, const std::vector<const char*>& chunks) {
  for (const char* chunk : chunks) {
    if (!RunChunk(L, chunk)) return false;
  }
  return true;
}

bool RunScript(lua_State* L, const char* path, int argc, char** argv, int first) {
  lua_createtable(L, argc - first, 1);
  for (int i = first; i < argc; ++i) {
    lua_pushstring(L, argv[i]);
    lua_rawseti(L, -2, i - first);
  }
  lua_setglobal(L, "arg");
  if (!ReportStatus(L, luaL_loadfile(L, path), kProgram)) return false;
  for (int i = first + 1; i < argc; ++i) lua_pushstring(L, argv[i]);
  return Run(L, argc - first - 1);
}

void FinishRecordingStep() { FinishRecording(stderr); }

// Starts the journal of --record; false, with the reason printed, when the
// file exists or cannot be made.
bool StartJournal(const std::string& path, HMODULE plugin) {
  bool existed = false;
  std::string error;
  if (!StartRecording(path, BenchJournalFirstLine(kChangeJournalFormat, PluginVersion(plugin)),
                      existed, error)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return false;
  }
  AddRunEndStep(FinishRecordingStep);
  return true;
}

// ---- --try: a trial run, undone at its end ----

std::string trialJournal;

void UndoTrialStep() {
  if (UndoJournal(trialJournal, stderr) == 0) {
    DeleteFileA(trialJournal.c_str());
    return;
  }
  std::fprintf(stderr, "%s: the trial run's journal stays: %s\n", kProgram, trialJournal.c_str());
  MarkRunFailed();
}

const char* ConsoleEventName(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return "Ctrl-C";
    case CTRL_BREAK_EVENT: return "Ctrl-Break";
    case CTRL_CLOSE_EVENT: return "the console closing";
    case CTRL_LOGOFF_EVENT: return "the user logging off";
    default: return "the system shutting down";
  }
}

// Ctrl-C, Ctrl-Break and the console closing end a trial run as an error
// does: its changes are undone first. This handler runs on a thread of its
// own, while the script's thread may be inside a registry call, so the undo
// runs on the script's thread, between two of its instructions.
BOOL WINAPI EndTrialOnConsoleEvent(DWORD event) {
  InterruptRun(ConsoleEventName(event));
  // After Ctrl-C or Ctrl-Break the process goes on, and the script's thread
  // ends it. After the other events the system ends the process once the
  // handler returns, so the handler waits for the script's thread instead.
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  Sleep(INFINITE);
  return TRUE;
}

// %TEMP%\duvex-try-PID-RANDOM.journal
std::string TrialJournalPath() {
  char folder[MAX_PATH + 1] = {};
  GetTempPathA(sizeof folder, folder);
  return std::string(folder) + "duvex-try-" + JournalRunTag(GetCurrentProcessId(), DrawRandom(0)) +
         ".journal";
}

bool StartTrial(lua_State* L, HMODULE plugin) {
  trialJournal = TrialJournalPath();
  if (!StartJournal(trialJournal, plugin)) return false;
  std::fprintf(stderr,
               "%s: a trial run: its changes are journaled in %s and undone at its end "
               "(if the run is killed: duvexhost --undo %s)\n",
               kProgram, trialJournal.c_str(), trialJournal.c_str());
  std::fflush(stderr);
  AddRunEndStep(UndoTrialStep);
  SetInterruptibleState(L);
  SetConsoleCtrlHandler(EndTrialOnConsoleEvent, TRUE);
  return true;
}

void ReportLeftoversStep() { AddRunWarnings(ReportLeftovers(stderr)); }

// Usage errors name what was wrong, then give the usage.
int RefuseCommandLine(const std::string& error) {
  std::fprintf(stderr, "%s: %s\n%s", kProgram, error.c_str(), UsageText().c_str());
  return kStatusRefused;
}

// Every file the bench is given besides the script (a journal, a report,
// an output file) passes the same device-name check.
bool RefusesAFileArgument(const BenchCommandLine& line, int argc, char** argv) {
  std::vector<std::string> files = line.leftoverJournals;
  files.insert(files.end(),
               {line.recordPath, line.undoPath, line.regFolder, line.reportPath, line.uninstallerPath});
  if (line.mode == kModeUninstaller && line.script != 0) files.insert(files.end(), argv + line.script, argv + argc);
  for (const std::string& file : files) {
    if (!file.empty() && RefuseDeviceName(kProgram, file)) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  BenchCommandLine line;
  std::string error;
  if (!ReadCommandLine(argc, argv, line, error)) return RefuseCommandLine(error);
  if (line.help) {
    std::fputs(UsageText().c_str(), stdout);
    return kStatusRanAsAsked;
  }
  if (line.script != 0 && RefuseDeviceName(kProgram, argv[line.script])) return kStatusFailed;
  if (RefusesAFileArgument(line, argc, argv)) return kStatusFailed;
  if (line.mode == kModeUndo) {
    return line.regFolder.empty() ? UndoJournal(line.undoPath, stderr)
                                  : WriteUndoRegFiles(line.undoPath, line.regFolder, stderr);
  }
  if (line.mode == kModeUninstaller) {
    return WriteDraftUninstaller(line.uninstallerPath,
                                 std::vector<std::string>(argv + line.script, argv + argc));
  }
  const std::string pluginPath =
      line.pluginPath.empty() ? BesideProgram("Duvex.lmd") : line.pluginPath;
  WatchOptions watch;
  watch.check = line.check;
  watch.trace = line.trace;
  watch.record = line.mode == kModeRecord || line.mode == kModeTry ||
                 (line.mode == kModeLeftovers && !line.recordPath.empty());
  watch.attempts = line.mode == kModeLeftovers;
  if (watch.attempts && !LoadInstallJournals(line.leftoverJournals, stderr)) return kStatusRefused;

  bool atPrompt = false;
  if (line.mode == kModeSelfTest) {
    return RunSelfTest(pluginPath, line.reportPath, DUVEX_FILE_VERSION_TEXT);
  }
  lua_State* L = luaL_newstate();
  OpenHostEnvironment(L);
  OpenBenchExit(L, &atPrompt);
  const HMODULE plugin = LoadPlugin(L, pluginPath, watch);
  bool ok = plugin != nullptr;
  if (ok && line.mode == kModeTry && !StartTrial(L, plugin)) {
    lua_close(L);
    return kStatusRefused;
  }
  if (ok && watch.attempts) AddRunEndStep(ReportLeftoversStep);
  if (ok && watch.record && line.mode != kModeTry && !StartJournal(line.recordPath, plugin)) {
    lua_close(L);
    return kStatusRefused;
  }
  if (ok) ok = RunChunks(L, line.chunks);
  if (ok && line.script != 0) ok = RunScript(L, argv[line.script], argc, argv, line.script);
  atPrompt = ok && line.chunks.empty() && line.script == 0;
  if (atPrompt) RunPrompt(L, PluginVersion(plugin));
  SetInterruptibleState(nullptr);
  const int warnings = FinishRun();
  lua_close(L);
  return RunMarkedFailed() ? kStatusFailed : RunStatus(!ok, atPrompt, warnings);
}
