#pragma once
// duvexhost --record: every change a script makes through the Duvex actions,
// journaled in two steps. Before the call, what the call may change and its
// state (a key or tree to be deleted as a whole snapshot); after it, the
// state it left. Both are read directly with the wide functions, whatever
// the call returned or raised, so the journal holds what happened. At the
// end of the run the journal is flushed to the disk and the net change of
// the run is printed.
#include <cstdio>
#include <string>

#include "host/action_shapes.h"

struct lua_State;

// Creates the journal at `path` (never over an existing file) with its first
// line. False with `error` set when it cannot; `existed` says the file was there.
bool StartRecording(const std::string& path, const std::string& firstLine, bool& existed,
                    std::string& error);

bool Recording();

// Before the call of `shape` with its `given` arguments on the stack: reads
// and journals the state the call may change. False, with the message pushed,
// when that state cannot be read; the call must then not run.
bool RecordBeforeCall(lua_State* L, const ActionShape& shape, int given,
                      const std::string& position);

// After the call: journals the state it left.
void RecordAfterCall();

// The end of the run: flushes and closes the journal and prints to `out` one line per
// item whose state differs from its state before the run.
void FinishRecording(std::FILE* out);
