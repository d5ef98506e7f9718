#include "actions/duvex_table.h"

#include "actions/actions.h"
#include "actions/registry/key_rules.h"
#include "actions/results.h"
#include "binding/lua_api.h"

namespace {

// An action whose work could not allocate has pushed nothing and reported no
// code; the error is raised here, once nothing of the work is alive. Lua 5.1
// lets a C function raise only a run-time error, whose value is the text.
template <lua_CFunction action>
int RaiseWhenOutOfMemory(lua_State* L) {
  const int results = action(L);
  if (results != kActionOutOfMemory) return results;
  lua_pushstring(L, "not enough memory");
  return lua_error(L);
}

// The views a script names, and the rights RegistryGetAccess tests.
const TableConstant kConstants[] = {
    Constant("KEY64", KEY64),
    Constant("KEY32", KEY32),
    Constant("ACCESS_READ", ACCESS_READ),
    Constant("ACCESS_WRITE", ACCESS_WRITE),
    Constant("ACCESS_ENUMERATE", ACCESS_ENUMERATE),
    Constant("ACCESS_ALL", ACCESS_ALL),
};

const luaL_Reg kActions[] = {
    {"RegistryCreateKey", RaiseWhenOutOfMemory<RegistryCreateKey>},
    {"RegistryDeleteKey", RaiseWhenOutOfMemory<RegistryDeleteKey>},
    {"RegistryDeleteValue", RaiseWhenOutOfMemory<RegistryDeleteValue>},
    {"DisableFsRedirection", RaiseWhenOutOfMemory<DisableFsRedirection>},
    {"RegistryDoesKeyExist", RaiseWhenOutOfMemory<RegistryDoesKeyExist>},
    {"RegistryGetKeyNames", RaiseWhenOutOfMemory<RegistryGetKeyNames>},
    {"RegistryGetValue", RaiseWhenOutOfMemory<RegistryGetValue>},
    {"RegistryGetValueNames", RaiseWhenOutOfMemory<RegistryGetValueNames>},
    {"RegistryGetValueType", RaiseWhenOutOfMemory<RegistryGetValueType>},
    {"RegistrySetValue", RaiseWhenOutOfMemory<RegistrySetValue>},
    {"RevertFsRedirection", RaiseWhenOutOfMemory<RevertFsRedirection>},
    {"RegistryDisableReflectionKey", RaiseWhenOutOfMemory<RegistryDisableReflectionKey>},
    {"RegistryEnableReflectionKey", RaiseWhenOutOfMemory<RegistryEnableReflectionKey>},
    {"RegistryQueryReflectionKey", RaiseWhenOutOfMemory<RegistryQueryReflectionKey>},
    {"RegistryDeleteTree", RaiseWhenOutOfMemory<RegistryDeleteTree>},
    {"RegistryGetAccess", RaiseWhenOutOfMemory<RegistryGetAccess>},
    {nullptr, nullptr},
};

}  // namespace

const ScriptTable kDuvexTable = {"Duvex", kActions, kConstants,
                                 sizeof kConstants / sizeof kConstants[0]};
