#include "actions/results.h"

#include "binding/host_binding.h"
#include "binding/lua_api.h"

// The result is pushed first: reporting leaves the stack as it found it, so
// the result is still on top when the action returns.
int ReturnNumberResult(lua_State* L, int code) {
  lua_pushnumber(L, code > 0 ? 1 : 0);
  SetHostLastError(L, code);
  return 1;
}

int ReturnBooleanResult(lua_State* L, bool result, int code) {
  lua_pushboolean(L, result ? 1 : 0);
  SetHostLastError(L, code);
  return 1;
}
