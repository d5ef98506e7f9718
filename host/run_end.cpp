#include "host/run_end.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "host/action_watch.h"
#include "host/bench_options.h"

namespace {

struct RunEnd {
  std::vector<RunEndStep> steps;
  bool finished = false;
  int warnings = 0;
  const bool* atPrompt = nullptr;
  bool failedByStep = false;
};
RunEnd runEnd;

int BenchExit(lua_State* L) {
  const int n = luaL_optint(L, 1, EXIT_SUCCESS);
  const int warnings = FinishRun();
  const bool atPrompt = runEnd.atPrompt != nullptr && *runEnd.atPrompt;
  std::fflush(nullptr);
  std::exit(runEnd.failedByStep ? kStatusFailed : ExitCallStatus(n, atPrompt, warnings));
}

// The state a console control event stops, and the event's name. The lock
// keeps the state from going (lua_close) while the event's thread sets its hook.
struct Interruption {
  CRITICAL_SECTION lock;
  bool lockReady = false;
  lua_State* state = nullptr;
  const char* why = "";
};
Interruption interruption;

// Runs on the script's thread. Inside an action it waits for the action's
// return: the journal's record of the call is not complete before it.
void EndInterruptedRun(lua_State* L, lua_Debug*) {
  if (ActionRunning()) return;
  lua_sethook(L, nullptr, 0, 0);
  std::fprintf(stderr, "duvexhost: the run was interrupted by %s\n", interruption.why);
  FinishRun();
  std::fflush(nullptr);
  std::exit(kStatusFailed);
}

}  // namespace

void SetInterruptibleState(lua_State* L) {
  if (!interruption.lockReady) {
    InitializeCriticalSection(&interruption.lock);
    interruption.lockReady = true;
  }
  EnterCriticalSection(&interruption.lock);
  if (L == nullptr && interruption.state != nullptr) lua_sethook(interruption.state, nullptr, 0, 0);
  interruption.state = L;
  LeaveCriticalSection(&interruption.lock);
}

bool InterruptRun(const char* why) {
  if (!interruption.lockReady) return false;
  EnterCriticalSection(&interruption.lock);
  lua_State* L = interruption.state;
  if (L != nullptr) {
    interruption.why = why;
    // lua_sethook may be called from outside the state's own thread of
    // execution: it only stores the hook, which the state then calls.
    lua_sethook(L, EndInterruptedRun, LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT, 1);
  }
  LeaveCriticalSection(&interruption.lock);
  return L != nullptr;
}

void AddRunEndStep(RunEndStep step) { runEnd.steps.push_back(step); }

void MarkRunFailed() { runEnd.failedByStep = true; }
void AddRunWarnings(int count) { runEnd.warnings += count; }
bool RunMarkedFailed() { return runEnd.failedByStep; }

int FinishRun() {
  if (runEnd.finished) return runEnd.warnings;
  runEnd.finished = true;
  runEnd.warnings = FinishWatching();
  for (const RunEndStep step : runEnd.steps) step();
  return runEnd.warnings;
}

int RunStatus(bool failed, bool atPrompt, int warnings) {
  // A Lua error outranks warnings; the prompt's status is its own, whatever
  // the chunks at it did.
  if (failed) return kStatusFailed;
  return !atPrompt && warnings > 0 ? kStatusWarned : kStatusRanAsAsked;
}

int ExitCallStatus(int n, bool atPrompt, int warnings) {
  return n != 0 ? n : RunStatus(false, atPrompt, warnings);
}

void OpenBenchExit(lua_State* L, const bool* atPrompt) {
  runEnd.atPrompt = atPrompt;
  lua_getglobal(L, "os");
  lua_pushcfunction(L, BenchExit);
  lua_setfield(L, -2, "exit");
  lua_pop(L, 1);
}
