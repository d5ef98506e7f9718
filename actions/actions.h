#pragma once
// The script actions of the `Duvex` table. Each takes the host's Lua state,
// pushes exactly one result, reports its code to the host and returns 1; or,
// when its work could not get memory, pushes nothing and returns
// kActionOutOfMemory (results.h). The table enters each through the module's
// one entry (duvex_table.cpp), which first clears the host's last error for
// the actions whose entry in the list (action_list.h) says so.
struct lua_State;

// File-system redirection of the calling thread.
int DisableFsRedirection(lua_State* L);
int RevertFsRedirection(lua_State* L);

// Keys.
int RegistryCreateKey(lua_State* L);
int RegistryDeleteKey(lua_State* L);
int RegistryDeleteTree(lua_State* L);
int RegistryDoesKeyExist(lua_State* L);
int RegistryGetAccess(lua_State* L);

// Values.
int RegistrySetValue(lua_State* L);
int RegistryDeleteValue(lua_State* L);
int RegistryGetValue(lua_State* L);
int RegistryGetValueType(lua_State* L);

// Enumeration.
int RegistryGetKeyNames(lua_State* L);
int RegistryGetValueNames(lua_State* L);

// Reflection.
int RegistryDisableReflectionKey(lua_State* L);
int RegistryEnableReflectionKey(lua_State* L);
int RegistryQueryReflectionKey(lua_State* L);
