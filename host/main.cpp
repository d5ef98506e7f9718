// duvexhost: a small host for Duvex scripts. It gives a Lua 5.1 state the
// globals a host application provides, loads the plug-in, registers its
// actions and runs the chunks given with -e and a script, or an interactive prompt;
// on request it checks or traces every call of an action.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "host/action_watch.h"
#include "host/chunk_calls.h"
#include "host/host_environment.h"
#include "host/plugin_module.h"
#include "host/prompt.h"

namespace {

const char kProgram[] = "duvexhost";

const char kUsage[] =
    "usage: duvexhost [--plugin PATH] [--check] [--trace] [-e CHUNK]... [SCRIPT [ARGS...]]\n"
    "  Runs each CHUNK in order, then SCRIPT, with the Duvex actions\n"
    "  registered; an error stops the run. With neither, it starts an\n"
    "  interactive prompt. PATH defaults to Duvex.lmd beside duvexhost.\n"
    "  --check  warns on standard error about arguments the plug-in accepts\n"
    "           but that are almost always a mistake, and about Data that a\n"
    "           RegistrySetValue stored otherwise than written or that a read\n"
    "           cannot return; exit status 3 if any\n"
    "  --trace  writes each call of an action, its key, result and code\n"
    "           to standard error\n";

// Exit status of a script that ran to its end but drew warnings.
constexpr int kExitWarnings = 3;

// Runs the registration handed over as light userdata and returns the
// table it leaves on top.
int CallRegistration(lua_State* L) {
  const auto registerActions = reinterpret_cast<RegisterActionsFunction>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  registerActions(L);
  return 1;
}

// A registration that raises (a plug-in's own error, or Lua's memory
// running out) is reported instead of ending the host through Lua's panic
// function. On success the table is on top; on failure the message is.
bool RegisterUnderProtection(lua_State* L, RegisterActionsFunction registerActions) {
  lua_pushcfunction(L, CallRegistration);
  lua_pushlightuserdata(L, reinterpret_cast<void*>(registerActions));
  return lua_pcall(L, 1, 1, 0) == 0;
}

const char* ErrorText(lua_State* L) {
  const char* message = lua_tostring(L, -1);
  return message ? message : "(error object is not a string)";
}

// Registers the plug-in's actions and wraps them as asked; null when the
// plug-in cannot be used.
HMODULE LoadPlugin(lua_State* L, const std::string& path, const WatchOptions& watch) {
  HMODULE plugin = LoadLibraryA(path.c_str());
  if (plugin == nullptr) {
    std::fprintf(stderr, "%s: cannot load %s (error %lu)\n", kProgram, path.c_str(), GetLastError());
    return nullptr;
  }
  const RegisterActionsFunction registerActions = FindRegisterActions(plugin);
  if (registerActions == nullptr) {
    std::fprintf(stderr, "%s: %s has no irPlg_Action_RegisterActions\n", kProgram, path.c_str());
    return nullptr;
  }
  if (!RegisterUnderProtection(L, registerActions)) {
    std::fprintf(stderr, "%s: cannot register the actions of %s: %s\n", kProgram, path.c_str(),
                 ErrorText(L));
    return nullptr;
  }
  WatchActions(L, watch);
  lua_pop(L, 1);  // the Duvex table, which stays reachable as a global
  return plugin;
}

bool Run(lua_State* L, int argumentCount) {
  return ReportStatus(L, CallWithTraceback(L, argumentCount, 0), kProgram);
}

bool RunChunk(lua_State* L, const char* chunk) {
  const int status = luaL_loadbuffer(L, chunk, std::strlen(chunk), "=(command line)");
  return ReportStatus(L, status, kProgram) && Run(L, 0);
}

// Every chunk in order, as Lua's own interpreter runs its -e chunks; the
// first that fails stops the rest.
bool RunChunks(lua_State* L, const std::vector<const char*>& chunks) {
  for (const char* chunk : chunks) {
    if (!RunChunk(L, chunk)) return false;
  }
  return true;
}

bool RunScript(lua_State* L, const char* path, int argc, char** argv, int first) {
  lua_createtable(L, argc - first, 1);
  for (int i = first; i < argc; ++i) {
    lua_pushstring(L, argv[i]);
    lua_rawseti(L, -2, i - first);
  }
  lua_setglobal(L, "arg");
  if (!ReportStatus(L, luaL_loadfile(L, path), kProgram)) return false;
  for (int i = first + 1; i < argc; ++i) lua_pushstring(L, argv[i]);
  return Run(L, argc - first - 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::string pluginPath = BesideProgram("Duvex.lmd");
  WatchOptions watch;
  std::vector<const char*> chunks;
  int script = 0;
  for (int i = 1; i < argc && script == 0; ++i) {
    if (std::strcmp(argv[i], "--plugin") == 0 && i + 1 < argc) {
      pluginPath = argv[++i];
    } else if (std::strcmp(argv[i], "--check") == 0) {
      watch.check = true;
    } else if (std::strcmp(argv[i], "--trace") == 0) {
      watch.trace = true;
    } else if (std::strcmp(argv[i], "-e") == 0 && i + 1 < argc) {
      chunks.push_back(argv[++i]);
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
  const HMODULE plugin = LoadPlugin(L, pluginPath, watch);
  bool ok = plugin != nullptr;
  if (ok) ok = RunChunks(L, chunks);
  if (ok && script != 0) ok = RunScript(L, argv[script], argc, argv, script);
  const bool prompt = ok && chunks.empty() && script == 0;
  if (prompt) RunPrompt(L, PluginVersion(plugin));
  const int warnings = plugin != nullptr ? FinishWatching() : 0;
  lua_close(L);
  if (!ok) return 1;
  // The prompt's status is its own, whatever the chunks at it did.
  return !prompt && warnings > 0 ? kExitWarnings : 0;
}
