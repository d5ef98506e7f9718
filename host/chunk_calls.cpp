/*
 * Runs a function under a handler that adds a traceback to its error; the message stays on the
 * stack until it is reported and popped.
 */
#include "host/chunk_calls.h"

#include <cstdio>

extern "C" {
#include "lua.h"
}

namespace {

int Traceback(lua_State* L) {
  lua_getfield(L, LUA_GLOBALSINDEX, "debug");
  lua_getfield(L, -1, "traceback");
  lua_pushvalue(L, 1);
  // Level 1 is this handler, so the trace starts one level above it.
  lua_pushinteger(L, 2);
  lua_call(L, 2, 1);
  return 1;
}

}  // namespace

int CallWithTraceback(lua_State* L, int argumentCount, int resultCount) {
  // The function's own index: with two arguments and a top of 3 it is 1, and the handler goes in
  // there, below the function.
  const int base = lua_gettop(L) - argumentCount;
  lua_pushcfunction(L, Traceback);
  lua_insert(L, base);
  const int status = lua_pcall(L, argumentCount, resultCount, base);
  lua_remove(L, base);
  return status;
}

bool ReportStatus(lua_State* L, int status, const char* program) {
  if (status == 0) return true;
  const char* message = lua_tostring(L, -1);
  if (program != nullptr) std::fprintf(stderr, "%s: ", program);
  std::fprintf(stderr, "%s\n", message ? message : "(error object is not a string)");
  std::fflush(stderr);
  lua_pop(L, 1);
  return false;
}
