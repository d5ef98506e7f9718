// Listing a key's sub keys and values from a script, on the real registry of
// the Wine prefix in both views. The test's own enumeration through the wide
// functions is the reader the listings are compared with; a patched import
// makes the enumeration break off where the platform would not on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/allocation_counter.h"
#include "tests/support/import_patch.h"
#include "tests/support/plugin_session.h"
#include "tests/support/script_outcome.h"
#include "tests/support/test_registry.h"

namespace {

// One of the two listing actions, with the test's own reader of the same.
struct Action {
  const char* name;
  std::vector<std::string> (*reader)(HKEY root, const std::string& path, View view);
  // Puts an entry with this name into the key at `path`.
  void (*add)(HKEY root, const std::string& path, const std::string& name, View view);
};

// Wine's narrow functions take a path of at most MAX_PATH characters, so the
// sub key is made below its opened parent, which also holds the longest name.
void AddSubKey(HKEY root, const std::string& path, const std::string& name, View view) {
  const REGSAM access = KEY_WRITE | ViewFlag(view);
  HKEY parent, child = nullptr;
  ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, access, nullptr, &parent, nullptr),
            ERROR_SUCCESS)
      << path;
  EXPECT_EQ(RegCreateKeyExA(parent, name.c_str(), 0, nullptr, 0, access, nullptr, &child, nullptr),
            ERROR_SUCCESS)
      << "sub key name of " << name.size() << " characters";
  if (child != nullptr) RegCloseKey(child);
  RegCloseKey(parent);
}

void AddValue(HKEY root, const std::string& path, const std::string& name, View view) {
  WriteRawValue(root, path, name, REG_SZ, {'x', 0}, view);
}

const Action kKeyNames{"RegistryGetKeyNames", SubKeyNames, AddSubKey};
const Action kValueNames{"RegistryGetValueNames", ValueNames, AddValue};
const Action kBothActions[] = {kKeyNames, kValueNames};

// What a script receives from one call, read back out of Lua.
struct Listing {
  std::string type;
  int code = -1;
  double length = -1;   // the # operator
  double entries = -1;  // every key of the table, counted with pairs
  std::vector<std::string> names;
};

class RegistryEnumeration : public ::testing::Test {
 protected:
  // "Duvex.<action>(HKEY_..., "<path below the test root>", <view>)"
  std::string Call(const Action& action, const char* root, const std::string& below,
                   View view) const {
    return std::string("Duvex.") + action.name + "(" + root + ", \"" + testRoot.LuaPath(below) +
           "\", " + std::to_string(static_cast<int>(view)) + ")";
  }

  // Runs the call after planting a stale code, so the code read afterwards is
  // the one this call reported.
  Listing List(const std::string& call) {
    Listing listing;
    PlantStaleCode(session);
    session.Run("listing = " + call);
    listing.code = session.LastError();
    listing.type = session.Type("listing");
    if (listing.type != "table") return listing;
    listing.length = session.Number("#listing");
    listing.entries = session.Number(
        "(function() local n = 0 for _ in pairs(listing) do n = n + 1 end return n end)()");
    for (int index = 1; index <= listing.length; ++index) {
      listing.names.push_back(session.String("listing[" + std::to_string(index) + "]"));
    }
    return listing;
  }

  // A table indexed 1..n without gaps that holds exactly `names`, code 0.
  static void ExpectNames(const Listing& listing, const std::vector<std::string>& names) {
    ASSERT_EQ(listing.type, "table");
    EXPECT_EQ(listing.code, 0);
    EXPECT_EQ(listing.length, static_cast<double>(names.size()));
    EXPECT_EQ(listing.entries, static_cast<double>(names.size()));
    EXPECT_EQ(listing.names, names);
  }

  static void ExpectNotOpened(const Listing& listing) {
    EXPECT_EQ(listing.type, "nil");
    EXPECT_EQ(listing.code, 1603);
  }

  PluginSession session;
  TestRoot testRoot{"enumeration"};
};

TEST_F(RegistryEnumeration, EmptyKeyGivesAnEmptyTable) {
  for (View view : kBothViews) {
    CreateKey(HKEY_LOCAL_MACHINE, testRoot.Path("empty"), view);
    for (const Action& action : kBothActions) {
      SCOPED_TRACE(std::string(action.name) + " " + ViewName(view));
      ExpectNames(List(Call(action, "HKEY_LOCAL_MACHINE", "empty", view)), {});
    }
  }
}

// Entries made out of alphabetical order, with names that differ only in
// case or spacing, come back in the order the platform enumerates them.
TEST_F(RegistryEnumeration, ListsEveryEntryInThePlatformsOrder) {
  const std::vector<std::string> made = {"zeta", "Alpha", "mid dle", "beta.2", "_", "0"};
  const struct {
    const char* script;
    HKEY key;
  } roots[] = {{"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
               {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}};
  for (const auto& root : roots) {
    for (View view : kBothViews) {
      for (const Action& action : kBothActions) {
        SCOPED_TRACE(std::string(action.name) + " " + root.script + " " + ViewName(view));
        testRoot.Remove();
        const std::string path = testRoot.Path("full");
        for (const std::string& name : made) action.add(root.key, path, name, view);
        const std::vector<std::string> platformOrder = action.reader(root.key, path, view);
        std::vector<std::string> sortedMade = made, sortedSeen = platformOrder;
        std::sort(sortedMade.begin(), sortedMade.end());
        std::sort(sortedSeen.begin(), sortedSeen.end());
        ASSERT_EQ(sortedSeen, sortedMade) << "the test's own reader";
        ExpectNames(List(Call(action, root.script, "full", view)), platformOrder);
      }
    }
  }
}

// Below HKEY_LOCAL_MACHINE\Software each view has keys of its own on 64-bit
// Windows; on 32-bit Windows the other view lists the same key.
TEST_F(RegistryEnumeration, KeyOfOneViewIsListedInTheOtherOnlyWhereTheViewsShare) {
  const bool shared = ViewsShare(HKEY_LOCAL_MACHINE);
  for (View view : kBothViews) {
    for (const Action& action : kBothActions) {
      SCOPED_TRACE(std::string(action.name) + " key made in " + ViewName(view));
      testRoot.Remove();
      action.add(HKEY_LOCAL_MACHINE, testRoot.Path("one view"), "entry", view);
      ASSERT_EQ(KeyExists(HKEY_LOCAL_MACHINE, testRoot.Path("one view"), Other(view)), shared);
      const Listing other = List(Call(action, "HKEY_LOCAL_MACHINE", "one view", Other(view)));
      if (shared) {
        ExpectNames(other, {"entry"});
      } else {
        ExpectNotOpened(other);
      }
      ExpectNames(List(Call(action, "HKEY_LOCAL_MACHINE", "one view", view)), {"entry"});
    }
  }
}

TEST_F(RegistryEnumeration, MissingKeyGivesNil) {
  for (View view : kBothViews) {
    for (const Action& action : kBothActions) {
      SCOPED_TRACE(std::string(action.name) + " " + ViewName(view));
      ExpectNotOpened(List(Call(action, "HKEY_CURRENT_USER", "absent", view)));
      ExpectNotOpened(List(Call(action, "HKEY_LOCAL_MACHINE", "absent\\deeper", view)));
    }
  }
}

TEST_F(RegistryEnumeration, EmptySubKeyListsTheRootKeyItself) {
  for (View view : kBothViews) {
    SCOPED_TRACE(ViewName(view));
    const std::string keys = std::string("Duvex.RegistryGetKeyNames(HKEY_CURRENT_USER, '', ") +
                             std::to_string(static_cast<int>(view)) + ")";
    const Listing listing = List(keys);
    ExpectNames(listing, SubKeyNames(HKEY_CURRENT_USER, "", view));
    EXPECT_NE(std::find(listing.names.begin(), listing.names.end(), "Software"),
              listing.names.end());
    const std::string values = std::string("Duvex.RegistryGetValueNames(HKEY_CURRENT_USER, '', ") +
                               std::to_string(static_cast<int>(view)) + ")";
    ExpectNames(List(values), ValueNames(HKEY_CURRENT_USER, "", view));
  }
}

TEST_F(RegistryEnumeration, DefaultValueIsListedAsTheEmptyName) {
  for (View view : kBothViews) {
    SCOPED_TRACE(ViewName(view));
    testRoot.Remove();
    AddValue(HKEY_LOCAL_MACHINE, testRoot.Path("defaulted"), "", view);
    AddValue(HKEY_LOCAL_MACHINE, testRoot.Path("defaulted"), "named", view);
    const Listing listing = List(Call(kValueNames, "HKEY_LOCAL_MACHINE", "defaulted", view));
    ExpectNames(listing, ValueNames(HKEY_LOCAL_MACHINE, testRoot.Path("defaulted"), view));
    EXPECT_EQ(listing.length, 2);
    EXPECT_NE(std::find(listing.names.begin(), listing.names.end(), ""), listing.names.end());
  }
}

// A key directly below HKEY_CURRENT_USER whose name is a number, so that the
// number a script passes as SubKey names it.
class NumberNamedKey {
 public:
  NumberNamedKey() : number_(1000000000 + GetCurrentProcessId() % 1000000) {
    AddSubKey(HKEY_CURRENT_USER, name(), "inside", View::k64);
    AddValue(HKEY_CURRENT_USER, name(), "value", View::k64);
  }
  ~NumberNamedKey() { DeleteTreeInView(HKEY_CURRENT_USER, name(), View::k64); }
  std::string name() const { return std::to_string(number_); }

 private:
  unsigned long number_;
};

TEST_F(RegistryEnumeration, SubKeyGivenAsANumberIsItsText) {
  const NumberNamedKey key;
  for (const Action& action : kBothActions) {
    SCOPED_TRACE(action.name);
    const std::string call = std::string("Duvex.") + action.name + "(HKEY_CURRENT_USER, " +
                             key.name() + ", Duvex.KEY64)";
    ExpectNames(List(call), action.reader(HKEY_CURRENT_USER, key.name(), View::k64));
    EXPECT_EQ(List(call).length, 1);
  }
}

TEST_F(RegistryEnumeration, ArgumentsAfterTheThirdChangeNothing) {
  for (View view : kBothViews) {
    for (const Action& action : kBothActions) {
      SCOPED_TRACE(std::string(action.name) + " " + ViewName(view));
      testRoot.Remove();
      action.add(HKEY_LOCAL_MACHINE, testRoot.Path("extra"), "one", view);
      action.add(HKEY_LOCAL_MACHINE, testRoot.Path("extra"), "two", view);
      const std::string call = Call(action, "HKEY_LOCAL_MACHINE", "extra", view);
      const std::string withExtras =
          call.substr(0, call.size() - 1) + ", 1 - 1, 'x', {}, nil, true)";
      ExpectNames(List(withExtras),
                  action.reader(HKEY_LOCAL_MACHINE, testRoot.Path("extra"), view));
    }
  }
}

// The longest names the registry allows are listed whole, as are names just
// past the sizes a smaller buffer would hold.
TEST_F(RegistryEnumeration, LongNamesAreListedWhole) {
  const struct {
    const Action& action;
    size_t length;
  } cases[] = {
      {kKeyNames, 254},   {kKeyNames, 255},    {kValueNames, 255},
      {kValueNames, 256}, {kValueNames, 1000}, {kValueNames, 16383},
  };
  for (const auto& c : cases) {
    for (View view : kBothViews) {
      SCOPED_TRACE(std::string(c.action.name) + " name of " + std::to_string(c.length) + " " +
                   ViewName(view));
      testRoot.Remove();
      // One entry before and one after, so nothing is lost around the long one.
      const std::string longName = std::string(c.length, 'n');
      for (const std::string& name : {std::string("a"), longName, std::string("z")}) {
        c.action.add(HKEY_LOCAL_MACHINE, testRoot.Path("long"), name, view);
      }
      const std::vector<std::string> seen =
          c.action.reader(HKEY_LOCAL_MACHINE, testRoot.Path("long"), view);
      ASSERT_EQ(seen.size(), 3u) << "the test's own reader";
      ASSERT_NE(std::find(seen.begin(), seen.end(), longName), seen.end())
          << "the test's own reader";
      ExpectNames(List(Call(c.action, "HKEY_LOCAL_MACHINE", "long", view)), seen);
    }
  }
}

// ---------------------------------------------------------------------------
// The platform calls behind a listing, seen through the plug-in's imports.

// What the enumeration stand-ins saw and how they answer.
struct EnumerationCalls {
  DWORD failAt = 0xFFFFFFFF;  // index at which the call fails
  LONG failure = ERROR_SUCCESS;
  std::vector<DWORD> indices;
  std::vector<DWORD> offeredSizes;
  std::vector<HKEY> keys;
  bool furtherParametersNull = true;
  std::vector<HKEY> closed;
};
EnumerationCalls calls;

using EnumKeyFunction = LONG(WINAPI*)(HKEY, DWORD, LPSTR, LPDWORD, LPDWORD, LPSTR, LPDWORD,
                                      PFILETIME);
using EnumValueFunction = LONG(WINAPI*)(HKEY, DWORD, LPSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE,
                                        LPDWORD);

// Records one call; true when it is to fail.
bool RecordEnumeration(HKEY key, DWORD index, LPDWORD size, bool furtherNull) {
  calls.keys.push_back(key);
  calls.indices.push_back(index);
  calls.offeredSizes.push_back(*size);
  calls.furtherParametersNull = calls.furtherParametersNull && furtherNull;
  return index == calls.failAt;
}

LONG WINAPI StandInEnumKey(HKEY key, DWORD index, LPSTR name, LPDWORD size, LPDWORD reserved,
                           LPSTR keyClass, LPDWORD classSize, PFILETIME written) {
  const bool null = !reserved && !keyClass && !classSize && !written;
  if (RecordEnumeration(key, index, size, null)) return calls.failure;
  return RegEnumKeyExA(key, index, name, size, reserved, keyClass, classSize, written);
}

LONG WINAPI StandInEnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD size, LPDWORD reserved,
                             LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  const bool null = !reserved && !type && !data && !dataSize;
  if (RecordEnumeration(key, index, size, null)) return calls.failure;
  return RegEnumValueA(key, index, name, size, reserved, type, data, dataSize);
}

LONG WINAPI StandInClose(HKEY key) {
  calls.closed.push_back(key);
  return RegCloseKey(key);
}

class RegistryEnumerationCalls : public RegistryEnumeration {
 protected:
  void SetUp() override {
    calls = EnumerationCalls();
    for (const Action& action : kBothActions) {
      for (const char* name : {"first", "second", "third"}) {
        action.add(HKEY_LOCAL_MACHINE, testRoot.Path("three"), name, View::k64);
      }
    }
  }

  std::vector<std::string> Entries(const Action& action) const {
    return action.reader(HKEY_LOCAL_MACHINE, testRoot.Path("three"), View::k64);
  }

  RegistryCallLog log{session.module()};
  ImportPatch enumKey{session.module(), "advapi32.dll", "RegEnumKeyExA",
                      reinterpret_cast<const void*>(StandInEnumKey)};
  ImportPatch enumValue{session.module(), "advapi32.dll", "RegEnumValueA",
                        reinterpret_cast<const void*>(StandInEnumValue)};
  ImportPatch close{session.module(), "advapi32.dll", "RegCloseKey",
                    reinterpret_cast<const void*>(StandInClose)};
};

// The buffer holds the ANSI form of the longest name of its kind (up to three
// bytes a character) with its terminating zero.
TEST_F(RegistryEnumerationCalls, EveryCallGetsTheOpenedKeyAndTheWholeBuffer) {
  const struct {
    const Action& action;
    DWORD capacity;
  } cases[] = {{kKeyNames, 3 * 255 + 1}, {kValueNames, 3 * 16383 + 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action.name);
    calls = EnumerationCalls();
    log.Clear();
    ExpectNames(List(Call(c.action, "HKEY_LOCAL_MACHINE", "three", View::k64)), Entries(c.action));
    ASSERT_EQ(log.opens().size(), 1u);
    const HKEY opened = log.opens()[0].opened;
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(calls.indices, (std::vector<DWORD>{0, 1, 2, 3})) << "three entries and the end";
    EXPECT_EQ(calls.offeredSizes, std::vector<DWORD>(4, c.capacity));
    EXPECT_EQ(calls.keys, std::vector<HKEY>(4, opened));
    EXPECT_TRUE(calls.furtherParametersNull);
    EXPECT_EQ(calls.closed, std::vector<HKEY>{opened});
  }
}

// Any failure but the end of the entries stops the listing with "ERROR" in
// place of the entry that failed; the listing still reports success.
TEST_F(RegistryEnumerationCalls, FailedCallEndsTheListWithError) {
  const struct {
    DWORD failAt;
    LONG failure;
  } cases[] = {
      {0, ERROR_MORE_DATA},     {1, ERROR_MORE_DATA},      {2, ERROR_MORE_DATA},
      {1, ERROR_ACCESS_DENIED}, {2, ERROR_INVALID_HANDLE},
  };
  for (const Action& action : kBothActions) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(action.name) + " failing at index " + std::to_string(c.failAt) +
                   " with " + std::to_string(c.failure));
      calls = EnumerationCalls();
      calls.failAt = c.failAt;
      calls.failure = c.failure;
      log.Clear();
      std::vector<std::string> expected = Entries(action);
      expected.resize(c.failAt);
      expected.push_back("ERROR");
      ExpectNames(List(Call(action, "HKEY_LOCAL_MACHINE", "three", View::k64)), expected);
      EXPECT_EQ(calls.indices.size(), c.failAt + 1) << "nothing is asked after the failure";
      ASSERT_EQ(log.opens().size(), 1u);
      EXPECT_EQ(calls.closed, std::vector<HKEY>{log.opens()[0].opened});
    }
  }
}

// Each call opens its key once, with KEY_READ and the view's flag, below
// the root that MainKey selects, and never creates one.
TEST_F(RegistryEnumerationCalls, KeyIsOpenedForReadingInTheChosenView) {
  const struct {
    const char* mainKey;
    HKEY root;
    const char* registryView;
    REGSAM access;
  } cases[] = {
      {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE, "Duvex.KEY64", 0x20119},
      {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE, "Duvex.KEY32", 0x20219},
      {"HKEY_CURRENT_USER", HKEY_CURRENT_USER, "2", 0x20219},
      {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT, "-1", 0x20219},
      {"HKEY_USERS", HKEY_USERS, "1e10", 0x20219},
      {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG, "0.9", 0x20119},
      {"5", HKEY_CURRENT_USER, "nil", 0x20119},
      {"'3'", HKEY_LOCAL_MACHINE, "false", 0x20119},
      {"3.9", HKEY_LOCAL_MACHINE, "-0.9", 0x20119},
      {"nil", HKEY_CLASSES_ROOT, "'abc'", 0x20119},
  };
  for (const Action& action : kBothActions) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(action.name) + "(" + c.mainKey + ", ..., " + c.registryView + ")");
      log.Clear();
      const Listing listing = List(std::string("Duvex.") + action.name + "(" + c.mainKey + ", \"" +
                                   testRoot.LuaPath("three") + "\", " + c.registryView + ")");
      ASSERT_EQ(log.opens().size(), 1u);
      const RecordedOpen& open = log.opens()[0];
      EXPECT_EQ(open.function, "RegOpenKeyExA");
      EXPECT_EQ(open.root, c.root);
      EXPECT_FALSE(open.subKeyIsNull);
      EXPECT_EQ(open.subKey, testRoot.Path("three"));
      EXPECT_EQ(open.access, c.access);
      // The key is made in the 64-bit view of HKEY_LOCAL_MACHINE.
      const bool there = c.root == HKEY_LOCAL_MACHINE &&
                         ((c.access & KEY_WOW64_64KEY) != 0 || ViewsShare(HKEY_LOCAL_MACHINE));
      EXPECT_EQ(listing.type, there ? "table" : "nil");
      EXPECT_EQ(listing.code, there ? 0 : 1603);
    }
  }
}

// Argument errors raise before anything is opened; the code stays reset.
TEST_F(RegistryEnumerationCalls, ArgumentErrorsRaiseAndOpenNothing) {
  const struct {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"", "3 arguments required."},
      {"HKEY_CURRENT_USER", "3 arguments required."},
      {"HKEY_CURRENT_USER, 'Software'", "3 arguments required."},
      {"HKEY_CURRENT_USER, nil, Duvex.KEY64", "Argument 2 must be a string."},
      {"HKEY_CURRENT_USER, {}, Duvex.KEY64", "Argument 2 must be a string."},
      {"HKEY_CURRENT_USER, true, Duvex.KEY64", "Argument 2 must be a string."},
  };
  for (const Action& action : kBothActions) {
    for (const auto& c : cases) {
      const std::string call = std::string("Duvex.") + action.name + "(" + c.arguments + ")";
      SCOPED_TRACE(call);
      log.Clear();
      PlantStaleCode(session);
      const std::string message = session.RunExpectingError(call);
      EXPECT_EQ(message, std::string("test:1: ") + c.message);
      EXPECT_EQ(session.LastError(), 0);
      EXPECT_TRUE(log.opens().empty());
      EXPECT_TRUE(calls.indices.empty());
    }
  }
}

// ---- The list of names when the plug-in's heap refuses to grow it ----

// The plug-in's realloc, which refuses its `failingCall`-th request and
// passes every other one on (to the allocation counter's stand-in).
struct FailingRealloc {
  using Function = void*(__cdecl*)(void* block, size_t size);
  Function passOn = nullptr;
  int calls = 0;
  int failingCall = 0;
};
FailingRealloc failingRealloc;

void* __cdecl ReallocFailingOnce(void* block, size_t size) {
  if (++failingRealloc.calls == failingRealloc.failingCall) {
    errno = ENOMEM;
    return nullptr;
  }
  return failingRealloc.passOn(block, size);
}

// Sixteen names of 250 characters, so that the list grows once while the
// sub keys are listed; a value name listing takes one block for the longest
// value name at its first name.
TEST_F(RegistryEnumeration, AListTheHeapCannotGrowRaisesNotEnoughMemoryAndLeavesNothing) {
  for (const Action& action : kBothActions) {
    for (int index = 0; index < 16; ++index) {
      action.add(HKEY_CURRENT_USER, testRoot.Path("full"),
                 std::string(249, 'n') + static_cast<char>('a' + index), View::k64);
    }
  }
  for (const Action& action : kBothActions) {
    for (int failingCall : {1, 2}) {
      if (&action == &kBothActions[1] && failingCall == 2) continue;  // one block only
      SCOPED_TRACE(std::string(action.name) + ", realloc " + std::to_string(failingCall) +
                   " refused");
      const std::string call = Call(action, "HKEY_CURRENT_USER", "full", View::k64);
      AllocationCounter heap(session.module());
      failingRealloc = {};
      failingRealloc.failingCall = failingCall;
      {
        ImportPatch realloc(session.module(), "msvcrt.dll", "realloc",
                            AsImportAddress(ReallocFailingOnce));
        failingRealloc.passOn = realloc.original<FailingRealloc::Function>();
        PlantStaleCode(session);
        const std::string error = session.RunExpectingError(call);
        EXPECT_NE(error.find("not enough memory"), std::string::npos) << error;
      }
      EXPECT_EQ(failingRealloc.calls, failingCall) << "the list grew as often as planned";
      EXPECT_EQ(session.LastError(), 0) << "the code as after an argument error";
      EXPECT_EQ(heap.outstandingBlocks(), 0u) << "the list is freed before the error";
      EXPECT_EQ(List(call).names.size(), 16u) << "the next call lists again";
    }
  }
}

// The report calls the host's Application.SetLastError; a host whose
// Application raises there passes its error on to the script, and the list
// of names was freed before.
TEST_F(RegistryEnumeration, AReportThatRaisesLeavesNoListBehind) {
  for (const Action& action : kBothActions) {
    action.add(HKEY_CURRENT_USER, testRoot.Path("raising"), std::string(40, 'r'), View::k64);
  }
  session.Run("saved = Application; Application = setmetatable({ResetLastError = function() end},"
              " {__index = function(_, key) error('no ' .. key, 0) end})");
  for (const Action& action : kBothActions) {
    SCOPED_TRACE(action.name);
    AllocationCounter heap(session.module());
    EXPECT_EQ(session.RunExpectingError(Call(action, "HKEY_CURRENT_USER", "raising", View::k64)),
              "no SetLastError");
    EXPECT_EQ(heap.outstandingBlocks(), 0u);
  }
  session.Run("Application = saved");
}

}  // namespace
