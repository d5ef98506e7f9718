/*
 * Turns root handles, view flags and value type numbers into fixed texts for messages. Both root
 * lookups search one table, and the const char pointers returned are string literals, which the
 * caller neither frees nor changes.
 */
#include "host/registry_names.h"

#include <cstdio>

#include "actions/registry/value_codec.h"

namespace {

struct NamedRoot {
  HKEY key;
  const char* name;
};

const NamedRoot kRoots[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"}, {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"}, {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
    {HKEY_USERS, "HKEY_USERS"},
};

uint32_t HandleValue(HKEY key) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
}

}  // namespace

const char* RootKeyName(HKEY root) {
  for (const NamedRoot& named : kRoots) {
    if (named.key == root) return named.name;
  }
  return "an unknown root key";
}

const char* RootKeyOfHandleValue(double number) {
  for (const NamedRoot& named : kRoots) {
    const uint32_t value = HandleValue(named.key);
    // 2147483650 and -2147483646 both match 0x80000002; a number with a fraction matches nothing.
    if (number == value || number == static_cast<int32_t>(value)) return named.name;
  }
  return nullptr;
}

const char* ViewName(REGSAM viewFlag) {
  return viewFlag == KEY_WOW64_64KEY ? "64-bit view" : "32-bit view";
}

const char* TypeName(uint32_t type) {
  switch (type) {
    case kRegSz: return "REG_SZ";
    case kRegExpandSz: return "REG_EXPAND_SZ";
    case kRegBinary: return "REG_BINARY";
    case kRegDword: return "REG_DWORD";
    case kRegMultiSz: return "REG_MULTI_SZ";
    case kRegQword: return "REG_QWORD";
    default: return "an unnamed type";
  }
}

std::string StoredTypeName(uint32_t type) {
  if (type == kRegNone) return "REG_NONE";
  const std::string name = TypeName(type);
  // kRegNone has no case in TypeName, so this compares with its default text: a type without a
  // name of its own gets its number, as 0x20 gives "type 0x20".
  if (name != TypeName(kRegNone)) return name;
  char number[24];
  std::snprintf(number, sizeof number, "type 0x%X", static_cast<unsigned>(type));
  return number;
}
