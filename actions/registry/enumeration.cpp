// The two listing actions: the names of a key's direct sub keys, or of its
// values, in the registry view the script chooses. They share everything but
// the platform call that yields one name by its index.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "actions/actions.h"
#include "actions/registry/argument_readers.h"
#include "actions/registry/registry_key.h"
#include "actions/results.h"
#include "binding/error_codes.h"
#include "binding/host_binding.h"
#include "binding/lua_api.h"

namespace {

// Stored in place of the entry at which the platform broke the listing off.
const char kBrokenOffEntry[] = "ERROR";

// Yields the name of entry `index` into `name`; `size` holds the buffer's
// capacity on entry and the name's length on success.
using NameAtIndexFunction = LONG (*)(HKEY key, DWORD index, char* name, DWORD* size);

LONG SubKeyNameAtIndex(HKEY key, DWORD index, char* name, DWORD* size) {
  return RegEnumKeyExA(key, index, name, size, nullptr, nullptr, nullptr, nullptr);
}

LONG ValueNameAtIndex(HKEY key, DWORD index, char* name, DWORD* size) {
  return RegEnumValueA(key, index, name, size, nullptr, nullptr, nullptr, nullptr);
}

// What is listed, and the buffer that holds the longest name the registry
// allows of that kind, its terminating zero included.
struct NameKind {
  NameAtIndexFunction nameAtIndex;
  DWORD capacity;
};

// The registry counts a name's length in characters; its ANSI form takes up
// to two bytes a character in the double-byte code pages and three when the
// ANSI code page is UTF-8.
constexpr DWORD AnsiNameCapacity(DWORD longestName) { return 3 * longestName + 1; }

constexpr NameKind kSubKeyNames = {SubKeyNameAtIndex, AnsiNameCapacity(255)};
constexpr NameKind kValueNames = {ValueNameAtIndex, AnsiNameCapacity(16383)};

// The listing, or nil when the key does not open in the view.
struct NameList {
  int code = 0;
  std::vector<std::string> names;  // in the platform's order, index 0 first
  bool brokenOff = false;          // a call failed with anything but "no more items"

  void Push(lua_State* L) const;
};

// The entry that breaks the listing off, and every entry after it, is not
// listed; the listing still counts as done.
void CollectNames(HKEY key, const NameKind& kind, NameList& list) {
  std::vector<char> name(kind.capacity);
  for (DWORD index = 0;; ++index) {
    DWORD size = kind.capacity;
    const LONG status = kind.nameAtIndex(key, index, name.data(), &size);
    if (status == ERROR_NO_MORE_ITEMS) return;
    if (status != ERROR_SUCCESS) {
      list.brokenOff = true;
      return;
    }
    list.names.emplace_back(name.data());
  }
}

NameList ListNames(const KeyArguments& arguments, const NameKind& kind) {
  NameList list;
  if (arguments.subKey.refused) {
    list.code = ERR_OPEN_KEY_FAILED;
    return list;
  }
  RegistryKey key(arguments);
  if (key.Open(KEY_READ) != ERROR_SUCCESS) {
    list.code = ERR_OPEN_KEY_FAILED;
  } else {
    CollectNames(key.handle(), kind, list);
  }
  return list;
}

// An array indexed from 1 without gaps, so the script's # operator counts it.
void PushNameTable(lua_State* L, const NameList& list) {
  lua_createtable(L, 0, 0);
  double position = 0;
  for (const std::string& name : list.names) {
    lua_pushnumber(L, ++position);
    lua_pushlstring(L, name.data(), name.size());
    lua_settable(L, -3);
  }
  if (list.brokenOff) {
    lua_pushnumber(L, ++position);
    lua_pushstring(L, kBrokenOffEntry);
    lua_settable(L, -3);
  }
}

void NameList::Push(lua_State* L) const {
  if (code == 0) {
    PushNameTable(L, *this);
  } else {
    lua_pushnil(L);
  }
}

}  // namespace

int RegistryGetKeyNames(lua_State* L) {
  ResetHostLastError(L);
  CheckArgumentCount(L, 3);
  const KeyArguments key = ReadKeyArguments(L, 3);
  return FinishAction(L, ListNames(key, kSubKeyNames));
}

int RegistryGetValueNames(lua_State* L) {
  ResetHostLastError(L);
  CheckArgumentCount(L, 3);
  const KeyArguments key = ReadKeyArguments(L, 3);
  return FinishAction(L, ListNames(key, kValueNames));
}
