#pragma once
// How the registry actions read their arguments: each reader takes one kind
// of argument by its rule (key_rules.h, number_rules.h) into the form the
// platform calls take. Number arguments never raise; the string checks raise
// their Lua error, so the readers run before anything that needs releasing
// exists. The texts they give point into the Lua stack.
#include <windows.h>

#include <cstdint>

struct lua_State;

// A number by the integer rule (Type; MainKey and RegistryView through the
// readers below).
int32_t ReadIntegerArgument(lua_State* L, int index);
// Rights by the mask rule.
uint32_t ReadAccessMaskArgument(lua_State* L, int index);

// MainKey as the predefined root key it selects.
HKEY ReadRootKeyArgument(lua_State* L, int index);

// RegistryView as the actions use it.
struct ViewArgument {
  REGSAM flag;           // OR-ed into the access mask; 0 for the actions that take no view
  bool isExactlyKey32;   // the deleting actions then take the route without run-time lookup
};
ViewArgument ReadViewArgument(lua_State* L, int index);

// A SubKey or value name as the work uses it: the Lua string in place, which
// ends at its first NUL byte. A name in which a NUL byte is followed by any
// other byte names something other than what the script wrote, so the action
// refuses it in place of the work; trailing NUL bytes alone are dropped. So
// is a name longer than the 65,534 bytes the platform passes on whole.
struct NameArgument {
  const char* text;
  bool refused;
};

// The key a registry action names: MainKey (argument 1), SubKey (2) and
// RegistryView at `viewIndex`, the action's last demanded argument. With
// kNoViewArgument the key opens in the plug-in's own view (no view flag).
struct KeyArguments {
  HKEY root;
  NameArgument subKey;
  ViewArgument view;
};
constexpr int kNoViewArgument = 0;
KeyArguments ReadKeyArguments(lua_State* L, int viewIndex);

// Value, the name of a value; the empty string names the key's default value.
NameArgument ReadValueNameArgument(lua_State* L, int index);

// The code of an action on a value whose names are refused: a refused SubKey
// gives 1603 and outranks a refused Value, which gives `valueCode`. 0 when
// both names are used.
int RefusedNamesCode(const KeyArguments& key, const NameArgument& value, int valueCode);
