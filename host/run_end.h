#pragma once
// The end of a run of the bench, however it comes: the chunks and the script
// ran to their end, one raised an error, the prompt ended, or the script
// called os.exit. The end-of-run checks of --check run first, then every step
// a mode adds, each once.
struct lua_State;

using RunEndStep = void (*)();

// A step to run at the end of the run, after those added before it.
void AddRunEndStep(RunEndStep step);

// Runs the end-of-run checks and steps, once; later calls run nothing.
// Returns the number of --check warnings of the whole run.
int FinishRun();

// A step that failed (a trial run's undo left an item) makes the run end
// with status 1, at os.exit too.
void MarkRunFailed();
// A step that lists findings (leftovers) counts them as warnings: status 3.
void AddRunWarnings(int count);
bool RunMarkedFailed();

// The exit status of a run that ended without os.exit.
int RunStatus(bool failed, bool atPrompt, int warnings);

// The exit status of os.exit(n): n when it is not 0, else as a run that
// ended as asked.
int ExitCallStatus(int n, bool atPrompt, int warnings);

// A console control event (Ctrl-C, Ctrl-Break, the console closing) arrives
// on a thread of its own while the script's thread may be inside a registry
// call. InterruptRun, safe on any thread, asks the script's thread to end the
// run as an error ends it, with the end-of-run steps and status 1, at its next
// Lua instruction, call or return outside an action, as Lua's own interpreter
// stops at Ctrl-C; a script waiting inside a library call (io.read) ends when
// the call returns. False when the run has no state to interrupt any more:
// its end has begun. `why` names the event in the message.
bool InterruptRun(const char* why);
// The state InterruptRun stops, from now on; null once the run's end has begun.
void SetInterruptibleState(lua_State* L);

// Replaces the state's os.exit with the bench's: it takes what Lua 5.1's
// takes (a number, EXIT_SUCCESS by default), finishes the run and ends the
// process with ExitCallStatus. It raises no Lua error, so pcall does not
// catch it. `atPrompt` is read at the call.
void OpenBenchExit(lua_State* L, const bool* atPrompt);
