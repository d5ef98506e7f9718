#include "actions/registry/view_tree_deletion.h"

#include <cstdlib>

#include "actions/registry/registry_key.h"

namespace {

// One key of the path walked: its handle, opened in the view, and its name
// below the key before it.
struct OpenedSubKey {
  HKEY handle;
  char name[kSubKeyNameCapacity];
};

constexpr size_t kFirstPathCapacity = 8;

// The keys from just below the key being emptied down to the deepest one
// opened. The block grows as the walk goes deeper; every key still open is
// closed and the block freed when the walk ends.
class OpenedPath {
 public:
  explicit OpenedPath(HKEY top) : top_(top) {}
  ~OpenedPath() {
    while (depth_ > 0) RegCloseKey(keys_[--depth_].handle);
    std::free(keys_);
  }
  OpenedPath(const OpenedPath&) = delete;
  OpenedPath& operator=(const OpenedPath&) = delete;

  bool AtTop() const { return depth_ == 0; }
  HKEY Deepest() const { return depth_ == 0 ? top_ : keys_[depth_ - 1].handle; }

  // The place of the next key down, or null when the heap refuses room for it.
  OpenedSubKey* NextPlace() {
    if (depth_ == capacity_ && !Grow()) return nullptr;
    return &keys_[depth_];
  }
  // The next place now holds an open key.
  void Descend() { ++depth_; }

  // Deletes the deepest key, which has no sub keys left, and closes it.
  LONG RemoveDeepest(const KeyDeletion& deletion) {
    OpenedSubKey& deepest = keys_[--depth_];
    const LONG status = DeleteEmptiedKey(Deepest(), deepest.name, deepest.handle, deletion);
    RegCloseKey(deepest.handle);
    return status;
  }

 private:
  bool Grow() {
    const size_t capacity = capacity_ == 0 ? kFirstPathCapacity : 2 * capacity_;
    void* grown = std::realloc(keys_, capacity * sizeof(OpenedSubKey));
    if (grown == nullptr) return false;
    keys_ = static_cast<OpenedSubKey*>(grown);
    capacity_ = capacity;
    return true;
  }

  const HKEY top_;
  OpenedSubKey* keys_ = nullptr;
  size_t depth_ = 0;
  size_t capacity_ = 0;
};

// Opens the first sub key of the deepest key into `place`; ERROR_NO_MORE_ITEMS
// when the deepest key has none.
LONG OpenFirstSubKey(HKEY parent, OpenedSubKey& place, const KeyDeletion& deletion) {
  DWORD length = kSubKeyNameCapacity;
  const LONG found =
      RegEnumKeyExA(parent, 0, place.name, &length, nullptr, nullptr, nullptr, nullptr);
  if (found != ERROR_SUCCESS) return found;
  return RegOpenKeyExA(parent, place.name, 0, deletion.access, &place.handle);
}

}  // namespace

LONG DeleteEmptiedKey(HKEY parent, const char* name, HKEY key, const KeyDeletion& deletion) {
  if (deletion.deleteKeyEx != nullptr) return deletion.deleteKeyEx(parent, name, deletion.access, 0);
  return RegDeleteKeyA(key, "");
}

// Goes down the first sub key of each key until a key has none, deletes
// that one and goes on from its parent; the walk is done when the key being
// emptied has none left.
TreeWalk EmptyKeyInView(HKEY key, const KeyDeletion& deletion) {
  OpenedPath path(key);
  for (;;) {
    OpenedSubKey* next = path.NextPlace();
    if (next == nullptr) return TreeWalk::kOutOfMemory;
    const LONG opened = OpenFirstSubKey(path.Deepest(), *next, deletion);
    if (opened == ERROR_SUCCESS) {
      path.Descend();
    } else if (opened != ERROR_NO_MORE_ITEMS) {
      return TreeWalk::kFailed;
    } else if (path.AtTop()) {
      return TreeWalk::kEmptied;
    } else if (path.RemoveDeepest(deletion) != ERROR_SUCCESS) {
      return TreeWalk::kFailed;
    }
  }
}
