#pragma once
// The registry key one action works on.
#include <windows.h>

#include "actions/registry/argument_readers.h"

// The registry counts a name's length in characters; its ANSI form takes up
// to two bytes a character in the double-byte code pages and three when the
// ANSI code page is UTF-8.
constexpr DWORD AnsiNameCapacity(DWORD longestName) { return 3 * longestName + 1; }
// The buffer that holds the longest sub key name, its terminating zero included.
constexpr DWORD kSubKeyNameCapacity = AnsiNameCapacity(255);

// The key a script named, opened or created by one action and closed when the
// action is done with it. A failed Open or Create leaves no handle to close,
// whatever the platform wrote into the place.
class RegistryKey {
 public:
  explicit RegistryKey(const KeyArguments& key);
  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // RegOpenKeyExA of SubKey with options 0 and `access` in the view.
  LONG Open(REGSAM access);
  // RegOpenKeyExA of the root key itself (no sub key name) with `access` in the view.
  LONG OpenRootKey(REGSAM access);
  // RegCreateKeyExA of SubKey: non-volatile, no class, default security,
  // `access` in the view.
  LONG Create(REGSAM access);

  HKEY handle() const { return handle_; }
  HKEY root() const { return root_; }
  const char* subKey() const { return subKey_; }
  // `access` with the view's flag, as the platform is asked for it.
  REGSAM InView(REGSAM access) const { return access | viewFlag_; }

 private:
  LONG Opened(LONG status);

  const HKEY root_;
  const char* const subKey_;
  const REGSAM viewFlag_;
  HKEY handle_ = nullptr;
};
