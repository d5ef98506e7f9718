#pragma once
// The functions the host finds by name in the module's export table, which
// the module definition in resources/ lists. All use the plain C calling
// convention: the caller removes the arguments.
struct lua_State;

extern "C" {
int __cdecl irPlg_Action_RegisterActions(lua_State* L);
}
