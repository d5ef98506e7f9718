// Writes the one list of the actions (actions/action_list.h) as JSON, for the
// tests that hold it to the action catalogue, the help pages and the read-me:
// per action its name, its arguments with their types, and whether it clears
// the host's last error first, and the codes it may report besides 0.
#include <cstdio>

#include "actions/action_list.h"

int main() {
  std::printf("[\n");
  for (size_t i = 0; i < kActionCount; ++i) {
    const ActionEntry& action = kActionList[i];
    std::printf("  {\"name\": \"%s\", \"clearsLastErrorFirst\": %s, \"arguments\": [", action.name,
                action.clearsLastErrorFirst ? "true" : "false");
    for (int index = 0; index < action.parameterCount; ++index) {
      const Parameter parameter = action.parameters[index];
      std::printf("%s{\"name\": \"%s\", \"type\": \"%s\"}", index == 0 ? "" : ", ",
                  ParameterName(parameter), ArgumentTypeName(ParameterType(parameter)));
    }
    std::printf("], \"codes\": [");
    for (int index = 0; index < CodeCount(action); ++index) {
      std::printf("%s%d", index == 0 ? "" : ", ", action.codes[index]);
    }
    std::printf("]}%s\n", i + 1 < kActionCount ? "," : "");
  }
  std::printf("]\n");
  return 0;
}
