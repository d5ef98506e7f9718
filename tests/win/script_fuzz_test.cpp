// Calls every action with random argument lists, from a seed it prints, and
// checks what a script may rely on: exactly one value of the action's result
// type with a code the action may report, or exactly one of the three
// argument errors; the Lua stack stays balanced; and the plug-in opens,
// creates and deletes nothing outside the test root, and nothing at all for a
// SubKey or value name with a NUL before other bytes.
//   DUVEX_FUZZ_CALLS  calls per action (default 300)
//   DUVEX_FUZZ_SEED   the seed to replay (default: from the clock)
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "tests/support/plugin_session.h"
#include "tests/support/test_registry.h"

namespace {

struct ActionRule {
  const char* name;
  int demanded;               // arguments the count check asks for
  std::set<int> strings;      // positions checked as strings
  std::set<int> booleans;     // positions checked as booleans
  std::set<int> resultTypes;  // Lua types of the one result
  std::set<int> codes;        // codes the action may report
};

const int kNumber = LUA_TNUMBER, kBoolean = LUA_TBOOLEAN, kString = LUA_TSTRING,
          kTable = LUA_TTABLE, kNil = LUA_TNIL;

const ActionRule kRules[] = {
    {"DisableFsRedirection", 0, {}, {}, {kNumber}, {0, 12041, 12042}},
    {"RevertFsRedirection", 0, {}, {}, {kNumber}, {0, 12041, 12043}},
    {"RegistryCreateKey", 3, {2}, {}, {kNumber}, {0, 1600}},
    {"RegistryDeleteKey", 3, {2}, {}, {kNumber}, {0, 1601, 1603, 12044}},
    {"RegistryDeleteTree", 3, {2}, {}, {kNumber}, {0, 1601, 1603, 12044}},
    {"RegistryDoesKeyExist", 3, {2}, {}, {kBoolean}, {0}},
    {"RegistryGetAccess", 4, {2}, {}, {kBoolean}, {0}},
    {"RegistryDeleteValue", 4, {2, 3}, {}, {kNumber}, {0, 1602, 1603}},
    {"RegistrySetValue", 6, {2, 3, 4}, {}, {kNumber}, {0, 1603, 1608}},
    {"RegistryGetValue", 5, {2, 3}, {4}, {kString, kNumber}, {0, 1603, 1605, 1608}},
    {"RegistryGetValueType", 4, {2, 3}, {}, {kNumber, kNil}, {0, 1603, 1608}},
    {"RegistryGetKeyNames", 3, {2}, {}, {kTable, kNil}, {0, 1603}},
    {"RegistryGetValueNames", 3, {2}, {}, {kTable, kNil}, {0, 1603}},
    {"RegistryDisableReflectionKey", 2, {2}, {}, {kNumber}, {0, 1603, 12045, 12046}},
    {"RegistryEnableReflectionKey", 2, {2}, {}, {kNumber}, {0, 1603, 12045, 12047}},
    {"RegistryQueryReflectionKey", 2, {2}, {}, {kBoolean}, {0, 1603, 12045, 12048}},
};

// The argument error the action must raise for these arguments, or "" when
// every check passes. Checks run in position order after the count check.
// Argument k lies at stack index function + k.
std::string ExpectedError(const ActionRule& rule, lua_State* L, int function, int given) {
  if (given < rule.demanded) return std::to_string(rule.demanded) + " arguments required.";
  for (int position = 1; position <= rule.demanded; ++position) {
    const int type = lua_type(L, function + position);
    if (rule.strings.count(position) && type != LUA_TSTRING && type != LUA_TNUMBER) {
      return "Argument " + std::to_string(position) + " must be a string.";
    }
    if (rule.booleans.count(position) && type != LUA_TBOOLEAN) {
      return "Argument " + std::to_string(position) + " must be a boolean.";
    }
  }
  return "";
}

// Whether a string at a name's position (SubKey 2, a value name 3) holds a
// NUL followed by another byte: the action then refuses it before any
// registry call. Data, at 4, is no name.
bool NamesRefused(const ActionRule& rule, lua_State* L, int function) {
  for (int position : {2, 3}) {
    if (!rule.strings.count(position) || lua_type(L, function + position) != LUA_TSTRING) continue;
    size_t length = 0;
    const char* text = lua_tolstring(L, function + position, &length);
    const std::string name(text, length);
    const size_t nul = name.find('\0');
    if (nul != std::string::npos && name.find_first_not_of('\0', nul) != std::string::npos) {
      return true;
    }
  }
  return false;
}

class ArgumentMaker {
 public:
  ArgumentMaker(unsigned seed, std::string root) : random_(seed), root_(std::move(root)) {}

  // Pushes one random value; texts in position 2 (every registry action's
  // SubKey) always lie below the test root.
  void Push(lua_State* L, int position) {
    // A number there would name a key outside the root, so it becomes a text.
    const unsigned kind = Pick(8);
    switch (position == 2 && (kind == 2 || kind == 3) ? 4 : kind) {
      case 0: lua_pushnil(L); break;
      case 1: lua_pushboolean(L, Pick(2)); break;
      case 2:
      case 3: lua_pushnumber(L, Number()); break;
      case 4:
      case 5: {
        std::string text = Text();
        if (position == 2) text = root_ + (Pick(3) == 0 ? "" : "\\" + text);
        lua_pushlstring(L, text.data(), text.size());
        break;
      }
      case 6: lua_createtable(L, 0, 0); break;
      default: lua_pushcfunction(L, [](lua_State*) { return 0; }); break;
    }
  }

  int ArgumentCount() { return Pick(9); }
  unsigned Pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random_); }

 private:
  double Number() {
    static const double kNumbers[] = {
        0, -0.0, 1, -1, 2, 3, 4, 7, 11, 0.5, -0.5, 3.9, 2147483648.0, 4294967296.0,
        9007199254740992.0, 18446744073709551616.0, 1e300, -1e300, HUGE_VAL, -HUGE_VAL, NAN,
        983103, 131097, 131078, 8, -2147483649.0};
    return kNumbers[Pick(sizeof kNumbers / sizeof kNumbers[0])];
  }

  std::string Text() {
    switch (Pick(12)) {
      case 0: return "";
      case 1: return Pick(2) ? std::string("a\0b", 3) : std::string("a\0\0", 3);
      case 2: return std::string(255, 'k');
      case 3: return std::string(256, 'k');
      case 4: return std::string(4095, 'd');
      case 5: return std::string(4096, 'd');
      case 6: return std::string(5000, 'd');
      case 7: return "\x80\xff\xe4\xfc G\xfc\xdf" "e";
      case 8: return "\\\\\\";
      case 9: return "01 ab ff zz " + std::string(Pick(300), '7');
      case 10: return "a|b||c|";
      default: return std::to_string(static_cast<int>(Pick(100000)) - 50000) + "%PATH%";
    }
  }

  std::mt19937 random_;
  std::string root_;
};

unsigned SeedFromEnvironment() {
  const char* seed = std::getenv("DUVEX_FUZZ_SEED");
  return seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10))
              : static_cast<unsigned>(GetTickCount());
}

int CallsFromEnvironment() {
  const char* calls = std::getenv("DUVEX_FUZZ_CALLS");
  return calls ? std::atoi(calls) : 300;
}

// Whether a key the plug-in addressed lies inside the test root.
bool InsideRoot(const RecordedOpen& open, const std::string& root) {
  if (open.subKeyIsNull) return open.function == "RegOpenKeyExA";  // the root key itself, to delete from
  return open.subKey.compare(0, root.size(), root) == 0 &&
         (open.subKey.size() == root.size() || open.subKey[root.size()] == '\\');
}

class ScriptFuzz : public ::testing::Test {
 protected:
  ~ScriptFuzz() override {
    for (HKEY main : {HKEY_CLASSES_ROOT, HKEY_CURRENT_CONFIG, HKEY_USERS}) {
      for (View view : kBothViews) DeleteTreeInView(main, root.Path(), view);
    }
  }

  TestRoot root{"fuzz"};
  PluginSession session;
  RegistryCallLog calls{session.module()};
};

TEST_F(ScriptFuzz, EveryActionKeepsItsContract) {
  const unsigned seed = SeedFromEnvironment();
  const int callsPerAction = CallsFromEnvironment();
  std::printf("script fuzz: seed %u, %d calls per action (DUVEX_FUZZ_SEED=%u replays)\n", seed,
              callsPerAction, seed);
  ArgumentMaker maker(seed, root.Path());
  lua_State* L = session.L();
  session.Run("Debug.GetSyntaxErrorString = nil");  // raise the messages as they are
  lua_getglobal(L, "Duvex");
  const int duvex = lua_gettop(L);

  for (int call = 0; call < callsPerAction * 16 && !HasFailure(); ++call) {
    const ActionRule& rule = kRules[maker.Pick(16)];
    const int base = lua_gettop(L);
    lua_getfield(L, duvex, rule.name);
    const int given = maker.ArgumentCount();
    for (int position = 1; position <= given; ++position) maker.Push(L, position);
    const std::string expectedError = ExpectedError(rule, L, base + 1, given);
    const bool refused = given >= rule.demanded && NamesRefused(rule, L, base + 1);
    SCOPED_TRACE(std::string(rule.name) + " with " + std::to_string(given) +
                 " arguments, call " + std::to_string(call) + ", seed " + std::to_string(seed));

    session.Run("Application.SetLastError(-12345)");
    const int status = lua_pcall(L, given, LUA_MULTRET, 0);
    if (status != 0) {
      EXPECT_EQ(lua_gettop(L), base + 1) << "an error leaves exactly its message";
      EXPECT_EQ(expectedError.empty() ? "(no error)" : expectedError,
                lua_tostring(L, -1) ? lua_tostring(L, -1) : "(not a string)");
    } else {
      EXPECT_EQ(expectedError, "") << "the action raised nothing";
      ASSERT_EQ(lua_gettop(L), base + 1) << "exactly one result";
      EXPECT_TRUE(rule.resultTypes.count(lua_type(L, -1)))
          << "result type " << lua_typename(L, lua_type(L, -1));
      EXPECT_TRUE(rule.codes.count(session.LastError())) << "code " << session.LastError();
      if (refused) EXPECT_TRUE(calls.opens().empty()) << "a refused name reached the registry";
    }
    lua_settop(L, base);
    for (const RecordedOpen& open : calls.opens()) {
      EXPECT_TRUE(InsideRoot(open, root.Path())) << open.function << " on " << open.subKey;
    }
    calls.Clear();
  }
  session.Run("Duvex.RevertFsRedirection()");
}

}  // namespace
