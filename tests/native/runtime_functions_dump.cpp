// Writes the one list of the functions the plug-in looks up at run time
// (actions/runtime_functions.h) as JSON, for the tests that hold the built
// module's import table and its lookups to it: per function its library and
// its name.
#include <cstdio>

#include "actions/runtime_functions.h"

int main() {
  std::printf("[\n");
  for (size_t i = 0; i < kRuntimeFunctionCount; ++i) {
    std::printf("  {\"library\": \"%s\", \"name\": \"%s\"}%s\n", kRuntimeFunctions[i].library,
                kRuntimeFunctions[i].name, i + 1 < kRuntimeFunctionCount ? "," : "");
  }
  std::printf("]\n");
  return 0;
}
