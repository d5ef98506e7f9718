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
#include "host/self_test.h"
#include "duvex_version.h"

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
    "           to standard error\n"
    "usage: duvexhost [--plugin PATH] --self-test [--report FILE]\n"
    "  Runs the self-test of the plug-in on this Windows, prints its report\n"
    "  and writes it to FILE too. Exit status 0 when no probe failed, 1 when\n"
    "  one failed, 2 for a wrong command line, 4 when the probes could not\n"
    "  run (the plug-in did not load or register)\n";

// Exit status of a script that ran to its end but drew warnings.
constexpr int kExitWarnings = 3;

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
  registerActions(L);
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
  // The self-test's options: a mode of its own, which takes no script.
  bool selfTest = false;
  const char* reportPath = nullptr;
  for (int i = 1; i < argc && script == 0; ++i) {
    if (std::strcmp(argv[i], "--self-test") == 0) {
      selfTest = true;
    } else if (std::strcmp(argv[i], "--report") == 0) {
      if (i + 1 >= argc) {
        std::fputs(kUsage, stderr);
        return 2;
      }
      reportPath = argv[++i];
    } else if (std::strcmp(argv[i], "--plugin") == 0 && i + 1 < argc) {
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

  if (selfTest || reportPath != nullptr) {
    const bool alone = selfTest && script == 0 && chunks.empty() && !watch.check && !watch.trace;
    if (!alone) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    return RunSelfTest(pluginPath, reportPath != nullptr ? reportPath : "", DUVEX_FILE_VERSION_TEXT);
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
