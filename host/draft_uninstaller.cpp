/*
 * Turns recorded journals into the text of a Lua script that deletes what the recorded runs
 * created. WriteDraftUninstaller reads each journal in the order given, and AddJournal sorts its
 * changes into the lists of one shared Draft: key deletions, value deletions and comments on
 * changed values. Only when all journals are read are the keys sorted and the output file created,
 * so a refused journal leaves no file behind.
 */
#include "host/draft_uninstaller.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/change_undo.h"
#include "host/direct_reads.h"
#include "host/journal.h"
#include "host/registry_names.h"
#include "host/registry_state.h"

namespace {

const char kProgram[] = "duvexhost";

// Printable ASCII as itself (a byte of `backslashed` after a backslash),
// every other byte as \ddd.
std::string AsciiEscaped(const std::string& bytes, const char* backslashed) {
  std::string escaped;
  for (const char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // strchr also finds the closing NUL of its list, so a zero byte is kept out of this branch and
    // becomes \000.
    if (byte != '\0' && std::strchr(backslashed, c) != nullptr) {
      escaped += '\\';
      escaped += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      escaped += c;
    } else {
      char escape[8];
      // Always three digits, since Lua reads up to three after a backslash: byte 7 followed by the
      // character 1 is written \0071, where \71 would be another character.
      std::snprintf(escape, sizeof escape, "\\%03u", byte);
      escaped += escape;
    }
  }
  return escaped;
}

// A Lua string literal of a name in code page `codePage`.
std::string LuaLiteral(const std::wstring& name, unsigned codePage) {
  return "\"" + AsciiEscaped(CodePageFromWide(name, codePage), "\"\\") + "\"";
}

// The install's line for a comment: its chunk name may hold any byte (a
// chunk loaded with a name of its own), and a line end in it must not end
// the comment and start a line of code.
std::string CommentText(const std::string& position) { return AsciiEscaped(position, ""); }

const char* ViewConstant(REGSAM view) {
  return view == KEY_WOW64_32KEY ? "Duvex.KEY32" : "Duvex.KEY64";
}

struct Draft {
  unsigned codePage = CP_ACP;
  std::vector<std::string> values;
  std::vector<std::pair<size_t, std::string>> keys;  // depth, line
  std::vector<std::string> changed;
  // Items created so far, in all journals read, each as root, view, path and name. It includes
  // values whose deletion is left to that of their key, so it can hold more than the values list.
  std::vector<std::string> createdValues;
};

// Counts backslashes: "Software\A\B" has depth 2, its parent "Software\A" depth 1.
size_t Depth(const std::wstring& path) {
  return static_cast<size_t>(std::count(path.begin(), path.end(), L'\\'));
}

// Whether any change in this journal, earlier or later, created the very key that holds the value,
// in the same root and view. Deleting that key takes its values along, so they need no line of
// their own.
bool KeyCreated(const RecordedJournal& journal, const RecordedChange& of) {
  for (const RecordedChange& change : journal.changes) {
    for (const std::wstring& key : change.created) {
      if (change.root == of.root && change.view == of.view && key == of.path) return true;
    }
  }
  return false;
}

// Drafts the created keys of every change first, whatever its action or outcome, then looks at the
// value the change wrote. Journals must come in the order of the installs, because a value counts
// as created or changed by the first record that touches it.
void AddJournal(const RecordedJournal& journal, Draft& draft) {
  for (const RecordedChange& change : journal.changes) {
    const std::string root = RootKeyName(change.root);
    for (const std::wstring& key : change.created) {
      draft.keys.push_back({Depth(key), "Duvex.RegistryDeleteKey(" + root + ", " +
                                            LuaLiteral(key, draft.codePage) + ", " +
                                            ViewConstant(change.view) + ")  -- " +
                                            CommentText(change.position)});
    }
    ValueState before, after;
    // Only a value that is there after a call that returned and altered something matters here; a
    // deleted value leaves nothing to remove.
    if (!IsValueAction(change.action) || change.unchanged || !change.hasOutcome ||
        !ValueFromToken(change.before, before) || !ValueFromToken(change.after, after) ||
        !after.exists) {
      continue;
    }
    const std::string where = root + ", " + LuaLiteral(change.path, draft.codePage) + ", " +
                              LuaLiteral(change.valueName, draft.codePage);
    // The view is part of the item, so the same name written in both views counts as two values.
    const std::string item = root + ViewConstant(change.view) + where;
    if (std::find(draft.createdValues.begin(), draft.createdValues.end(), item) !=
        draft.createdValues.end()) {
      continue;  // made by an install: its deletion is drafted already
    }
    if (before.exists) {
      // The comma operator records the item before KeyCreated is asked, so a later write to it is
      // skipped above even when no deletion line is drafted. A value made by one install and
      // overwritten by the next thus gets one deletion and no "was" comment.
      draft.changed.push_back("--   " + where + " was " + StoredTypeName(before.type) + " (" +
                              CommentText(change.position) + ")");
    } else if (draft.createdValues.push_back(item), !KeyCreated(journal, change)) {
      draft.values.push_back("Duvex.RegistryDeleteValue(" + where + ", " +
                             ViewConstant(change.view) + ")  -- " + CommentText(change.position));
    }
  }
}

}  // namespace

int WriteDraftUninstaller(const std::string& path, const std::vector<std::string>& journals) {
  Draft draft;
  for (const std::string& journalPath : journals) {
    RecordedJournal journal;
    if (!ReadChangeJournal(journalPath, journal, stderr)) return 2;
    draft.codePage = static_cast<unsigned>(std::atoi(journal.facts["acp"].c_str()));
    AddJournal(journal, draft);
  }
  // Subkeys must go before their parents, since a key that still has subkeys cannot be deleted
  // without a tree deletion. Sorting after all journals are read keeps this true across installs;
  // keys of equal depth stay in recorded order.
  std::stable_sort(draft.keys.begin(), draft.keys.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  Journal file;
  bool existed = false;
  const std::string head = "-- A draft uninstall script, written by duvexhost --uninstaller; its "
                           "names are in code page " + std::to_string(draft.codePage) +
                           ", the one the installs were recorded in.";
  if (!file.CreateNew(path, head, existed)) {
    std::fprintf(stderr, "%s: %s %s\n", kProgram, path.c_str(),
                 existed ? "exists; it is not overwritten" : "cannot be created");
    return 2;
  }
  file.Append("-- Each deletion names the install's line. Values the installs changed are not");
  file.Append("-- put back: their old data was the recording machine's.");
  for (const std::string& line : draft.changed) file.Append(line);
  for (const std::string& line : draft.values) file.Append(line);
  for (const auto& key : draft.keys) file.Append(key.second);
  file.Flush();
  return 0;
}
