#pragma once
// The script actions of the `Duvex` table. Each takes the host's Lua state,
// pushes exactly one result, reports its code to the host and returns 1.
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
