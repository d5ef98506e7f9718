// The five actions on whole keys: create one, delete one, delete a tree, and
// test whether a key opens for reading or with given rights, each in the
// view the script chooses.
#include <shlwapi.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "actions/actions.h"
#include "actions/registry/addressing.h"
#include "actions/results.h"
#include "actions/runtime_library.h"
#include "binding/error_codes.h"
#include "binding/host_binding.h"

namespace {

using DeleteKeyExFunction = LONG(WINAPI*)(HKEY root, LPCSTR subKey, REGSAM access, DWORD reserved);
using DeleteTreeFunction = LONG(WINAPI*)(HKEY key, LPCSTR subKey);

// Older platforms lack these two; they are looked up at every call.
const char kDeleteKeyEx[] = "RegDeleteKeyExA";
const char kDeleteTree[] = "RegDeleteTreeA";

REGSAM FullAccessInView(int32_t registryView) {
  return KEY_ALL_ACCESS | ViewFlagFromRegistryView(registryView);
}

// RegistryView exactly KEY32 deletes through functions every platform has;
// every other value, other non-zero ones included, looks up the functions
// that take a view.
bool TakesRouteWithoutLookup(int32_t registryView) { return registryView == KEY32; }

int CreateKey(HKEY root, const std::string& subKey, int32_t registryView) {
  RegistryKey key;
  const REGSAM access = KEY_WRITE | ViewFlagFromRegistryView(registryView);
  return key.Create(root, subKey.c_str(), access) == ERROR_SUCCESS ? 0 : ERR_CREATE_KEY_FAILED;
}

// Opening the root key itself with full access is the test that the caller
// may delete below it; on the route without lookup the handle is also what
// the key is deleted from.
int DeleteKey(HKEY root, const std::string& subKey, int32_t registryView) {
  const REGSAM access = FullAccessInView(registryView);
  RegistryKey rootKey;
  if (rootKey.Open(root, nullptr, access) != ERROR_SUCCESS) return ERR_OPEN_KEY_FAILED;
  if (TakesRouteWithoutLookup(registryView)) {
    return RegDeleteKeyA(rootKey.handle(), subKey.c_str()) == ERROR_SUCCESS ? 0 : ERR_DELETE_KEY_FAILED;
  }
  // Declared after the key, so the library is freed before the key is closed.
  const RuntimeLibrary registry(kRegistryLibrary);
  const auto deleteKeyEx = registry.Find<DeleteKeyExFunction>(kDeleteKeyEx);
  if (deleteKeyEx == nullptr) return ERR_REGISTRY_NOT_SUPPORTED;
  return deleteKeyEx(root, subKey.c_str(), access, 0) == ERROR_SUCCESS ? 0 : ERR_DELETE_KEY_FAILED;
}

// An empty sub key, or one of backslashes only, opens the root key itself:
// its tree is everything below that root, which is never deleted.
bool NamesTheRootItself(const std::string& subKey) {
  return subKey.find_first_not_of('\\') == std::string::npos;
}

// The shell's tree deletion of the opened key. It may empty the key and
// leave the key itself; a deletion that reports success leaves no key, so
// the emptied key is then removed through its own handle. A key the shell
// already removed answers that it is gone.
int ShellDeleteTree(HKEY key, int failureCode) {
  if (SHDeleteKeyA(key, nullptr) != ERROR_SUCCESS) return failureCode;
  const LONG removal = RegDeleteKeyA(key, "");
  const bool gone =
      removal == ERROR_SUCCESS || removal == ERROR_KEY_DELETED || removal == ERROR_FILE_NOT_FOUND;
  return gone ? 0 : failureCode;
}

// Empties the key, then removes it by name from the root key in the view.
int DeleteTreeWithLookup(HKEY root, const std::string& subKey, HKEY key, REGSAM access) {
  const RuntimeLibrary registry(kRegistryLibrary);
  const auto deleteTree = registry.Find<DeleteTreeFunction>(kDeleteTree);
  // Platforms without RegDeleteTreeA get the shell's deletion as a substitute.
  if (deleteTree == nullptr) return ShellDeleteTree(key, ERR_REGISTRY_NOT_SUPPORTED);
  if (deleteTree(key, nullptr) != ERROR_SUCCESS) return ERR_DELETE_KEY_FAILED;
  const auto deleteKeyEx = registry.Find<DeleteKeyExFunction>(kDeleteKeyEx);
  if (deleteKeyEx == nullptr) return ERR_REGISTRY_NOT_SUPPORTED;
  return deleteKeyEx(root, subKey.c_str(), access, 0) == ERROR_SUCCESS ? 0 : ERR_DELETE_KEY_FAILED;
}

int DeleteTree(HKEY root, const std::string& subKey, int32_t registryView) {
  if (NamesTheRootItself(subKey)) return ERR_DELETE_KEY_FAILED;
  const REGSAM access = FullAccessInView(registryView);
  RegistryKey key;
  if (key.Open(root, subKey.c_str(), access) != ERROR_SUCCESS) return ERR_OPEN_KEY_FAILED;
  if (TakesRouteWithoutLookup(registryView)) return ShellDeleteTree(key.handle(), ERR_DELETE_KEY_FAILED);
  // The library lives only inside this call, so it is freed before the key closes.
  return DeleteTreeWithLookup(root, subKey, key.handle(), access);
}

bool KeyOpens(HKEY root, const std::string& subKey, REGSAM access) {
  RegistryKey key;
  return key.Open(root, subKey.c_str(), access) == ERROR_SUCCESS;
}

}  // namespace

int RegistryCreateKey(lua_State* L) {
  ResetHostLastError(L);
  const KeyArguments key = ReadKeyArguments(L);
  const int code = CreateKey(key.root, key.subKey, key.registryView);
  return ReturnNumberResult(L, code);
}

int RegistryDeleteKey(lua_State* L) {
  const KeyArguments key = ReadKeyArguments(L);
  const int code = DeleteKey(key.root, key.subKey, key.registryView);
  return ReturnNumberResult(L, code);
}

int RegistryDeleteTree(lua_State* L) {
  const KeyArguments key = ReadKeyArguments(L);
  const int code = DeleteTree(key.root, key.subKey, key.registryView);
  return ReturnNumberResult(L, code);
}

// Whether the key opens for reading in the view; the answer is the whole
// result, so the code is always 0.
int RegistryDoesKeyExist(lua_State* L) {
  const KeyArguments key = ReadKeyArguments(L);
  const REGSAM access = KEY_READ | ViewFlagFromRegistryView(key.registryView);
  const bool opens = KeyOpens(key.root, key.subKey, access);
  return ReturnBooleanResult(L, opens, 0);
}

// Whether the key opens with the rights asked for; read access is always
// part of the test.
int RegistryGetAccess(lua_State* L) {
  ResetHostLastError(L);
  CheckArgumentCount(L, 4);
  const HKEY root = RootKeyFromMainKey(ReadIntegerArgument(L, 1));
  const char* subKey = CheckStringArgument(L, 2);
  const uint32_t rights = ReadAccessMaskArgument(L, 3);
  const int32_t registryView = ReadIntegerArgument(L, 4);
  const REGSAM access = rights | KEY_READ | ViewFlagFromRegistryView(registryView);
  const bool opens = KeyOpens(root, subKey, access);
  return ReturnBooleanResult(L, opens, 0);
}
