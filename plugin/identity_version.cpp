#include "plugin/identity_version.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "actions/runtime_library.h"
#include "plugin/identity_text.h"

namespace {

// No folder: the version functions locate the file by their own search rules.
constexpr char kModuleFileName[] = "Duvex.lmd";

using SizeFunction = DWORD(WINAPI*)(LPCSTR file, LPDWORD handle);
using ReadFunction = BOOL(WINAPI*)(LPCSTR file, DWORD handle, DWORD size, LPVOID block);
using QueryFunction = BOOL(WINAPI*)(LPCVOID block, LPCSTR path, LPVOID* found, PUINT length);
using FolderFunction = UINT(WINAPI*)(LPSTR folder, UINT size);

// The version functions of one loaded version.dll.
struct VersionFunctions {
  SizeFunction size;
  ReadFunction read;
  QueryFunction query;
};

struct Translation {
  WORD language;
  WORD codePage;
};

// The length of a folder name that fits the buffer, or 0.
UINT UsableFolder(UINT length) { return length < MAX_PATH ? length : 0; }

// The folder of the 32-bit system DLLs: SysWOW64 on 64-bit Windows, which a
// 32-bit process loads from whether or not its thread has switched
// file-system redirection off; the system folder where there is no such
// folder. Windows XP's kernel32 lacks GetSystemWow64DirectoryA, so it is
// looked up at the moment of use. Written into `folder` (MAX_PATH bytes);
// the answer is its length, 0 when there is none.
UINT SystemLibraryFolder(char* folder) {
  const RuntimeLibrary kernel(kKernelLibrary);
  const auto wow64Folder = kernel.Find<FolderFunction>(RuntimeFunction::kGetSystemWow64Directory);
  if (wow64Folder != nullptr) {
    const UINT length = UsableFolder(wow64Folder(folder, MAX_PATH));
    if (length != 0) return length;
  }
  return UsableFolder(GetSystemDirectoryA(folder, MAX_PATH));
}

// The FileVersion string of the version data in `block`, in the string table
// of its first translation, or null.
const char* FileVersionString(QueryFunction query, const void* block) {
  void* found = nullptr;
  UINT length = 0;
  if (!query(block, "\\VarFileInfo\\Translation", &found, &length) ||
      length < sizeof(Translation)) {
    return nullptr;
  }
  const Translation first = *static_cast<const Translation*>(found);
  char path[64];
  wsprintfA(path, "\\StringFileInfo\\%04x%04x\\FileVersion", first.language, first.codePage);
  if (!query(block, path, &found, &length)) return nullptr;
  return static_cast<const char*>(found);
}

// The block of version data has no bound of its own, so it comes from the
// heap; when the heap refuses it, the version is unknown.
VersionText ReadVersionText(const VersionFunctions& version) {
  const DWORD size = version.size(kModuleFileName, nullptr);
  if (size == 0) return UnknownVersion();
  void* block = std::malloc(size);
  const char* fileVersion = nullptr;
  if (block != nullptr && version.read(kModuleFileName, 0, size, block)) {
    fileVersion = FileVersionString(version.query, block);
  }
  const VersionText text = fileVersion != nullptr ? DottedFileVersion(fileVersion) : UnknownVersion();
  std::free(block);
  return text;
}

}  // namespace

// version.dll is no KnownDLL: loaded by its bare name, a copy planted in the
// host's folder would run inside the host. It is loaded by its full path
// instead, at each query and freed after it, as the queries keep no state.
VersionText PluginVersionText() {
  static const char kLibraryName[] = "\\version.dll";
  char path[MAX_PATH + sizeof kLibraryName];
  const UINT length = SystemLibraryFolder(path);
  if (length == 0) return UnknownVersion();
  std::memcpy(path + length, kLibraryName, sizeof kLibraryName);
  const RuntimeLibrary library(path);
  const VersionFunctions version = {
      library.Find<SizeFunction>("GetFileVersionInfoSizeA"),
      library.Find<ReadFunction>("GetFileVersionInfoA"),
      library.Find<QueryFunction>("VerQueryValueA"),
  };
  if (version.size == nullptr || version.read == nullptr || version.query == nullptr) {
    return UnknownVersion();
  }
  return ReadVersionText(version);
}
