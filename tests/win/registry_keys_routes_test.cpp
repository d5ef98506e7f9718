// The platform calls behind the key actions, and the failures the platform
// does not produce here on its own. The plug-in's imports are replaced by
// stand-ins that record every call and pass it through to the real registry
// unless the case makes them fail, and its run-time lookups of
// RegDeleteKeyExA and RegDeleteTreeA hand out such stand-ins or nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/support/import_patch.h"
#include "tests/support/library_calls.h"
#include "tests/support/plugin_session.h"
#include "tests/support/script_outcome.h"
#include "tests/support/test_registry.h"

namespace {

// What the stand-ins do besides passing calls through. Every switch makes
// one platform call fail or one function missing.
struct Platform {
  bool refuseRootOpen = false;   // RegOpenKeyExA with a null sub key
  bool failCreate = false;       // RegCreateKeyExA
  bool hideDeleteKeyEx = false;  // GetProcAddress("RegDeleteKeyExA")
  bool hideDeleteTree = false;   // GetProcAddress("RegDeleteTreeA")
  bool failDeleteKeyEx = false;
  bool failDeleteKeyExOfTheTree = false;  // RegDeleteKeyExA of the tree's own key only
  bool failDeleteTree = false;
  bool failShellDelete = false;  // SHDeleteKeyA
  bool shellRemovesKey = false;  // SHDeleteKeyA removes the opened key too
  bool failKeyRemoval = false;   // RegDeleteKeyA on the opened key itself ("")
  // What RegDeleteKeyA on the opened key itself answers when the key is
  // already gone, instead of the platform's own answer (Wine's is
  // ERROR_KEY_DELETED); 0 for the platform's.
  LONG goneKeyRemovalAnswer = 0;
  bool failRegistryLibrary = false;  // LoadLibraryA("Advapi32.dll")
  // A key that grants only these rights (on top of the view flags), as a
  // key with a restrictive security descriptor would; 0 for none.
  std::string restrictedSubKey;
  REGSAM restrictedGrant = 0;

  std::vector<std::string> calls;
  HKEY opened = nullptr;  // the key the last open or create below a root key handed out
  // The keys opened below another key, by the name they were opened with.
  std::map<HKEY, std::string> subKeysOpened;
};
Platform platform;

// Masked out when a restricted key is checked, since these two bits choose a view and are not
// rights the key could grant or refuse.
const REGSAM kViewFlags = KEY_WOW64_64KEY | KEY_WOW64_32KEY;

bool IsPredefined(HKEY key) {
  return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE ||
         key == HKEY_USERS || key == HKEY_CURRENT_CONFIG;
}

std::string KeyName(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return "HKCR";
  if (key == HKEY_CURRENT_USER) return "HKCU";
  if (key == HKEY_LOCAL_MACHINE) return "HKLM";
  if (key == HKEY_USERS) return "HKU";
  if (key == HKEY_CURRENT_CONFIG) return "HKCC";
  if (key == platform.opened) return "opened";
  const auto subKey = platform.subKeysOpened.find(key);
  return subKey != platform.subKeysOpened.end() ? subKey->second : "other";
}

// Null has to be caught first, as a std::string cannot be built from it. The quotes keep the two
// kinds of nothing apart in a record: a null pointer gives (null), an empty name gives \"\".
std::string SubKeyText(LPCSTR subKey) {
  return subKey == nullptr ? "(null)" : "\"" + std::string(subKey) + "\"";
}

std::string Hex(REGSAM access) {
  // A REGSAM has 32 bits, so the longest text is \"0x\", eight digits and the terminator, 11
  // characters. The digits are upper case and unpadded, and the expected strings must be written
  // the same way, as in 0xF013F.
  char text[16];
  std::snprintf(text, sizeof text, "0x%lX", static_cast<unsigned long>(access));
  return text;
}

void Record(const std::string& call) { platform.calls.push_back(call); }

// No test here may reach everything below a root key: a destructive call on
// a root key itself is refused whatever the case asks for.
bool NamesWholeRoot(HKEY key, LPCSTR subKey) {
  // True for a null or empty name and for one of backslashes alone, because find_first_not_of then
  // finds nothing and gives npos. For \"a\" it gives 0, so the call goes through. A null name on
  // an opened key that is not a root is let through too, which the tree deletions depend on.
  return IsPredefined(key) &&
         (subKey == nullptr || std::string(subKey).find_first_not_of('\\') == std::string::npos);
}

LONG WINAPI StandInOpen(HKEY root, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  Record("RegOpenKeyExA " + KeyName(root) + " " + SubKeyText(subKey) + " " + Hex(access));
  if (subKey == nullptr && platform.refuseRootOpen) return ERROR_ACCESS_DENIED;
  // A root key opened through a sub key name of nothing but backslashes
  // could hand out a root to delete below; only DeleteKey opens a root, and
  // it passes no name.
  if (subKey != nullptr && NamesWholeRoot(root, subKey)) return ERROR_ACCESS_DENIED;
  if (!platform.restrictedSubKey.empty() && subKey != nullptr &&
      platform.restrictedSubKey == subKey &&
      (access & ~(platform.restrictedGrant | kViewFlags)) != 0) {
    return ERROR_ACCESS_DENIED;
  }
  const LONG status = RegOpenKeyExA(root, subKey, options, access, result);
  if (status != ERROR_SUCCESS) return status;
  if (IsPredefined(root)) {
    platform.opened = *result;
  } else {
    platform.subKeysOpened[*result] = subKey == nullptr ? "(null)" : subKey;
  }
  return status;
}

LONG WINAPI StandInCreate(HKEY root, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                          REGSAM access, const LPSECURITY_ATTRIBUTES security, PHKEY result,
                          LPDWORD disposition) {
  // The suffix appears as soon as one of the four remaining arguments is not null or zero. An
  // expected line without it therefore also checks that the plug-in passes no class, options,
  // security attributes or reserved value.
  Record("RegCreateKeyExA " + KeyName(root) + " " + SubKeyText(subKey) + " " + Hex(access) +
         (keyClass == nullptr && options == 0 && security == nullptr && reserved == 0
              ? ""
              : " with class, options, security or reserved"));
  if (platform.failCreate) return ERROR_ACCESS_DENIED;
  const LONG status = RegCreateKeyExA(root, subKey, reserved, keyClass, options, access, security,
                                      result, disposition);
  if (status == ERROR_SUCCESS) platform.opened = *result;
  return status;
}

LONG WINAPI StandInClose(HKEY key) {
  // The name is taken before the handle is closed. A root handle is recorded and passed on like
  // any other, since DeleteKey closes the root it opened.
  Record("RegCloseKey " + KeyName(key));
  return RegCloseKey(key);
}

LONG WINAPI StandInDeleteKey(HKEY key, LPCSTR subKey) {
  Record("RegDeleteKeyA " + KeyName(key) + " " + SubKeyText(subKey));
  if (NamesWholeRoot(key, subKey)) return ERROR_ACCESS_DENIED;
  // An empty name removes the key behind the handle itself, which is the last step of a tree
  // deletion through the shell. DeleteKey passes a full path instead, so failKeyRemoval and
  // goneKeyRemovalAnswer leave it alone.
  const bool removesOpenedKey = subKey != nullptr && *subKey == '\0';
  if (removesOpenedKey && platform.failKeyRemoval) return ERROR_ACCESS_DENIED;
  const LONG status = RegDeleteKeyA(key, subKey);
  // Only a failure is replaced. With shellRemovesKey set the key has already gone, RegDeleteKeyA
  // fails, and the action sees the chosen code, for example ERROR_FILE_NOT_FOUND. A removal that
  // succeeds is reported as it is.
  if (removesOpenedKey && status != ERROR_SUCCESS && platform.goneKeyRemovalAnswer != 0) {
    return platform.goneKeyRemovalAnswer;
  }
  return status;
}

LONG WINAPI StandInShellDelete(HKEY key, LPCSTR subKey) {
  Record("SHDeleteKeyA " + KeyName(key) + " " + SubKeyText(subKey));
  if (NamesWholeRoot(key, subKey) || platform.failShellDelete) return ERROR_ACCESS_DENIED;
  // Empties the key and leaves the key itself, as Wine's shell does, or
  // removes it as well, as other platforms may.
  const LONG status = RegDeleteTreeA(key, subKey);
  // This deletion is made by the test itself and not through the plug-in's imports, so it adds no
  // RegDeleteKeyA line to the record. The one such line in the expected lists is the plug-in's own
  // attempt that follows.
  if (status == ERROR_SUCCESS && platform.shellRemovesKey) return RegDeleteKeyA(key, "");
  return status;
}

LONG WINAPI StandInDeleteKeyEx(HKEY root, LPCSTR subKey, REGSAM access, DWORD reserved) {
  Record("RegDeleteKeyExA " + KeyName(root) + " " + SubKeyText(subKey) + " " + Hex(access) + " " +
         std::to_string(reserved));
  if (NamesWholeRoot(root, subKey) || platform.failDeleteKeyEx) return ERROR_ACCESS_DENIED;
  if (platform.failDeleteKeyExOfTheTree && IsPredefined(root)) return ERROR_ACCESS_DENIED;
  return RegDeleteKeyExA(root, subKey, access, reserved);
}

LONG WINAPI StandInDeleteTree(HKEY key, LPCSTR subKey) {
  Record("RegDeleteTreeA " + KeyName(key) + " " + SubKeyText(subKey));
  if (NamesWholeRoot(key, subKey) || platform.failDeleteTree) return ERROR_ACCESS_DENIED;
  return RegDeleteTreeA(key, subKey);
}

// The library calls in the one sequence of calls; lookups by ordinal are left out.
void RecordLibraryCall(const LibraryCall& call) {
  // Library calls go into the same list as the registry calls, so the expected lists also fix how
  // the two interleave: the library is freed before the opened key is closed.
  switch (call.function) {
    case LibraryCall::Function::kLoadLibrary:
      Record("LoadLibraryA " + call.name);
      break;
    case LibraryCall::Function::kGetProcAddress:
      if (!call.byOrdinal) Record("GetProcAddress " + call.name);
      break;
    case LibraryCall::Function::kFreeLibrary:
      Record("FreeLibrary");
      break;
  }
}

// What a deletion left of the key.
// The substitute's walk deletes the sub keys; the key's own values go with
// the key, so a key whose removal failed keeps them.
enum class Left { kNothing, kEmptyKey, kKeyWithItsValues, kWholeTree };
const char* LeftName(Left left) {
  switch (left) {
    case Left::kNothing:
      return "nothing";
    case Left::kEmptyKey:
      return "an empty key";
    case Left::kKeyWithItsValues:
      return "the key with its values and no sub keys";
    case Left::kWholeTree:
      break;
  }
  return "the tree";
}

class KeyRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    platform = Platform();
    libraries.OnEachCall(RecordLibraryCall);
    libraries.ReplaceFunction("RegDeleteKeyExA", AsProcAddress(StandInDeleteKeyEx));
    libraries.ReplaceFunction("RegDeleteTreeA", AsProcAddress(StandInDeleteTree));
  }
  // Runs before the fixture's members are destroyed, so the patches are still active here. The
  // reset keeps a failure switch set by the test from affecting calls made while the members are
  // torn down.
  void TearDown() override { platform = Platform(); }

  // The view is Lua source text and not a number, so a case can pass a constant, a fraction or a
  // quoted string. LuaPath is used inside the script literal, whereas Quoted uses Path, the text
  // the platform receives once Lua has read the escapes.
  std::string Call(const char* action, const std::string& below, const std::string& view) const {
    return std::string("Duvex.") + action + "(HKEY_LOCAL_MACHINE, \"" + root.LuaPath(below) +
           "\", " + view + ")";
  }
  // The sub key text the plug-in hands to the platform, as recorded.
  std::string Quoted(const std::string& below) const { return "\"" + root.Path(below) + "\""; }

  // Runs a number action with a fresh record of calls and a stale code, and
  // the lookups the case hides.
  double Run(const std::string& call) {
    platform.calls.clear();
    platform.opened = nullptr;
    platform.subKeysOpened.clear();
    libraries.HideFunction("RegDeleteKeyExA", platform.hideDeleteKeyEx);
    libraries.HideFunction("RegDeleteTreeA", platform.hideDeleteTree);
    libraries.FailLoadOf("Advapi32.dll", platform.failRegistryLibrary);
    PlantStaleCode(session);
    return session.Number(call);
  }

  void MakeTree(const std::string& below, View view) const {
    WriteRawValue(HKEY_LOCAL_MACHINE, root.Path(below), "top", REG_SZ, {'x', 0}, view);
    WriteRawValue(HKEY_LOCAL_MACHINE, root.Path(below + "\\a\\b"), "deep", REG_SZ, {'y', 0}, view);
  }
  bool Exists(const std::string& below, View view) const {
    return KeyExists(HKEY_LOCAL_MACHINE, root.Path(below), view);
  }
  // What is left of the key: nothing, the key alone, the key with its own
  // values, or sub keys too.
  Left WhatIsLeft(const std::string& below, View view) const {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, root.Path(below).c_str(), 0, KEY_READ | ViewFlag(view),
                      &key) != ERROR_SUCCESS) {
      return Left::kNothing;
    }
    DWORD subKeys = 0, values = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                     nullptr, nullptr, nullptr);
    RegCloseKey(key);
    if (subKeys != 0) return Left::kWholeTree;
    return values == 0 ? Left::kEmptyKey : Left::kKeyWithItsValues;
  }

  PluginSession session;
  TestRoot root{"routes"};
  const HMODULE plugin = session.module();
  ImportPatch openPatch{plugin, "advapi32.dll", "RegOpenKeyExA", AsImportAddress(StandInOpen)};
  ImportPatch createPatch{plugin, "advapi32.dll", "RegCreateKeyExA", AsImportAddress(StandInCreate)};
  ImportPatch closePatch{plugin, "advapi32.dll", "RegCloseKey", AsImportAddress(StandInClose)};
  ImportPatch deleteKeyPatch{plugin, "advapi32.dll", "RegDeleteKeyA", AsImportAddress(StandInDeleteKey)};
  ImportPatch shellDeletePatch{plugin, "shlwapi.dll", "SHDeleteKeyA", AsImportAddress(StandInShellDelete)};
  LibraryCalls libraries{plugin};
};

using Calls = std::vector<std::string>;

std::string Listed(const Calls& calls) {
  std::string text;
  for (const std::string& call : calls) text += "\n  " + call;
  return text;
}

// The key is not removed between the two views. Where both views share the key, the second round
// opens the one the first round made, which RegCreateKeyExA also reports as success, so the
// expected calls are the same.
TEST_F(KeyRoutes, CreateKeyCreatesWithWriteAccessAndClosesTheKey) {
  for (View view : kBothViews) {
    SCOPED_TRACE(ViewName(view));
    const std::string mask = view == View::k64 ? "0x20106" : "0x20206";
    EXPECT_EQ(Run(Call("RegistryCreateKey", "new", std::to_string(static_cast<int>(view)))), 0);
    EXPECT_EQ(session.LastError(), 0);
    const Calls expected = {"RegCreateKeyExA HKLM " + Quoted("new") + " " + mask,
                            "RegCloseKey opened"};
    EXPECT_EQ(platform.calls, expected) << Listed(platform.calls);
  }
}

TEST_F(KeyRoutes, CreateKeyThatThePlatformRefusesHasNoKeyToClose) {
  platform.failCreate = true;
  EXPECT_EQ(Run(Call("RegistryCreateKey", "new", "Duvex.KEY64")), 1);
  EXPECT_EQ(session.LastError(), 1600);
  // The list ends with the create: no handle was handed out, so a RegCloseKey after it would fail
  // the comparison.
  const Calls expected = {"RegCreateKeyExA HKLM " + Quoted("new") + " 0x20106"};
  EXPECT_EQ(platform.calls, expected) << Listed(platform.calls);
  EXPECT_FALSE(Exists("new", View::k64));
}

// For the cases that need no switch. The loops call arrange without a null check, so each case
// must supply a function.
void AsIs(Platform&) {}

// Each deletion route below: the view argument, the view the key lives in,
// what the stand-ins do, the code, the calls in their order, and what is
// left of the key.

TEST_F(KeyRoutes, DeleteKeyRoutes) {
  const std::string leaf = "leaf";
  // The action opens the root itself with a null name and names the key only in the deletion. When
  // that open is refused, the list ends there, as there is neither a key to delete from nor a
  // handle to close. Once the root is open, every route ends by closing it, also after a failed
  // lookup or deletion.
  const struct {
    const char* name;
    const char* view;
    View keyView;
    void (*arrange)(Platform&);
    int code;
    Calls calls;
    bool gone;
  } cases[] = {
      {"KEY64 by lookup",
       "Duvex.KEY64",
       View::k64,
       AsIs,
       0,
       {"RegOpenKeyExA HKLM (null) 0xF013F", "LoadLibraryA Advapi32.dll",
        "GetProcAddress RegDeleteKeyExA", "RegDeleteKeyExA HKLM " + Quoted(leaf) + " 0xF013F 0",
        "FreeLibrary", "RegCloseKey HKLM"},
       true},
      {"view 2 by lookup with the 32-bit flag",
       "2",
       View::k32,
       AsIs,
       0,
       {"RegOpenKeyExA HKLM (null) 0xF023F", "LoadLibraryA Advapi32.dll",
        "GetProcAddress RegDeleteKeyExA", "RegDeleteKeyExA HKLM " + Quoted(leaf) + " 0xF023F 0",
        "FreeLibrary", "RegCloseKey HKLM"},
       true},
      {"KEY32 from the opened root, no lookup",
       "Duvex.KEY32",
       View::k32,
       AsIs,
       0,
       {"RegOpenKeyExA HKLM (null) 0xF023F", "RegDeleteKeyA HKLM " + Quoted(leaf),
        "RegCloseKey HKLM"},
       true},
      {"KEY64 without RegDeleteKeyExA",
       "Duvex.KEY64",
       View::k64,
       [](Platform& p) { p.hideDeleteKeyEx = true; },
       12044,
       {"RegOpenKeyExA HKLM (null) 0xF013F", "LoadLibraryA Advapi32.dll",
        "GetProcAddress RegDeleteKeyExA", "FreeLibrary", "RegCloseKey HKLM"},
       false},
      {"KEY32 without RegDeleteKeyExA",
       "Duvex.KEY32",
       View::k32,
       [](Platform& p) { p.hideDeleteKeyEx = true; },
       0,
       {"RegOpenKeyExA HKLM (null) 0xF023F", "RegDeleteKeyA HKLM " + Quoted(leaf),
        "RegCloseKey HKLM"},
       true},
      {"KEY64 when Advapi32.dll does not load",
       "Duvex.KEY64",
       View::k64,
       [](Platform& p) { p.failRegistryLibrary = true; },
       12044,
       {"RegOpenKeyExA HKLM (null) 0xF013F", "LoadLibraryA Advapi32.dll", "RegCloseKey HKLM"},
       false},
      {"RegDeleteKeyExA failing",
       "Duvex.KEY64",
       View::k64,
       [](Platform& p) { p.failDeleteKeyEx = true; },
       1601,
       {"RegOpenKeyExA HKLM (null) 0xF013F", "LoadLibraryA Advapi32.dll",
        "GetProcAddress RegDeleteKeyExA", "RegDeleteKeyExA HKLM " + Quoted(leaf) + " 0xF013F 0",
        "FreeLibrary", "RegCloseKey HKLM"},
       false},
      {"KEY64, root without full access",
       "Duvex.KEY64",
       View::k64,
       [](Platform& p) { p.refuseRootOpen = true; },
       1603,
       {"RegOpenKeyExA HKLM (null) 0xF013F"},
       false},
      {"KEY32, root without full access",
       "Duvex.KEY32",
       View::k32,
       [](Platform& p) { p.refuseRootOpen = true; },
       1603,
       {"RegOpenKeyExA HKLM (null) 0xF023F"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The order of these steps matters. Cases that fail leave their key behind, so the tree is
    // removed first. The switches of the case before are then reset, and arrange comes last, since
    // a reset after it would undo its work.
    root.Remove();
    CreateKey(HKEY_LOCAL_MACHINE, root.Path(leaf), c.keyView);
    platform = Platform();
    c.arrange(platform);
    // The return value only tells success from failure, while the reason is in the last error.
    // When RegDeleteKeyExA fails, for instance, the action returns 1 and LastError gives 1601.
    EXPECT_EQ(Run(Call("RegistryDeleteKey", leaf, c.view)), c.code == 0 ? 0 : 1);
    EXPECT_EQ(session.LastError(), c.code);
    EXPECT_EQ(platform.calls, c.calls) << Listed(platform.calls);
    EXPECT_EQ(Exists(leaf, c.keyView), !c.gone);
  }
}

TEST_F(KeyRoutes, DeleteTreeRoutes) {
  const std::string tree = "tree";
  const std::string open64 = "RegOpenKeyExA HKLM " + Quoted(tree) + " 0xF013F";
  const std::string open32 = "RegOpenKeyExA HKLM " + Quoted(tree) + " 0xF023F";
  const std::string deleteKeyEx64 = "RegDeleteKeyExA HKLM " + Quoted(tree) + " 0xF013F 0";
  const std::string deleteKeyEx32 = "RegDeleteKeyExA HKLM " + Quoted(tree) + " 0xF023F 0";
  const std::string load = "LoadLibraryA Advapi32.dll";
  const std::string findTree = "GetProcAddress RegDeleteTreeA";
  const std::string findKeyEx = "GetProcAddress RegDeleteKeyExA";
  const std::string emptyTree = "RegDeleteTreeA opened (null)";
  const std::string shell = "SHDeleteKeyA opened (null)";
  const std::string removeOpened = "RegDeleteKeyA opened \"\"";
  const std::string closeOpened = "RegCloseKey opened";
  const struct {
    const char* name;
    const char* view;
    View keyView;
    void (*arrange)(Platform&);
    int code;
    Calls calls;
    Left left;
  } cases[] = {
      {"KEY64: empty, then remove by name",
       "Duvex.KEY64",
       View::k64,
       AsIs,
       0,
       {open64, load, findTree, emptyTree, findKeyEx, deleteKeyEx64, "FreeLibrary", closeOpened},
       Left::kNothing},
      {"view 2: the same with the 32-bit flag",
       "2",
       View::k32,
       AsIs,
       0,
       {open32, load, findTree, emptyTree, findKeyEx, deleteKeyEx32, "FreeLibrary", closeOpened},
       Left::kNothing},
      {"KEY32: the shell's deletion, then the emptied key",
       "Duvex.KEY32",
       View::k32,
       AsIs,
       0,
       {open32, shell, removeOpened, closeOpened},
       Left::kNothing},
      {"KEY32: the shell removes the key itself",
       "Duvex.KEY32",
       View::k32,
       [](Platform& p) { p.shellRemovesKey = true; },
       0,
       {open32, shell, removeOpened, closeOpened},
       Left::kNothing},
      {"KEY32: the shell removes the key, whose removal then answers not found",
       "Duvex.KEY32",
       View::k32,
       [](Platform& p) {
         p.shellRemovesKey = true;
         p.goneKeyRemovalAnswer = ERROR_FILE_NOT_FOUND;
       },
       0,
       {open32, shell, removeOpened, closeOpened},
       Left::kNothing},
      {"KEY32: the shell removes the key, whose removal then answers deleted",
       "Duvex.KEY32",
       View::k32,
       [](Platform& p) {
         p.shellRemovesKey = true;
         p.goneKeyRemovalAnswer = ERROR_KEY_DELETED;
       },
       0,
       {open32, shell, removeOpened, closeOpened},
       Left::kNothing},
      {"KEY32: the shell fails",
       "Duvex.KEY32",
       View::k32,
       [](Platform& p) { p.failShellDelete = true; },
       1601,
       {open32, shell, closeOpened},
       Left::kWholeTree},
      {"KEY32: the emptied key cannot be removed",
       "Duvex.KEY32",
       View::k32,
       [](Platform& p) { p.failKeyRemoval = true; },
       1601,
       {open32, shell, removeOpened, closeOpened},
       Left::kEmptyKey},
      {"no RegDeleteTreeA: the walk opens each sub key in the view, deletes deepest first",
       "Duvex.KEY64",
       View::k64,
       [](Platform& p) { p.hideDeleteTree = true; },
       0,
       {open64, load, findTree, findKeyEx, "RegOpenKeyExA opened \"a\" 0xF013F",
        "RegOpenKeyExA a \"b\" 0xF013F", "RegDeleteKeyExA a \"b\" 0xF013F 0", "RegCloseKey b",
        "RegDeleteKeyExA opened \"a\" 0xF013F 0", "RegCloseKey a", deleteKeyEx64, "FreeLibrary",
        closeOpened},
       Left::kNothing},
      {"no RegDeleteTreeA: view 2's walk with the 32-bit flag",
       "2",
       View::k32,
       [](Platform& p) { p.hideDeleteTree = true; },
       0,
       {open32, load, findTree, findKeyEx, "RegOpenKeyExA opened \"a\" 0xF023F",
        "RegOpenKeyExA a \"b\" 0xF023F", "RegDeleteKeyExA a \"b\" 0xF023F 0", "RegCloseKey b",
        "RegDeleteKeyExA opened \"a\" 0xF023F 0", "RegCloseKey a", deleteKeyEx32, "FreeLibrary",
        closeOpened},
       Left::kNothing},
      {"no RegDeleteTreeA nor RegDeleteKeyExA: each key goes through its own handle",
       "Duvex.KEY64",
       View::k64,
       [](Platform& p) {
         p.hideDeleteTree = true;
         p.hideDeleteKeyEx = true;
       },
       0,
       {open64, load, findTree, findKeyEx, "RegOpenKeyExA opened \"a\" 0xF013F",
        "RegOpenKeyExA a \"b\" 0xF013F", "RegDeleteKeyA b \"\"", "RegCloseKey b",
        "RegDeleteKeyA a \"\"", "RegCloseKey a", removeOpened, "FreeLibrary", closeOpened},
       Left::kNothing},
      {"Advapi32.dll does not load: the walk, each key through its own handle",
       "Duvex.KEY64",
       View::k64,
       [](Platform& p) { p.failRegistryLibrary = true; },
       0,
       {open64, load, "RegOpenKeyExA opened \"a\" 0xF013F", "RegOpenKeyExA a \"b\" 0xF013F",
        "RegDeleteKeyA b \"\"", "RegCloseKey b", "RegDeleteKeyA a \"\"", "RegCloseKey a",
        removeOpened, closeOpened},
       Left::kNothing},
      {"no RegDeleteTreeA: a sub key's deletion fails, the walk stops and closes its keys",
       "Duvex.KEY64",
       View::k64,
       [](Platform& p) {
         p.hideDeleteTree = true;
         p.failDeleteKeyEx = true;
       },
       12044,
       {open64, load, findTree, findKeyEx, "RegOpenKeyExA opened \"a\" 0xF013F",
        "RegOpenKeyExA a \"b\" 0xF013F", "RegDeleteKeyExA a \"b\" 0xF013F 0", "RegCloseKey b",
        "RegCloseKey a", "FreeLibrary", closeOpened},
       Left::kWholeTree},
      {"no RegDeleteTreeA: a sub key that does not open for deletion stops the walk",
       "Duvex.KEY64",
       View::k64,
       [](Platform& p) {
         p.hideDeleteTree = true;
         p.restrictedSubKey = "b";
         p.restrictedGrant = KEY_READ;
       },
       12044,
       {open64, load, findTree, findKeyEx, "RegOpenKeyExA opened \"a\" 0xF013F",
        "RegOpenKeyExA a \"b\" 0xF013F", "RegCloseKey a", "FreeLibrary", closeOpened},
       Left::kWholeTree},
      {"no RegDeleteTreeA: the key stays without sub keys when its deletion fails",
       "Duvex.KEY64",
       View::k64,
       [](Platform& p) {
         p.hideDeleteTree = true;
         p.failDeleteKeyExOfTheTree = true;
       },
       12044,
       {open64, load, findTree, findKeyEx, "RegOpenKeyExA opened \"a\" 0xF013F",
        "RegOpenKeyExA a \"b\" 0xF013F", "RegDeleteKeyExA a \"b\" 0xF013F 0", "RegCloseKey b",
        "RegDeleteKeyExA opened \"a\" 0xF013F 0", "RegCloseKey a", deleteKeyEx64, "FreeLibrary",
        closeOpened},
       Left::kKeyWithItsValues},
      {"RegDeleteTreeA fails",
       "Duvex.KEY64",
       View::k64,
       [](Platform& p) { p.failDeleteTree = true; },
       1601,
       {open64, load, findTree, emptyTree, "FreeLibrary", closeOpened},
       Left::kWholeTree},
      {"no RegDeleteKeyExA after emptying",
       "Duvex.KEY64",
       View::k64,
       [](Platform& p) { p.hideDeleteKeyEx = true; },
       12044,
       {open64, load, findTree, emptyTree, findKeyEx, "FreeLibrary", closeOpened},
       Left::kEmptyKey},
      {"RegDeleteKeyExA fails after emptying",
       "2",
       View::k32,
       [](Platform& p) { p.failDeleteKeyEx = true; },
       1601,
       {open32, load, findTree, emptyTree, findKeyEx, deleteKeyEx32, "FreeLibrary", closeOpened},
       Left::kEmptyKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    root.Remove();
    MakeTree(tree, c.keyView);
    platform = Platform();
    c.arrange(platform);
    EXPECT_EQ(Run(Call("RegistryDeleteTree", tree, c.view)), c.code == 0 ? 0 : 1);
    EXPECT_EQ(session.LastError(), c.code);
    EXPECT_EQ(platform.calls, c.calls) << Listed(platform.calls);
    const Left left = WhatIsLeft(tree, c.keyView);
    EXPECT_EQ(left, c.left) << "left " << LeftName(left) << ", expected " << LeftName(c.left);
    if (c.left == Left::kWholeTree) {
      EXPECT_TRUE(
          ReadRawValue(HKEY_LOCAL_MACHINE, root.Path(tree + "\\a\\b"), "deep", c.keyView).found);
    }
  }
}

TEST_F(KeyRoutes, DeleteTreeOfAMissingKeyOnlyTriesToOpenIt) {
  for (const char* view : {"Duvex.KEY64", "Duvex.KEY32", "2"}) {
    SCOPED_TRACE(view);
    EXPECT_EQ(Run(Call("RegistryDeleteTree", "missing", view)), 1);
    EXPECT_EQ(session.LastError(), 1603);
    // An ASSERT and not an EXPECT, because the next lines read calls[0] and an empty list must end
    // the test here.
    ASSERT_EQ(platform.calls.size(), 1u) << Listed(platform.calls);
    // rfind from position 0 can match at the start alone, so this is a prefix test. The mask at
    // the end is left out of it because it differs between the views.
    EXPECT_EQ(platform.calls[0].rfind("RegOpenKeyExA HKLM " + Quoted("missing"), 0), 0u)
        << platform.calls[0];
  }
}

// Only the integer 1 takes the route without lookup; the integer rule
// makes 1.9 and "1" that integer too.
TEST_F(KeyRoutes, OnlyRegistryViewOneDeletesWithoutLookup) {
  const struct {
    const char* view;
    bool looksUp;
  } cases[] = {
      {"1", false},  {"1.9", false}, {"'1'", false}, {"0", true},    {"0.9", true},
      {"nil", true}, {"2", true},    {"-1", true},   {"1e10", true}, {"2147483648", true},
  };
  for (const auto& c : cases) {
    for (const char* action : {"RegistryDeleteKey", "RegistryDeleteTree"}) {
      SCOPED_TRACE(std::string(action) + " RegistryView " + c.view);
      // A leaf in both views, which either action deletes in either view.
      root.Remove();
      // The action deletes the key in one view, and the copy in the other may remain. Creating
      // both lets one loop body serve every view argument, and the Remove above clears the
      // remaining copy before the next round.
      for (View view : kBothViews) CreateKey(HKEY_LOCAL_MACHINE, root.Path("victim"), view);
      EXPECT_EQ(Run(Call(action, "victim", c.view)), 0);
      bool loaded = false;
      // Loading Advapi32.dll is the mark of the lookup route. For 1.9, which becomes 1, no such
      // line may appear, while 0.9 becomes 0 and has to produce one.
      for (const std::string& call : platform.calls) loaded |= call == "LoadLibraryA Advapi32.dll";
      EXPECT_EQ(loaded, c.looksUp) << Listed(platform.calls);
    }
  }
}

// With an empty sub key, or one of backslashes only (trailing NUL bytes
// dropped), a tree deletion would reach everything below the root key; a
// NUL before other bytes (which once cut "\0below" to the root itself) is
// refused as a key that does not open. The stand-ins refuse any such open or
// deletion whatever the action does, so the prefix cannot come to harm.
TEST_F(KeyRoutes, DeleteTreeOfTheRootItselfDeletesNothing) {
  CreateKey(HKEY_LOCAL_MACHINE, root.Path("canary"), View::k64);
  const struct {
    const char* subKey;
    int code;
  } subKeys[] = {{"''", 1601},
                 {"'\\\\'", 1601},
                 {"'\\\\\\\\\\\\'", 1601},
                 {"'\\0'", 1601},
                 {"'\\\\\\0\\0'", 1601},
                 {"'\\0below'", 1603},
                 {"'\\\\\\0below'", 1603}};
  const char* const roots[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                               "HKEY_USERS", "HKEY_CURRENT_CONFIG"};
  for (const auto& subKey : subKeys) {
    for (const char* mainKey : roots) {
      for (const char* view : {"Duvex.KEY64", "Duvex.KEY32", "2"}) {
        const std::string call = std::string("Duvex.RegistryDeleteTree(") + mainKey + ", " +
                                 subKey.subKey + ", " + view + ")";
        SCOPED_TRACE(call);
        EXPECT_EQ(Run(call), 1);
        EXPECT_EQ(session.LastError(), subKey.code);
        EXPECT_EQ(platform.calls, Calls()) << Listed(platform.calls);
      }
    }
  }
  EXPECT_TRUE(Exists("canary", View::k64));
}

// The key is made in the 32-bit view, which the 64-bit view shares on 32-bit
// Windows.
TEST_F(KeyRoutes, DoesKeyExistOpensForReadingAndClosesTheKey) {
  CreateKey(HKEY_LOCAL_MACHINE, root.Path("there"), View::k32);
  const std::string open = "RegOpenKeyExA HKLM " + Quoted("there");
  const Calls openedAndClosed64 = {open + " 0x20119", "RegCloseKey opened"};
  const Calls notOpened64 = {open + " 0x20119"};
  // Whether the 64-bit call finds the key depends on the system the test runs on, so the expected
  // answer and the expected close are both derived from this.
  const bool shared = ViewsShare(HKEY_LOCAL_MACHINE);
  const struct {
    const char* view;
    bool exists;
    Calls calls;
  } cases[] = {
      {"Duvex.KEY32", true, {open + " 0x20219", "RegCloseKey opened"}},
      {"Duvex.KEY64", shared, shared ? openedAndClosed64 : notOpened64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view);
    // Run expects a number and this action answers with a boolean, so the record is cleared by
    // hand. Otherwise the second case would also see the calls of the first.
    platform.calls.clear();
    EXPECT_EQ(session.Boolean(Call("RegistryDoesKeyExist", "there", c.view)), c.exists);
    EXPECT_EQ(platform.calls, c.calls) << Listed(platform.calls);
  }
}

// Wine lets the prefix owner open every key with every right, whatever its
// security descriptor says, so the key that grants less is simulated by the
// open stand-in refusing any right beyond the granted ones.
TEST_F(KeyRoutes, GetAccessAnswersWhetherTheKeyGrantsTheRightsAndReading) {
  CreateKey(HKEY_LOCAL_MACHINE, root.Path("guarded"), View::k64);
  // Read access is requested along with the rights in every case. That is why a write-only key
  // refuses even rights of 0: the request is then 0x20119, and KEY_WRITE with the view flags
  // leaves 0x19 of it ungranted.
  const struct {
    const char* name;
    REGSAM grant;
    const char* rights;
    bool granted;
  } cases[] = {
      {"read-only key, ACCESS_ALL", KEY_READ, "Duvex.ACCESS_ALL", false},
      {"read-only key, ACCESS_WRITE", KEY_READ, "Duvex.ACCESS_WRITE", false},
      {"read-only key, ACCESS_READ", KEY_READ, "Duvex.ACCESS_READ", true},
      {"read-only key, ACCESS_ENUMERATE", KEY_READ, "Duvex.ACCESS_ENUMERATE", true},
      {"read-only key, 0", KEY_READ, "0", true},
      {"write-only key, ACCESS_WRITE", KEY_WRITE, "Duvex.ACCESS_WRITE", false},
      {"write-only key, 0", KEY_WRITE, "0", false},
      {"full key, ACCESS_ALL", KEY_ALL_ACCESS, "Duvex.ACCESS_ALL", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform.restrictedSubKey = root.Path("guarded");
    platform.restrictedGrant = c.grant;
    PlantStaleCode(session);
    EXPECT_EQ(session.Boolean("Duvex.RegistryGetAccess(HKEY_LOCAL_MACHINE, \"" +
                              root.LuaPath("guarded") + "\", " + c.rights + ", Duvex.KEY64)"),
              c.granted);
    // Holds for the refused cases as well: false is an answer and not an error, and the code
    // planted before the call must be gone either way.
    EXPECT_EQ(session.LastError(), 0);
  }
}

}  // namespace
