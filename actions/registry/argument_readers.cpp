/*
 * Reads Lua arguments and passes them through the number and key rules, so an action receives root
 * keys, view flags and masks instead of raw script numbers.
 */
#include "actions/registry/argument_readers.h"

#include "actions/registry/key_rules.h"
#include "actions/registry/number_rules.h"
#include "binding/host_binding.h"

int32_t ReadIntegerArgument(lua_State* L, int index) {
  return IntegerFromNumber(ReadNumberArgument(L, index));
}

uint32_t ReadAccessMaskArgument(lua_State* L, int index) {
  return AccessMaskFromNumber(ReadNumberArgument(L, index));
}

HKEY ReadRootKeyArgument(lua_State* L, int index) {
  return RootKeyFromMainKeyNumber(ReadNumberArgument(L, index));
}

ViewArgument ReadViewArgument(lua_State* L, int index) {
  const int32_t registryView = ReadIntegerArgument(L, index);
  // A view of 2 gives the 32-bit flag but false here; 1, or 1.9 truncated to 1, gives the flag and
  // true.
  return {ViewFlagFromRegistryView(registryView), registryView == KEY32};
}

KeyArguments ReadKeyArguments(lua_State* L, int viewIndex) {
  const HKEY root = ReadRootKeyArgument(L, 1);
  const char* subKey = CheckStringArgument(L, 2);
  // Lua arguments count from 1, so index 0 is free to mean that the action takes no view.
  const ViewArgument view = viewIndex == kNoViewArgument ? ViewArgument{0, false}
                                                         : ReadViewArgument(L, viewIndex);
  return {root, subKey, view};
}

const char* ReadValueNameArgument(lua_State* L, int index) {
  return CheckStringArgument(L, index);
}
