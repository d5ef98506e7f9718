/*
 * Prepares a Lua state for scripts: OpenHostEnvironment opens the standard libraries, registers
 * the two function tables, fills the message table and the constants, and leaves the recorded code
 * at 0. The Application functions and HostLastError meet in one registry slot, so a code set by a
 * script can be read from C++ and the other way round. FindCallingLine stands apart from that: it
 * walks the call stack to give a message its script position.
 */
#include "host/host_environment.h"

#include <climits>

#include "binding/error_codes.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

namespace {

// The recorded code lives in the Lua registry, so that each state has its own.
const char kLastErrorKey[] = "duvex.host.lasterror";

void StoreLastError(lua_State* L, lua_Number code) {
  lua_pushnumber(L, code);
  lua_setfield(L, LUA_REGISTRYINDEX, kLastErrorKey);
}

int SetLastError(lua_State* L) {
  // luaL_checknumber raises a Lua error for a non-number before anything is stored, so the earlier
  // code then stays.
  StoreLastError(L, luaL_checknumber(L, 1));
  return 0;
}

int ResetLastError(lua_State* L) {
  StoreLastError(L, 0);
  return 0;
}

int GetLastError(lua_State* L) {
  // The code passes through int on its way back: a script that set 2.7 reads 2.
  lua_pushnumber(L, HostLastError(L));
  return 1;
}

// The message with the position of the script line that called the action.
int GetSyntaxErrorString(lua_State* L) {
  const char* message = luaL_checkstring(L, 1);
  lua_Debug frame;
  // Level 0 is this C function itself, so the search starts at its caller.
  if (FindCallingLine(L, 1, frame)) {
    lua_pushfstring(L, "%s:%d: %s", frame.short_src, frame.currentline, message);
  } else {
    lua_pushstring(L, message);
  }
  return 1;
}

struct NumberConstant {
  const char* name;
  lua_Number value;
};

const NumberConstant kConstants[] = {
    {"HKEY_CLASSES_ROOT", 0}, {"HKEY_CURRENT_CONFIG", 1}, {"HKEY_CURRENT_USER", 2},
    {"HKEY_LOCAL_MACHINE", 3}, {"HKEY_USERS", 4},
    {"REG_NONE", 0}, {"REG_SZ", 1}, {"REG_EXPAND_SZ", 2}, {"REG_BINARY", 3},
    {"REG_DWORD", 4}, {"REG_MULTI_SZ", 7},
};

// The host's own texts for its registry codes; plug-ins add theirs.
const struct {
  int code;
  const char* text;
} kHostMessages[] = {
    {ERR_CREATE_KEY_FAILED, "The registry key could not be created."},
    {ERR_DELETE_KEY_FAILED, "The registry key could not be deleted."},
    {ERR_DELETE_VALUE_FAILED, "The registry value could not be deleted."},
    {ERR_OPEN_KEY_FAILED, "The registry key could not be opened."},
    {ERR_EXPAND_VALUE_FAILED, "The environment variables in the registry value could not be expanded."},
    {ERR_SET_OR_READ_VALUE_FAILED, "The registry value could not be set or read."},
};

const luaL_Reg kApplication[] = {
    {"SetLastError", SetLastError},
    {"ResetLastError", ResetLastError},
    {"GetLastError", GetLastError},
    {nullptr, nullptr},
};

const luaL_Reg kDebug[] = {
    {"GetSyntaxErrorString", GetSyntaxErrorString},
    {nullptr, nullptr},
};

}  // namespace

void OpenHostEnvironment(lua_State* L) {
  luaL_openlibs(L);
  luaL_register(L, "Application", kApplication);
  luaL_register(L, "Debug", kDebug);
  // luaL_register leaves its table on the stack, and two calls were made.
  lua_pop(L, 2);

  lua_newtable(L);
  for (const auto& message : kHostMessages) {
    lua_pushstring(L, message.text);
    // Pops the text; the table is at -2 while the text lies above it.
    lua_rawseti(L, -2, message.code);
  }
  lua_setglobal(L, "_tblErrorMessages");

  for (const NumberConstant& constant : kConstants) {
    lua_pushnumber(L, constant.value);
    lua_setglobal(L, constant.name);
  }
  ResetLastError(L);
}

int HostLastError(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kLastErrorKey);
  // Without a recorded code the field is nil, which lua_tonumber turns into 0.
  const lua_Number code = lua_tonumber(L, -1);
  lua_pop(L, 1);
  // A script may record any number; one no int holds (NaN included) reads as 0.
  return code >= INT_MIN && code <= INT_MAX ? static_cast<int>(code) : 0;
}

bool FindCallingLine(lua_State* L, int level, lua_Debug& frame) {
  for (; lua_getstack(L, level, &frame); ++level) {
    lua_getinfo(L, "Sl", &frame);
    // Lua gives -1 as the current line of a C function, so the loop moves one level up.
    if (frame.currentline > 0) return true;
  }
  return false;
}
