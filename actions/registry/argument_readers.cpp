#include "actions/registry/argument_readers.h"

#include "actions/registry/key_rules.h"
#include "actions/registry/number_rules.h"
#include "binding/error_codes.h"
#include "binding/host_binding.h"
#include "binding/lua_api.h"

namespace {

// The platform hands a name on in a counted string whose length is 16 bits
// and leaves room for a terminating zero: a longer name would be taken as
// what its length modulo 65,536 leaves of it, another key or value.
constexpr size_t kLongestPlatformName = 65534;

// Checked as a string (which may raise), then judged by the length Lua
// keeps, which counts the bytes after a NUL too.
NameArgument ReadNameArgument(lua_State* L, int index) {
  const char* text = CheckStringArgument(L, index);
  size_t length = 0;
  lua_tolstring(L, index, &length);
  size_t used = 0;
  while (used < length && text[used] != '\0') ++used;
  size_t position = used;
  while (position < length && text[position] == '\0') ++position;
  return {text, position < length || used > kLongestPlatformName};
}

}  // namespace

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
  const NameArgument subKey = ReadNameArgument(L, 2);
  const ViewArgument view = viewIndex == kNoViewArgument ? ViewArgument{0, false}
                                                         : ReadViewArgument(L, viewIndex);
  return {root, subKey, view};
}

NameArgument ReadValueNameArgument(lua_State* L, int index) {
  return ReadNameArgument(L, index);
}

int RefusedNamesCode(const KeyArguments& key, const NameArgument& value, int valueCode) {
  if (key.subKey.refused) return ERR_OPEN_KEY_FAILED;
  return value.refused ? valueCode : 0;
}
