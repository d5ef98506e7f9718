// The key actions on the real registry of the Wine prefix, in both views:
// what a script's call leaves behind is checked with reg.exe as an
// independent reader, and with the test's own direct calls. On 32-bit
// Windows both views are one registry; Wine's 32-bit advapi32 has
// RegDeleteKeyExA and RegDeleteTreeA, so the deleting routes that look them
// up work there too, on the one key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/import_patch.h"
#include "tests/support/library_calls.h"
#include "tests/support/plugin_session.h"
#include "tests/support/script_outcome.h"
#include "tests/support/test_registry.h"

namespace {

// A root key as a script names it, as the platform knows it and as reg.exe
// spells it.
struct Root {
  const char* script;
  HKEY key;
  const char* reg;
};
const Root kCurrentUser{"HKEY_CURRENT_USER", HKEY_CURRENT_USER, "HKCU"};
const Root kLocalMachine{"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE, "HKLM"};
const Root kBothRoots[] = {kCurrentUser, kLocalMachine};

// A RegistryView number as the script passes it, and the view it selects.
struct ViewArgument {
  const char* script;
  View view;
};
// 2 is a 32-bit view that the deleting actions handle like 0, by lookup.
const ViewArgument kDeletingViews[] = {{"0", View::k64}, {"1", View::k32}, {"2", View::k32}};

class RegistryKeys : public ::testing::Test {
 protected:
  // "Duvex.<action>(<root>, "<path below the test root>", <view>)"
  std::string Call(const char* action, const Root& where, const std::string& below,
                   const std::string& view) const {
    return std::string("Duvex.") + action + "(" + where.script + ", \"" + root.LuaPath(below) +
           "\", " + view + ")";
  }
  std::string Call(const char* action, const Root& where, const std::string& below,
                   View view) const {
    return Call(action, where, below, std::to_string(static_cast<int>(view)));
  }

  // What reg.exe sees, in a process of its own.
  bool RegSees(const Root& where, const std::string& below, View view) const {
    return RegQuery(where.reg, root.Path(below), view).exitCode == 0;
  }

  // A small tree with values on two levels.
  void MakeTree(const Root& where, const std::string& below, View view) const {
    const std::vector<unsigned char> data = {'x', 0};
    WriteRawValue(where.key, root.Path(below), "top", REG_SZ, data, view);
    WriteRawValue(where.key, root.Path(below + "\\a\\b"), "deep", REG_SZ, data, view);
    CreateKey(where.key, root.Path(below + "\\c"), view);
  }

  // Runs a number action after planting a stale code, so that the code
  // checked afterwards is the one this call reported.
  double NumberAction(const std::string& call) {
    PlantStaleCode(session);
    return session.Number(call);
  }

  PluginSession session;
  TestRoot root{"keys"};
};

TEST_F(RegistryKeys, CreateKeyMakesTheKeyInTheChosenRootAndView) {
  for (const Root& where : kBothRoots) {
    for (View view : kBothViews) {
      SCOPED_TRACE(std::string(where.reg) + " " + ViewName(view));
      root.Remove();
      EXPECT_EQ(NumberAction(Call("RegistryCreateKey", where, "new", view)), 0);
      EXPECT_EQ(session.LastError(), 0);
      EXPECT_TRUE(RegSees(where, "new", view));
      EXPECT_TRUE(KeyExists(where.key, root.Path("new"), view));
    }
  }
}

TEST_F(RegistryKeys, CreateKeyMakesEveryMissingKeyAlongThePath) {
  for (const Root& where : kBothRoots) {
    for (View view : kBothViews) {
      SCOPED_TRACE(std::string(where.reg) + " " + ViewName(view));
      root.Remove();
      EXPECT_EQ(NumberAction(Call("RegistryCreateKey", where, "a\\b\\c", view)), 0);
      EXPECT_EQ(session.LastError(), 0);
      for (const char* below : {"a", "a\\b", "a\\b\\c"}) {
        EXPECT_TRUE(RegSees(where, below, view)) << below;
      }
    }
  }
}

TEST_F(RegistryKeys, CreateKeyOnAnExistingKeyOpensItAndKeepsItsContent) {
  for (const Root& where : kBothRoots) {
    for (View view : kBothViews) {
      SCOPED_TRACE(std::string(where.reg) + " " + ViewName(view));
      MakeTree(where, "there", view);
      EXPECT_EQ(NumberAction(Call("RegistryCreateKey", where, "there", view)), 0);
      EXPECT_EQ(session.LastError(), 0);
      EXPECT_TRUE(ReadRawValue(where.key, root.Path("there"), "top", view).found);
      EXPECT_TRUE(KeyExists(where.key, root.Path("there\\a\\b"), view));
    }
  }
}

// Below HKEY_LOCAL_MACHINE\Software 64-bit Windows keeps one copy per view;
// on 32-bit Windows the other view names the same key.
TEST_F(RegistryKeys, KeyCreatedInOneMachineViewIsInTheOtherOnlyWhereTheViewsShare) {
  const bool shared = ViewsShare(HKEY_LOCAL_MACHINE);
  for (View view : kBothViews) {
    SCOPED_TRACE(ViewName(view));
    root.Remove();
    EXPECT_EQ(NumberAction(Call("RegistryCreateKey", kLocalMachine, "split", view)), 0);
    EXPECT_TRUE(RegSees(kLocalMachine, "split", view));
    EXPECT_EQ(RegSees(kLocalMachine, "split", Other(view)), shared);
    EXPECT_TRUE(session.Boolean(Call("RegistryDoesKeyExist", kLocalMachine, "split", view)));
    EXPECT_EQ(session.Boolean(Call("RegistryDoesKeyExist", kLocalMachine, "split", Other(view))),
              shared);
  }
}

// Paths the platform itself refuses to create.
TEST_F(RegistryKeys, CreateKeyReportsWhatThePlatformRefuses) {
  // The test root first, so that only the last key is volatile: a volatile
  // parent shared with other tests would refuse their keys too.
  CreateKey(HKEY_CURRENT_USER, root.Path(), View::k64);
  HKEY volatileKey;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, root.Path("volatile").c_str(), 0, nullptr,
                            REG_OPTION_VOLATILE, KEY_WRITE, nullptr, &volatileKey, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(volatileKey);
  const struct {
    const char* name;
    std::string below;
  } cases[] = {
      // A key that persists cannot live below one that does not.
      {"non-volatile below volatile", "volatile\\child"},
      {"name longer than 255 characters", std::string(300, 'n')},
  };
  for (const auto& refused : cases) {
    for (View view : kBothViews) {
      SCOPED_TRACE(std::string(refused.name) + " " + ViewName(view));
      EXPECT_EQ(NumberAction(Call("RegistryCreateKey", kCurrentUser, refused.below, view)), 1);
      EXPECT_EQ(session.LastError(), 1600);
      EXPECT_FALSE(RegSees(kCurrentUser, refused.below, view));
    }
  }
}

// The other view's copy stays where the views are kept apart.
TEST_F(RegistryKeys, DeleteKeyRemovesTheChosenViewsCopyOfALeaf) {
  for (const ViewArgument& argument : kDeletingViews) {
    SCOPED_TRACE(std::string("RegistryView ") + argument.script);
    for (View view : kBothViews) CreateKey(HKEY_LOCAL_MACHINE, root.Path("leaf"), view);
    EXPECT_EQ(NumberAction(Call("RegistryDeleteKey", kLocalMachine, "leaf", argument.script)), 0);
    EXPECT_EQ(session.LastError(), 0);
    EXPECT_FALSE(RegSees(kLocalMachine, "leaf", argument.view));
    EXPECT_EQ(RegSees(kLocalMachine, "leaf", Other(argument.view)),
              !ViewsShare(HKEY_LOCAL_MACHINE));
    EXPECT_TRUE(RegSees(kLocalMachine, "", argument.view)) << "the parent stays";
  }
}

TEST_F(RegistryKeys, DeleteKeyRemovesALeafOfTheSharedUserSoftware) {
  for (const ViewArgument& argument : kDeletingViews) {
    SCOPED_TRACE(std::string("RegistryView ") + argument.script);
    CreateKey(HKEY_CURRENT_USER, root.Path("leaf"), View::k64);
    EXPECT_EQ(NumberAction(Call("RegistryDeleteKey", kCurrentUser, "leaf", argument.script)), 0);
    EXPECT_EQ(session.LastError(), 0);
    EXPECT_FALSE(RegSees(kCurrentUser, "leaf", argument.view));
  }
}

TEST_F(RegistryKeys, DeleteKeyRefusesAKeyWithSubKeysAndAMissingKey) {
  for (const ViewArgument& argument : kDeletingViews) {
    SCOPED_TRACE(std::string("RegistryView ") + argument.script);
    MakeTree(kLocalMachine, "parent", argument.view);
    EXPECT_EQ(NumberAction(Call("RegistryDeleteKey", kLocalMachine, "parent", argument.script)), 1);
    EXPECT_EQ(session.LastError(), 1601);
    EXPECT_TRUE(RegSees(kLocalMachine, "parent\\a\\b", argument.view));
    EXPECT_TRUE(ReadRawValue(HKEY_LOCAL_MACHINE, root.Path("parent"), "top", argument.view).found);

    EXPECT_EQ(NumberAction(Call("RegistryDeleteKey", kLocalMachine, "missing", argument.script)),
              1);
    EXPECT_EQ(session.LastError(), 1601);
  }
}

// The other view's tree stays where the views are kept apart.
TEST_F(RegistryKeys, DeleteTreeRemovesKeysValuesAndTheKeyOfTheChosenView) {
  for (const ViewArgument& argument : kDeletingViews) {
    SCOPED_TRACE(std::string("RegistryView ") + argument.script);
    root.Remove();
    for (View view : kBothViews) MakeTree(kLocalMachine, "tree", view);
    EXPECT_EQ(NumberAction(Call("RegistryDeleteTree", kLocalMachine, "tree", argument.script)), 0);
    EXPECT_EQ(session.LastError(), 0);
    EXPECT_FALSE(RegSees(kLocalMachine, "tree", argument.view));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, root.Path("tree"), argument.view));
    EXPECT_FALSE(
        session.Boolean(Call("RegistryDoesKeyExist", kLocalMachine, "tree", argument.script)));
    EXPECT_TRUE(RegSees(kLocalMachine, "", argument.view)) << "the parent stays";
    const View other = Other(argument.view);
    const bool keptApart = !ViewsShare(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(RegSees(kLocalMachine, "tree\\a\\b", other), keptApart);
    EXPECT_EQ(ReadRawValue(HKEY_LOCAL_MACHINE, root.Path("tree\\a\\b"), "deep", other).found,
              keptApart);
  }
}

// A tree of five levels below "tree", each key with three sub keys and a
// value of its own.
void MakeDeepTree(HKEY where, const std::string& path, int levels, View view) {
  WriteRawValue(where, path, "level", REG_DWORD, {static_cast<unsigned char>(levels), 0, 0, 0},
                view);
  if (levels == 0) return;
  for (const char* name : {"k0", "k1", "k2"}) {
    MakeDeepTree(where, path + "\\" + name, levels - 1, view);
  }
}

// RegOpenKeyExA as Windows XP x64 answers a 32-bit process: an open relative
// to a key's handle without a view flag lands in the process's own, 32-bit
// view, whichever view the handle was opened in. Wine carries the handle's
// view, so this stand-in puts XP x64's rule in front of the plug-in.
LONG WINAPI OpenAsOnWindowsXpX64(HKEY root, LPCSTR subKey, DWORD options, REGSAM access,
                                 PHKEY result) {
  const bool relative = root != HKEY_LOCAL_MACHINE && root != HKEY_CURRENT_USER &&
                        root != HKEY_CLASSES_ROOT && root != HKEY_USERS &&
                        root != HKEY_CURRENT_CONFIG;
  const std::wstring machine = L"\\REGISTRY\\MACHINE\\";
  const std::wstring parent = relative ? RegistryPathOf(root) : L"";
  if ((access & (KEY_WOW64_64KEY | KEY_WOW64_32KEY)) != 0 || subKey == nullptr ||
      _wcsnicmp(parent.c_str(), machine.c_str(), machine.size()) != 0) {
    return RegOpenKeyExA(root, subKey, options, access, result);
  }
  const std::wstring path =
      parent.substr(machine.size()) + L"\\" + std::wstring(subKey, subKey + std::strlen(subKey));
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), options, access | KEY_WOW64_32KEY, result);
}

// Platforms without RegDeleteTreeA (XP x64, Server 2003 x64) take the
// plug-in's own walk, which must open every sub key in the chosen view: the
// other view's tree below the split HKLM\Software is checked whole with
// reg.exe before and after, with the plug-in's relative opens answered by
// XP x64's rule. RegistryView 1 takes the shell's deletion, which needs no
// lookup.
TEST_F(RegistryKeys, DeleteTreeWithoutRegDeleteTreeAKeepsToTheChosenView) {
  LibraryCalls libraries(session.module());
  libraries.HideFunction("RegDeleteTreeA");
  const ImportPatch asOnXpX64(session.module(), "advapi32.dll", "RegOpenKeyExA",
                              AsImportAddress(OpenAsOnWindowsXpX64));
  const bool keptApart = !ViewsShare(HKEY_LOCAL_MACHINE);
  for (const ViewArgument& argument : kDeletingViews) {
    SCOPED_TRACE(std::string("RegistryView ") + argument.script);
    root.Remove();
    for (View view : kBothViews) MakeDeepTree(HKEY_LOCAL_MACHINE, root.Path("tree"), 5, view);
    const View other = Other(argument.view);
    const std::vector<std::wstring> otherTree = RegExportLines("HKLM", root.Path("tree"), other);
    ASSERT_FALSE(otherTree.empty());
    EXPECT_EQ(NumberAction(Call("RegistryDeleteTree", kLocalMachine, "tree", argument.script)), 0);
    EXPECT_EQ(session.LastError(), 0);
    EXPECT_FALSE(RegSees(kLocalMachine, "tree", argument.view));
    EXPECT_TRUE(RegSees(kLocalMachine, "", argument.view)) << "the parent stays";
    if (keptApart) {
      EXPECT_EQ(RegExportLines("HKLM", root.Path("tree"), other), otherTree)
          << "the other view's tree is whole";
    } else {
      EXPECT_FALSE(RegSees(kLocalMachine, "tree", other)) << "one registry, one tree";
    }
  }
  EXPECT_EQ(libraries.held().size(), 0u) << "every library loaded was freed";
}

TEST_F(RegistryKeys, DeleteTreeRemovesATreeOfTheSharedUserSoftware) {
  for (const ViewArgument& argument : kDeletingViews) {
    SCOPED_TRACE(std::string("RegistryView ") + argument.script);
    MakeTree(kCurrentUser, "tree", View::k64);
    EXPECT_EQ(NumberAction(Call("RegistryDeleteTree", kCurrentUser, "tree", argument.script)), 0);
    EXPECT_EQ(session.LastError(), 0);
    EXPECT_FALSE(RegSees(kCurrentUser, "tree", View::k64));
    EXPECT_FALSE(RegSees(kCurrentUser, "tree", View::k32));
  }
}

TEST_F(RegistryKeys, DeleteTreeOfAMissingKeyCannotOpenIt) {
  for (const ViewArgument& argument : kDeletingViews) {
    SCOPED_TRACE(std::string("RegistryView ") + argument.script);
    // Where the views are kept apart, the key exists in the other view only;
    // where they share it, that would be this key, so there is none at all.
    root.Remove();
    const bool keptApart = !ViewsShare(HKEY_LOCAL_MACHINE);
    if (keptApart) MakeTree(kLocalMachine, "elsewhere", Other(argument.view));
    EXPECT_EQ(NumberAction(Call("RegistryDeleteTree", kLocalMachine, "elsewhere", argument.script)),
              1);
    EXPECT_EQ(session.LastError(), 1603);
    EXPECT_EQ(RegSees(kLocalMachine, "elsewhere\\a\\b", Other(argument.view)), keptApart);
  }
}

// Each key is made in one view; the other view finds it where the two share.
TEST_F(RegistryKeys, DoesKeyExistAnswersPerViewAndAlwaysReportsZero) {
  CreateKey(HKEY_LOCAL_MACHINE, root.Path("made32"), View::k32);
  CreateKey(HKEY_LOCAL_MACHINE, root.Path("made64"), View::k64);
  const bool shared = ViewsShare(HKEY_LOCAL_MACHINE);
  const struct {
    const char* below;
    const char* view;
    bool exists;
  } cases[] = {
      {"made32", "Duvex.KEY32", true}, {"made32", "Duvex.KEY64", shared}, {"made32", "2", true},
      {"made64", "Duvex.KEY64", true}, {"made64", "Duvex.KEY32", shared}, {"made64", "2", shared},
      {"never", "Duvex.KEY64", false}, {"never", "Duvex.KEY32", false},
  };
  for (const auto& c : cases) {
    const std::string call = Call("RegistryDoesKeyExist", kLocalMachine, c.below, c.view);
    SCOPED_TRACE(call);
    PlantStaleCode(session);
    EXPECT_EQ(session.Boolean(call), c.exists);
    EXPECT_EQ(session.LastError(), 0);
  }
}

TEST_F(RegistryKeys, EmptySubKeyAddressesTheRootKeyItself) {
  for (const char* view : {"Duvex.KEY64", "Duvex.KEY32"}) {
    SCOPED_TRACE(view);
    EXPECT_TRUE(session.Boolean(std::string("Duvex.RegistryDoesKeyExist(HKEY_CURRENT_USER, '', ") +
                                view + ")"));
  }
}

TEST_F(RegistryKeys, GetAccessOpensAnExistingKeyWithTheRightsAskedFor) {
  CreateKey(HKEY_LOCAL_MACHINE, root.Path("made32"), View::k32);
  const bool shared = ViewsShare(HKEY_LOCAL_MACHINE);
  const struct {
    const char* rights;
    const char* view;
    const char* below;
    bool granted;
  } cases[] = {
      {"Duvex.ACCESS_READ", "Duvex.KEY32", "made32", true},
      {"Duvex.ACCESS_ALL", "Duvex.KEY32", "made32", true},
      {"Duvex.ACCESS_WRITE", "Duvex.KEY32", "made32", true},
      {"Duvex.ACCESS_ENUMERATE", "Duvex.KEY32", "made32", true},
      {"0", "Duvex.KEY32", "made32", true},
      {"Duvex.ACCESS_READ", "Duvex.KEY64", "made32", shared},
      {"Duvex.ACCESS_ALL", "Duvex.KEY64", "made32", shared},
      {"Duvex.ACCESS_READ", "Duvex.KEY32", "never", false},
  };
  for (const auto& c : cases) {
    const std::string call = std::string("Duvex.RegistryGetAccess(HKEY_LOCAL_MACHINE, \"") +
                             root.LuaPath(c.below) + "\", " + c.rights + ", " + c.view + ")";
    SCOPED_TRACE(call);
    PlantStaleCode(session);
    EXPECT_EQ(session.Boolean(call), c.granted);
    EXPECT_EQ(session.LastError(), 0);
  }
}

}  // namespace
