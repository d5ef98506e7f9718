// The two listing actions: the names of a key's direct sub keys, or of its
// values, in the registry view the script chooses. They share everything but
// the platform call that yields one name by its index.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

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

constexpr NameKind kSubKeyNames = {SubKeyNameAtIndex, kSubKeyNameCapacity};
constexpr NameKind kValueNames = {ValueNameAtIndex, AnsiNameCapacity(16383)};

// The listing, gathered by the work: the names one after another, each with
// its terminating zero, in a block of the plug-in's heap that the action
// frees on every path. Plain values only, as the table is pushed under
// protection (PushNameTable) with the list's address as its argument.
struct NameList {
  int code;
  bool outOfMemory;  // the block could not grow; nothing is listed
  bool brokenOff;    // a call failed with anything but "no more items"
  char* names;       // in the platform's order, index 0 first
  size_t count;
  size_t used;       // bytes of `names` in use
  size_t capacity;   // bytes allocated
};

constexpr size_t kFirstListCapacity = 4096;

// Room for `needed` more bytes at the end of the names; false when the heap
// refuses it (the block already held stays the list's, to be freed).
bool MakeRoom(NameList& list, size_t needed) {
  if (list.capacity - list.used >= needed) return true;
  size_t capacity = list.capacity == 0 ? kFirstListCapacity : list.capacity;
  while (capacity - list.used < needed) capacity *= 2;
  char* grown = static_cast<char*>(std::realloc(list.names, capacity));
  if (grown == nullptr) return false;
  list.names = grown;
  list.capacity = capacity;
  return true;
}

// Each name is read straight into the list, with room for the longest name
// of its kind. The entry that breaks the listing off, and every entry after
// it, is not listed; the listing still counts as done.
void CollectNames(HKEY key, const NameKind& kind, NameList& list) {
  for (DWORD index = 0;; ++index) {
    if (!MakeRoom(list, kind.capacity)) {
      list.outOfMemory = true;
      return;
    }
    char* name = list.names + list.used;
    DWORD size = kind.capacity;
    const LONG status = kind.nameAtIndex(key, index, name, &size);
    if (status == ERROR_NO_MORE_ITEMS) return;
    if (status != ERROR_SUCCESS) {
      list.brokenOff = true;
      return;
    }
    list.used += std::strlen(name) + 1;
    ++list.count;
  }
}

void ListNames(const KeyArguments& arguments, const NameKind& kind, NameList& list) {
  if (arguments.subKey.refused) {
    list.code = ERR_OPEN_KEY_FAILED;
    return;
  }
  RegistryKey key(arguments);
  if (key.Open(KEY_READ) != ERROR_SUCCESS) {
    list.code = ERR_OPEN_KEY_FAILED;
  } else {
    CollectNames(key.handle(), kind, list);
  }
}

// Called under protection with the list's address: an array indexed from 1
// without gaps, so the script's # operator counts it.
int PushNameTable(lua_State* L) {
  const NameList& list = *static_cast<const NameList*>(lua_touserdata(L, 1));
  lua_createtable(L, 0, 0);
  const char* name = list.names;
  double position = 0;
  for (size_t i = 0; i < list.count; ++i, name += std::strlen(name) + 1) {
    lua_pushnumber(L, ++position);
    lua_pushstring(L, name);
    lua_settable(L, -3);
  }
  if (list.brokenOff) {
    lua_pushnumber(L, ++position);
    lua_pushstring(L, kBrokenOffEntry);
    lua_settable(L, -3);
  }
  return 1;
}

// The function that builds the table and its argument are pushed before the
// list exists, so that nothing which may raise runs while the list holds
// memory except the protected call; the list is freed before its error, if
// any, is raised again. Raising and reporting come once the list is gone.
int ListingAction(lua_State* L, const KeyArguments& arguments, const NameKind& kind) {
  NameList list = {};
  lua_pushcfunction(L, PushNameTable);
  lua_pushlightuserdata(L, &list);
  ListNames(arguments, kind, list);
  if (list.outOfMemory || list.code != 0) {
    std::free(list.names);
    lua_settop(L, -3);
    if (list.outOfMemory) return kActionOutOfMemory;
    lua_pushnil(L);
    return ReportAction(L, list.code);
  }
  const int status = lua_pcall(L, 1, 1, 0);
  std::free(list.names);
  if (status != 0) lua_error(L);
  return ReportAction(L, list.code);
}

}  // namespace

int RegistryGetKeyNames(lua_State* L) {
  CheckArgumentCount(L, 3);
  const KeyArguments key = ReadKeyArguments(L, 3);
  return ListingAction(L, key, kSubKeyNames);
}

int RegistryGetValueNames(lua_State* L) {
  CheckArgumentCount(L, 3);
  const KeyArguments key = ReadKeyArguments(L, 3);
  return ListingAction(L, key, kValueNames);
}
