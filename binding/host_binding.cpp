#include "binding/host_binding.h"

#include <windows.h>

#include "binding/lua_api.h"

namespace {

// Leaves Global[key] on the stack (nil when the key is absent). A missing
// global table raises the engine's own indexing error: the host provides it.
void PushHostField(lua_State* L, const char* global, const char* key) {
  lua_getfield(L, LUA_GLOBALSINDEX, global);
  lua_pushstring(L, key);
  lua_gettable(L, -2);
  lua_remove(L, -2);
}

// Calls the host function on top of the stack with `argumentCount` arguments
// pushed by `pushArguments`, swallowing whatever it raises. Stack balanced.
template <typename PushArguments>
void CallHostReporter(lua_State* L, int argumentCount, PushArguments pushArguments) {
  if (lua_type(L, -1) == LUA_TFUNCTION) {
    pushArguments();
    if (lua_pcall(L, argumentCount, 0, 0) == 0) return;
  }
  lua_remove(L, -1);  // the non-function, or the error message of the failed call
}

[[noreturn]] void RaiseArgumentError(lua_State* L, const char* format, int number) {
  char scratch[2 * kFormattedErrorCapacity];
  char* message = scratch;
  char* raised = scratch + kFormattedErrorCapacity;
  wsprintfA(message, format, number);
  // Raised as it stands when the host's formatter gives nothing back.
  lstrcpyA(raised, message);
  FormatSyntaxError(L, message, raised);
  lua_pushstring(L, raised);
  lua_error(L);
  __builtin_unreachable();
}

}  // namespace

void SetHostLastError(lua_State* L, int code) {
  PushHostField(L, "Application", "SetLastError");
  CallHostReporter(L, 1, [&] { lua_pushnumber(L, code); });
}

void ResetHostLastError(lua_State* L) {
  PushHostField(L, "Application", "ResetLastError");
  CallHostReporter(L, 0, [] {});
}

void RegisterErrorMessage(lua_State* L, int code, const char* message) {
  lua_getfield(L, LUA_GLOBALSINDEX, "_tblErrorMessages");
  lua_pushnumber(L, code);
  lua_pushstring(L, message);
  lua_settable(L, -3);
  lua_settop(L, -2);
}

void FormatSyntaxError(lua_State* L, const char* text, char* out) {
  PushHostField(L, "Debug", "GetSyntaxErrorString");
  if (lua_type(L, -1) == LUA_TFUNCTION) {
    lua_pushstring(L, text);
    if (lua_pcall(L, 1, 1, 0) == 0) {
      const char* formatted = lua_tolstring(L, -1, nullptr);
      if (formatted != nullptr) {
        if (lstrlenA(formatted) >= kFormattedErrorCapacity) {
          lstrcpyA(out, "Formatted error string is too long for buffer.");
        } else {
          lstrcpyA(out, formatted);
        }
      }
    }
  }
  lua_remove(L, -1);
}

void CheckArgumentCount(lua_State* L, int required) {
  if (lua_gettop(L) >= required) return;
  RaiseArgumentError(L, "%d arguments required.", required);
}

const char* CheckStringArgument(lua_State* L, int index) {
  const char* text = lua_tolstring(L, index, nullptr);
  if (text == nullptr) RaiseArgumentError(L, "Argument %d must be a string.", index);
  return text;
}

int CheckBooleanArgument(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TBOOLEAN) {
    RaiseArgumentError(L, "Argument %d must be a boolean.", index);
  }
  return lua_toboolean(L, index);
}

double ReadNumberArgument(lua_State* L, int index) {
  return lua_tonumber(L, index);
}
