#pragma once
// What a host application puts into every Lua state it hands to an action
// plug-in: the Application and Debug functions, its message table, and the
// root-key and value-type constants scripts pass to the actions.
struct lua_State;

// Opens the standard libraries and defines the host's globals in `L`.
void OpenHostEnvironment(lua_State* L);

// The code last recorded through Application.SetLastError in `L`.
int HostLastError(lua_State* L);
