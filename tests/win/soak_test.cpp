// Runs every action many thousands of times in one process and checks that
// nothing accumulates: no key or library handle left open, no heap growth.
// The figures are printed. DUVEX_SOAK_CALLS sets the calls per action.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/plugin_session.h"
#include "tests/support/test_registry.h"

namespace {

struct Usage {
  uintptr_t nextHandle;
  SIZE_T privateBytes;
};

// The value of the next handle the process is given. Handles take the lowest
// free slot of the process's table, so a key or any other handle left open
// by the actions moves it up. (The handle-count query answers nothing useful
// under Wine.)
uintptr_t NextHandleValue() {
  HANDLE probe = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  const uintptr_t value = reinterpret_cast<uintptr_t>(probe);
  CloseHandle(probe);
  return value;
}

// The process's committed private memory, region by region: the heaps and
// everything else the actions could accumulate.
SIZE_T CommittedPrivateBytes() {
  SIZE_T total = 0;
  MEMORY_BASIC_INFORMATION region;
  for (const char* address = nullptr;
       VirtualQuery(address, &region, sizeof region) == sizeof region;
       address = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
  }
  return total;
}

Usage Measure() { return {NextHandleValue(), CommittedPrivateBytes()}; }

int CallsFromEnvironment() {
  const char* calls = std::getenv("DUVEX_SOAK_CALLS");
  return calls ? std::atoi(calls) : 10000;
}

// One call of each action on keys of the test root, every path that opens
// a key or loads a library included.
std::string Workload(const TestRoot& root) {
  const std::string key = "HKEY_LOCAL_MACHINE, '" + root.LuaPath() + "'";
  const std::string sub = "HKEY_LOCAL_MACHINE, '" + root.LuaPath("sub\\\\leaf") + "'";
  return "for view = 0, 1 do\n"
         "  Duvex.RegistryCreateKey(" + sub + ", view)\n"
         "  Duvex.RegistrySetValue(" + key + ", 'text', 'Gr\\252\\223e', REG_SZ, view)\n"
         "  Duvex.RegistrySetValue(" + key + ", 'path', '%SystemRoot%', REG_EXPAND_SZ, view)\n"
         "  Duvex.RegistrySetValue(" + key + ", 'list', 'a|b|c', REG_MULTI_SZ, view)\n"
         "  Duvex.RegistryGetValue(" + key + ", 'text', true, view)\n"
         "  Duvex.RegistryGetValue(" + key + ", 'path', true, view)\n"
         "  Duvex.RegistryGetValue(" + key + ", 'missing', false, view)\n"
         "  Duvex.RegistryGetValueType(" + key + ", 'list', view)\n"
         "  Duvex.RegistryGetKeyNames(" + key + ", view)\n"
         "  Duvex.RegistryGetValueNames(" + key + ", view)\n"
         "  Duvex.RegistryDoesKeyExist(" + sub + ", view)\n"
         "  Duvex.RegistryGetAccess(" + key + ", Duvex.ACCESS_ALL, view)\n"
         "  Duvex.RegistryDeleteValue(" + key + ", 'list', view)\n"
         "  Duvex.RegistryDeleteKey(" + sub + ", view)\n"
         "  Duvex.RegistryDeleteKey(" + sub + ", view + 1)\n"
         "  Duvex.RegistryDeleteTree(HKEY_LOCAL_MACHINE, '" + root.LuaPath("sub") + "', view)\n"
         "  Duvex.RegistryDeleteTree(HKEY_LOCAL_MACHINE, '" + root.LuaPath("none") + "', view + 1)\n"
         "end\n"
         "Duvex.RegistryQueryReflectionKey(" + key + ")\n"
         "Duvex.RegistryDisableReflectionKey(" + key + ")\n"
         "Duvex.RegistryEnableReflectionKey(" + key + ")\n"
         "Duvex.DisableFsRedirection()\n"
         "Duvex.RevertFsRedirection()\n";
}

TEST(Soak, RepeatedActionsLeaveNothingBehind) {
  TestRoot root("soak");
  PluginSession session;
  const int rounds = CallsFromEnvironment();
  session.Run("workload = function() " + Workload(root) + " end");
  session.Run("for i = 1, 50 do workload() end collectgarbage('collect')");  // warm up
  const Usage before = Measure();
  session.Run("for i = 1, " + std::to_string(rounds) + " do workload() end");
  session.Run("collectgarbage('collect')");
  const Usage after = Measure();

  std::printf("soak: %d rounds of every action in both views\n", rounds);
  std::printf("soak: next handle 0x%lx -> 0x%lx, committed private memory %lu KiB -> %lu KiB\n",
              static_cast<unsigned long>(before.nextHandle),
              static_cast<unsigned long>(after.nextHandle),
              static_cast<unsigned long>(before.privateBytes / 1024),
              static_cast<unsigned long>(after.privateBytes / 1024));
  EXPECT_EQ(after.nextHandle, before.nextHandle) << "handles accumulate";
  EXPECT_LE(after.privateBytes, before.privateBytes + 1024 * 1024) << "memory accumulates";
}

}  // namespace
