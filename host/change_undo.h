#pragma once
// duvexhost --undo JOURNAL: puts back, in reverse order, the state each
// recorded change found, item by item, and never destroys what it cannot
// account for: an item whose state is neither the one the run left nor the
// one before it is left as it is and reported. A journal of another user,
// computer, Windows or machine, one that a live run holds open, and one that
// cannot be read whole are refused before anything changes.
#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// The format a change journal's first line names.
extern const char kChangeJournalFormat[];

// 0 when every item is back in its state before the run, 1 when one was
// left as it is, 2 when the journal was refused; messages go to `out`.
int UndoJournal(const std::string& path, std::FILE* out);

// One recorded call: its before-record and, when the call returned, its outcome.
struct RecordedChange {
  int line = 0;
  std::string action;
  std::string position;
  HKEY root = nullptr;
  REGSAM view = 0;
  std::wstring path;
  std::wstring native;  // the key's native name before the call
  bool hasValue = false;
  std::wstring valueName;
  std::string before;
  bool hasOutcome = false;
  bool unchanged = false;
  std::string after;
  std::vector<std::wstring> created;
};

struct RecordedJournal {
  std::map<std::string, std::string> facts;
  std::vector<RecordedChange> changes;
};

// Reads a change journal whole; false, with the reason printed to `out`,
// for one a live run holds, a malformed one and one of another machine,
// user or Windows.
bool ReadChangeJournal(const std::string& path, RecordedJournal& journal, std::FILE* out);

bool IsValueAction(const std::string& action);
bool IsKeyDeletion(const std::string& action);

// The keys a call that did not return may have created: the parts of its
// path that were absent before it, deepest first.
std::vector<std::wstring> MaybeCreated(const RecordedChange& change);

// "HKEY_LOCAL_MACHINE\KEY value NAME [64-bit view]", as the undo names an item.
std::string ShownItem(HKEY root, const std::wstring& path, REGSAM view,
                      const std::wstring* valueName);
