// The five actions on whole keys: create one, delete one, delete a tree, and
// test whether a key opens for reading or with given rights, each in the
// view the script chooses.
#include <shlwapi.h>
#include <windows.h>

#include <cstdint>

#include "actions/actions.h"
#include "actions/registry/argument_readers.h"
#include "actions/registry/registry_key.h"
#include "actions/registry/view_tree_deletion.h"
#include "actions/results.h"
#include "actions/runtime_library.h"
#include "binding/error_codes.h"
#include "binding/host_binding.h"

namespace {

// Older platforms lack RegDeleteTreeA and RegDeleteKeyExA; they are looked
// up at every call.
using DeleteTreeFunction = LONG(WINAPI*)(HKEY key, LPCSTR subKey);

int CreateKey(const KeyArguments& arguments) {
  if (arguments.subKey.refused) return ERR_CREATE_KEY_FAILED;
  RegistryKey key(arguments);
  return key.Create(KEY_WRITE) == ERROR_SUCCESS ? 0 : ERR_CREATE_KEY_FAILED;
}

// Removes the key by name from the root key in the view, through the
// function that takes a view.
int DeleteKeyInView(const RuntimeLibrary& registry, const RegistryKey& key) {
  const auto deleteKeyEx = registry.Find<DeleteKeyExFunction>(RuntimeFunction::kRegDeleteKeyEx);
  if (deleteKeyEx == nullptr) return ERR_REGISTRY_NOT_SUPPORTED;
  const LONG status = deleteKeyEx(key.root(), key.subKey(), key.InView(KEY_ALL_ACCESS), 0);
  return status == ERROR_SUCCESS ? 0 : ERR_DELETE_KEY_FAILED;
}

// Opening the root key itself with full access is the test that the caller
// may delete below it; on the route without lookup the handle is also what
// the key is deleted from. RegistryView exactly KEY32 takes the route without
// lookup, through functions every platform has; every other value, other
// non-zero ones included, looks up the functions that take a view.
int DeleteKey(const KeyArguments& arguments) {
  if (arguments.subKey.refused) return ERR_DELETE_KEY_FAILED;
  RegistryKey key(arguments);
  if (key.OpenRootKey(KEY_ALL_ACCESS) != ERROR_SUCCESS) return ERR_OPEN_KEY_FAILED;
  if (arguments.view.isExactlyKey32) {
    const LONG status = RegDeleteKeyA(key.handle(), key.subKey());
    return status == ERROR_SUCCESS ? 0 : ERR_DELETE_KEY_FAILED;
  }
  // Declared after the key, so the library is freed before the key is closed.
  const RuntimeLibrary registry(kRegistryLibrary);
  return DeleteKeyInView(registry, key);
}

// An empty sub key, or one of backslashes only, opens the root key itself:
// its tree is everything below that root, which is never deleted.
bool NamesTheRootItself(const char* subKey) {
  while (*subKey == '\\') ++subKey;
  return *subKey == '\0';
}

// The shell's tree deletion of the opened key. It may empty the key and
// leave the key itself; a deletion that reports success leaves no key, so
// the emptied key is then removed through its own handle. A key the shell
// already removed answers that it is gone.
int ShellDeleteTree(HKEY key) {
  if (SHDeleteKeyA(key, nullptr) != ERROR_SUCCESS) return ERR_DELETE_KEY_FAILED;
  const LONG removal = RegDeleteKeyA(key, "");
  const bool gone =
      removal == ERROR_SUCCESS || removal == ERROR_KEY_DELETED || removal == ERROR_FILE_NOT_FOUND;
  return gone ? 0 : ERR_DELETE_KEY_FAILED;
}

// The substitute where RegDeleteTreeA is missing: the plug-in's own walk
// empties the key in its view, then the emptied key goes as its sub keys
// went. Any failure of the substitute reports that the platform lacks the
// function it would have used.
int SubstituteDeleteTree(const RuntimeLibrary& registry, const RegistryKey& key) {
  const KeyDeletion deletion = {
      registry.Find<DeleteKeyExFunction>(RuntimeFunction::kRegDeleteKeyEx),
      key.InView(KEY_ALL_ACCESS)};
  switch (EmptyKeyInView(key.handle(), deletion)) {
    case TreeWalk::kOutOfMemory:
      return kActionOutOfMemory;
    case TreeWalk::kFailed:
      return ERR_REGISTRY_NOT_SUPPORTED;
    case TreeWalk::kEmptied:
      break;
  }
  const LONG removal = DeleteEmptiedKey(key.root(), key.subKey(), key.handle(), deletion);
  return removal == ERROR_SUCCESS ? 0 : ERR_REGISTRY_NOT_SUPPORTED;
}

// The routes as for DeleteKey. On the route with lookup the key is emptied
// first and then removed by name in the view.
int DeleteTree(const KeyArguments& arguments) {
  if (arguments.subKey.refused) return ERR_OPEN_KEY_FAILED;
  RegistryKey key(arguments);
  if (NamesTheRootItself(key.subKey())) return ERR_DELETE_KEY_FAILED;
  if (key.Open(KEY_ALL_ACCESS) != ERROR_SUCCESS) return ERR_OPEN_KEY_FAILED;
  if (arguments.view.isExactlyKey32) return ShellDeleteTree(key.handle());
  // Declared after the key, so the library is freed before the key is closed.
  const RuntimeLibrary registry(kRegistryLibrary);
  const auto deleteTree = registry.Find<DeleteTreeFunction>(RuntimeFunction::kRegDeleteTree);
  if (deleteTree == nullptr) return SubstituteDeleteTree(registry, key);
  if (deleteTree(key.handle(), nullptr) != ERROR_SUCCESS) return ERR_DELETE_KEY_FAILED;
  return DeleteKeyInView(registry, key);
}

bool KeyOpens(const KeyArguments& arguments, REGSAM access) {
  if (arguments.subKey.refused) return false;
  RegistryKey key(arguments);
  return key.Open(access) == ERROR_SUCCESS;
}

}  // namespace

int RegistryCreateKey(lua_State* L) {
  CheckArgumentCount(L, 3);
  const KeyArguments key = ReadKeyArguments(L, 3);
  return FinishAction(L, NumberResult{CreateKey(key)});
}

int RegistryDeleteKey(lua_State* L) {
  CheckArgumentCount(L, 3);
  const KeyArguments key = ReadKeyArguments(L, 3);
  return FinishAction(L, NumberResult{DeleteKey(key)});
}

int RegistryDeleteTree(lua_State* L) {
  CheckArgumentCount(L, 3);
  const KeyArguments key = ReadKeyArguments(L, 3);
  const int code = DeleteTree(key);
  if (code == kActionOutOfMemory) return kActionOutOfMemory;
  return FinishAction(L, NumberResult{code});
}

// Whether the key opens for reading in the view; the answer is the whole
// result, so the code is always 0.
int RegistryDoesKeyExist(lua_State* L) {
  CheckArgumentCount(L, 3);
  const KeyArguments key = ReadKeyArguments(L, 3);
  return FinishAction(L, BooleanResult{KeyOpens(key, KEY_READ), 0});
}

// Whether the key opens with the rights asked for; read access is always
// part of the test.
int RegistryGetAccess(lua_State* L) {
  CheckArgumentCount(L, 4);
  const KeyArguments key = ReadKeyArguments(L, 4);
  const uint32_t rights = ReadAccessMaskArgument(L, 3);
  return FinishAction(L, BooleanResult{KeyOpens(key, rights | KEY_READ), 0});
}
