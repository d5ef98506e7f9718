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

// A key opened for reading in one view, link keys opened themselves. It
// can be handed on (a record holds it from before a call to after it) but
// not copied: one owner closes it.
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

  KeyAccess Open(HKEY parent, const std::wstring& name, REGSAM view) {
    Close();
    const LONG status =
        RegOpenKeyExW(parent, name.c_str(), REG_OPTION_OPEN_LINK, KEY_READ | view, &key_);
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
