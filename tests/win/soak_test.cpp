// Runs every action in both views, and every text query a host makes, many
// times in one process and checks that nothing accumulates, each by a count
// that one leaked thing per call moves: the next handle value (a key or any
// other handle left open), the libraries loaded and not freed through the
// plug-in's imports, the bytes the plug-in allocated and did not free, and
// the Lua state's memory. The figures are printed. DUVEX_SOAK_CALLS sets the
// rounds.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/allocation_counter.h"
#include "tests/support/library_calls.h"
#include "tests/support/plugin_exports.h"
#include "tests/support/plugin_session.h"
#include "tests/support/test_registry.h"

namespace {

// Rounds before the first measure: whatever the platform and the Lua state
// set up once, at their first use, is then in place.
constexpr int kWarmUpRounds = 20;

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

struct Usage {
  uintptr_t nextHandle;
  size_t pluginBytes;
  size_t pluginBlocks;
  size_t pluginAllocations;  // since the counter began, freed or not
  double luaKiB;             // after a full collection
};

int RoundsFromEnvironment() {
  const char* rounds = std::getenv("DUVEX_SOAK_CALLS");
  return rounds ? std::atoi(rounds) : 1000;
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

// The text queries a host makes, each into memory large enough for its text:
// the identity texts and the catalogue (the version query loads a library of
// its own at every call).
class HostQueries {
 public:
  explicit HostQueries(HMODULE plugin) : memory_(32768) {
    for (const char* name : {"irPlg_GetPluginName", "irPlg_GetPluginVersion",
                             "irPlg_GetAuthorInfo", "irPlg_GetLuaVersion",
                             "irPlg_GetPluginActionXML"}) {
      queries_.push_back(Export<StringQuery>(plugin, name));
    }
  }

  void AskEach() {
    for (StringQuery query : queries_) {
      int32_t size = static_cast<int32_t>(memory_.size()) - 1;
      if (query != nullptr) query(memory_.data(), &size);
    }
  }

 private:
  std::vector<StringQuery> queries_;
  std::vector<char> memory_;
};

class Soak : public ::testing::Test {
 protected:
  Soak()
      : root("soak"), libraries(session.module()), allocations(session.module()),
        queries(session.module()) {
    session.Run("workload = function() " + Workload(root) + " end");
  }

  void Rounds(int count) {
    for (int round = 0; round < count; ++round) {
      session.Run("workload()");
      queries.AskEach();
    }
  }

  Usage Measure() {
    const double luaKiB = session.Number(
        "(function() collectgarbage('collect') collectgarbage('collect') "
        "return collectgarbage('count') end)()");
    return {NextHandleValue(), allocations.outstandingBytes(), allocations.outstandingBlocks(),
            allocations.allocations(), luaKiB};
  }

  TestRoot root;
  PluginSession session;
  LibraryCalls libraries;
  AllocationCounter allocations;
  HostQueries queries;
};

TEST_F(Soak, RepeatedCallsLeaveNothingBehind) {
  const int rounds = RoundsFromEnvironment();
  Rounds(kWarmUpRounds);
  libraries.Reset();
  const Usage before = Measure();
  Rounds(rounds);
  const Usage after = Measure();

  std::printf("soak: %d rounds of every action in both views and of every text query\n", rounds);
  std::printf("soak: next handle 0x%lx -> 0x%lx; libraries loaded and not freed: %u; "
              "plug-in heap %lu bytes in %lu blocks -> %lu bytes in %lu blocks "
              "(%lu allocations in the rounds); Lua %.3f KiB -> %.3f KiB\n",
              static_cast<unsigned long>(before.nextHandle),
              static_cast<unsigned long>(after.nextHandle),
              static_cast<unsigned>(libraries.held().size()),
              static_cast<unsigned long>(before.pluginBytes),
              static_cast<unsigned long>(before.pluginBlocks),
              static_cast<unsigned long>(after.pluginBytes),
              static_cast<unsigned long>(after.pluginBlocks),
              static_cast<unsigned long>(after.pluginAllocations - before.pluginAllocations),
              before.luaKiB, after.luaKiB);
  EXPECT_EQ(after.nextHandle, before.nextHandle) << "a handle is left open";
  EXPECT_EQ(libraries.held().size(), 0u) << "libraries are left loaded";
  EXPECT_EQ(libraries.strayFrees(), 0) << "a library is freed that the plug-in did not load";
  EXPECT_EQ(after.pluginBytes, before.pluginBytes) << "the plug-in keeps memory";
  EXPECT_EQ(after.pluginBlocks, before.pluginBlocks) << "the plug-in keeps memory";
  EXPECT_EQ(after.luaKiB, before.luaKiB) << "the Lua state's memory grows";
}

}  // namespace
