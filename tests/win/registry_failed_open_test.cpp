// Every action that opens or creates a key, against a platform whose open
// and create fail after writing into the place for the handle, as a failing
// platform may: the action reports its documented failure and never closes
// what the failed call wrote there. The stand-ins replace RegOpenKeyExA and
// RegCreateKeyExA in the plug-in's advapi32 imports; RegCloseKey is
// replaced too, to record every handle the plug-in closes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/import_patch.h"
#include "tests/support/plugin_session.h"
#include "tests/support/script_outcome.h"
#include "tests/support/test_registry.h"

namespace {

// A value no call ever handed out as a key, so closing it would be a fault.
const HKEY kNotAHandle = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x5EED0));

struct FailingPlatform {
  int failedCalls = 0;
  std::vector<HKEY> closed;
};
FailingPlatform platform;

LONG WINAPI FailingOpen(HKEY, LPCSTR, DWORD, REGSAM, PHKEY result) {
  ++platform.failedCalls;
  *result = kNotAHandle;
  return ERROR_ACCESS_DENIED;
}

LONG WINAPI FailingCreate(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, const LPSECURITY_ATTRIBUTES,
                          PHKEY result, LPDWORD) {
  ++platform.failedCalls;
  *result = kNotAHandle;
  return ERROR_ACCESS_DENIED;
}

LONG WINAPI RecordingClose(HKEY key) {
  platform.closed.push_back(key);
  // The made-up value is not handed on: the platform would only refuse it.
  return key == kNotAHandle ? ERROR_INVALID_HANDLE : RegCloseKey(key);
}

// One action and the path through it that opens or creates the key, with
// the arguments between SubKey and the view (or after SubKey where the
// action takes no view) and what it must answer when that call fails.
struct FailedOpenCase {
  const char* name;
  const char* action;
  const char* middle;  // "" or ", <arguments>"
  bool takesView;
  Outcome expected;
};

const FailedOpenCase kCases[] = {
    {"RegistryCreateKey: RegCreateKeyExA", "RegistryCreateKey", "", true, {"number 1", 1600}},
    {"RegistryDeleteKey: RegOpenKeyExA of the root key", "RegistryDeleteKey", "", true,
     {"number 1", 1603}},
    {"RegistryDeleteTree: RegOpenKeyExA of the key to delete", "RegistryDeleteTree", "", true,
     {"number 1", 1603}},
    {"RegistryDoesKeyExist: RegOpenKeyExA for reading", "RegistryDoesKeyExist", "", true,
     {"boolean false", 0}},
    {"RegistryGetAccess: RegOpenKeyExA with the rights", "RegistryGetAccess",
     ", Duvex.ACCESS_ALL", true, {"boolean false", 0}},
    {"RegistrySetValue: RegOpenKeyExA for writing", "RegistrySetValue",
     ", \"name\", \"data\", REG_SZ", true, {"number 1", 1603}},
    {"RegistryDeleteValue: RegOpenKeyExA for writing", "RegistryDeleteValue", ", \"name\"", true,
     {"number 1", 1603}},
    {"RegistryGetValue: RegOpenKeyExA for reading", "RegistryGetValue", ", \"name\", false", true,
     {"string(0) ", 1603}},
    {"RegistryGetValueType: RegOpenKeyExA for reading", "RegistryGetValueType", ", \"name\"", true,
     {"nil", 1603}},
    {"RegistryGetKeyNames: RegOpenKeyExA for reading", "RegistryGetKeyNames", "", true,
     {"nil", 1603}},
    {"RegistryGetValueNames: RegOpenKeyExA for reading", "RegistryGetValueNames", "", true,
     {"nil", 1603}},
    {"RegistryDisableReflectionKey: RegOpenKeyExA with full access",
     "RegistryDisableReflectionKey", "", false, {"number 1", 1603}},
    {"RegistryEnableReflectionKey: RegOpenKeyExA with full access", "RegistryEnableReflectionKey",
     "", false, {"number 1", 1603}},
    {"RegistryQueryReflectionKey: RegOpenKeyExA with full access", "RegistryQueryReflectionKey",
     "", false, {"boolean false", 1603}},
};

// The RegistryView arguments: 1 takes the deleting actions' route without
// lookup, 0 and 2 the route with it; the open comes before either.
const char* const kViewArguments[] = {"Duvex.KEY64", "Duvex.KEY32", "2"};

class RegistryFailedOpen : public ::testing::Test {
 protected:
  std::string Call(const FailedOpenCase& c, const char* view) const {
    return std::string("Duvex.") + c.action + "(HKEY_CURRENT_USER, \"" + root.LuaPath("key") +
           "\"" + c.middle + (c.takesView ? std::string(", ") + view : "") + ")";
  }

  PluginSession session;
  TestRoot root{"FailedOpen"};
  ImportPatch open_{session.module(), "advapi32.dll", "RegOpenKeyExA",
                    reinterpret_cast<const void*>(FailingOpen)};
  ImportPatch create_{session.module(), "advapi32.dll", "RegCreateKeyExA",
                      reinterpret_cast<const void*>(FailingCreate)};
  ImportPatch close_{session.module(), "advapi32.dll", "RegCloseKey",
                     reinterpret_cast<const void*>(RecordingClose)};
};

TEST_F(RegistryFailedOpen, ReportsTheFailureAndClosesNothingTheFailedCallWrote) {
  for (const FailedOpenCase& c : kCases) {
    for (const char* view : kViewArguments) {
      if (!c.takesView && view != kViewArguments[0]) continue;
      const std::string call = Call(c, view);
      SCOPED_TRACE(std::string(c.name) + ": " + call);
      platform = FailingPlatform();
      EXPECT_EQ(RunForOutcome(session, call), c.expected);
      EXPECT_EQ(platform.failedCalls, 1) << "the one open or create, failed";
      EXPECT_TRUE(platform.closed.empty())
          << "closed " << platform.closed.size() << " handle(s), the first "
          << (platform.closed.empty() ? nullptr : platform.closed.front());
    }
  }
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, root.Path("key"), View::k64)) << "nothing was made";
}

}  // namespace
