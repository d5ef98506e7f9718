// A SubKey or value name in which a NUL byte is followed by other bytes names
// something other than what the script wrote; cut at the NUL it would name a
// key or value that exists. Each of the fourteen registry actions refuses
// such a name after reading and checking every argument, with its failure
// result and the code of the call the name was for, before any registry call;
// the test's own readers and reg.exe see the tree unchanged. On 32-bit
// Windows both views are one registry; the cases are the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/plugin_session.h"
#include "tests/support/script_outcome.h"
#include "tests/support/test_registry.h"

namespace {

const std::string kNul(1, '\0');

// One call with its names below the test root. The SubKey and the value
// name as the script passes them; `middle` are the arguments between SubKey
// and RegistryView (the value name among them where the action takes one).
struct NameCase {
  const char* label;
  const char* action;
  std::string subKey;               // below the test root
  std::vector<std::string> middle;  // Lua expressions
  bool takesView;
  std::string result;
  int code;
};

const std::string kNumberFailure = ScriptNumber(1);
const std::string kFalse = "boolean false";
const std::string kEmptyText = ScriptText("");

std::string Lua(const std::string& text) { return LuaLiteral(text); }

// Each name below, cut at its first NUL, names a key or value of the tree
// (MakeTree), so an action that cut it would change or answer something.
const std::string kTree = "t" + kNul + "x";              // cut: t
const std::string kLeaf = "t\\leaf" + kNul + "x";        // cut: t\leaf, a key without sub keys
const std::string kNewKey = "t\\new" + kNul + "\\x";     // cut: a key that CreateKey would make
const std::string kKey = "t";
const std::string kValue = Lua("n" + kNul + "x");        // cut: n, a REG_SZ "d" in t
const std::string kGoodValue = Lua("n");
const std::string kLongData = "string.rep('d', 5000)";   // too long to encode: 1608

const std::vector<NameCase> kNameCases = {
    // A SubKey refused: the code of the call it was for.
    {"SubKey", "RegistryCreateKey", kNewKey, {}, true, kNumberFailure, 1600},
    {"SubKey", "RegistryDeleteKey", kLeaf, {}, true, kNumberFailure, 1601},
    {"SubKey", "RegistryDeleteTree", kTree, {}, true, kNumberFailure, 1603},
    {"SubKey", "RegistryDoesKeyExist", kTree, {}, true, kFalse, 0},
    {"SubKey", "RegistryGetAccess", kTree, {"Duvex.ACCESS_READ"}, true, kFalse, 0},
    {"SubKey", "RegistrySetValue", kTree, {kGoodValue, Lua("e"), "REG_SZ"}, true,
     kNumberFailure, 1603},
    {"SubKey", "RegistryDeleteValue", kTree, {kGoodValue}, true, kNumberFailure, 1603},
    {"SubKey", "RegistryGetValue", kTree, {kGoodValue, "false"}, true, kEmptyText, 1603},
    {"SubKey", "RegistryGetValueType", kTree, {kGoodValue}, true, "nil", 1603},
    {"SubKey", "RegistryGetKeyNames", kTree, {}, true, "nil", 1603},
    {"SubKey", "RegistryGetValueNames", kTree, {}, true, "nil", 1603},
    {"SubKey", "RegistryDisableReflectionKey", kTree, {}, false, kNumberFailure, 1603},
    {"SubKey", "RegistryEnableReflectionKey", kTree, {}, false, kNumberFailure, 1603},
    {"SubKey", "RegistryQueryReflectionKey", kTree, {}, false, kFalse, 1603},
    // A value name refused.
    {"Value", "RegistrySetValue", kKey, {kValue, Lua("e"), "REG_SZ"}, true, kNumberFailure, 1608},
    {"Value", "RegistryDeleteValue", kKey, {kValue}, true, kNumberFailure, 1602},
    {"Value", "RegistryGetValue", kKey, {kValue, "false"}, true, kEmptyText, 1608},
    {"Value", "RegistryGetValueType", kKey, {kValue}, true, "nil", 1608},
    // A refused SubKey outranks a refused Value, and both outrank Data that
    // cannot be encoded.
    {"SubKey and Value", "RegistrySetValue", kTree, {kValue, Lua("e"), "REG_SZ"}, true,
     kNumberFailure, 1603},
    {"SubKey and Value", "RegistryDeleteValue", kTree, {kValue}, true, kNumberFailure, 1603},
    {"SubKey and Value", "RegistryGetValue", kTree, {kValue, "true"}, true, kEmptyText, 1603},
    {"SubKey and Value", "RegistryGetValueType", kTree, {kValue}, true, "nil", 1603},
    {"SubKey and long Data", "RegistrySetValue", kTree, {kGoodValue, kLongData, "REG_SZ"}, true,
     kNumberFailure, 1603},
    {"Value and long Data", "RegistrySetValue", kKey, {kValue, kLongData, "REG_SZ"}, true,
     kNumberFailure, 1608},
};

// The tree below a key as the test's own reader lists it, one line a key and
// one a value with its type and bytes, in the platform's order.
void AddKey(HKEY root, const std::string& path, View view, std::string& image) {
  image += "[" + path + "]\n";
  for (const std::string& name : ValueNames(root, path, view)) {
    const RawValue value = ReadRawValue(root, path, name, view);
    image += name + " type " + std::to_string(value.type) + ":";
    for (unsigned char byte : value.bytes) image += " " + std::to_string(byte);
    image += "\n";
  }
  for (const std::string& child : SubKeyNames(root, path, view)) {
    AddKey(root, path + "\\" + child, view, image);
  }
}

class RegistryNames : public ::testing::Test {
 protected:
  void SetUp() override {
    for (View view : kBothViews) MakeTree(view);
  }

  // t holds "n" = "d" and the keys leaf and other\deep, in each view.
  void MakeTree(View view) const {
    WriteRawValue(HKEY_LOCAL_MACHINE, root.Path("t"), "n", REG_SZ, {'d', 0}, view);
    CreateKey(HKEY_LOCAL_MACHINE, root.Path("t\\leaf"), view);
    CreateKey(HKEY_LOCAL_MACHINE, root.Path("t\\other\\deep"), view);
  }

  std::string Image(View view) const {
    std::string image;
    AddKey(HKEY_LOCAL_MACHINE, root.Path(), view, image);
    return image;
  }

  std::string Call(const NameCase& row, const char* view) const {
    std::string call = std::string("Duvex.") + row.action + "(HKEY_LOCAL_MACHINE, " +
                       Lua(root.Path() + "\\" + row.subKey);
    for (const std::string& argument : row.middle) call += ", " + argument;
    if (row.takesView) call += std::string(", ") + view;
    return call + ")";
  }

  TestRoot root{"names"};
  PluginSession session;
  RegistryCallLog calls{session.module()};
};

TEST_F(RegistryNames, ANameWithANulBeforeOtherBytesIsRefusedAndChangesNothing) {
  const std::string before64 = Image(View::k64), before32 = Image(View::k32);
  ASSERT_NE(before64.find("t\\leaf]"), std::string::npos) << before64;
  const std::vector<std::wstring> exported64 = RegExportLines("HKLM", root.Path(), View::k64);
  const std::vector<std::wstring> exported32 = RegExportLines("HKLM", root.Path(), View::k32);
  ASSERT_FALSE(exported64.empty());
  for (const NameCase& row : kNameCases) {
    for (const char* view : {"Duvex.KEY64", "Duvex.KEY32"}) {
      if (!row.takesView && std::string(view) == "Duvex.KEY32") continue;
      const std::string call = Call(row, view);
      SCOPED_TRACE(std::string(row.label) + " refused by " + row.action + ": " + call);
      calls.Clear();
      EXPECT_EQ(RunForOutcome(session, call), (Outcome{row.result, row.code}));
      EXPECT_TRUE(calls.opens().empty()) << "a registry call for a refused name";
      EXPECT_EQ(Image(View::k64), before64) << "the 64-bit view";
      EXPECT_EQ(Image(View::k32), before32) << "the 32-bit view";
    }
  }
  EXPECT_EQ(RegExportLines("HKLM", root.Path(), View::k64), exported64);
  EXPECT_EQ(RegExportLines("HKLM", root.Path(), View::k32), exported32);
}

// The names are judged only once every argument passed its check: an
// argument error still raises, as for any other name.
TEST_F(RegistryNames, ArgumentErrorsStillRaiseBeforeTheRefusal) {
  session.Run("Debug.GetSyntaxErrorString = nil");
  const struct {
    NameCase row;
    const char* error;
  } cases[] = {
      {{"", "RegistrySetValue", kTree, {kValue, "{}", "REG_SZ"}, true, "", 0},
       "Argument 4 must be a string."},
      {{"", "RegistryGetValue", kKey, {kValue, "1"}, true, "", 0}, "Argument 4 must be a boolean."},
      {{"", "RegistryDeleteValue", kTree, {"{}"}, true, "", 0}, "Argument 3 must be a string."},
  };
  for (const auto& c : cases) {
    const std::string call = Call(c.row, "Duvex.KEY64");
    SCOPED_TRACE(call);
    calls.Clear();
    EXPECT_NE(session.RunExpectingError(call).find(c.error), std::string::npos);
    EXPECT_TRUE(calls.opens().empty());
  }
}

// Trailing NUL bytes alone are dropped: the name is used, in each action.
TEST_F(RegistryNames, ANameThatOnlyEndsInNulBytesIsUsedWithoutThem) {
  const std::string key = Lua(root.Path("t") + kNul + kNul);
  const std::string value = Lua("n" + kNul);
  const struct {
    std::string call;
    std::string result;
  } cases[] = {
      {"Duvex.RegistryGetValue(HKEY_LOCAL_MACHINE, " + key + ", " + value + ", false, 0)",
       ScriptText("d")},
      {"Duvex.RegistryDoesKeyExist(HKEY_LOCAL_MACHINE, " + key + ", 1)", "boolean true"},
      {"Duvex.RegistryGetValueType(HKEY_LOCAL_MACHINE, " + key + ", " + value + ", 0)",
       ScriptNumber(REG_SZ)},
      {"Duvex.RegistryDeleteKey(HKEY_LOCAL_MACHINE, " +
           Lua(root.Path("t\\leaf") + kNul) + ", 0)",
       ScriptNumber(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(RunForOutcome(session, c.call), (Outcome{c.result, 0}));
  }
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, root.Path("t\\leaf"), View::k64));
}

// The platform passes a name on in a counted string of 16 bits: a name longer
// than 65,534 bytes would be taken as what its length modulo 65,536 leaves of
// it. Each long name below would so name the key or value its NUL case cut
// to, and is refused as that case is; one of 65,534 bytes is passed on.
TEST_F(RegistryNames, ANameLongerThanThePlatformTakesIsRefusedAndChangesNothing) {
  const std::string padding = "\\" + std::string(65535, 'x');  // 65,536 bytes
  const std::string longValue = "'n' .. string.rep('x', 65536)";
  const std::string before64 = Image(View::k64), before32 = Image(View::k32);
  for (NameCase row : kNameCases) {
    const std::string label = row.label;
    if (label != "SubKey" && label != "Value") continue;
    if (label == "SubKey") row.subKey = row.subKey.substr(0, row.subKey.find('\0')) + padding;
    for (std::string& argument : row.middle) {
      if (argument == kValue) argument = longValue;
    }
    for (const char* view : {"Duvex.KEY64", "Duvex.KEY32"}) {
      if (!row.takesView && std::string(view) == "Duvex.KEY32") continue;
      SCOPED_TRACE(label + " too long for " + row.action + " in " + view);
      calls.Clear();
      EXPECT_EQ(RunForOutcome(session, Call(row, view)), (Outcome{row.result, row.code}));
      EXPECT_TRUE(calls.opens().empty()) << "a registry call for a refused name";
      EXPECT_EQ(Image(View::k64), before64) << "the 64-bit view";
      EXPECT_EQ(Image(View::k32), before32) << "the 32-bit view";
    }
  }
  const std::string longest = root.Path("t\\") + std::string(65534 - root.Path("t\\").size(), 'x');
  calls.Clear();
  EXPECT_EQ(RunForOutcome(session, "Duvex.RegistryDoesKeyExist(HKEY_LOCAL_MACHINE, " +
                                       Lua(longest) + ", 0)"),
            (Outcome{kFalse, 0}));
  EXPECT_FALSE(calls.opens().empty()) << "a name of 65,534 bytes is passed on";
}

}  // namespace
