#pragma once
#include <windows.h>

#include "actions/runtime_functions.h"

// A system library loaded for one action, so that functions older platforms
// lack are looked up at the moment of use. Freed when the action is done;
// nothing is cached between calls.
class RuntimeLibrary {
 public:
  explicit RuntimeLibrary(const char* name) : handle_(LoadLibraryA(name)) {}
  ~RuntimeLibrary() {
    if (handle_ != nullptr) FreeLibrary(handle_);
  }
  RuntimeLibrary(const RuntimeLibrary&) = delete;
  RuntimeLibrary& operator=(const RuntimeLibrary&) = delete;

  // The named function as the pointer type `Function`, or null when the
  // library or the function is missing.
  template <typename Function>
  Function Find(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle_, name)));
  }

  // A function of the list of those older platforms lack, by its name there;
  // the library is the one the list names.
  template <typename Function>
  Function Find(RuntimeFunction function) const {
    return Find<Function>(RuntimeFunctionEntryOf(function).name);
  }

 private:
  HMODULE handle_;
};
