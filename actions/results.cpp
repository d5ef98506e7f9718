/*
 * Pushes an action's outcome as the Lua value its script receives.
 */
#include "actions/results.h"

#include "binding/lua_api.h"

void NumberResult::Push(lua_State* L) const { lua_pushnumber(L, code > 0 ? 1 : 0); }

void BooleanResult::Push(lua_State* L) const { lua_pushboolean(L, answer ? 1 : 0); }
