// How the key actions read a script's arguments: which root key, sub key
// text and access mask reach the platform (recorded from the plug-in's
// import table), the argument errors the host formats, and which actions
// clear the host's last error before they check their arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/plugin_session.h"
#include "tests/support/script_outcome.h"
#include "tests/support/test_registry.h"

namespace {

// A call template with its marker ("%s", "%v") filled in.
std::string Filled(std::string call, const char* marker, const std::string& with) {
  return call.replace(call.find(marker), 2, with);
}

class KeyArguments : public ::testing::Test {
 protected:
  void SetUp() override {
    session.Run("Debug.GetSyntaxErrorString = function(text) return '[host] ' .. text end");
  }

  // The one open or create an action made, failing the test otherwise.
  RecordedOpen OnlyCall(const std::string& call) {
    calls.Clear();
    session.Run(call);
    EXPECT_EQ(calls.opens().size(), 1u) << call;
    return calls.opens().empty() ? RecordedOpen{} : calls.opens().front();
  }

  // A key below the test root as a Lua string literal; it exists only where
  // a call of the test created it.
  std::string TestKey() const { return "\"" + root.LuaPath("key") + "\""; }

  PluginSession session;
  TestRoot root{"arguments"};
  RegistryCallLog calls{session.module()};
};

// What each action hands to the platform: function, root, sub key and mask.
TEST_F(KeyArguments, EachActionOpensWithItsOwnMaskInEitherView) {
  const std::string key = root.Path("key");
  const struct {
    const char* call;  // %s is the sub key, %v the view
    const char* function;
    bool nullSubKey;
    REGSAM mask64, mask32;
  } cases[] = {
      {"Duvex.RegistryCreateKey(HKEY_LOCAL_MACHINE, %s, %v)", "RegCreateKeyExA", false, 0x20106,
       0x20206},
      {"Duvex.RegistryDeleteKey(HKEY_LOCAL_MACHINE, %s, %v)", "RegOpenKeyExA", true, 0xF013F,
       0xF023F},
      {"Duvex.RegistryDeleteTree(HKEY_LOCAL_MACHINE, %s, %v)", "RegOpenKeyExA", false, 0xF013F,
       0xF023F},
      {"Duvex.RegistryDoesKeyExist(HKEY_LOCAL_MACHINE, %s, %v)", "RegOpenKeyExA", false, 0x20119,
       0x20219},
      {"Duvex.RegistryGetAccess(HKEY_LOCAL_MACHINE, %s, 0, %v)", "RegOpenKeyExA", false, 0x20119,
       0x20219},
  };
  for (const auto& c : cases) {
    for (View view : kBothViews) {
      const std::string call = Filled(Filled(c.call, "%s", TestKey()), "%v",
                                      view == View::k64 ? "Duvex.KEY64" : "Duvex.KEY32");
      SCOPED_TRACE(call);
      const RecordedOpen open = OnlyCall(call);
      EXPECT_EQ(open.function, c.function);
      EXPECT_EQ(open.root, HKEY_LOCAL_MACHINE);
      EXPECT_EQ(open.subKeyIsNull, c.nullSubKey);
      EXPECT_EQ(open.subKey, c.nullSubKey ? "" : key);
      EXPECT_EQ(open.access, view == View::k64 ? c.mask64 : c.mask32) << std::hex << open.access;
    }
  }
}

// MainKey by the integer rule: four explicit roots, HKEY_CURRENT_USER for
// every other number, and 0 for whatever is not a number.
TEST_F(KeyArguments, MainKeySelectsTheRootKey) {
  const struct {
    const char* mainKey;
    HKEY root;
  } cases[] = {
      {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
      {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
      {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
      {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
      {"HKEY_USERS", HKEY_USERS},
      {"2", HKEY_CURRENT_USER},
      {"5", HKEY_CURRENT_USER},
      {"-1", HKEY_CURRENT_USER},
      {"2147483648", HKEY_CURRENT_USER},
      {"3.9", HKEY_LOCAL_MACHINE},
      {"-0.5", HKEY_CLASSES_ROOT},
      {"nil", HKEY_CLASSES_ROOT},
      {"false", HKEY_CLASSES_ROOT},
      {"'abc'", HKEY_CLASSES_ROOT},
      {"{}", HKEY_CLASSES_ROOT},
      {"'3'", HKEY_LOCAL_MACHINE},
      {"0/0", HKEY_CURRENT_USER},
  };
  for (const auto& c : cases) {
    for (const char* action : {"RegistryDoesKeyExist", "RegistryDeleteTree"}) {
      const std::string call =
          std::string("Duvex.") + action + "(" + c.mainKey + ", " + TestKey() + ", 0)";
      SCOPED_TRACE(call);
      EXPECT_EQ(OnlyCall(call).root, c.root);
    }
  }
}

// RegistryView by the integer rule: 0 is the 64-bit view, every other
// integer the 32-bit one.
TEST_F(KeyArguments, RegistryViewSelectsTheViewFlag) {
  const struct {
    const char* view;
    REGSAM flag;
  } cases[] = {
      {"0", KEY_WOW64_64KEY},    {"0.9", KEY_WOW64_64KEY},   {"-0.9", KEY_WOW64_64KEY},
      {"nil", KEY_WOW64_64KEY},  {"false", KEY_WOW64_64KEY}, {"'zero'", KEY_WOW64_64KEY},
      {"1", KEY_WOW64_32KEY},    {"2", KEY_WOW64_32KEY},     {"-1", KEY_WOW64_32KEY},
      {"1e10", KEY_WOW64_32KEY}, {"'1'", KEY_WOW64_32KEY},   {"0/0", KEY_WOW64_32KEY},
  };
  const struct {
    const char* action;
    REGSAM base;
  } actions[] = {{"RegistryDoesKeyExist", KEY_READ}, {"RegistryDeleteKey", KEY_ALL_ACCESS}};
  for (const auto& c : cases) {
    for (const auto& action : actions) {
      const std::string call = std::string("Duvex.") + action.action + "(HKEY_CURRENT_USER, " +
                               TestKey() + ", " + c.view + ")";
      SCOPED_TRACE(call);
      EXPECT_EQ(OnlyCall(call).access, action.base | c.flag);
    }
  }
}

// Rights by the mask rule, always with read access and the view flag.
TEST_F(KeyArguments, GetAccessAsksForTheRightsWithReadingAndTheView) {
  const struct {
    const char* rights;
    REGSAM mask64, mask32;
  } cases[] = {
      {"Duvex.ACCESS_READ", 0x20119, 0x20219},
      {"Duvex.ACCESS_WRITE", 0x2011F, 0x2021F},
      {"Duvex.ACCESS_ENUMERATE", 0x20119, 0x20219},
      {"Duvex.ACCESS_ALL", 0xF013F, 0xF023F},
      {"0", 0x20119, 0x20219},
      {"nil", 0x20119, 0x20219},
      {"-1", 0xFFFFFFFF, 0xFFFFFFFF},
      {"4294967295", 0xFFFFFFFF, 0xFFFFFFFF},
      {"4294967296", 0x20119, 0x20219},
      {"4294967296 + 0x40000", 0x60119, 0x60219},
      {"0x40000 + 0.9", 0x60119, 0x60219},
      {"'262144'", 0x60119, 0x60219},
      {"0/0", 0x20119, 0x20219},
      {"1e300", 0x20119, 0x20219},
  };
  for (const auto& c : cases) {
    for (View view : kBothViews) {
      const std::string call = "Duvex.RegistryGetAccess(HKEY_CURRENT_USER, " + TestKey() + ", " +
                               c.rights + ", " + std::to_string(static_cast<int>(view)) + ")";
      SCOPED_TRACE(call);
      const REGSAM access = OnlyCall(call).access;
      EXPECT_EQ(access, view == View::k64 ? c.mask64 : c.mask32) << std::hex << access;
    }
  }
}

// SubKey is text: a number in its text form, a string without the NUL bytes
// it ends in. A NUL before any other byte is refused (the names table of
// registry_names_test).
TEST_F(KeyArguments, SubKeyIsHandedOnAsText) {
  const struct {
    const char* subKey;
    std::string expected;
  } cases[] = {
      {"12", "12"},
      {"12.5", "12.5"},
      {"''", ""},
      {"'a\\0'", "a"},
      {"'a\\0\\0\\0'", "a"},
      {"'\\0'", ""},
      {"'Software\\\\x'", "Software\\x"},
  };
  for (const auto& c : cases) {
    for (const char* call : {"Duvex.RegistryDoesKeyExist(HKEY_CURRENT_USER, %s, 0)",
                             "Duvex.RegistryGetAccess(HKEY_CURRENT_USER, %s, 0, 0)"}) {
      const std::string script = Filled(call, "%s", c.subKey);
      SCOPED_TRACE(script);
      const RecordedOpen open = OnlyCall(script);
      EXPECT_FALSE(open.subKeyIsNull);
      EXPECT_EQ(open.subKey, c.expected);
    }
  }
}

TEST_F(KeyArguments, ArgumentsBeyondTheDemandedOnesAreIgnored) {
  const struct {
    const char* call;
    REGSAM access;
  } cases[] = {
      {"Duvex.RegistryDoesKeyExist(HKEY_LOCAL_MACHINE, %s, 0, 1, 'x', {})", 0x20119},
      {"Duvex.RegistryDeleteTree(HKEY_LOCAL_MACHINE, %s, 0, 1)", 0xF013F},
      {"Duvex.RegistryDeleteKey(HKEY_LOCAL_MACHINE, %s, 0, 1)", 0xF013F},
      {"Duvex.RegistryGetAccess(HKEY_LOCAL_MACHINE, %s, 0, 0, Duvex.ACCESS_ALL, 1)", 0x20119},
      {"Duvex.RegistryCreateKey(HKEY_LOCAL_MACHINE, %s, 0, 1, nil)", 0x20106},
  };
  for (const auto& c : cases) {
    const std::string call = Filled(c.call, "%s", TestKey());
    SCOPED_TRACE(call);
    EXPECT_EQ(session.Number("select('#', " + call + ")"), 1);
    EXPECT_EQ(OnlyCall(call).access, c.access);
  }
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, root.Path("key"), View::k64));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, root.Path("key"), View::k32));
}

// An argument error ends the action before the registry is touched; the
// three actions that do not clear first leave the code of the call before.
TEST_F(KeyArguments, ArgumentErrorsRaiseTheHostsTextAndTouchNothing) {
  const struct {
    const char* action;
    int demanded;
    bool clearsFirst;
  } actions[] = {
      {"RegistryCreateKey", 3, true},   {"RegistryDeleteKey", 3, false},
      {"RegistryDeleteTree", 3, false}, {"RegistryDoesKeyExist", 3, false},
      {"RegistryGetAccess", 4, true},
  };
  for (const auto& action : actions) {
    const std::string path = TestKey();
    const std::string tail = action.demanded == 4 ? ", 0, 0)" : ", 0)";
    const std::string count = std::to_string(action.demanded) + " arguments required.";
    struct Case {
      std::string arguments;
      std::string message;
    };
    std::vector<Case> cases = {
        {"()", count},
        {"(HKEY_CURRENT_USER)", count},
        {"(HKEY_CURRENT_USER, " + path + ")", count},
        {"(HKEY_CURRENT_USER, nil" + tail, "Argument 2 must be a string."},
        {"(HKEY_CURRENT_USER, {}" + tail, "Argument 2 must be a string."},
        {"(HKEY_CURRENT_USER, true" + tail, "Argument 2 must be a string."},
        {"(HKEY_CURRENT_USER, print" + tail, "Argument 2 must be a string."},
    };
    if (action.demanded == 4) cases.push_back({"(HKEY_CURRENT_USER, " + path + ", 0)", count});
    for (const Case& c : cases) {
      const std::string call = std::string("Duvex.") + action.action + c.arguments;
      SCOPED_TRACE(call);
      PlantStaleCode(session);
      calls.Clear();
      EXPECT_EQ(session.RunExpectingError(call), "[host] " + c.message);
      EXPECT_EQ(session.LastError(), action.clearsFirst ? 0 : 999);
      EXPECT_TRUE(calls.opens().empty());
    }
  }
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, root.Path("key"), View::k64));
}

}  // namespace
