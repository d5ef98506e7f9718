// The Duvex table, its constants and the plug-in's messages, as the real
// Duvex.lmd registers them through its export.
#include <gtest/gtest.h>

#include <set>
#include <string>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "host/host_environment.h"
#include "host/plugin_module.h"
#include "tests/support/plugin_session.h"

namespace {

// Compared as a whole set, so a missing action and an unexpected extra function both fail the
// table test.
const std::set<std::string> kActionNames = {
    "RegistryCreateKey",   "RegistryDeleteKey",          "RegistryDeleteValue",
    "DisableFsRedirection", "RegistryDoesKeyExist",      "RegistryGetKeyNames",
    "RegistryGetValue",    "RegistryGetValueNames",      "RegistryGetValueType",
    "RegistrySetValue",    "RevertFsRedirection",        "RegistryDisableReflectionKey",
    "RegistryEnableReflectionKey", "RegistryQueryReflectionKey", "RegistryDeleteTree",
    "RegistryGetAccess",
};

// Values are doubles because lua_tonumber yields one; whole numbers of this size are held exactly,
// so comparing with == is sound.
const struct {
  const char* name;
  double value;
} kConstants[] = {
    {"KEY64", 0},         {"KEY32", 1},           {"ACCESS_READ", 131097},
    {"ACCESS_WRITE", 131078}, {"ACCESS_ENUMERATE", 8}, {"ACCESS_ALL", 983103},
};

const struct {
  int code;
  const char* message;
} kMessages[] = {
    {12041, "File system redirection not supported."},
    {12042, "File system redirection could not be disabled."},
    {12043, "File system redirection could not be restored."},
    {12044, "Registry operation not supported."},
    {12045, "Registry reflection not supported."},
    {12046, "Registry reflection could not be disabled."},
    {12047, "Registry reflection could not be enabled."},
    {12048, "Registry reflection could not be determined."},
    {12049, "Function not implemented."},
};

// Each test gets its own load of the module and a fresh Lua state, so globals set by one test
// cannot reach the next.
class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    module = LoadLibraryA(PluginSession::BesideTests("Duvex.lmd").c_str());
    ASSERT_NE(module, nullptr);
    registerActions = FindRegisterActions(module);
    ASSERT_NE(registerActions, nullptr);
    L = luaL_newstate();
    OpenHostEnvironment(L);
  }
  // The state closes before the module is freed, because its Duvex table holds functions whose
  // code lies in that module.
  void TearDown() override {
    lua_close(L);
    FreeLibrary(module);
  }

  // Registers under lua_pcall, as the export may raise; "" when it did not.
  std::string ProtectedRegister() {
    // Only a lambda without captures converts to a lua_CFunction, so the fixture travels as light
    // userdata in argument 1. Returning 0 drops whatever the export pushed; callers see only its
    // side effects or its error.
    lua_pushcfunction(L, [](lua_State* state) {
      auto* self = static_cast<Registration*>(lua_touserdata(state, 1));
      self->registerActions(state);
      return 0;
    });
    lua_pushlightuserdata(L, this);
    if (lua_pcall(L, 1, 0, 0) == 0) return "";
    // Copied before the pop, since Lua may collect the string once it is off the stack.
    std::string message = lua_tostring(L, -1);
    lua_pop(L, 1);
    return message;
  }

  HMODULE module = nullptr;
  RegisterActionsFunction registerActions = nullptr;
  lua_State* L = nullptr;
};

TEST_F(Registration, LeavesTheDuvexTableOnTopAndReturnsZero) {
  // A value already on the stack shows that the export adds exactly one: the top goes from 1 to 2
  // and the table lies above it.
  lua_pushstring(L, "below");
  EXPECT_EQ(registerActions(L), 0);
  ASSERT_EQ(lua_gettop(L), 2);
  lua_getglobal(L, "Duvex");
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  EXPECT_EQ(lua_type(L, -1), LUA_TTABLE);
}

TEST_F(Registration, TableHoldsTheActionsAndTheConstants) {
  registerActions(L);
  std::set<std::string> functions;
  int fields = 0;
  // A nil key starts the traversal. Each round pops only the value, leaving the key that the
  // following lua_next needs.
  lua_pushnil(L);
  while (lua_next(L, 1) != 0) {
    ++fields;
    if (lua_type(L, -1) == LUA_TFUNCTION) functions.insert(lua_tostring(L, -2));
    lua_pop(L, 1);
  }
  EXPECT_EQ(functions, kActionNames);
  // 16 actions plus 6 constants; a further field of whatever type breaks the count.
  EXPECT_EQ(fields, 22);
  for (const auto& constant : kConstants) {
    lua_getfield(L, 1, constant.name);
    EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER) << constant.name;
    EXPECT_EQ(lua_tonumber(L, -1), constant.value) << constant.name;
    lua_pop(L, 1);
  }
}

TEST_F(Registration, MessagesReplaceTheHostsEntries) {
  // The old texts make sure a match comes from registration, while 1603, outside the plug-in's
  // codes, shows that other host entries survive.
  ASSERT_EQ(luaL_dostring(L, "for code = 12041, 12049 do _tblErrorMessages[code] = 'old' end "
                             "_tblErrorMessages[1603] = 'host text'"),
            0);
  registerActions(L);
  for (const auto& message : kMessages) {
    lua_getglobal(L, "_tblErrorMessages");
    lua_pushnumber(L, message.code);
    lua_gettable(L, -2);
    EXPECT_STREQ(lua_tostring(L, -1), message.message) << message.code;
    // lua_gettable put the message in place of the code, so the message and its table are left to
    // pop.
    lua_pop(L, 2);
  }
  ASSERT_EQ(luaL_dostring(L, "return _tblErrorMessages[1603]"), 0);
  EXPECT_STREQ(lua_tostring(L, -1), "host text");
}

TEST_F(Registration, RepeatRegistrationReusesTheTable) {
  registerActions(L);
  // The added field would be lost if the second registration built a new table, and the global
  // first keeps the original for comparison.
  ASSERT_EQ(luaL_dostring(L, "Duvex.extra = 'kept'; first = Duvex"), 0);
  registerActions(L);
  EXPECT_EQ(lua_gettop(L), 2);
  EXPECT_TRUE(lua_rawequal(L, 1, 2));
  ASSERT_EQ(luaL_dostring(L, "return Duvex == first and Duvex.extra == 'kept' and Duvex.KEY32 == 1"),
            0);
  EXPECT_TRUE(lua_toboolean(L, -1));
}

TEST_F(Registration, HostStateConflictsAreLuaErrors) {
  ASSERT_EQ(luaL_dostring(L, "Duvex = 5"), 0);
  EXPECT_NE(ProtectedRegister(), "") << "a global Duvex that is not a table";
  // Clearing both Duvex entries removes the previous conflict, so the error now comes from
  // indexing the nil message table.
  ASSERT_EQ(luaL_dostring(L, "Duvex = nil; package.loaded.Duvex = nil; _tblErrorMessages = nil"), 0);
  EXPECT_NE(ProtectedRegister().find("attempt to index"), std::string::npos)
      << "no message table";
}

}  // namespace
