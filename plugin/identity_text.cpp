#include "plugin/identity_text.h"

#include <cstdio>

std::string DottedFileVersion(const char* fileVersion) {
  int major = 0, minor = 0, build = 0, revision = 0;
  if (std::sscanf(fileVersion, "%d,%d,%d,%d", &major, &minor, &build, &revision) != 4) {
    return kUnknownVersion;
  }
  char dotted[48];  // four numbers of up to 11 characters and three dots
  std::snprintf(dotted, sizeof dotted, "%d.%d.%d.%d", major, minor, build, revision);
  return dotted;
}
