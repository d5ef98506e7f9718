#pragma once
// duvexhost --uninstaller FILE JOURNAL...: a draft uninstall script from the
// journals of one or more installs. It deletes, in their views, the keys and
// values the installs created, deepest first, with RegistryDeleteKey (never a
// tree deletion of what an install did not create), each line commented
// with the install's line; the values the installs changed are listed as
// comments with their old type, since a recording machine's old data would
// be wrong on a user's machine. The script is ASCII, other bytes of the
// recording code page as \ddd escapes.
#include <string>
#include <vector>

// 0, or 2 when FILE exists or a journal is refused (messages on stderr).
int WriteDraftUninstaller(const std::string& path, const std::vector<std::string>& journals);
