#pragma once
#include <windows.h>

// A function as the pointer type GetProcAddress hands out.
template <typename Function>
FARPROC AsProcAddress(Function function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

// A function as the address an import table entry holds.
template <typename Function>
const void* AsImportAddress(Function function) {
  return reinterpret_cast<const void*>(function);
}

// Replaces one entry of a loaded module's import address table for as long as
// the object lives, so a test can hide, fail or record a platform function
// the plug-in calls without the plug-in carrying any test hook.
class ImportPatch {
 public:
  // `library` is compared without regard to case ("KERNEL32.dll").
  ImportPatch(HMODULE module, const char* library, const char* function, const void* replacement);
  ~ImportPatch();
  ImportPatch(const ImportPatch&) = delete;
  ImportPatch& operator=(const ImportPatch&) = delete;

  // The function the entry held before, to call through to.
  template <typename Function>
  Function original() const {
    return reinterpret_cast<Function>(original_);
  }

 private:
  void Write(const void* value);

  void** slot_ = nullptr;
  void* original_ = nullptr;
};
