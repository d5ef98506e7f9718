#pragma once
// Whether two calls reach the same registry key, or the same value of it.
// Two paths that differ in text may open one key: another root (HKEY_CLASSES_ROOT
// and HKEY_CURRENT_USER\Software\Classes), another case, both views of a key
// they share, or any view on 32-bit Windows. The key's native name, which
// the kernel gives for an open key, is one name for all of them.
#include <windows.h>

#include <string>

// A value as the registry names it: its key's native name and its own name.
struct RegistryItem {
  std::wstring keyName;    // empty when the native name could not be read
  std::wstring valueName;  // in UTF-16, as the registry stores it
};

// The native name of an open key ("\REGISTRY\MACHINE\SOFTWARE\Acme"), or
// empty when the system gives none.
std::wstring NativeKeyName(HKEY key);

// Names compared as the registry compares them: case-insensitively, by its
// own upper-casing of UTF-16.
bool SameRegistryName(const std::wstring& first, const std::wstring& second);
// The name in the registry's upper case: names that compare equal give one text.
std::wstring RegistryUpperCased(const std::wstring& name);

// Equal native key names (a key whose name could not be read is the same
// as no other key).
bool SameKey(const RegistryItem& first, const RegistryItem& second);
// The same key and equal value names.
bool SameValue(const RegistryItem& first, const RegistryItem& second);
