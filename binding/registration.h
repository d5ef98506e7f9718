#pragma once
// Entering a script table into the host's Lua state: its functions, its number
// constants, and the plug-in's messages in the host's message table.
#include <cstddef>

struct lua_State;
struct luaL_Reg;

// A number the table carries under a name; the length saves a strlen when
// the name is pushed.
struct TableConstant {
  const char* key;
  size_t keyLength;
  double value;
};

template <size_t N>
constexpr TableConstant Constant(const char (&key)[N], double value) {
  return {key, N - 1, value};
}

// A table's functions, ended by a {nullptr, nullptr} entry as luaL_openlib
// wants them, and its constants.
struct ScriptTable {
  const char* name;
  const luaL_Reg* functions;
  const TableConstant* constants;
  size_t constantCount;
};

// Creates or reuses the global table `table.name` with every function and
// constant, enters the plug-in's messages into the host's message table and
// leaves the table on top of the stack. Always 0.
int RegisterActions(lua_State* L, const ScriptTable& table);
