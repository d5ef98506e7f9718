#pragma once
// duvexhost --undo JOURNAL: puts back, in reverse order, the state each
// recorded change found, item by item, and never destroys what it cannot
// account for: an item whose state is neither the one the run left nor the
// one before it is left as it is and reported. A journal of another user,
// computer, Windows or machine, one that a live run holds open, and one that
// cannot be read whole are refused before anything changes.
#include <cstdio>
#include <string>

// The format a change journal's first line names.
extern const char kChangeJournalFormat[];

// 0 when every item is back in its state before the run, 1 when one was
// left as it is, 2 when the journal was refused; messages go to `out`.
int UndoJournal(const std::string& path, std::FILE* out);
