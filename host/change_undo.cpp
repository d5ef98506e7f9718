/*
 * Takes a change journal written by a recorded run and puts the registry back, change by change.
 * The text is parsed in full and the machine's facts are compared before anything is written, so a
 * refused journal changes nothing. The changes are then walked from the newest to the oldest, each
 * handed to the undo for its kind of action. Each undo compares the state now with the recorded
 * states, and reports what it will not or cannot restore instead of overwriting it. Those reports
 * are counted in one shared Undo, and the count decides the result.
 */
#include "host/change_undo.h"

#include <windows.h>

#include <map>
#include <vector>

#include "host/journal.h"
#include "host/registry_names.h"
#include "host/registry_state.h"
#include "host/self_test.h"

// The first line of a journal must begin with this text and a space, then the facts as name=value
// words. ParseJournal refuses any other first line.
const char kChangeJournalFormat[] = "duvex-change-journal 1";

namespace {

const char kProgram[] = "duvexhost";

// Empty pieces are kept: "a  b" split at the space gives "a", "" and "b". The loop runs one past
// the last character to emit the final piece, so even an empty text gives one part, and
// ParseJournal can call pop_back without a check.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at = 0; at <= text.size(); ++at) {
    if (at == text.size() || text[at] == separator) {
      parts.push_back(text.substr(from, at - from));
      from = at + 1;
    }
  }
  return parts;
}

// Cuts each word at its first '=', so a value may hold further ones; of a repeated name the last
// wins. One word without '=' empties the whole result, and ParseBefore then fails on the missing
// position.
std::map<std::string, std::string> Fields(const std::vector<std::string>& words, size_t first) {
  std::map<std::string, std::string> fields;
  for (size_t index = first; index < words.size(); ++index) {
    const size_t equals = words[index].find('=');
    if (equals == std::string::npos) return {};
    fields[words[index].substr(0, equals)] = words[index].substr(equals + 1);
  }
  return fields;
}

// The exact reverse of RootKeyName over the five roots; null for any other name, which ParseBefore
// refuses.
HKEY RootOfName(const std::string& name) {
  for (const HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
                          HKEY_CURRENT_CONFIG}) {
    if (name == RootKeyName(root)) return root;
  }
  return nullptr;
}

bool ViewOfWord(const std::string& word, REGSAM& view) {
  if (word == "64") view = KEY_WOW64_64KEY;
  else if (word == "32") view = KEY_WOW64_32KEY;
  else if (word == "one" || word == "own") view = 0;  // 32-bit Windows; the reflection actions
  else return false;
  return true;
}

bool IsReflectionSwitch(const std::string& action) {
  return action == "RegistryDisableReflectionKey" || action == "RegistryEnableReflectionKey";
}

bool IsReflectionState(const std::string& state) {
  return state == "on" || state == "off" || state == "unknown";
}

// The state text of a record, checked in its form for the action.
bool StateParses(const std::string& action, const std::string& state) {
  if (IsValueAction(action)) {
    ValueState value;
    return ValueFromToken(state, value);
  }
  if (IsKeyDeletion(action)) {
    KeySnapshot snapshot;
    // The three characters cut off are the word "key"; the rest is the snapshot's token.
    // UndoDeletion cuts the state the same way and relies on this check having passed.
    return state == "absent" || (state.rfind("key", 0) == 0 && SnapshotFromToken(state.substr(3), snapshot));
  }
  if (IsReflectionSwitch(action)) return IsReflectionState(state);
  return !state.empty();
}

// Reads the words "before", a number, the action, then name=value fields from the fourth word on.
// A missing field reads as empty text and is judged by the check of that field.
bool ParseBefore(const std::vector<std::string>& words, RecordedChange& change) {
  std::map<std::string, std::string> fields = Fields(words, 3);
  change.action = words[2];
  std::string position;
  if (!JournalUnescape(fields["at"], position) || position.empty()) return false;
  change.position = position;
  change.root = RootOfName(fields["root"]);
  if (change.root == nullptr || !ViewOfWord(fields["view"], change.view)) return false;
  if (!NameFromToken(fields["key"], change.path) || !NameFromToken(fields["native"], change.native)) {
    return false;
  }
  change.hasValue = fields.count("value") != 0;
  if (change.hasValue && !NameFromToken(fields["value"], change.valueName)) return false;
  // A value name must be there for the value actions and for no others, so UndoValue can use
  // valueName without asking.
  if (IsValueAction(change.action) != change.hasValue) return false;
  change.before = fields["state"];
  return StateParses(change.action, change.before);
}

// An outcome takes one of three forms: "unchanged", "created key=..." or "state=...". A change may
// have several "created" lines; their keys are appended in the journal's order, which UndoCreation
// walks backwards.
bool ParseOutcome(const std::vector<std::string>& words, RecordedChange& change) {
  if (words.size() == 3 && words[2] == "unchanged") {
    change.unchanged = true;
    return true;
  }
  if (words.size() == 4 && words[2] == "created" && words[3].rfind("key=", 0) == 0) {
    std::wstring key;
    if (!NameFromToken(words[3].substr(4), key)) return false;
    change.created.push_back(key);
    return true;
  }
  if (words.size() != 3 || words[2].rfind("state=", 0) != 0) return false;
  change.after = words[2].substr(6);
  return StateParses(change.action, change.after);
}

// The journal's records; false with the line that does not parse.
bool ParseJournal(const std::string& text, RecordedJournal& journal, int& badLine) {
  std::vector<std::string> lines = Split(text, '\n');
  // A last line without its line end was cut by a crash: the record is not there.
  lines.pop_back();
  badLine = 1;
  const std::string format = std::string(kChangeJournalFormat) + " ";
  if (lines.empty() || lines[0].rfind(format, 0) != 0) return false;
  for (const std::string& fact : Split(lines[0].substr(format.size()), ' ')) {
    const size_t equals = fact.find('=');
    std::string value;
    if (equals == std::string::npos || !JournalUnescape(fact.substr(equals + 1), value)) {
      return false;
    }
    journal.facts[fact.substr(0, equals)] = value;
  }
  // Record number to index in journal.changes. An index stays good when push_back moves the
  // elements; a pointer would not.
  std::map<std::string, size_t> byNumber;
  for (size_t index = 1; index < lines.size(); ++index) {
    badLine = static_cast<int>(index) + 1;
    const std::vector<std::string> words = Split(lines[index], ' ');
    if (words.size() < 3) return false;
    if (words[0] == "before") {
      // A number used twice would leave it open which change an "after" line belongs to.
      if (byNumber.count(words[1]) != 0) return false;
      RecordedChange change;
      change.line = badLine;
      if (!ParseBefore(words, change)) return false;
      byNumber[words[1]] = journal.changes.size();
      journal.changes.push_back(change);
    } else if (words[0] == "after") {
      const auto found = byNumber.find(words[1]);
      if (found == byNumber.end()) return false;
      RecordedChange& change = journal.changes[found->second];
      // Stays false for a call whose outcome never reached the journal. The undo functions then
      // restore only where nothing present is overwritten or deleted.
      change.hasOutcome = true;
      if (!ParseOutcome(words, change)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// ---- The registry, now ----

class WriteKey {
 public:
  ~WriteKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  bool Create(HKEY root, const std::wstring& path, REGSAM view) {
    return RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_READ | KEY_WRITE | view, nullptr, &key_, nullptr) == ERROR_SUCCESS;
  }
  bool Open(HKEY root, const std::wstring& path, REGSAM view, LinkKey link) {
    return RegOpenKeyExW(root, path.c_str(), OpenOptions(link), KEY_READ | KEY_WRITE | view,
                         &key_) == ERROR_SUCCESS;
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Writes type and bytes as recorded, with the length in bytes. Empty data goes as a null pointer
// with length 0.
bool SetValue(HKEY key, const std::wstring& name, const ValueState& value) {
  return RegSetValueExW(key, name.c_str(), 0, value.type,
                        value.data.empty() ? nullptr : value.data.data(),
                        static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS;
}

// Writes into `key` what the snapshot holds and the key lacks, never over
// what is there.
bool AddMissing(HKEY key, REGSAM view, const KeySnapshot& snapshot) {
  bool whole = true;
  for (const auto& value : snapshot.values) {
    // The write stands before "&& whole" so that it is still tried after an earlier failure; the
    // other way round, one failed value would stop all the later ones.
    if (!ReadValue(key, value.first).exists) whole = SetValue(key, value.first, value.second) && whole;
  }
  for (const KeySnapshot& sub : snapshot.subKeys) {
    WriteKey child;
    // Create opens the subkey when it is already there, so a partly deleted tree is filled in
    // level by level. A subkey that cannot be created skips its own branch, not its siblings.
    whole = child.Create(key, sub.name, view) && AddMissing(child.get(), view, sub) && whole;
  }
  return whole;
}

// Windows refuses to delete a key that has subkeys, but deletes one that has values together with
// them, so the caller must check for values first.
bool DeleteEmptyKey(HKEY root, const std::wstring& path, REGSAM view) {
  using DeleteKeyEx = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);
  // Looked up at run time: 32-bit Windows XP lacks it, and has one view.
  static const auto deleteKeyEx = reinterpret_cast<DeleteKeyEx>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("advapi32.dll"), "RegDeleteKeyExW")));
  if (deleteKeyEx != nullptr) return deleteKeyEx(root, path.c_str(), view, 0) == ERROR_SUCCESS;
  return RegDeleteKeyW(root, path.c_str()) == ERROR_SUCCESS;
}

// What one run of the undo shares: where it prints, how many items it left, and the change in
// hand. Leave reads `change`, so UndoJournal sets it before calling any undo function.
struct Undo {
  std::FILE* out;
  int left = 0;
  const RecordedChange* change = nullptr;
};

std::string Shown(const RecordedChange& change, const std::wstring& path) {
  // The reflection actions take no view: their key opens in the process's own.
  if (IsReflectionSwitch(change.action)) {
    return std::string(RootKeyName(change.root)) + "\\" + NameToken(path) +
           " [the process's own view]";
  }
  return ShownItem(change.root, path, change.view, change.hasValue ? &change.valueName : nullptr);
}

// Reports an item and counts it, which turns the result of UndoJournal into 1. It does not stop
// the undo; the caller returns or goes on to its next key.
void Leave(Undo& undo, const std::wstring& path, const char* why) {
  ++undo.left;
  std::fprintf(undo.out, "%s: left as it is: %s, changed by %s at %s: %s\n", kProgram,
               Shown(*undo.change, path).c_str(), undo.change->action.c_str(),
               undo.change->position.c_str(), why);
}

// When the key cannot be opened for reading, the answer is a default ValueState.
ValueState ValueNow(const RecordedChange& change) {
  ReadKey key;
  if (key.Open(change.root, change.path, change.view, LinkKey::kFollowed) !=
      KeyAccess::kReadable) {
    return {};
  }
  return ReadValue(key.get(), change.valueName);
}

// Writes only when the value is still as the run left it. With 1 before and 2 after: 1 now needs
// nothing, 2 now is set back to 1, and 3 now was written by something else and is left.
void UndoValue(Undo& undo, const RecordedChange& change) {
  ValueState before, after;
  // The result can be ignored here: StateParses accepted this token when the journal was read.
  ValueFromToken(change.before, before);
  const ValueState now = ValueNow(change);
  if (now == before) return;
  // Without an outcome, the one case acted on is a value that existed before and is gone now,
  // since putting it back overwrites nothing.
  const bool runLeftIt = change.hasOutcome ? ValueFromToken(change.after, after) && now == after
                                           : before.exists && !now.exists;
  if (!runLeftIt) {
    Leave(undo, change.path, change.hasOutcome ? "its state is not the one the run left"
                                               : "the call did not return; it may have changed it");
    return;
  }
  WriteKey key;
  const bool restored =
      key.Open(change.root, change.path, change.view, LinkKey::kFollowed) &&
      (before.exists ? SetValue(key.get(), change.valueName, before)
                     : RegDeleteValueW(key.get(), change.valueName.c_str()) == ERROR_SUCCESS);
  if (!restored) Leave(undo, change.path, "it could not be written");
}

// Deletes the keys the call created, but only those that are empty by now. Values the run wrote
// into them later have already been undone, because later changes come first.
void UndoCreation(Undo& undo, const RecordedChange& change) {
  if (!change.hasOutcome) {
    // Which keys the call made is not known here, so the candidates that are not absent are named
    // and none is deleted.
    for (const std::wstring& key : MaybeCreated(change)) {
      ReadKey opened;
      if (opened.Open(change.root, key, change.view) != KeyAccess::kAbsent) {
        Leave(undo, key, "the call did not return; it may have created it");
      }
    }
    return;
  }
  // Last to first, so that a key listed after its parent is deleted before it; a parent still
  // holding that subkey would fail the test for emptiness.
  for (auto key = change.created.rbegin(); key != change.created.rend(); ++key) {
    ReadKey opened;
    const KeyAccess access = opened.Open(change.root, *key, change.view);
    if (access == KeyAccess::kAbsent) continue;
    KeySnapshot now;
    // A key that cannot be read or snapshotted is treated like one with contents, and kept.
    if (access != KeyAccess::kReadable || !Snapshot(opened.get(), change.view, now) ||
        !now.values.empty() || !now.subKeys.empty()) {
      Leave(undo, *key, "it holds values or keys the run did not leave there");
      continue;
    }
    if (!DeleteEmptyKey(change.root, *key, change.view)) Leave(undo, *key, "it could not be deleted");
  }
}

// Rebuilds a deleted key from its snapshot. It goes on when the key is absent, when it is still as
// a partial deletion left it, or when the call has no outcome; AddMissing then adds only what is
// lacking.
void UndoDeletion(Undo& undo, const RecordedChange& change) {
  KeySnapshot before, after;
  if (change.before == "absent") return;
  SnapshotFromToken(change.before.substr(3), before);
  ReadKey opened;
  const KeyAccess access = opened.Open(change.root, change.path, change.view);
  if (access == KeyAccess::kReadable) {
    KeySnapshot now;
    Snapshot(opened.get(), change.view, now);
    const std::string nowToken = "key" + SnapshotToken(now);
    // Snapshots are compared as token text, in the form the journal holds them.
    if (nowToken == change.before) return;
    if (change.hasOutcome && nowToken != change.after) {
      Leave(undo, change.path, "its state is not the one the run left");
      return;
    }
  } else if (access == KeyAccess::kUnreadable) {
    Leave(undo, change.path, "it cannot be read");
    return;
  }
  WriteKey key;
  // Create also opens a key that is still there, so one path serves both the absent and the partly
  // deleted key.
  if (!key.Create(change.root, change.path, change.view) ||
      !AddMissing(key.get(), change.view, before)) {
    Leave(undo, change.path, "it could not be recreated whole");
  }
}

// Reflection is switched back to the query's answer before the call when it
// now answers otherwise, as the run left it. Where the query could not tell
// before or after the call, the change cannot be accounted for: it is left,
// and does not count against the undo.
void UndoReflection(Undo& undo, const RecordedChange& change) {
  if (change.before == "unknown" || (change.hasOutcome && change.after == "unknown")) return;
  const std::string now = ReflectionState(change.root, change.path);
  if (now == change.before) return;
  if (now == "unknown") {
    Leave(undo, change.path, "its reflection cannot be queried now");
  } else if (!change.hasOutcome) {
    // Unlike a missing value or key, a switched state cannot be restored without overriding what
    // is set now, so without an outcome it is only reported.
    Leave(undo, change.path, "the call did not return; it may have switched it");
  } else if (!SwitchReflection(change.root, change.path, change.before == "on")) {
    Leave(undo, change.path, "its reflection could not be switched back");
  }
}

// A journal that a live run holds, or that is not there, is refused.
bool ReadWhole(const std::string& path, std::string& text, std::FILE* out) {
  // Share mode 0 asks for the file alone: the open fails with a sharing violation while another
  // handle to it is in use, and nobody else can open it during the read.
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const bool live = GetLastError() == ERROR_SHARING_VIOLATION;
    std::fprintf(out, "%s: %s %s; nothing was changed\n", kProgram, path.c_str(),
                 live ? "is held open by a run that has not ended" : "cannot be opened");
    return false;
  }
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read != 0) text.append(buffer, read);
  CloseHandle(file);
  return true;
}

// The facts that tell another machine, user or Windows; the service pack and
// the update revision are not among them.
bool SameMachine(const RecordedJournal& journal, const std::string& path, std::FILE* out) {
  RecordedJournal here;
  int line = 0;
  // This machine's own first line goes through the same parser, so both sides are unescaped alike.
  // The line end is needed: ParseJournal drops whatever follows the last one, which would be the
  // whole line.
  ParseJournal(BenchJournalFirstLine(kChangeJournalFormat, "") + "\n", here, line);
  for (const char* fact : {"sid", "computer", "windows", "native"}) {
    const auto recorded = journal.facts.find(fact);
    // A fact the journal lacks counts as empty, and so differs from any value this machine gives
    // for it.
    const std::string value = recorded == journal.facts.end() ? "" : recorded->second;
    if (value == here.facts[fact]) continue;
    std::fprintf(out, "%s: %s was recorded with %s=%s, and this run has %s=%s; nothing was changed\n",
                 kProgram, path.c_str(), fact, value.c_str(), fact, here.facts[fact].c_str());
    return false;
  }
  return true;
}

}  // namespace

// False once the reason has been printed; `journal` may then be partly filled and must not be
// used.
bool ReadChangeJournal(const std::string& path, RecordedJournal& journal, std::FILE* out) {
  std::string text;
  if (!ReadWhole(path, text, out)) return false;
  int badLine = 0;
  if (!ParseJournal(text, journal, badLine)) {
    std::fprintf(out, "%s: %s:%d: not a record of a change journal; nothing was changed\n",
                 kProgram, path.c_str(), badLine);
    return false;
  }
  return SameMachine(journal, path, out);
}

bool IsValueAction(const std::string& action) {
  return action == "RegistrySetValue" || action == "RegistryDeleteValue";
}

bool IsKeyDeletion(const std::string& action) {
  return action == "RegistryDeleteKey" || action == "RegistryDeleteTree";
}

// The keys a creation may have made, shortest path first. The number after the colon in the state
// before the call says how many of the last levels count: for path A\B\C and 2, the prefixes A,
// A\B and A\B\C are cut to A\B and A\B\C. With 0 none remain; with 3 or more all do.
std::vector<std::wstring> MaybeCreated(const RecordedChange& change) {
  std::vector<std::wstring> prefixes;
  for (size_t at = 1; at <= change.path.size(); ++at) {
    if (at == change.path.size() || change.path[at] == L'\\') prefixes.push_back(change.path.substr(0, at));
  }
  // The leading "0" gives stoul a digit to read even when no number follows. Without a colon, npos
  // + 1 wraps to 0 and the whole text is taken.
  const size_t count = std::stoul("0" + change.before.substr(change.before.find(':') + 1));
  if (count < prefixes.size()) prefixes.erase(prefixes.begin(), prefixes.end() - count);
  return prefixes;
}

// A null `valueName` shows the key alone; an empty name is still shown as a value.
std::string ShownItem(HKEY root, const std::wstring& path, REGSAM view,
                      const std::wstring* valueName) {
  std::string text = std::string(RootKeyName(root)) + "\\" + NameToken(path);
  if (valueName != nullptr) text += " value " + NameToken(*valueName);
  const char* shownView = view == KEY_WOW64_32KEY ? "32-bit view"
                          : view == KEY_WOW64_64KEY ? "64-bit view"
                                                    : "the one registry";
  return text + " [" + shownView + "]";
}

// Returns 2 when the journal is refused and nothing was touched, 1 when at least one item was
// left, 0 otherwise.
int UndoJournal(const std::string& path, std::FILE* out) {
  RecordedJournal journal;
  if (!ReadChangeJournal(path, journal, out)) return 2;
  Undo undo{out};
  // Newest first, because each record's "after" is the "before" of the next change to the same
  // item. For 1 to 2 and then 2 to 3, this goes 3, 2, 1; oldest first, the first record would meet
  // 3 instead of 2 and be left, and the value would end at 2.
  for (auto change = journal.changes.rbegin(); change != journal.changes.rend(); ++change) {
    if (change->unchanged) continue;
    undo.change = &*change;
    if (IsValueAction(change->action)) {
      UndoValue(undo, *change);
    } else if (IsKeyDeletion(change->action)) {
      UndoDeletion(undo, *change);
    } else if (change->action == "RegistryCreateKey") {
      UndoCreation(undo, *change);
    } else if (IsReflectionSwitch(change->action)) {
      UndoReflection(undo, *change);
    }
  }
  std::fflush(out);
  return undo.left == 0 ? 0 : 1;
}
