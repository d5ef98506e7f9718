#pragma once
// The last step of every action: push its one result, report its code to the
// host, and tell Lua that one value was returned.
struct lua_State;

// 0 when the code is 0, 1 when it is a failure code.
int ReturnNumberResult(lua_State* L, int code);
int ReturnBooleanResult(lua_State* L, bool result, int code);
