// The routines through which actions report to the host and check their
// arguments, in a real Lua state that holds what the host provides.
#include <gtest/gtest.h>

#include <string>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "binding/host_binding.h"
#include "host/host_environment.h"

namespace {

// Script functions that run one check on their own arguments; the upvalue is
// the required count or the argument index.
int Upvalue(lua_State* L) { return static_cast<int>(lua_tointeger(L, lua_upvalueindex(1))); }

int RunCountCheck(lua_State* L) {
  CheckArgumentCount(L, Upvalue(L));
  lua_pushstring(L, "passed");
  return 1;
}

// Returns the checked text and then the type of the same slot: 42 gives "42" and "string", because
// the check converts the number in place.
int RunStringCheck(lua_State* L) {
  const int index = Upvalue(L);
  lua_pushstring(L, CheckStringArgument(L, index));
  lua_pushstring(L, lua_typename(L, lua_type(L, index)));  // the slot after the check
  return 2;
}

int RunBooleanCheck(lua_State* L) {
  lua_pushnumber(L, CheckBooleanArgument(L, Upvalue(L)));
  return 1;
}

int RunNumberRead(lua_State* L) {
  lua_pushnumber(L, ReadNumberArgument(L, Upvalue(L)));
  return 1;
}

// The closure takes the pushed integer as its upvalue, so one C function serves several script
// names, as RunCountCheck does for count3 and count1.
void DefineCheck(lua_State* L, const char* name, lua_CFunction check, int upvalue) {
  lua_pushinteger(L, upvalue);
  lua_pushcclosure(L, check, 1);
  lua_setglobal(L, name);
}

class BindingRoutines : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    OpenHostEnvironment(L);
    DefineCheck(L, "count3", RunCountCheck, 3);
    DefineCheck(L, "count1", RunCountCheck, 1);
    DefineCheck(L, "string2", RunStringCheck, 2);
    DefineCheck(L, "boolean1", RunBooleanCheck, 1);
    DefineCheck(L, "number1", RunNumberRead, 1);
  }
  void TearDown() override { lua_close(L); }

  // Runs the chunk; returns its error message, or "" when it raised nothing.
  std::string ErrorOf(const std::string& chunk) {
    if (luaL_dostring(L, chunk.c_str()) == 0) return "";
    // The message is copied before the pop, since Lua may collect the string once it is off the
    // stack.
    std::string message = lua_tostring(L, -1);
    lua_pop(L, 1);
    return message;
  }

  // tostring uses only its first argument, so of several results the first counts. The "raised: "
  // prefix keeps an error from passing for an expected value.
  std::string Eval(const std::string& expression) {
    const std::string chunk = "return tostring(" + expression + ")";
    if (luaL_dostring(L, chunk.c_str()) != 0) {
      std::string message = lua_tostring(L, -1);
      lua_pop(L, 1);
      return "raised: " + message;
    }
    std::string value = lua_tostring(L, -1);
    lua_pop(L, 1);
    return value;
  }

  void WrapFormatter() {
    ASSERT_EQ(ErrorOf("Debug.GetSyntaxErrorString = function(s) return '<' .. s .. '>' end"), "");
  }

  lua_State* L = nullptr;
};

TEST_F(BindingRoutines, ArgumentCountAcceptsEnoughAndSurplus) {
  WrapFormatter();
  EXPECT_EQ(Eval("count3(1, 2, 3)"), "passed");
  EXPECT_EQ(Eval("count3(1, 2, 3, 4)"), "passed");
  EXPECT_EQ(Eval("count3(nil, nil, nil)"), "passed");
}

TEST_F(BindingRoutines, ArgumentCountMessagesAsTheHostFormatsThem) {
  WrapFormatter();
  EXPECT_EQ(ErrorOf("count3(1, 2)"), "<3 arguments required.>");
  EXPECT_EQ(ErrorOf("count1()"), "<1 arguments required.>");
}

TEST_F(BindingRoutines, StandInHostFormatterNamesTheScriptLine) {
  EXPECT_EQ(ErrorOf("\n\ncount3()"), "[string \"...\"]:3: 3 arguments required.");
}

TEST_F(BindingRoutines, StringArgumentTakesStringsAndNumbersInPlace) {
  EXPECT_EQ(Eval("select(1, string2(0, 'text'))"), "text");
  EXPECT_EQ(Eval("select(1, string2(0, 42))"), "42");
  EXPECT_EQ(Eval("select(2, string2(0, 42))"), "string");
  EXPECT_EQ(Eval("select(1, string2(0, 1.5))"), "1.5");
  EXPECT_EQ(Eval("select(1, string2(0, ''))"), "");
}

TEST_F(BindingRoutines, StringArgumentRefusesEverythingElse) {
  WrapFormatter();
  for (const char* argument : {"nil", "true", "false", "{}", "print", "coroutine.create(function() end)"}) {
    EXPECT_EQ(ErrorOf(std::string("string2(0, ") + argument + ")"),
              "<Argument 2 must be a string.>")
        << argument;
  }
  EXPECT_EQ(ErrorOf("string2(0)"), "<Argument 2 must be a string.>") << "missing";
}

TEST_F(BindingRoutines, BooleanArgumentIsStrict) {
  WrapFormatter();
  EXPECT_EQ(Eval("boolean1(true)"), "1");
  EXPECT_EQ(Eval("boolean1(false)"), "0");
  // The last entry makes the call boolean1(), without an argument. Truthiness does not count: 0, 1
  // and 'true' are refused.
  for (const char* argument : {"nil", "0", "1", "'true'", "{}", ""}) {
    EXPECT_EQ(ErrorOf(std::string("boolean1(") + argument + ")"),
              "<Argument 1 must be a boolean.>")
        << "argument: " << argument;
  }
}

// Fractions are kept and numeric strings converted, '0x10' to 16; whatever holds no number, a
// missing argument included, reads as 0.
TEST_F(BindingRoutines, NumberArgumentNeverRaises) {
  const struct {
    const char* argument;
    const char* read;
  } cases[] = {
      {"12", "12"},   {"'12'", "12"}, {"3.9", "3.9"},  {"-3.9", "-3.9"}, {"'0x10'", "16"},
      {"'abc'", "0"}, {"nil", "0"},   {"true", "0"},   {"{}", "0"},      {"", "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Eval(std::string("number1(") + c.argument + ")"), c.read) << c.argument;
  }
}

// An absent formatter, one that is not callable, one that raises and one that returns no text are
// treated alike: the check raises its own message, without a script position.
TEST_F(BindingRoutines, UnusableFormatterRaisesTheMessageUnformatted) {
  const char* formatters[] = {
      "nil",
      "5",
      "function() error('formatter broke') end",
      "function() return {} end",
      "function() return nil end",
      "function() end",
      "function() return true end",
  };
  for (const char* formatter : formatters) {
    ASSERT_EQ(ErrorOf(std::string("Debug.GetSyntaxErrorString = ") + formatter), "");
    EXPECT_EQ(ErrorOf("count3()"), "3 arguments required.") << "formatter: " << formatter;
  }
}

TEST_F(BindingRoutines, FormatterResultLengthLimit) {
  // N is looked up when the formatter runs, so one function serves all three lengths. 1023
  // characters are raised whole; from 1024 on a fixed message replaces the text.
  ASSERT_EQ(ErrorOf("Debug.GetSyntaxErrorString = function() return string.rep('x', N) end"), "");
  ASSERT_EQ(ErrorOf("N = 1023"), "");
  EXPECT_EQ(ErrorOf("count3()"), std::string(1023, 'x'));
  ASSERT_EQ(ErrorOf("N = 1024"), "");
  EXPECT_EQ(ErrorOf("count3()"), "Formatted error string is too long for buffer.");
  ASSERT_EQ(ErrorOf("N = 5000"), "");
  EXPECT_EQ(ErrorOf("count3()"), "Formatted error string is too long for buffer.");
}

TEST_F(BindingRoutines, NumberFromTheFormatterIsRaisedAsText) {
  ASSERT_EQ(ErrorOf("Debug.GetSyntaxErrorString = function() return 42 end"), "");
  EXPECT_EQ(ErrorOf("count3()"), "42");
}

TEST_F(BindingRoutines, FormatSyntaxErrorWritesNothingWithoutAFormatter) {
  ASSERT_EQ(ErrorOf("Debug.GetSyntaxErrorString = nil"), "");
  // The initial text shows whether the routine wrote to the buffer. A caller that wants a fallback
  // must put it there before the call.
  char out[kFormattedErrorCapacity] = "untouched";
  const int depth = lua_gettop(L);
  FormatSyntaxError(L, "text", out);
  EXPECT_STREQ(out, "untouched");
  EXPECT_EQ(lua_gettop(L), depth);
}

// Every reporting routine must leave the stack as it found it, whatever the
// host's functions are or do.
TEST_F(BindingRoutines, ReportingKeepsTheStackBalanced) {
  // The state lives through the whole loop, so each later entry overwrites what the one before it
  // set. They cover absent functions, values that cannot be called, functions that raise, and
  // surplus results.
  const char* hosts[] = {
      "",  // the stand-in host's own functions
      "Application.SetLastError = nil; Application.ResetLastError = nil",
      "Application.SetLastError = 7; Application.ResetLastError = 'x'",
      "Application.SetLastError = function() error('host broke') end; "
      "Application.ResetLastError = function() error('host broke') end",
      "Application.SetLastError = function() return 1, 2, 3 end; "
      "Application.ResetLastError = function() return 1, 2, 3 end",
  };
  for (const char* host : hosts) {
    ASSERT_EQ(ErrorOf(host), "") << host;
    // Depth alone would miss a routine that pops one value too many and pushes another; the
    // sentinel on top reveals that.
    lua_pushstring(L, "sentinel");
    const int depth = lua_gettop(L);
    // These calls run outside any protected call, so an error escaping from the host's function
    // would reach Lua's panic handler and end the program.
    SetHostLastError(L, 1603);
    EXPECT_EQ(lua_gettop(L), depth) << "SetHostLastError with host: " << host;
    ResetHostLastError(L);
    EXPECT_EQ(lua_gettop(L), depth) << "ResetHostLastError with host: " << host;
    RegisterErrorMessage(L, 12049, "message");
    EXPECT_EQ(lua_gettop(L), depth) << "RegisterErrorMessage with host: " << host;
    char out[kFormattedErrorCapacity];
    FormatSyntaxError(L, "text", out);
    EXPECT_EQ(lua_gettop(L), depth) << "FormatSyntaxError with host: " << host;
    EXPECT_STREQ(lua_tostring(L, -1), "sentinel") << host;
    lua_settop(L, 0);
  }
}

TEST_F(BindingRoutines, ReportsReachTheHost) {
  SetHostLastError(L, 12045);
  EXPECT_EQ(HostLastError(L), 12045);
  SetHostLastError(L, -7);
  EXPECT_EQ(HostLastError(L), -7);
  ResetHostLastError(L);
  EXPECT_EQ(HostLastError(L), 0);
}

TEST_F(BindingRoutines, RegisteredMessageReplacesTheOldOne) {
  RegisterErrorMessage(L, 12041, "first");
  RegisterErrorMessage(L, 12041, "second");
  EXPECT_EQ(Eval("_tblErrorMessages[12041]"), "second");
}

// A lua_CFunction wrapper, because lua_cpcall needs one to catch the error SetHostLastError
// raises.
int ReportWithoutApplication(lua_State* L) {
  SetHostLastError(L, 1);
  return 0;
}

// Absent functions inside Application are tolerated, but an absent table is not: the error from
// indexing nil reaches the caller. Only a fixed part of the message is compared.
TEST_F(BindingRoutines, MissingApplicationTableIsTheEnginesIndexingError) {
  ASSERT_EQ(ErrorOf("Application = nil"), "");
  EXPECT_NE(lua_cpcall(L, ReportWithoutApplication, nullptr), 0);
  EXPECT_NE(std::string(lua_tostring(L, -1)).find("attempt to index"), std::string::npos);
}

}  // namespace
