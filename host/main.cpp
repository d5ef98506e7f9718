// duvexhost: a small host for Duvex scripts. It gives a Lua 5.1 state the
// globals a host application provides, loads the plug-in, registers its
// actions and runs scripts, a chunk given with -e, or an interactive prompt.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "host/host_environment.h"
#include "host/plugin_module.h"

namespace {

const char kUsage[] =
    "usage: duvexhost [--plugin PATH] [-e CHUNK] [SCRIPT [ARGS...]]\n"
    "  Runs SCRIPT (or CHUNK, or an interactive prompt) with the Duvex\n"
    "  actions registered. PATH defaults to Duvex.lmd beside duvexhost.\n";

bool LoadPlugin(lua_State* L, const std::string& path) {
  HMODULE plugin = LoadLibraryA(path.c_str());
  if (plugin == nullptr) {
    std::fprintf(stderr, "duvexhost: cannot load %s (error %lu)\n", path.c_str(), GetLastError());
    return false;
  }
  const RegisterActionsFunction registerActions = FindRegisterActions(plugin);
  if (registerActions == nullptr) {
    std::fprintf(stderr, "duvexhost: %s has no irPlg_Action_RegisterActions\n", path.c_str());
    return false;
  }
  registerActions(L);
  lua_pop(L, 1);  // the Duvex table, which stays reachable as a global
  return true;
}

// Reports a failed chunk the way a script author wants to read it.
bool Report(lua_State* L, int status) {
  if (status == 0) return true;
  const char* message = lua_tostring(L, -1);
  std::fprintf(stderr, "duvexhost: %s\n", message ? message : "(error object is not a string)");
  lua_pop(L, 1);
  return false;
}

int Traceback(lua_State* L) {
  lua_getfield(L, LUA_GLOBALSINDEX, "debug");
  lua_getfield(L, -1, "traceback");
  lua_pushvalue(L, 1);
  lua_pushinteger(L, 2);
  lua_call(L, 2, 1);
  return 1;
}

bool Call(lua_State* L, int argumentCount) {
  const int base = lua_gettop(L) - argumentCount;
  lua_pushcfunction(L, Traceback);
  lua_insert(L, base);
  const int status = lua_pcall(L, argumentCount, 0, base);
  lua_remove(L, base);
  return Report(L, status);
}

bool RunChunk(lua_State* L, const char* chunk) {
  return Report(L, luaL_loadbuffer(L, chunk, std::strlen(chunk), "=(command line)")) && Call(L, 0);
}

bool RunScript(lua_State* L, const char* path, int argc, char** argv, int first) {
  lua_createtable(L, argc - first, 1);
  for (int i = first; i < argc; ++i) {
    lua_pushstring(L, argv[i]);
    lua_rawseti(L, -2, i - first);
  }
  lua_setglobal(L, "arg");
  if (!Report(L, luaL_loadfile(L, path))) return false;
  for (int i = first + 1; i < argc; ++i) lua_pushstring(L, argv[i]);
  return Call(L, argc - first - 1);
}

void RunPrompt(lua_State* L) {
  char line[4096];
  for (;;) {
    std::fputs("> ", stdout);
    std::fflush(stdout);
    if (!std::fgets(line, sizeof line, stdin)) break;
    // A line that starts with '=' prints the value of its expression.
    std::string chunk = line[0] == '=' ? std::string("print(") + (line + 1) + ")" : line;
    RunChunk(L, chunk.c_str());
  }
  std::fputs("\n", stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string pluginPath = BesideProgram("Duvex.lmd");
  const char* chunk = nullptr;
  int script = 0;
  for (int i = 1; i < argc && script == 0; ++i) {
    if (std::strcmp(argv[i], "--plugin") == 0 && i + 1 < argc) {
      pluginPath = argv[++i];
    } else if (std::strcmp(argv[i], "-e") == 0 && i + 1 < argc) {
      chunk = argv[++i];
    } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      std::fputs(kUsage, stderr);
      return 2;
    } else {
      script = i;
    }
  }

  lua_State* L = luaL_newstate();
  OpenHostEnvironment(L);
  bool ok = LoadPlugin(L, pluginPath);
  if (ok && chunk != nullptr) ok = RunChunk(L, chunk);
  if (ok && script != 0) ok = RunScript(L, argv[script], argc, argv, script);
  if (ok && chunk == nullptr && script == 0) RunPrompt(L);
  lua_close(L);
  return ok ? 0 : 1;
}
