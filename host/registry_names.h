#pragma once
// The names a script author reads in the host's warnings and trace for what
// the plug-in's rules chose: root keys, views and value types.
#include <windows.h>

#include <cstdint>
#include <string>

// "HKEY_LOCAL_MACHINE" for the predefined root keys the plug-in addresses.
const char* RootKeyName(HKEY root);
// The predefined key whose Win32 handle value (0x80000002 for
// HKEY_LOCAL_MACHINE, as unsigned or signed 32 bits) the number is, or null.
const char* RootKeyOfHandleValue(double number);
// "64-bit view" for KEY_WOW64_64KEY, "32-bit view" for KEY_WOW64_32KEY.
const char* ViewName(REGSAM viewFlag);
// "REG_SZ" for the types RegistrySetValue writes.
const char* TypeName(uint32_t type);
// The type of a value found stored: TypeName's, "REG_NONE", or the number
// ("type 0x20") for a type that has no conversion.
std::string StoredTypeName(uint32_t type);
