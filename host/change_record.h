#pragma once
// duvexhost --record: every change a script makes through the Duvex actions,
// journaled in two steps. Before the call, what the call may change and its
// state (a key or tree to be deleted as a whole snapshot); after it, the
// state it left. Both are read directly with the wide functions, whatever
// the call returned or raised, so the journal holds what happened. At the
// end of the run the journal is flushed to the disk and the net change of
// the run is printed.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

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

// A call an uninstall made on a key, for --leftovers: what it named, where,
// and the code it reported.
struct KeyAttempt {
  std::string action;
  std::string position;
  HKEY root = nullptr;
  std::wstring path;
  REGSAM view = 0;
  bool hasValue = false;
  std::wstring valueName;
  int code = 0;
  std::string message;  // why, as the key stood after the call, or the host's text
};

// Notes every call that names a key from now on.
void NoteAttempts();
bool NotingAttempts();
// After a call that returned: notes it when attempts are noted.
void NoteAttempt(lua_State* L, const ActionShape& shape, int given, const std::string& position,
                 int code, const std::string& message);
const std::vector<KeyAttempt>& Attempts();

// --check: follows, on 64-bit Windows, each key or value a call wrote in one
// view and the calls that read, tested or deleted it in the other view,
// where it was absent. After a call that returned with `code`.
void FollowViews(lua_State* L, const ActionShape& shape, int given, const std::string& position,
                 int code);

// At the end of the run: one warning per written item that the run reached
// in the other view, where it was absent, and never addressed again in its
// own: the access's position, its action and the text.
struct ViewWarning {
  std::string position;
  const ActionShape* shape;
  std::string text;
};
std::vector<ViewWarning> ViewMismatchWarnings();

// The end of the run: flushes and closes the journal and prints to `out` one line per
// item whose state differs from its state before the run.
void FinishRecording(std::FILE* out);
