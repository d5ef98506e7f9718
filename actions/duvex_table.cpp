/*
 * Pairs each script-visible name with its C++ function or number and gathers both lists into one
 * ScriptTable. The two arrays are private here and reach the registration code only through
 * kDuvexTable.
 */
#include "actions/duvex_table.h"

#include "actions/actions.h"
#include "actions/registry/key_rules.h"
#include "binding/lua_api.h"

namespace {

// The views a script names, and the rights RegistryGetAccess tests.
const TableConstant kConstants[] = {
    Constant("KEY64", KEY64),
    Constant("KEY32", KEY32),
    Constant("ACCESS_READ", ACCESS_READ),
    Constant("ACCESS_WRITE", ACCESS_WRITE),
    Constant("ACCESS_ENUMERATE", ACCESS_ENUMERATE),
    Constant("ACCESS_ALL", ACCESS_ALL),
};

// The null pair marks the end, as usual for luaL_Reg lists, so a new action goes above it.
const luaL_Reg kActions[] = {
    {"RegistryCreateKey", RegistryCreateKey},
    {"RegistryDeleteKey", RegistryDeleteKey},
    {"RegistryDeleteValue", RegistryDeleteValue},
    {"DisableFsRedirection", DisableFsRedirection},
    {"RegistryDoesKeyExist", RegistryDoesKeyExist},
    {"RegistryGetKeyNames", RegistryGetKeyNames},
    {"RegistryGetValue", RegistryGetValue},
    {"RegistryGetValueNames", RegistryGetValueNames},
    {"RegistryGetValueType", RegistryGetValueType},
    {"RegistrySetValue", RegistrySetValue},
    {"RevertFsRedirection", RevertFsRedirection},
    {"RegistryDisableReflectionKey", RegistryDisableReflectionKey},
    {"RegistryEnableReflectionKey", RegistryEnableReflectionKey},
    {"RegistryQueryReflectionKey", RegistryQueryReflectionKey},
    {"RegistryDeleteTree", RegistryDeleteTree},
    {"RegistryGetAccess", RegistryGetAccess},
    {nullptr, nullptr},
};

}  // namespace

// The constants have no end marker, so their count is passed along; dividing the array's size by
// one element's keeps it right when an entry is added.
const ScriptTable kDuvexTable = {"Duvex", kActions, kConstants,
                                 sizeof kConstants / sizeof kConstants[0]};
