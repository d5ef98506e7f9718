#pragma once
// The stand-in host as a script author's test bench: the functions of the
// Duvex table wrapped so that each call is checked for arguments the plug-in
// accepts but that are almost always a mistake (--check), or written out with
// its key, result and code (--trace). The wrapper calls the plug-in's own
// function with the same arguments, and an error it raises reaches the script
// unchanged.
#include <cstdio>

struct lua_State;

struct WatchOptions {
  bool check = false;
  bool trace = false;
  bool record = false;  // --record: every change journaled (host/change_record.h)
  bool attempts = false;  // --leftovers: every call on a key noted
  std::FILE* report = stderr;  // where warnings and trace lines go
};

// Wraps every action of the table on top of the stack, which stays there, and
// starts a new watch: what an earlier one saw does not carry over.
void WatchActions(lua_State* L, const WatchOptions& options);

// Whether an action's call is under way in its wrapper: the journal's
// records of the call are complete only when it returns.
bool ActionRunning();

// The end of the run: warns when the last successful switch of the
// redirector was a Disable. Returns the number of warnings of the whole run.
int FinishWatching();
