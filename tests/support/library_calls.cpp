/*
 * Puts three recording functions into the plug-in's import table and lets a test steer what they
 * answer. Each call runs through a helper that first looks at the test's arrangements and
 * otherwise calls the platform; the call is then logged and passed to the listener. The functions
 * in the table carry no object pointer, so log and arrangements sit in one file-wide recorder that
 * the LibraryCalls methods read and change. Constructing or destroying a LibraryCalls resets it,
 * which is why two must not be alive together.
 */
#include "tests/support/library_calls.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace {

// An empty onlyInLibrary lets the replacement answer a lookup in any module.
struct Replacement {
  FARPROC function;
  std::string onlyInLibrary;
};

// The stand-ins are plain functions in the import table, so what they record
// and obey lives here, for the one recorder alive at a time.
struct Recorder {
  bool failEveryLoad = false;
  std::vector<std::string> failingLibraries;
  std::vector<std::pair<std::string, HMODULE>> answeredLibraries;
  std::set<std::string> hiddenFunctions;
  std::map<std::string, Replacement> replacedFunctions;
  LibraryCalls::Listener listener = nullptr;

  std::vector<LibraryCall> calls;
  std::vector<HMODULE> held;
  int strayFrees = 0;
};
Recorder recorder;

bool Names(const std::string& given, const std::string& library) {
  // Compares the whole text and the part after the last slash: for
  // "C:\windows\syswow64\version.dll" that part is "version.dll", so either spelling matches.
  const size_t slash = given.find_last_of("\\/");
  const std::string file = slash == std::string::npos ? given : given.substr(slash + 1);
  return _stricmp(given.c_str(), library.c_str()) == 0 ||
         _stricmp(file.c_str(), library.c_str()) == 0;
}

bool AnyNames(const std::vector<std::string>& libraries, const std::string& given) {
  return std::any_of(libraries.begin(), libraries.end(),
                     [&](const std::string& library) { return Names(given, library); });
}

// Whether a load of `library` through the plug-in handed out `module`.
bool LoadedAs(HMODULE module, const std::string& library) {
  // The answer comes from the recorded loads, so a module loaded before a Reset no longer counts
  // as coming from its library, and a replacement limited to that library stops applying to it.
  return std::any_of(recorder.calls.begin(), recorder.calls.end(), [&](const LibraryCall& call) {
    return call.function == LibraryCall::Function::kLoadLibrary && call.module == module &&
           Names(call.name, library);
  });
}

void Record(LibraryCall call) {
  recorder.calls.push_back(call);
  // The listener gets the stored entry, so calls() already includes it when the listener runs.
  if (recorder.listener != nullptr) recorder.listener(recorder.calls.back());
}

HMODULE Load(LPCSTR name, const std::string& given) {
  // Failures are tested before answers, so a library arranged both ways fails. The error code is
  // set by hand because no platform call is made that would set it.
  if (recorder.failEveryLoad || AnyNames(recorder.failingLibraries, given)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  for (const auto& answered : recorder.answeredLibraries) {
    if (Names(given, answered.first)) return answered.second;
  }
  return LoadLibraryA(name);
}

HMODULE WINAPI RecordLoad(LPCSTR name) {
  // A std::string cannot be built from a null pointer, so a null name gets a printable text; Load
  // still passes the original pointer on.
  const std::string given = name != nullptr ? name : "(null)";
  const HMODULE module = Load(name, given);
  // One entry is added per successful load, so a module loaded twice stands here twice and needs
  // two frees, like the platform's reference count. Modules supplied by AnswerLoadOf count too.
  if (module != nullptr) recorder.held.push_back(module);
  Record({LibraryCall::Function::kLoadLibrary, given, false, module});
  return module;
}

FARPROC Look(HMODULE module, LPCSTR name, const std::string& function) {
  if (recorder.hiddenFunctions.count(function) != 0) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  // A replacement limited to another library falls through to the real lookup.
  const auto replaced = recorder.replacedFunctions.find(function);
  if (replaced != recorder.replacedFunctions.end() &&
      (replaced->second.onlyInLibrary.empty() ||
       LoadedAs(module, replaced->second.onlyInLibrary))) {
    return replaced->second.function;
  }
  return GetProcAddress(module, name);
}

FARPROC WINAPI RecordLookup(HMODULE module, LPCSTR name) {
  // GetProcAddress takes an ordinal in place of the name pointer, recognisable by a value that
  // fits in 16 bits. It must not be read as text: 14 becomes "#14".
  const bool byOrdinal = IS_INTRESOURCE(name);
  const std::string function =
      byOrdinal ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name)) : name;
  const FARPROC found = Look(module, name, function);
  Record({LibraryCall::Function::kGetProcAddress, function, byOrdinal, module});
  return found;
}

BOOL WINAPI RecordFree(HMODULE module) {
  // Just one matching entry is removed, so a second free after a single load counts as stray. The
  // free reaches the platform in both cases.
  const auto held = std::find(recorder.held.begin(), recorder.held.end(), module);
  if (held == recorder.held.end()) {
    ++recorder.strayFrees;
  } else {
    recorder.held.erase(held);
  }
  Record({LibraryCall::Function::kFreeLibrary, "", false, module});
  return FreeLibrary(module);
}

}  // namespace

LibraryCalls::LibraryCalls(HMODULE plugin)
    : load_(plugin, "kernel32.dll", "LoadLibraryA", reinterpret_cast<const void*>(RecordLoad)),
      lookup_(plugin, "kernel32.dll", "GetProcAddress",
              reinterpret_cast<const void*>(RecordLookup)),
      free_(plugin, "kernel32.dll", "FreeLibrary", reinterpret_cast<const void*>(RecordFree)) {
  // Arrangements must be made after construction, since this drops whatever the recorder held.
  recorder = Recorder();
}

LibraryCalls::~LibraryCalls() { recorder = Recorder(); }

void LibraryCalls::FailEveryLoad(bool fail) { recorder.failEveryLoad = fail; }

void LibraryCalls::FailLoadOf(const std::string& library, bool fail) {
  std::vector<std::string>& failing = recorder.failingLibraries;
  // Erasing first keeps at most one entry per spelling. This comparison is exact, unlike the one
  // made on a load, so lifting a failure takes the same spelling that set it.
  failing.erase(std::remove(failing.begin(), failing.end(), library), failing.end());
  if (fail) failing.push_back(library);
}

void LibraryCalls::AnswerLoadOf(const std::string& library, HMODULE module) {
  // Load takes the first match, so an earlier answer for the same library wins over a later one.
  recorder.answeredLibraries.emplace_back(library, module);
}

void LibraryCalls::HideFunction(const std::string& function, bool hidden) {
  if (hidden) {
    recorder.hiddenFunctions.insert(function);
  } else {
    recorder.hiddenFunctions.erase(function);
  }
}

void LibraryCalls::ReplaceFunction(const std::string& function, FARPROC replacement,
                                   const std::string& onlyInLibrary) {
  recorder.replacedFunctions[function] = {replacement, onlyInLibrary};
}

void LibraryCalls::OnEachCall(Listener listener) { recorder.listener = listener; }

void LibraryCalls::Reset() {
  const Listener listener = recorder.listener;
  // The held modules and stray count are cleared as well, so a free of a module loaded before the
  // reset is counted as stray.
  recorder = Recorder();
  recorder.listener = listener;
}

const std::vector<LibraryCall>& LibraryCalls::calls() const { return recorder.calls; }

std::vector<std::string> LibraryCalls::LoadNames(const std::string& library) const {
  std::vector<std::string> names;
  for (const LibraryCall& call : recorder.calls) {
    // Failed loads are listed too, because the name is recorded whatever the outcome.
    if (call.function == LibraryCall::Function::kLoadLibrary &&
        (library.empty() || Names(call.name, library))) {
      names.push_back(call.name);
    }
  }
  return names;
}

size_t LibraryCalls::LookupCount() const {
  return std::count_if(recorder.calls.begin(), recorder.calls.end(), [](const LibraryCall& call) {
    return call.function == LibraryCall::Function::kGetProcAddress;
  });
}

HMODULE LibraryCalls::lastLoaded() const {
  // Searching from the end stops at the newest load even if it failed, so an older success does
  // not hide a failure.
  for (auto call = recorder.calls.rbegin(); call != recorder.calls.rend(); ++call) {
    if (call->function == LibraryCall::Function::kLoadLibrary) return call->module;
  }
  return nullptr;
}

const std::vector<HMODULE>& LibraryCalls::held() const { return recorder.held; }

int LibraryCalls::strayFrees() const { return recorder.strayFrees; }
