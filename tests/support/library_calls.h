#pragma once
// The plug-in's run-time library calls (LoadLibraryA, GetProcAddress,
// FreeLibrary), recorded from its import table while the object lives. Each
// call goes through to the platform unless the test arranged otherwise: a
// load that fails or is answered with a module of the test's own, a function
// that is missing or replaced by a stand-in.
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/import_patch.h"

struct LibraryCall {
  enum class Function { kLoadLibrary, kGetProcAddress, kFreeLibrary };
  Function function;
  // The library name given to a load ("(null)" for none), the function
  // name given to a lookup ("#14" for ordinal 14); empty for a free.
  std::string name;
  bool byOrdinal;
  // The module a load handed out (null when it failed), looked in or freed.
  HMODULE module;
};

// A function of the test's own that a lookup of `name` is to hand out.
struct StandInFunction {
  const char* name;
  FARPROC function;
};

class LibraryCalls {
 public:
  using Listener = void (*)(const LibraryCall& call);

  explicit LibraryCalls(HMODULE plugin);
  ~LibraryCalls();
  LibraryCalls(const LibraryCalls&) = delete;
  LibraryCalls& operator=(const LibraryCalls&) = delete;

  // A library is named by what the plug-in passes or by its file name, both
  // without regard to case: "version.dll" names
  // "C:\windows\syswow64\version.dll". A failed load comes before an
  // answered one; a missing function before a replaced one.
  void FailEveryLoad(bool fail = true);
  void FailLoadOf(const std::string& library, bool fail = true);
  void AnswerLoadOf(const std::string& library, HMODULE module);
  // A function is named as a lookup records it, an ordinal as "#14".
  void HideFunction(const std::string& function, bool hidden = true);
  // `onlyInLibrary`, when given, limits the replacement to lookups in a
  // module that a load of that library handed out.
  void ReplaceFunction(const std::string& function, FARPROC replacement,
                       const std::string& onlyInLibrary = "");
  // Told of each call once it is recorded, so that a test can put the calls
  // in one sequence with the other platform calls it records.
  void OnEachCall(Listener listener);
  // Forgets every call recorded and every arrangement; the listener stays.
  void Reset();

  const std::vector<LibraryCall>& calls() const;
  // The names given to LoadLibraryA, of every library or of one.
  std::vector<std::string> LoadNames(const std::string& library = "") const;
  size_t LookupCount() const;
  // The module the last load handed out, null when it failed or none was made.
  HMODULE lastLoaded() const;
  // Every library the plug-in loaded was freed, once: nothing is still held
  // and no free was of a module it had not loaded.
  const std::vector<HMODULE>& held() const;
  int strayFrees() const;

 private:
  ImportPatch load_;
  ImportPatch lookup_;
  ImportPatch free_;
};
