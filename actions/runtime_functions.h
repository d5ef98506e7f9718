#pragma once
// The functions the plug-in looks up by name when it uses them, because
// older Windows lack them: an import of any of them would stop the module
// from loading there. Neither Windows nor Lua: the bench includes it too.
#include <cstddef>

struct RuntimeFunction {
  const char* library;
  const char* name;
};

inline constexpr RuntimeFunction kRuntimeFunctions[] = {
    {"advapi32.dll", "RegDeleteKeyExA"},
    {"advapi32.dll", "RegDeleteTreeA"},
    {"advapi32.dll", "RegDisableReflectionKey"},
    {"advapi32.dll", "RegEnableReflectionKey"},
    {"advapi32.dll", "RegQueryReflectionKey"},
    {"kernel32.dll", "Wow64DisableWow64FsRedirection"},
    {"kernel32.dll", "Wow64RevertWow64FsRedirection"},
    {"kernel32.dll", "GetSystemWow64DirectoryA"},
};

constexpr size_t kRuntimeFunctionCount = sizeof kRuntimeFunctions / sizeof kRuntimeFunctions[0];
