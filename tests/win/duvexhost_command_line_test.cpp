// The stand-in host's command line as its own process: chunks given with -e,
// in order before the script, stopped by an error, and checked with their
// own line. The command line's documented forms and exit statuses run as
// the docs_bench_ tests (tests/examples.cmake).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/host_process.h"

namespace {

constexpr int kExitWarnings = 3;

std::string ScriptName(const char* purpose) {
  return OwnFileName(std::string("host-") + purpose, ".lua");
}

TEST(Chunks, RunInOrderBeforeTheScriptThatSeesWhatTheyDefined) {
  const ScriptFile script(ScriptName("chunks"), "print('script sees ' .. y)");
  const HostRun run =
      RunHost({"-e", "print('one'); x = 'x'", "-e", "print('two'); y = x .. 'y'", script.name()});
  EXPECT_EQ(run.out, "one\ntwo\nscript sees xy\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
}

struct FailingChunkCase {
  const char* name;
  const char* chunk;
  const char* message;  // on standard error
};

const FailingChunkCase kFailingChunks[] = {
    {"runtime error", "error('stop here')", "duvexhost: (command line):1: stop here"},
    {"syntax error", "x = = 1", "duvexhost: (command line):1: unexpected symbol near '='"},
};

TEST(Chunks, AnErrorStopsTheChunksAfterItAndTheScript) {
  const ScriptFile script(ScriptName("after-chunks"), "print('script')");
  for (const FailingChunkCase& row : kFailingChunks) {
    SCOPED_TRACE(row.name);
    const HostRun run =
        RunHost({"-e", "print('one')", "-e", row.chunk, "-e", "print('three')", script.name()});
    EXPECT_EQ(run.out, "one\n");
    EXPECT_EQ(run.err.find(row.message), 0u) << run.err;
    EXPECT_EQ(run.exitCode, 1);
  }
}

TEST(Chunks, EachChunkIsCheckedWithItsOwnLine) {
  const HostRun run = RunHost({"--check", "-e", "x = 1; Duvex.RegistryDoesKeyExist(nil, 'x', 0)",
                               "-e", "Duvex.RegistryDoesKeyExist(3, 'x', 2)"});
  EXPECT_EQ(run.err,
            "(command line):1: RegistryDoesKeyExist: MainKey is nil; the key is opened under "
            "HKEY_CLASSES_ROOT\n"
            "(command line):1: RegistryDoesKeyExist: RegistryView is 2; the key is opened in the "
            "32-bit view\n");
  EXPECT_EQ(run.exitCode, kExitWarnings);
}

}  // namespace
