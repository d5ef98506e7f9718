/*
 * Folds the calls of a journal into one item per key or value. NetState takes the changes in
 * journal order and hands each to the function for its action; these call NetBuilder::Touch, which
 * finds the item by its identity or makes it. The state before is written only while the item is
 * fresh, the state left again at each change, so the order of the journal matters. Items whose two
 * states agree are dropped at the end. The result points into the journal, which must outlive it.
 */
#include "host/net_state.h"

#include <map>

#include "host/same_item.h"

namespace {

// The items by their identity, each once.
class NetBuilder {
 public:
  // The item, made with `fresh` on the first change of it; `last` becomes this change.
  NetItem& Touch(const RecordedChange& change, const std::wstring& path,
                 const std::wstring& keyNative, const std::wstring* valueName, bool& fresh) {
    std::wstring keyIdentity = RegistryUpperCased(keyNative);
    if (keyNative.empty()) {  // no native name: the path as the call named it, in its view
      // The view keeps one path apart in two views: view 256 and Software\Acme give
      // ?256\SOFTWARE\ACME.
      keyIdentity = RegistryUpperCased(L"?" + std::to_wstring(change.view) + L"\\" +
                                       path);
    }
    // Two backslashes set a value apart from a sub key: value V of key K is K\\V, sub key V is
    // K\V, and a value with an empty name is K\\.
    const std::wstring identity =
        valueName != nullptr ? keyIdentity + L"\\\\" + RegistryUpperCased(*valueName) : keyIdentity;
    const auto found = index_.find(identity);
    fresh = found == index_.end();
    if (fresh) {
      // A position, not a pointer, since push_back may move the items. For the same reason the
      // reference returned below holds only until the next Touch.
      index_[identity] = items_.size();
      NetItem item;
      item.root = change.root;
      item.view = change.view;
      item.path = path;
      item.isValue = valueName != nullptr;
      if (item.isValue) item.valueName = *valueName;
      item.identity = identity;
      item.keyIdentity = keyIdentity;
      items_.push_back(item);
    }
    NetItem& item = items_[fresh ? items_.size() - 1 : found->second];
    item.last = &change;
    return item;
  }
  std::vector<NetItem>& items() { return items_; }

 private:
  std::vector<NetItem> items_;
  std::map<std::wstring, size_t> index_;
};

void AddValueChange(NetBuilder& net, const RecordedChange& change) {
  bool fresh = false;
  NetItem& item = net.Touch(change, change.path, change.native, &change.valueName, fresh);
  if (fresh) ValueFromToken(change.before, item.valueBefore);
  item.leftKnown = change.hasOutcome;
  // Cleared first, so that a call without an outcome does not keep what an earlier one left.
  item.valueLeft = ValueState{};
  if (change.hasOutcome) ValueFromToken(change.after, item.valueLeft);
}

// The native name of a key the call created: the call's own key's name,
// which ends in the parts that did not open, cut to the created key's path.
std::wstring CreatedNative(const RecordedChange& change, const std::wstring& key) {
  // For path A\B\C and created key A\B, cut is 5 - 3 = 2, which takes \C off the native name.
  const size_t cut = change.path.size() - key.size();
  return change.native.size() >= cut ? change.native.substr(0, change.native.size() - cut) : L"";
}

void AddCreation(NetBuilder& net, const RecordedChange& change) {
  const bool returned = change.hasOutcome;
  for (const std::wstring& key : returned ? change.created : MaybeCreated(change)) {
    bool fresh = false;
    NetItem& item = net.Touch(change, key, CreatedNative(change, key), nullptr, fresh);
    // A key that an earlier change deleted keeps its keyBefore of true, so deleting and creating
    // it again cancels out.
    if (fresh) item.keyBefore = false;
    item.leftKnown = returned;
    item.keyLeft = true;
  }
}

const KeySnapshot* SubKeyOf(const KeySnapshot* snapshot, const std::wstring& name) {
  if (snapshot == nullptr) return nullptr;
  for (const KeySnapshot& sub : snapshot->subKeys) {
    if (SameRegistryName(sub.name, name)) return &sub;
  }
  return nullptr;
}

ValueState ValueOf(const KeySnapshot* snapshot, const std::wstring& name) {
  if (snapshot == nullptr) return {};
  for (const auto& value : snapshot->values) {
    if (SameRegistryName(value.first, name)) return value.second;
  }
  return {};
}

// Every key and value of a deleted key's snapshot, and what the call left
// of each (`after` null: nothing).
void AddSnapshot(NetBuilder& net, const RecordedChange& change, const KeySnapshot& before,
                 const KeySnapshot* after, const std::wstring& path, const std::wstring& native) {
  bool fresh = false;
  NetItem& key = net.Touch(change, path, native, nullptr, fresh);
  // A key the run itself created keeps keyBefore false, so its later deletion leaves no net
  // change.
  if (fresh) key.keyBefore = true;
  key.leftKnown = change.hasOutcome;
  key.keyLeft = after != nullptr;
  for (const auto& value : before.values) {
    NetItem& item = net.Touch(change, path, native, &value.first, fresh);
    if (fresh) item.valueBefore = value.second;
    item.leftKnown = change.hasOutcome;
    item.valueLeft = ValueOf(after, value.first);
  }
  for (const KeySnapshot& sub : before.subKeys) {
    AddSnapshot(net, change, sub, SubKeyOf(after, sub.name), path + L"\\" + sub.name,
                native + L"\\" + sub.name);
  }
}

void AddDeletion(NetBuilder& net, const RecordedChange& change) {
  KeySnapshot before, after;
  if (change.before == "absent" || !SnapshotFromToken(change.before.substr(3), before)) return;
  const bool leftKey = change.hasOutcome && change.after != "absent" &&
                       SnapshotFromToken(change.after.substr(3), after);
  AddSnapshot(net, change, before, leftKey ? &after : nullptr, change.path, change.native);
}

bool ChangedByTheRun(const NetItem& item) {
  // An unknown outcome counts as a change, since nothing shows that the state is as before.
  if (!item.leftKnown) return true;
  return item.isValue ? !(item.valueBefore == item.valueLeft) : item.keyBefore != item.keyLeft;
}

}  // namespace

std::vector<NetItem> NetState(const RecordedJournal& journal) {
  NetBuilder net;
  for (const RecordedChange& change : journal.changes) {
    if (change.unchanged) continue;
    if (IsValueAction(change.action)) {
      AddValueChange(net, change);
    } else if (IsKeyDeletion(change.action)) {
      AddDeletion(net, change);
    } else if (change.action == "RegistryCreateKey") {
      AddCreation(net, change);
    }
  }
  std::vector<NetItem> changed;
  for (const NetItem& item : net.items()) {
    if (ChangedByTheRun(item)) changed.push_back(item);
  }
  return changed;
}

// The separator is tested as well as the prefix: K\AB is not below K\A. The values of the key
// count as below it, the key itself does not.
bool IsBelowKey(const std::wstring& identity, const std::wstring& keyIdentity) {
  return identity.size() > keyIdentity.size() && identity[keyIdentity.size()] == L'\\' &&
         identity.compare(0, keyIdentity.size(), keyIdentity) == 0;
}
