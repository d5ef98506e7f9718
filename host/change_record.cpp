#include "host/change_record.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <functional>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

extern "C" {
#include "lua.h"
}

#include "actions/registry/key_rules.h"
#include "binding/error_codes.h"
#include "host/direct_reads.h"
#include "host/journal.h"
#include "host/registry_state.h"
#include "host/registry_names.h"
#include "host/same_item.h"
#include "host/script_values.h"

namespace {

// ---- What a call names ----

struct Target {
  HKEY root = nullptr;
  std::wstring path;
  REGSAM view = 0;
  bool hasValue = false;
  std::wstring valueName;
  std::string shownKey;  // as the trace shows it
  std::string shownValue;
};

std::string ShownText(const std::string& text) { return ControlsInHex(text); }

std::string ArgumentText(lua_State* L, int index) {
  size_t length = 0;
  lua_pushvalue(L, index);  // a number becomes text in the copy only
  const char* text = lua_tolstring(L, -1, &length);
  std::string copy = text != nullptr ? std::string(text, length) : std::string();
  lua_pop(L, 1);
  return copy;
}

bool IsText(lua_State* L, int index) {
  return lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER;
}

// False when the arguments are not what the plug-in takes: it raises then,
// before it changes anything. A MainKey of any type is read as the plug-in
// reads a number argument, which never raises: a numeric text is its
// number, nil and any other value 0 (HKEY_CLASSES_ROOT).
bool ReadTarget(lua_State* L, const ActionShape& shape, int given, Target& target) {
  const int viewIndex = ParameterIndex(shape, Parameter::kRegistryView);
  const int valueIndex = ParameterIndex(shape, Parameter::kValue);
  if (given < shape.parameterCount || !IsText(L, 2)) return false;
  if (valueIndex != 0 && !IsText(L, valueIndex)) return false;
  target.root = RootKeyFromMainKeyNumber(lua_tonumber(L, 1));
  if (target.root == nullptr) return false;
  const std::string subKey = ArgumentText(L, 2);
  target.path = WideFromAnsi(subKey.c_str());
  target.view = viewIndex != 0 ? ViewFlagFromRegistryViewNumber(lua_tonumber(L, viewIndex)) : 0;
  target.shownKey = std::string(RootKeyName(target.root)) + (subKey.empty() ? "" : "\\") +
                    ShownText(subKey);
  if (valueIndex != 0) {
    const std::string value = ArgumentText(L, valueIndex);
    target.hasValue = true;
    target.valueName = WideFromAnsi(value.c_str());
    target.shownValue = "\"" + ShownText(value) + "\"";
  }
  return true;
}

// The view a journal names: "one" for the one registry of 32-bit Windows.
std::string ViewWord(REGSAM view, bool underWow64) {
  if (!underWow64) return "one";
  if (view == KEY_WOW64_32KEY) return "32";
  if (view == KEY_WOW64_64KEY) return "64";
  return "own";
}

// The key's native name, of the deepest part of the path that opens.
std::wstring ReadNativeName(HKEY root, const std::wstring& path, REGSAM view) {
  std::wstring part = path;
  for (;;) {
    ReadKey key;
    if (key.Open(root, part, view) == KeyAccess::kReadable) {
      const std::wstring native = NativeKeyName(key.get());
      return part.size() == path.size() ? native : native + path.substr(part.size());
    }
    const size_t cut = part.find_last_of(L'\\');
    if (cut == std::wstring::npos) {
      if (part.empty()) return L"";
      part.clear();
    } else {
      part.resize(cut);
    }
  }
}

// The native names the run has read, by root, view and path. Reading one
// costs an open, a query and a close, each a round trip to the registry's
// server under Wine, and a run names the same keys call after call. Which
// key a path reaches in a view changes only when a key is made or deleted:
// a key deleted and made again under another spelling, through either view
// of a key both share, or a Wow6432Node key made below a shared key, which
// Wine then takes for the 32-bit view's branch. So every call that may make
// or delete a key forgets them all, whatever it returned. What another
// process or os.execute does to the keys during the run is not seen here;
// the states, read at every call, see it.
using NameOfPath = std::tuple<HKEY, REGSAM, std::wstring>;
std::map<NameOfPath, std::wstring>& KnownNativeNames() {
  static std::map<NameOfPath, std::wstring> names;
  return names;
}

// The native name of the path in the view; `opened`, when given, is the
// key itself, open for reading, whose name needs no open of its own.
std::wstring NativeName(HKEY root, const std::wstring& path, REGSAM view,
                        HKEY opened = nullptr) {
  auto& known = KnownNativeNames();
  NameOfPath name(root, view, path);
  const auto found = known.find(name);
  if (found != known.end()) return found->second;
  std::wstring native =
      opened != nullptr ? NativeKeyName(opened) : ReadNativeName(root, path, view);
  known.emplace(std::move(name), native);
  return native;
}

bool MakesOrDeletesKeys(ActionEffect effect) {
  return effect == ActionEffect::kCreatesKeyPath || effect == ActionEffect::kDeletesKey ||
         effect == ActionEffect::kDeletesTree;
}

// ---- The run's record ----

enum class ItemKind { kKey, kValue };

// An item the run changed, as it was before its first change.
struct Item {
  ItemKind kind = ItemKind::kKey;
  HKEY root = nullptr;
  std::wstring path;
  REGSAM view = 0;
  std::wstring valueName;
  std::string shown;
  std::string position;
  std::wstring identity;  // native key name (and value name), upper-cased
  bool shared = false;
  ValueState valueBefore;
  bool keyBefore = false;
  size_t keysHeld = 0, valuesHeld = 0;
  std::string snapshotBefore;  // a deleted key's, to tell one that stayed, emptied or changed
};

struct Pending {
  bool active = false;
  ActionEffect effect{};
  Target target;
  std::string position;
  std::wstring native;  // the key's native name before the call
  // A value's key, held open from the read before the call to the one
  // after it: a value's write or deletion leaves its key as it is.
  ReadKey valueKey;
  ValueState value;
  std::vector<std::wstring> absentKeys;  // for a key path: the parts that did not open
  bool keyExisted = false;
  KeySnapshot snapshot;
};

struct RecordState {
  Journal journal;
  bool on = false;
  bool underWow64 = false;
  unsigned long changes = 0;
  Pending pending;
  bool forgetNames = false;  // the known native names go after the call
  std::vector<Item> items;
  bool notingAttempts = false;
  std::vector<KeyAttempt> attempts;
};
RecordState& State() {
  static RecordState state;
  return state;
}

std::wstring UpperCase(const std::wstring& text) {
  std::wstring upper = text;
  for (wchar_t& unit : upper) unit = static_cast<wchar_t>(std::towupper(unit));
  return upper;
}

bool SharedByViews(HKEY root, const std::wstring& path) {
  const std::wstring native64 = NativeName(root, path, KEY_WOW64_64KEY);
  return !native64.empty() && SameRegistryName(native64, NativeName(root, path, KEY_WOW64_32KEY));
}

void Remember(ItemKind kind, const Target& target, const std::wstring& path,
              const std::wstring& native, const std::wstring& valueName, const std::string& shown,
              const std::string& position, const std::function<void(Item&)>& before) {
  Item item;
  item.kind = kind;
  item.root = target.root;
  item.path = path;
  item.view = target.view;
  item.valueName = valueName;
  item.shown = shown;
  item.position = position;
  item.identity = UpperCase(native) +
                  (kind == ItemKind::kValue ? L"\\\\" + UpperCase(valueName) : L"");
  for (const Item& known : State().items) {
    if (known.identity == item.identity && known.kind == kind) return;  // the first state counts
  }
  item.shared = !State().underWow64 || SharedByViews(target.root, path);
  before(item);
  State().items.push_back(item);
}

std::string Header(const char* step, const Pending& pending, const char* action) {
  const Target& target = pending.target;
  std::string line = std::string(step) + " " + std::to_string(State().changes) + " " + action +
                     " at=" + JournalEscape(pending.position) +
                     " view=" + ViewWord(target.view, State().underWow64) +
                     " root=" + RootKeyName(target.root) + " key=" + NameToken(target.path);
  if (target.hasValue) line += " value=" + NameToken(target.valueName);
  return line + " native=" + NameToken(pending.native);
}

std::vector<std::wstring> PathPrefixes(const std::wstring& path) {
  std::vector<std::wstring> prefixes;
  for (size_t at = 0; at <= path.size(); ++at) {
    if ((at == path.size() || path[at] == L'\\') && at != 0 && path[at - 1] != L'\\') {
      prefixes.push_back(path.substr(0, at));
    }
  }
  return prefixes;
}

KeyAccess Access(const Target& target, const std::wstring& path) {
  ReadKey key;
  return key.Open(target.root, path, target.view);
}

std::string ViewText(const Target& target) {
  return target.view == KEY_WOW64_32KEY || !State().underWow64 ? "32" : "64";
}

// The refusal a call gets when the bench could not put back what it changes:
// the key is `why`.
void PushNotMade(lua_State* L, const char* action, const Target& target, const char* why) {
  const std::string message = std::string("duvexhost: ") + action + " not made: " +
                              target.shownKey + " in the " + ViewText(target) + "-bit view " +
                              why + ", so its change could not be undone";
  lua_pushstring(L, message.c_str());
}

bool ReadBefore(Pending& pending) {
  const Target& target = pending.target;
  switch (pending.effect) {
    case ActionEffect::kWritesValue:
    case ActionEffect::kDeletesValue: {
      const KeyAccess access =
          pending.valueKey.Open(target.root, target.path, target.view, LinkKey::kFollowed);
      if (access == KeyAccess::kUnreadable) return false;
      if (access == KeyAccess::kReadable) {
        pending.value = ReadValue(pending.valueKey.get(), target.valueName);
      }
      return true;
    }
    case ActionEffect::kCreatesKeyPath:
      for (const std::wstring& prefix : PathPrefixes(target.path)) {
        if (Access(target, prefix) == KeyAccess::kAbsent) pending.absentKeys.push_back(prefix);
      }
      return true;
    case ActionEffect::kDeletesKey:
    case ActionEffect::kDeletesTree: {
      ReadKey key;
      const KeyAccess access = key.Open(target.root, target.path, target.view);
      if (access == KeyAccess::kUnreadable) return false;
      pending.keyExisted = access == KeyAccess::kReadable;
      if (pending.keyExisted) {
        pending.native = NativeName(target.root, target.path, target.view, key.get());
      }
      return !pending.keyExisted || Snapshot(key.get(), target.view, pending.snapshot);
    }
    default:
      return true;
  }
}

std::string BeforeState(const Pending& pending) {
  switch (pending.effect) {
    case ActionEffect::kWritesValue:
    case ActionEffect::kDeletesValue:
      return ValueToken(pending.value);
    case ActionEffect::kCreatesKeyPath:
      return "absent-keys:" + std::to_string(pending.absentKeys.size());
    default:
      return pending.keyExisted ? "key" + SnapshotToken(pending.snapshot) : "absent";
  }
}

bool Journaled(ActionEffect effect) {
  return effect == ActionEffect::kWritesValue || effect == ActionEffect::kDeletesValue ||
         effect == ActionEffect::kCreatesKeyPath || effect == ActionEffect::kDeletesKey ||
         effect == ActionEffect::kDeletesTree || effect == ActionEffect::kSwitchesReflection;
}

const char* g_action = "";

}  // namespace

bool StartRecording(const std::string& path, const std::string& firstLine, bool& existed,
                    std::string& error) {
  RecordState& state = State();
  BOOL wow64 = FALSE;
  state.underWow64 = IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
  // A new recording: no change or item of an earlier one carries over.
  state.changes = 0;
  state.pending = Pending{};
  state.items.clear();
  if (!state.journal.CreateNew(path, firstLine, existed)) {
    error = existed ? "the journal " + path + " exists; it is not overwritten"
                    : "cannot create the journal " + path;
    return false;
  }
  state.on = true;
  // Names an earlier recording of this process read may be stale by now.
  KnownNativeNames().clear();
  return true;
}

bool Recording() { return State().on; }

bool RecordBeforeCall(lua_State* L, const ActionShape& shape, int given,
                      const std::string& position) {
  RecordState& state = State();
  state.pending = Pending{};
  // Journaled or not (an argument the plug-in reads otherwise than the
  // bench), a call that may make or delete a key makes the names known
  // before it unsure after it.
  state.forgetNames = state.on && MakesOrDeletesKeys(shape.effect);
  if (!state.on || !Journaled(shape.effect)) return true;
  Pending& pending = state.pending;
  if (!ReadTarget(L, shape, given, pending.target)) return true;
  pending.effect = shape.effect;
  pending.position = position;
  g_action = shape.name;
  if (shape.effect == ActionEffect::kSwitchesReflection) {
    pending.target.view = 0;
  } else if (!ReadBefore(pending)) {
    PushNotMade(L, shape.name, pending.target, "cannot be read");
    state.pending = Pending{};
    return false;
  } else if (HoldsLinkKey(pending.snapshot)) {
    // The plug-in's deletion follows link keys; what it would delete there
    // is outside the snapshot, which does not follow them.
    PushNotMade(L, shape.name, pending.target,
                "is or holds a link key, through which the deletion would reach another key");
    return false;
  }
  // A key the reads above opened gave its name; otherwise the deepest part
  // of the path that opens gives it.
  if (pending.native.empty()) {
    pending.native = NativeName(pending.target.root, pending.target.path, pending.target.view);
  }
  ++state.changes;
  pending.active = true;
  const std::string state_text = shape.effect == ActionEffect::kSwitchesReflection
                                     ? ReflectionState(pending.target.root, pending.target.path)
                                     : BeforeState(pending);
  state.journal.Append(Header("before", pending, shape.name) + " state=" + state_text);
  return true;
}

void RecordAfterCall() {
  RecordState& state = State();
  Pending& pending = state.pending;
  if (state.forgetNames) KnownNativeNames().clear();
  state.forgetNames = false;
  if (!pending.active) return;
  pending.active = false;
  const Target& target = pending.target;
  const std::string number = std::to_string(state.changes);
  switch (pending.effect) {
    case ActionEffect::kWritesValue:
    case ActionEffect::kDeletesValue: {
      // The key held open since the read before; one that was absent then
      // is looked for again.
      ReadKey key = std::move(pending.valueKey);
      ValueState after;
      if (key.get() != nullptr ||
          key.Open(target.root, target.path, target.view, LinkKey::kFollowed) ==
              KeyAccess::kReadable) {
        after = ReadValue(key.get(), target.valueName);
      }
      if (after == pending.value) {
        state.journal.Append("after " + number + " unchanged");
        return;
      }
      state.journal.Append("after " + number + " state=" + ValueToken(after));
      const ValueState before = pending.value;
      Remember(ItemKind::kValue, target, target.path, pending.native, target.valueName,
               target.shownKey + " " + target.shownValue, pending.position,
               [&before](Item& item) { item.valueBefore = before; });
      return;
    }
    case ActionEffect::kCreatesKeyPath: {
      bool any = false;
      for (const std::wstring& prefix : pending.absentKeys) {
        if (Access(target, prefix) == KeyAccess::kAbsent) continue;
        any = true;
        state.journal.Append("after " + number + " created key=" + NameToken(prefix));
        const std::string shown =
            std::string(RootKeyName(target.root)) + "\\" + ShownText(CodePageFromWide(prefix));
        Remember(ItemKind::kKey, target, prefix, NativeName(target.root, prefix, target.view), L"",
                 shown, pending.position,
                 [](Item& item) { item.keyBefore = false; });
      }
      if (!any) state.journal.Append("after " + number + " unchanged");
      return;
    }
    case ActionEffect::kDeletesKey:
    case ActionEffect::kDeletesTree: {
      ReadKey key;
      KeySnapshot after;
      const bool exists = key.Open(target.root, target.path, target.view) == KeyAccess::kReadable;
      if (exists) Snapshot(key.get(), target.view, after);
      if (!pending.keyExisted ||
          (exists && SnapshotToken(after) == SnapshotToken(pending.snapshot))) {
        state.journal.Append("after " + number + " unchanged");
        return;
      }
      state.journal.Append("after " + number +
                           " state=" + (exists ? "key" + SnapshotToken(after) : "absent"));
      size_t keys = 0, values = 0;
      Count(pending.snapshot, keys, values);
      const std::string snapshotBefore = SnapshotToken(pending.snapshot);
      Remember(ItemKind::kKey, target, target.path,
               NativeName(target.root, target.path, target.view), L"", target.shownKey,
               pending.position,
               [keys, values, &snapshotBefore](Item& item) {
                 item.keyBefore = true;
                 item.keysHeld = keys;
                 item.valuesHeld = values;
                 item.snapshotBefore = snapshotBefore;
               });
      return;
    }
    default:
      state.journal.Append("after " + number + " state=" + ReflectionState(target.root, target.path));
      return;
  }
}

namespace {

bool HasSubKeys(const Target& target) {
  ReadKey key;
  DWORD subKeys = 0;
  return key.Open(target.root, target.path, target.view) == KeyAccess::kReadable &&
         RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
         subKeys != 0;
}

// Why the call answered `code`, as the key stands right after it: the two
// causes an uninstall meets most (the key is in the other view only; a key
// deletion met sub keys), else the host's message for the code.
std::string AttemptReason(const Target& target, int code, const std::string& message) {
  if (code == 0) return "done";
  if (code == ERR_OPEN_KEY_FAILED && Access(target, target.path) == KeyAccess::kAbsent) {
    return State().underWow64 ? "no such key in that view" : "no such key";
  }
  if (code == ERR_DELETE_KEY_FAILED && HasSubKeys(target)) return "the key has sub keys";
  return message;
}

}  // namespace

void NoteAttempts() {
  BOOL wow64 = FALSE;
  State().underWow64 = IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
  State().notingAttempts = true;
}
bool NotingAttempts() { return State().notingAttempts; }

void NoteAttempt(lua_State* L, const ActionShape& shape, int given, const std::string& position,
                 int code, const std::string& message) {
  Target target;
  if (!State().notingAttempts || KeyVerb(shape) == nullptr ||
      !ReadTarget(L, shape, given, target)) {
    return;
  }
  KeyAttempt attempt;
  attempt.action = shape.name;
  attempt.position = position;
  attempt.root = target.root;
  attempt.path = target.path;
  attempt.view = State().underWow64 ? target.view : 0;  // 32-bit Windows: one registry
  attempt.hasValue = target.hasValue;
  attempt.valueName = target.valueName;
  attempt.code = code;
  attempt.message = AttemptReason(target, code, message);
  State().attempts.push_back(attempt);
}

const std::vector<KeyAttempt>& Attempts() { return State().attempts; }

namespace {

// An item the run wrote in one view, and the first access that reached it
// in the other view where it was absent.
struct WrittenItem {
  HKEY root;
  std::wstring path;
  bool hasValue;
  std::wstring valueName;
  REGSAM view;
  std::string shown;
  std::string writtenAt;
  bool crossed = false;
  bool addressedAfter = false;
  ViewWarning warning;
};

std::vector<WrittenItem>& WrittenItems() {
  static std::vector<WrittenItem> items;
  return items;
}

bool SameText(const std::wstring& first, const std::wstring& second) {
  return SameRegistryName(first, second);
}

bool IsWrite(ActionEffect effect) {
  return effect == ActionEffect::kCreatesKeyPath || effect == ActionEffect::kWritesValue;
}

bool ReadsTestsOrDeletes(ActionEffect effect) {
  return effect == ActionEffect::kReadsKey || effect == ActionEffect::kListsSubKeys ||
         effect == ActionEffect::kListsValues || effect == ActionEffect::kDeletesKey ||
         effect == ActionEffect::kDeletesTree || effect == ActionEffect::kDeletesValue;
}

// Whether the item was there in `view` for the call: a deletion that
// succeeded found it; any other call left it as it was.
bool PresentIn(const WrittenItem& item, REGSAM view, const ActionShape& shape, int code) {
  const bool deletes = shape.effect == ActionEffect::kDeletesKey ||
                       shape.effect == ActionEffect::kDeletesTree ||
                       shape.effect == ActionEffect::kDeletesValue;
  if (deletes && code == 0) return true;
  ReadKey key;
  const KeyAccess access = key.Open(item.root, item.path, view);
  if (!item.hasValue || access != KeyAccess::kReadable) return access != KeyAccess::kAbsent;
  return ReadValue(key.get(), item.valueName).exists;
}

}  // namespace

void FollowViews(lua_State* L, const ActionShape& shape, int given, const std::string& position,
                 int code) {
  BOOL wow64 = FALSE;
  Target target;
  if (!TakesRegistryView(shape) || !(IsWow64Process(GetCurrentProcess(), &wow64) && wow64) ||
      !ReadTarget(L, shape, given, target)) {
    return;
  }
  std::vector<WrittenItem>& items = WrittenItems();
  // A call on a value that crosses the value's write warns for it, not
  // also for the write of its key.
  WrittenItem* crossedKey = nullptr;
  bool crossedValue = false;
  for (WrittenItem& item : items) {
    if (item.root != target.root) continue;
    // A call in the written view on the item's key or a key above it
    // addresses the item again (a tree deletion there removes it).
    const size_t length = target.path.size();
    const bool below = item.path.size() > length && item.path[length] == L'\\' &&
                       SameText(item.path.substr(0, length), target.path);
    if (target.view == item.view && (below || SameText(item.path, target.path))) {
      if (item.crossed) item.addressedAfter = true;
      continue;
    }
    if (!SameText(item.path, target.path)) continue;
    if (item.hasValue && (!target.hasValue || !SameText(item.valueName, target.valueName))) continue;
    // A mismatch: the item is there in the view it was written in, and
    // absent in the one the call named.
    if (item.crossed || !ReadsTestsOrDeletes(shape.effect) ||
        PresentIn(item, target.view, shape, code) || !PresentIn(item, item.view, shape, 1)) {
      continue;
    }
    item.crossed = true;
    if (item.hasValue) {
      crossedValue = true;
    } else {
      crossedKey = &item;
    }
    item.warning = {position, &shape,
                    item.shown + " was written in the " + ViewName(item.view) + " at " +
                        item.writtenAt + ", but this call reaches it in the " +
                        ViewName(target.view) + ", where it is absent, and the run never " +
                        "addresses it again in the " + ViewName(item.view) +
                        "; name the same RegistryView as the write"};
  }
  if (crossedValue && crossedKey != nullptr) crossedKey->crossed = false;
  if (!IsWrite(shape.effect) || code != 0) return;
  const bool value = shape.effect == ActionEffect::kWritesValue;
  for (const WrittenItem& item : items) {
    if (item.root == target.root && item.view == target.view && item.hasValue == value &&
        SameText(item.path, target.path) && SameText(item.valueName, target.valueName)) {
      return;
    }
  }
  WrittenItem item{target.root, target.path, value, value ? target.valueName : L"", target.view,
                   target.shownKey + (value ? " " + target.shownValue : ""), position};
  items.push_back(item);
}

std::vector<ViewWarning> ViewMismatchWarnings() {
  std::vector<ViewWarning> warnings;
  for (const WrittenItem& item : WrittenItems()) {
    if (item.crossed && !item.addressedAfter) warnings.push_back(item.warning);
  }
  return warnings;
}

namespace {

std::string ViewsOf(const Item& item) {
  if (!State().underWow64) return "32-bit Windows: one registry";
  if (item.shared) return "both views";
  return ViewName(item.view);
}

std::string HeldText(size_t keys, size_t values) {
  return std::to_string(keys) + " keys and " + std::to_string(values) + " values";
}

// A key the run deleted that is there at the end: a deletion that emptied it
// and then failed, or keys made again where it was.
std::string StayedLine(const Item& item, HKEY key, const std::string& where) {
  KeySnapshot now;
  if (key == nullptr || !Snapshot(key, item.view, now) ||
      SnapshotToken(now) == item.snapshotBefore) {
    return "";
  }
  size_t keys = 0, values = 0;
  Count(now, keys, values);
  return "~ " + item.shown + where + " (held " + HeldText(item.keysHeld, item.valuesHeld) +
         ", now " + HeldText(keys, values) + ")";
}

std::string NetLine(const Item& item) {
  const std::string where = " [" + ViewsOf(item) + "] " + item.position;
  ReadKey key;
  const KeyAccess access =
      key.Open(item.root, item.path, item.view,
               item.kind == ItemKind::kValue ? LinkKey::kFollowed : LinkKey::kOpened);
  if (item.kind == ItemKind::kKey) {
    const bool now = access != KeyAccess::kAbsent;
    if (now && item.keyBefore) return StayedLine(item, key.get(), where);
    if (now == item.keyBefore) return "";
    if (now) return "+ " + item.shown + where;
    return "- " + item.shown + where + " (held " + HeldText(item.keysHeld, item.valuesHeld) + ")";
  }
  const ValueState now =
      access == KeyAccess::kReadable ? ReadValue(key.get(), item.valueName) : ValueState{};
  if (now == item.valueBefore) return "";
  if (!item.valueBefore.exists) return "+ " + item.shown + where;
  if (!now.exists) return "- " + item.shown + where;
  return "~ " + item.shown + " " + StoredTypeName(item.valueBefore.type) + " -> " +
         StoredTypeName(now.type) + where;
}

}  // namespace

void FinishRecording(std::FILE* out) {
  RecordState& state = State();
  if (!state.on) return;
  state.on = false;
  state.journal.Flush();
  std::fprintf(out, "duvexhost: the net change of the run:\n");
  size_t lines = 0;
  for (const Item& item : state.items) {
    const std::string line = NetLine(item);
    if (line.empty()) continue;
    ++lines;
    std::fprintf(out, "%s\n", line.c_str());
  }
  if (lines == 0) std::fprintf(out, "nothing\n");
  std::fflush(out);
  state.journal.Close();
}
