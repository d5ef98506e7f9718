#pragma once
// A key's or a value's state as the registry holds it, read through the wide
// functions with the view flag on every open and link keys opened, not
// followed; and its lossless text form in the bench's change journals.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

struct ValueState {
  bool exists = false;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  bool operator==(const ValueState& other) const {
    return exists == other.exists && type == other.type && data == other.data;
  }
};

// A key and everything below it.
struct KeySnapshot {
  std::wstring name;
  std::vector<std::pair<std::wstring, ValueState>> values;
  std::vector<KeySnapshot> subKeys;
};

enum class KeyAccess { kAbsent, kReadable, kUnreadable };

// What a path that ends in a link key opens: the link key itself (keys and
// their snapshots), or the key it links to, where the plug-in's own opens
// reach and so its value actions read and write.
enum class LinkKey { kOpened, kFollowed };
DWORD OpenOptions(LinkKey link);

// A key opened for reading in one view, link keys opened themselves unless
// followed. It can be handed on (a record holds it from before a call to
// after it) but not copied: one owner closes it.
class ReadKey {
 public:
  ReadKey() = default;
  ~ReadKey() { Close(); }
  ReadKey(ReadKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
  ReadKey& operator=(ReadKey&& other) noexcept {
    if (this != &other) {
      Close();
      key_ = other.key_;
      other.key_ = nullptr;
    }
    return *this;
  }
  ReadKey(const ReadKey&) = delete;
  ReadKey& operator=(const ReadKey&) = delete;

  KeyAccess Open(HKEY parent, const std::wstring& name, REGSAM view,
                 LinkKey link = LinkKey::kOpened) {
    Close();
    const LONG status =
        RegOpenKeyExW(parent, name.c_str(), OpenOptions(link), KEY_READ | view, &key_);
    if (status == ERROR_SUCCESS) return KeyAccess::kReadable;
    key_ = nullptr;
    return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND ? KeyAccess::kAbsent
                                                                             : KeyAccess::kUnreadable;
  }
  void Close() {
    if (key_ != nullptr) RegCloseKey(key_);
    key_ = nullptr;
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

ValueState ReadValue(HKEY key, const std::wstring& name);
// Whether the key, its values and every key below it could be read.
bool Snapshot(HKEY key, REGSAM view, KeySnapshot& snapshot);

// Reflection of a key, opened in the process's own view as the reflection
// actions open it, as the platform's query answers it: "on", "off", or
// "unknown" where the query fails (as it does from Windows 7 on) or the
// platform lacks it.
std::string ReflectionState(HKEY root, const std::wstring& path);
// Switches reflection of the key on or off; false when it could not.
bool SwitchReflection(HKEY root, const std::wstring& path, bool on);
// Whether the snapshot's key or a key below it is a link key: one that holds
// the link's target as its value SymbolicLinkValue of type REG_LINK. A
// deletion through it would reach the target, which the snapshot does not hold.
bool HoldsLinkKey(const KeySnapshot& snapshot);
// The keys below the snapshot's key and the values of all of them.
void Count(const KeySnapshot& snapshot, size_t& keys, size_t& values);

// A UTF-16 name: printable ASCII but the journal's own marks as itself,
// every other code unit as <HHHH>; "<>" for the empty name.
std::string NameToken(const std::wstring& name);
// The reverse; false when `token` is not in that form.
bool NameFromToken(const std::string& token, std::wstring& name);
std::string HexBytes(const std::vector<BYTE>& data);
// "absent", or "value:TYPE:HEX".
std::string ValueToken(const ValueState& value);
bool ValueFromToken(const std::string& token, ValueState& value);
// "(vNAME:TYPE:HEX,...kNAME(...),...)": values then sub keys, no spaces.
std::string SnapshotToken(const KeySnapshot& snapshot);
bool SnapshotFromToken(const std::string& token, KeySnapshot& snapshot);
