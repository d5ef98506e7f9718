#pragma once
struct lua_State;

// Creates or reuses the script table `Duvex` with every action and constant,
// enters the plug-in's messages into the host's message table and leaves the
// table on top of the stack. Always 0.
int RegisterActions(lua_State* L);
