#pragma once
// The one list of the platform functions the plug-in looks up by name at the
// moment of use, because older Windows lack them (32-bit Windows XP has none
// of them; Windows XP x64 lacks RegDeleteTreeA): importing any of them would
// keep the module from loading there. The actions and the identity take the
// names from here, the tests of the built module hold its lookups to this
// list, and the bench reports which of them the running Windows has. The
// version functions and the help viewer's ordinal are looked up for another
// reason (their libraries are loaded only when needed) and stay outside it.
// Neither Windows nor Lua: the bench and the native tests include it too.
#include <cstddef>

// The libraries as the plug-in names them to the loader.
constexpr char kRegistryLibrary[] = "Advapi32.dll";
constexpr char kKernelLibrary[] = "kernel32.dll";

// One function looked up at run time, and the library it is looked up in.
struct RuntimeFunctionEntry {
  const char* library;
  const char* name;
};

// The functions in the order of the list below.
enum class RuntimeFunction {
  kRegDeleteKeyEx,
  kRegDeleteTree,
  kRegDisableReflectionKey,
  kRegEnableReflectionKey,
  kRegQueryReflectionKey,
  kWow64DisableWow64FsRedirection,
  kWow64RevertWow64FsRedirection,
  kGetSystemWow64Directory,
};

constexpr RuntimeFunctionEntry kRuntimeFunctions[] = {
    {kRegistryLibrary, "RegDeleteKeyExA"},
    {kRegistryLibrary, "RegDeleteTreeA"},
    {kRegistryLibrary, "RegDisableReflectionKey"},
    {kRegistryLibrary, "RegEnableReflectionKey"},
    {kRegistryLibrary, "RegQueryReflectionKey"},
    {kKernelLibrary, "Wow64DisableWow64FsRedirection"},
    {kKernelLibrary, "Wow64RevertWow64FsRedirection"},
    {kKernelLibrary, "GetSystemWow64DirectoryA"},
};

constexpr size_t kRuntimeFunctionCount = sizeof kRuntimeFunctions / sizeof kRuntimeFunctions[0];
static_assert(kRuntimeFunctionCount ==
                  static_cast<size_t>(RuntimeFunction::kGetSystemWow64Directory) + 1,
              "every function of the enumeration has its entry, in the same order");

constexpr const RuntimeFunctionEntry& RuntimeFunctionEntryOf(RuntimeFunction function) {
  return kRuntimeFunctions[static_cast<size_t>(function)];
}
