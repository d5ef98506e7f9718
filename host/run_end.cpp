#include "host/run_end.h"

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

}  // namespace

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
