// The three reflection actions: switch the platform's reflection of one key
// between the two registry views off or on, or ask whether it is on. Older
// platforms lack the functions, so each call looks its function up anew.
// They take no view: the key opens in the plug-in's own.
#include <windows.h>

#include "actions/actions.h"
#include "actions/registry/argument_readers.h"
#include "actions/registry/registry_key.h"
#include "actions/results.h"
#include "actions/runtime_library.h"
#include "binding/error_codes.h"
#include "binding/host_binding.h"

namespace {

using SwitchReflectionFunction = LONG(WINAPI*)(HKEY key);
using QueryReflectionFunction = LONG(WINAPI*)(HKEY key, BOOL* disabled);

// The platform function a reflection action looks up, and the code of its
// failure.
struct ReflectionFunction {
  RuntimeFunction function;
  int failureCode;
};

constexpr ReflectionFunction kDisable = {RuntimeFunction::kRegDisableReflectionKey,
                                         ERR_REFLECTION_DISABLE_FAILED};
constexpr ReflectionFunction kEnable = {RuntimeFunction::kRegEnableReflectionKey,
                                        ERR_REFLECTION_ENABLE_FAILED};
constexpr ReflectionFunction kQuery = {RuntimeFunction::kRegQueryReflectionKey,
                                       ERR_REFLECTION_QUERY_FAILED};

// Opens the key with full access, looks the function up and hands it to
// `call` with the open key. The library is freed before the key is closed.
template <typename Function, typename Call>
int CallReflectionFunction(const KeyArguments& arguments, const ReflectionFunction& reflection,
                           Call call) {
  if (arguments.subKey.refused) return ERR_OPEN_KEY_FAILED;
  RegistryKey key(arguments);
  if (key.Open(KEY_ALL_ACCESS) != ERROR_SUCCESS) return ERR_OPEN_KEY_FAILED;
  const RuntimeLibrary registry(kRegistryLibrary);
  const auto function = registry.Find<Function>(reflection.function);
  if (function == nullptr) return ERR_REFLECTION_NOT_SUPPORTED;
  return call(function, key.handle()) == ERROR_SUCCESS ? 0 : reflection.failureCode;
}

LONG SwitchReflection(SwitchReflectionFunction switchReflection, HKEY key) {
  return switchReflection(key);
}

}  // namespace

int RegistryDisableReflectionKey(lua_State* L) {
  CheckArgumentCount(L, 2);
  const KeyArguments key = ReadKeyArguments(L, kNoViewArgument);
  const int code = CallReflectionFunction<SwitchReflectionFunction>(key, kDisable, SwitchReflection);
  return FinishAction(L, NumberResult{code});
}

int RegistryEnableReflectionKey(lua_State* L) {
  CheckArgumentCount(L, 2);
  const KeyArguments key = ReadKeyArguments(L, kNoViewArgument);
  const int code = CallReflectionFunction<SwitchReflectionFunction>(key, kEnable, SwitchReflection);
  return FinishAction(L, NumberResult{code});
}

// True when reflection is on. The platform answers whether it is disabled;
// the answer counts only when the query succeeded (a failing platform may
// still write one). A failed action gives false, and the code tells a
// failure from reflection being off.
int RegistryQueryReflectionKey(lua_State* L) {
  CheckArgumentCount(L, 2);
  const KeyArguments key = ReadKeyArguments(L, kNoViewArgument);
  BOOL disabled = FALSE;
  const int code = CallReflectionFunction<QueryReflectionFunction>(
      key, kQuery,
      [&disabled](QueryReflectionFunction query, HKEY handle) { return query(handle, &disabled); });
  return FinishAction(L, BooleanResult{code == 0 && !disabled, code});
}
