/*
 * Compares what install journals say was created with what the registry still holds.
 * LoadInstallJournals fills the list `created` through AddCreated and then calls NoteAttempts; it
 * has to run before the uninstall script, and ReportLeftovers after it. The report keeps the items
 * that still exist, folds those below another leftover into it, and prints the rest with the
 * matching calls from Attempts().
 */
#include "host/leftovers.h"

#include <windows.h>

#include <cwctype>

#include "host/change_record.h"
#include "host/change_undo.h"
#include "host/registry_names.h"
#include "host/registry_state.h"

namespace {

const char kProgram[] = "duvexhost";

// A key or value an install created, as its journal names it.
struct Created {
  HKEY root = nullptr;
  REGSAM view = 0;
  std::wstring path;
  bool isValue = false;
  std::wstring valueName;
  std::string position;
};

// Filled by AddCreated and read by ReportLeftovers; nothing empties it, so a further load adds to
// it.
std::vector<Created> created;

std::wstring Upper(const std::wstring& text) {
  std::wstring upper = text;
  for (wchar_t& unit : upper) unit = static_cast<wchar_t>(std::towupper(unit));
  return upper;
}

// Registry names ignore case, so two journals may spell one key differently.
bool SameName(const std::wstring& first, const std::wstring& second) {
  return Upper(first) == Upper(second);
}

// `path` is `below` or a key under it.
bool Under(const std::wstring& path, const std::wstring& below) {
  // The length test comes first and keeps the index below in range. The backslash test keeps
  // Software\AB from counting as under Software\A; equal paths give false.
  return path.size() > below.size() && SameName(path.substr(0, below.size()), below) &&
         path[below.size()] == L'\\';
}

void AddCreated(const RecordedChange& change) {
  for (const std::wstring& key : change.created) {
    created.push_back({change.root, change.view, key, false, L"", change.position});
  }
  ValueState before, after;
  // A value counts as created when it was absent before and present after a call that changed
  // something. One that was merely overwritten isn't the install's to remove.
  if (IsValueAction(change.action) && ValueFromToken(change.before, before) && !before.exists &&
      change.hasOutcome && !change.unchanged && ValueFromToken(change.after, after) &&
      after.exists) {
    created.push_back({change.root, change.view, change.path, true, change.valueName,
                       change.position});
  }
}

bool Exists(const Created& item) {
  ReadKey key;
  const KeyAccess access = key.Open(item.root, item.path, item.view,
                                    item.isValue ? LinkKey::kFollowed : LinkKey::kOpened);
  // Whatever isn't known to be absent counts as existing, so a key that can't be read is still
  // reported, and so is a value in it.
  if (!item.isValue || access != KeyAccess::kReadable) return access != KeyAccess::kAbsent;
  return ReadValue(key.get(), item.valueName).exists;
}

bool SameItem(const Created& first, const Created& second) {
  return first.root == second.root && first.view == second.view && first.isValue == second.isValue &&
         SameName(first.path, second.path) && SameName(first.valueName, second.valueName);
}

const char* ViewName(REGSAM view) {
  if (view == KEY_WOW64_32KEY) return "the 32-bit view";
  if (view == KEY_WOW64_64KEY) return "the 64-bit view";
  return "the one registry";
}

std::string Shown(const Created& item) {
  std::string text = std::string(RootKeyName(item.root)) + "\\" + NameToken(item.path);
  if (item.isValue) text += " value " + NameToken(item.valueName);
  return text + " in " + ViewName(item.view);
}

// Every call the uninstall made on the item's path, in either view:
// "uninstall.lua:7 RegistryDeleteTree in the 32-bit view: 1603, no such key
// in that view".
void PrintAttempts(const Created& item, std::FILE* out) {
  bool any = false;
  for (const KeyAttempt& attempt : Attempts()) {
    // The view is left out of this test on purpose of the report: a delete made in the wrong view
    // is what explains many a leftover.
    if (attempt.root != item.root || !SameName(attempt.path, item.path)) continue;
    // For a value, a call that names no value or another one is passed over, even on the same key.
    if (item.isValue && (!attempt.hasValue || !SameName(attempt.valueName, item.valueName))) continue;
    any = true;
    // The view is named where it is not the one the install made the item in.
    const std::string where =
        attempt.view == item.view ? "" : std::string(" in ") + ViewName(attempt.view);
    std::fprintf(out, "  %s %s%s: %d, %s\n", attempt.position.c_str(), attempt.action.c_str(),
                 where.c_str(), attempt.code, attempt.message.c_str());
  }
  if (!any) std::fprintf(out, "  the uninstall made no call on it\n");
}

}  // namespace

bool LoadInstallJournals(const std::vector<std::string>& paths, std::FILE* out) {
  for (const std::string& path : paths) {
    RecordedJournal journal;
    // The first refused journal ends the load; items of those before it stay in the list.
    if (!ReadChangeJournal(path, journal, out)) return false;
    for (const RecordedChange& change : journal.changes) AddCreated(change);
  }
  NoteAttempts();
  return true;
}

int ReportLeftovers(std::FILE* out) {
  std::vector<Created> left;
  for (const Created& item : created) {
    bool known = false;
    // An item that several journals or lines name is kept once, with the position that comes
    // first.
    for (const Created& other : left) known = known || SameItem(other, item);
    if (!known && Exists(item)) left.push_back(item);
  }
  int listed = 0;
  for (const Created& item : left) {
    // Only the topmost leftover key, and a value whose key is not left.
    bool below = false;
    for (const Created& other : left) {
      if (other.isValue || other.root != item.root || other.view != item.view) continue;
      // With Software\A, Software\A\B and a value in B all left, only Software\A is listed, with 1
      // key and 1 value below it.
      if (Under(item.path, other.path) || (item.isValue && SameName(item.path, other.path))) {
        below = true;
      }
    }
    if (below) continue;
    size_t keys = 0, values = 0;
    for (const Created& other : left) {
      // Both loops run over `left`, so comparing addresses is enough to leave out the item itself.
      if (&other == &item || other.root != item.root || other.view != item.view) continue;
      if (Under(other.path, item.path) || (other.isValue && SameName(other.path, item.path))) {
        ++(other.isValue ? values : keys);
      }
    }
    ++listed;
    std::fprintf(out, "%s: left over: %s, made at %s", kProgram, Shown(item).c_str(),
                 item.position.c_str());
    if (!item.isValue) {
      std::fprintf(out, "; %zu of the installs' keys and %zu values below it", keys, values);
    }
    std::fprintf(out, "\n");
    PrintAttempts(item, out);
  }
  std::fflush(out);
  // Counts the listed items, not the ones folded into them.
  return listed;
}
