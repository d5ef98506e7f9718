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
