#include "plugin/identity_version.h"

#include <windows.h>

#include <memory>
#include <new>

#include "plugin/identity_text.h"

namespace {

// No folder: the version functions locate the file by their own search rules.
constexpr char kModuleFileName[] = "Duvex.lmd";

struct Translation {
  WORD language;
  WORD codePage;
};

// The FileVersion string of the version data in `block`, in the string table
// of its first translation, or null.
const char* FileVersionString(const void* block) {
  void* found = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block, "\\VarFileInfo\\Translation", &found, &length) ||
      length < sizeof(Translation)) {
    return nullptr;
  }
  const Translation first = *static_cast<const Translation*>(found);
  char path[64];
  wsprintfA(path, "\\StringFileInfo\\%04x%04x\\FileVersion", first.language, first.codePage);
  if (!VerQueryValueA(block, path, &found, &length)) return nullptr;
  return static_cast<const char*>(found);
}

}  // namespace

std::string PluginVersionText() {
  const DWORD size = GetFileVersionInfoSizeA(kModuleFileName, nullptr);
  if (size == 0) return kUnknownVersion;
  std::unique_ptr<char[]> block(new (std::nothrow) char[size]);
  if (!block || !GetFileVersionInfoA(kModuleFileName, 0, size, block.get())) {
    return kUnknownVersion;
  }
  const char* fileVersion = FileVersionString(block.get());
  return fileVersion != nullptr ? DottedFileVersion(fileVersion) : kUnknownVersion;
}
