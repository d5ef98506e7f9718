#include "binding/registration.h"

#include "actions/actions.h"
#include "binding/error_codes.h"
#include "binding/host_binding.h"
#include "binding/lua_api.h"

namespace {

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

struct ErrorMessage {
  int code;
  const char* text;
};

const ErrorMessage kErrorMessages[] = {
    {ERR_FS_REDIRECTION_NOT_SUPPORTED, "File system redirection not supported."},
    {ERR_FS_REDIRECTION_DISABLE_FAILED, "File system redirection could not be disabled."},
    {ERR_FS_REDIRECTION_REVERT_FAILED, "File system redirection could not be restored."},
    {ERR_REGISTRY_NOT_SUPPORTED, "Registry operation not supported."},
    {ERR_REFLECTION_NOT_SUPPORTED, "Registry reflection not supported."},
    {ERR_REFLECTION_DISABLE_FAILED, "Registry reflection could not be disabled."},
    {ERR_REFLECTION_ENABLE_FAILED, "Registry reflection could not be enabled."},
    {ERR_REFLECTION_QUERY_FAILED, "Registry reflection could not be determined."},
    {ERR_NOT_IMPLEMENTED, "Function not implemented."},
};

struct TableConstant {
  const char* key;
  size_t keyLength;
  double value;
};

template <size_t N>
constexpr TableConstant Constant(const char (&key)[N], double value) {
  return {key, N - 1, value};
}

const TableConstant kConstants[] = {
    Constant("KEY64", 0),
    Constant("KEY32", 1),
    Constant("ACCESS_READ", 0x20019),       // KEY_READ
    Constant("ACCESS_WRITE", 0x20006),      // KEY_WRITE
    Constant("ACCESS_ENUMERATE", 0x8),      // KEY_ENUMERATE_SUB_KEYS
    Constant("ACCESS_ALL", 0xF003F),        // KEY_ALL_ACCESS
};

}  // namespace

int RegisterActions(lua_State* L) {
  luaL_openlib(L, "Duvex", kActions, 0);
  for (const ErrorMessage& message : kErrorMessages) {
    RegisterErrorMessage(L, message.code, message.text);
  }
  for (const TableConstant& constant : kConstants) {
    lua_pushlstring(L, constant.key, constant.keyLength);
    lua_pushnumber(L, constant.value);
    lua_settable(L, -3);
  }
  return 0;
}
