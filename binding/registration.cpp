/*
 * Opens the script's function table first and keeps it on top of the stack while the messages and
 * then the constants go in, so a helper called in between has to leave the stack as it found it.
 */
#include "binding/registration.h"

#include "binding/error_codes.h"
#include "binding/host_binding.h"
#include "binding/lua_api.h"

namespace {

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

}  // namespace

int RegisterActions(lua_State* L, const ScriptTable& table) {
  luaL_openlib(L, table.name, table.functions, 0);
  for (const ErrorMessage& message : kErrorMessages) {
    RegisterErrorMessage(L, message.code, message.text);
  }
  // Key and value are pushed above the table, which is therefore at -3; lua_settable pops both, so
  // the table is back on top for the next constant.
  for (size_t i = 0; i < table.constantCount; ++i) {
    const TableConstant& constant = table.constants[i];
    lua_pushlstring(L, constant.key, constant.keyLength);
    lua_pushnumber(L, constant.value);
    lua_settable(L, -3);
  }
  return 0;
}
