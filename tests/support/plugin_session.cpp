#include "tests/support/plugin_session.h"

#include <gtest/gtest.h>

#include <cstdio>

extern "C" {
#include "lauxlib.h"
}

#include "host/host_environment.h"
#include "host/plugin_module.h"

namespace {

int LoadAndCall(lua_State* L, const std::string& chunk, int results) {
  // Loading and calling each leave one error message on the stack when they fail, so callers can
  // pop it the same way for both.
  int status = luaL_loadbuffer(L, chunk.data(), chunk.size(), "=test");
  if (status == 0) status = lua_pcall(L, 0, results, 0);
  return status;
}

std::string PopMessage(lua_State* L) {
  const char* message = lua_tostring(L, -1);
  // The text is copied before the pop, after which Lua may collect the string.
  std::string text = message ? message : "(not a string)";
  lua_pop(L, 1);
  return text;
}

// Lua's default ends the process silently; a test that ends there is to say why.
int LoudPanic(lua_State* L) {
  const char* message = lua_tostring(L, -1);
  std::fprintf(stderr, "Lua panic: unprotected error: %s\n", message ? message : "(not a string)");
  std::fflush(stderr);
  return 0;
}

}  // namespace

std::string PluginSession::BesideTests(const char* name) { return BesideProgram(name); }

PluginSession::PluginSession() {
  L_ = luaL_newstate();
  Start();
}

PluginSession::PluginSession(lua_Alloc allocator, void* allocatorData) {
  L_ = lua_newstate(allocator, allocatorData);
  if (L_ == nullptr) throw std::runtime_error("lua_newstate fails");
  lua_atpanic(L_, LoudPanic);
  Start();
}

void PluginSession::Start() {
  module_ = LoadLibraryA(BesideTests("Duvex.lmd").c_str());
  if (module_ == nullptr) throw std::runtime_error("Duvex.lmd does not load");
  const RegisterActionsFunction registerActions = FindRegisterActions(module_);
  if (registerActions == nullptr) throw std::runtime_error("no irPlg_Action_RegisterActions");
  OpenHostEnvironment(L_);
  // A real host has no REG_QWORD constant; the tests' snippets name the type as scripts must define it.
  Run("REG_QWORD = 11");
  registerActions(L_);
  lua_settop(L_, 0);
}

PluginSession::~PluginSession() {
  // The state must close first: it still refers to functions inside the module, and closing it can
  // run finalizers there.
  lua_close(L_);
  FreeLibrary(module_);
}

void PluginSession::Run(const std::string& chunk) {
  if (LoadAndCall(L_, chunk, 0) != 0) ADD_FAILURE() << chunk << "\n raised: " << PopMessage(L_);
}

std::string PluginSession::RunExpectingError(const std::string& chunk) {
  if (LoadAndCall(L_, chunk, 0) == 0) {
    ADD_FAILURE() << chunk << "\n raised nothing";
    return "";
  }
  return PopMessage(L_);
}

void PluginSession::Push(const std::string& expression) {
  if (LoadAndCall(L_, "return " + expression, 1) != 0) {
    ADD_FAILURE() << expression << "\n raised: " << PopMessage(L_);
    // The nil stands in for the missing value, so the caller's read and pop stay balanced after a
    // failure.
    lua_pushnil(L_);
  }
}

double PluginSession::Number(const std::string& expression) {
  Push(expression);
  // The type is checked separately because lua_tonumber would also convert a string such as "5".
  EXPECT_EQ(lua_type(L_, -1), LUA_TNUMBER) << expression;
  const double value = lua_tonumber(L_, -1);
  lua_pop(L_, 1);
  return value;
}

bool PluginSession::Boolean(const std::string& expression) {
  Push(expression);
  EXPECT_EQ(lua_type(L_, -1), LUA_TBOOLEAN) << expression;
  const bool value = lua_toboolean(L_, -1) != 0;
  lua_pop(L_, 1);
  return value;
}

std::string PluginSession::String(const std::string& expression) {
  Push(expression);
  EXPECT_EQ(lua_type(L_, -1), LUA_TSTRING) << expression;
  size_t length = 0;
  const char* text = lua_tolstring(L_, -1, &length);
  // Copying by length keeps zero bytes inside the string.
  std::string value = text ? std::string(text, length) : std::string();
  lua_pop(L_, 1);
  return value;
}

std::string PluginSession::Type(const std::string& expression) {
  Push(expression);
  std::string name = lua_typename(L_, lua_type(L_, -1));
  lua_pop(L_, 1);
  return name;
}

int PluginSession::LastError() { return HostLastError(L_); }
