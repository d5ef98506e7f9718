#pragma once
// What a host application puts into every Lua state it hands to an action
// plug-in: the Application and Debug functions, its message table, and the
// root-key and value-type constants scripts pass to the actions.
struct lua_State;
struct lua_Debug;

// Opens the standard libraries and defines the host's globals in `L`.
void OpenHostEnvironment(lua_State* L);

// The code last recorded through Application.SetLastError in `L`.
int HostLastError(lua_State* L);

// The first function at `level` or further up the stack that is running a
// Lua line (a C function such as pcall in between is passed over); `frame`
// then holds its short_src and currentline. False when there is none.
bool FindCallingLine(lua_State* L, int level, lua_Debug& frame);
