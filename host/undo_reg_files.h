#pragma once
// duvexhost --undo JOURNAL --reg FOLDER: instead of undoing, writes for each
// view a registry file of the net state before the run, for reg import:
// FOLDER\undo-64.reg and FOLDER\undo-32.reg under WOW64 (an item of a key
// the views share in the file of the view its first change named), and
// FOLDER\undo.reg on 32-bit Windows, whose one registry has no view. The
// files describe the state before the run whatever the state now; an item
// changed since the run is named on standard error.
#include <cstdio>
#include <string>

// 0 when the files were written; 1 when an item's name could not stand in
// them (the rest written) or a file could not be written (none is left);
// 2 when the journal, the folder or an existing file refused them and
// nothing was written. Messages go to `out`.
int WriteUndoRegFiles(const std::string& journalPath, const std::string& folder, std::FILE* out);
