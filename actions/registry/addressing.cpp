/*
 * Turns the script's arguments into a root key, a sub key and a view number, and wraps the
 * registry handle opened from them so that its destructor closes it.
 */
#include "actions/registry/addressing.h"

#include "actions/registry/number_rules.h"
#include "binding/host_binding.h"

int32_t ReadIntegerArgument(lua_State* L, int index) {
  return IntegerFromNumber(ReadNumberArgument(L, index));
}

uint32_t ReadAccessMaskArgument(lua_State* L, int index) {
  return AccessMaskFromNumber(ReadNumberArgument(L, index));
}

KeyArguments ReadKeyArguments(lua_State* L) {
  CheckArgumentCount(L, 3);
  const int32_t mainKey = ReadIntegerArgument(L, 1);
  const char* subKey = CheckStringArgument(L, 2);
  const int32_t registryView = ReadIntegerArgument(L, 3);
  // The view stays a plain number, so a caller can still tell exactly 1 from other non-zero
  // values.
  return {RootKeyFromMainKey(mainKey), subKey, registryView};
}

RegistryKey::~RegistryKey() {
  if (handle_ != nullptr) RegCloseKey(handle_);
}

// A failed call leaves no handle to close, whatever it wrote into the place.
LONG RegistryKey::Open(HKEY root, const char* subKey, REGSAM access) {
  // Use one Open or Create per object: a second success would overwrite the first handle without
  // closing it.
  const LONG status = RegOpenKeyExA(root, subKey, 0, access, &handle_);
  if (status != ERROR_SUCCESS) handle_ = nullptr;
  return status;
}

LONG RegistryKey::Create(HKEY root, const char* subKey, REGSAM access) {
  const LONG status = RegCreateKeyExA(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                      nullptr, &handle_, nullptr);
  if (status != ERROR_SUCCESS) handle_ = nullptr;
  return status;
}
