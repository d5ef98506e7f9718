#pragma once
// What every registry action shares: how a script names a key (MainKey,
// SubKey, RegistryView; the rules that turn the numbers into a root key and
// a view are in key_rules.h), the access each action asks for, and an open
// key that is closed on every path.
#include <windows.h>

#include <cstdint>

#include "actions/registry/key_rules.h"

struct lua_State;

// The library that holds the functions older platforms lack; they are looked
// up in it at the moment of use.
constexpr char kRegistryLibrary[] = "Advapi32.dll";

// A number argument by the integer rule (MainKey, RegistryView, Type).
int32_t ReadIntegerArgument(lua_State* L, int index);
// The access-mask argument by the mask rule (Rights).
uint32_t ReadAccessMaskArgument(lua_State* L, int index);

// MainKey, SubKey and RegistryView of the actions that take exactly these
// three, after demanding them. `subKey` points into the Lua stack and stays
// valid while the action runs. May raise a Lua error, so call it before
// anything that needs releasing exists.
struct KeyArguments {
  HKEY root;
  const char* subKey;
  int32_t registryView;
};
KeyArguments ReadKeyArguments(lua_State* L);

// A registry key opened or created by one action and closed when the action
// is done with it.
class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // RegOpenKeyExA with options 0; `subKey` may be null for the root itself.
  LONG Open(HKEY root, const char* subKey, REGSAM access);
  // RegCreateKeyExA: non-volatile, no class, default security.
  LONG Create(HKEY root, const char* subKey, REGSAM access);

  HKEY handle() const { return handle_; }

 private:
  HKEY handle_ = nullptr;
};
