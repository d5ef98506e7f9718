#pragma once
// The script actions of the `Duvex` table. Each takes the host's Lua state,
// pushes exactly one result, reports its code to the host and returns 1.
struct lua_State;

int DisableFsRedirection(lua_State* L);
int RevertFsRedirection(lua_State* L);
