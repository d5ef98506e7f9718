#pragma once
#include <windows.h>

#include <string>

extern "C" {
#include "lua.h"
}

// The built Duvex.lmd beside the test program, loaded afresh (so its
// process-wide state starts as after a host's load), in a new Lua state that
// holds what a host provides, with the actions registered.
class PluginSession {
 public:
  PluginSession();
  // The state made with lua_newstate on `allocator` and `allocatorData`,
  // whose panic function says on standard error what raised unprotected
  // before the process ends.
  PluginSession(lua_Alloc allocator, void* allocatorData);
  ~PluginSession();
  PluginSession(const PluginSession&) = delete;
  PluginSession& operator=(const PluginSession&) = delete;

  lua_State* L() const { return L_; }
  HMODULE module() const { return module_; }

  // The path of a file beside the test program.
  static std::string BesideTests(const char* name);

  // Runs a chunk and fails the test with its message if it raises.
  void Run(const std::string& chunk);
  // Runs a chunk that must raise, and returns the error message.
  std::string RunExpectingError(const std::string& chunk);
  // Values of an expression: evaluated as "return <expression>".
  double Number(const std::string& expression);
  bool Boolean(const std::string& expression);
  std::string String(const std::string& expression);
  // The expression's Lua type name ("nil", "table", ...).
  std::string Type(const std::string& expression);
  // The code the last action reported through Application.SetLastError.
  int LastError();

 private:
  // Loads the plug-in, opens the host's environment in L_ and registers.
  void Start();
  // Leaves the expression's first value on the stack; fails the test if it raises.
  void Push(const std::string& expression);

  HMODULE module_ = nullptr;
  lua_State* L_ = nullptr;
};
