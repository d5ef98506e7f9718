// The three reflection actions: switch the platform's reflection of one key
// between the two registry views off or on, or ask whether it is on. Older
// platforms lack the functions, so each call looks its function up anew.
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

using SwitchReflectionFunction = LONG(WINAPI*)(HKEY key);
using QueryReflectionFunction = LONG(WINAPI*)(HKEY key, BOOL* disabled);

// MainKey and SubKey; there is no view argument. `subKey` points into the Lua
// stack and stays valid while the action runs.
struct ReflectedKey {
  HKEY root;
  const char* subKey;
};

// Leaves the host's last error as it was: these actions do not clear it, so
// an argument error raised here reports nothing.
ReflectedKey ReadReflectedKey(lua_State* L) {
  CheckArgumentCount(L, 2);
  const int32_t mainKey = ReadIntegerArgument(L, 1);
  const char* subKey = CheckStringArgument(L, 2);
  return {RootKeyFromMainKey(mainKey), subKey};
}

// Opens the key with full access in the plug-in's own view (no view flag),
// looks `functionName` up and hands it to `call` with the open key. The
// library is freed before the key is closed.
template <typename Function, typename Call>
int CallReflectionFunction(HKEY root, const std::string& subKey, const char* functionName,
                           int failureCode, Call call) {
  RegistryKey key;
  if (key.Open(root, subKey.c_str(), KEY_ALL_ACCESS) != ERROR_SUCCESS) return ERR_OPEN_KEY_FAILED;
  const RuntimeLibrary registry(kRegistryLibrary);
  const auto function = registry.Find<Function>(functionName);
  if (function == nullptr) return ERR_REFLECTION_NOT_SUPPORTED;
  return call(function, key.handle()) == ERROR_SUCCESS ? 0 : failureCode;
}

int SwitchReflection(const ReflectedKey& key, const char* functionName, int failureCode) {
  return CallReflectionFunction<SwitchReflectionFunction>(
      key.root, key.subKey, functionName, failureCode,
      [](SwitchReflectionFunction switchReflection, HKEY handle) {
        return switchReflection(handle);
      });
}

}  // namespace

int RegistryDisableReflectionKey(lua_State* L) {
  const ReflectedKey key = ReadReflectedKey(L);
  const int code = SwitchReflection(key, "RegDisableReflectionKey", ERR_REFLECTION_DISABLE_FAILED);
  return ReturnNumberResult(L, code);
}

int RegistryEnableReflectionKey(lua_State* L) {
  const ReflectedKey key = ReadReflectedKey(L);
  const int code = SwitchReflection(key, "RegEnableReflectionKey", ERR_REFLECTION_ENABLE_FAILED);
  return ReturnNumberResult(L, code);
}

// True when reflection is on. The platform answers whether it is disabled;
// the answer counts only when the query succeeded (a failing platform may
// still write one). A failed action gives false, and the code tells a
// failure from reflection being off.
int RegistryQueryReflectionKey(lua_State* L) {
  const ReflectedKey key = ReadReflectedKey(L);
  BOOL disabled = FALSE;
  const int code = CallReflectionFunction<QueryReflectionFunction>(
      key.root, key.subKey, "RegQueryReflectionKey", ERR_REFLECTION_QUERY_FAILED,
      [&disabled](QueryReflectionFunction query, HKEY handle) { return query(handle, &disabled); });
  return ReturnBooleanResult(L, code == 0 && !disabled, code);
}
