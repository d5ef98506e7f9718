/*
 * Maps script numbers to root keys and view flags; the double versions truncate first, then share
 * the integer versions' rules.
 */
#include "actions/registry/key_rules.h"

#include "actions/registry/number_rules.h"

HKEY RootKeyFromMainKey(int32_t mainKey) {
  switch (mainKey) {
    case 0: return HKEY_CLASSES_ROOT;
    case 1: return HKEY_CURRENT_CONFIG;
    case 3: return HKEY_LOCAL_MACHINE;
    case 4: return HKEY_USERS;
    // 2 lands here, as does NaN, which the integer rule turns into INT32_MIN.
    default: return HKEY_CURRENT_USER;
  }
}

REGSAM ViewFlagFromRegistryView(int32_t registryView) {
  return registryView == KEY64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}

HKEY RootKeyFromMainKeyNumber(double mainKey) {
  return RootKeyFromMainKey(IntegerFromNumber(mainKey));
}

REGSAM ViewFlagFromRegistryViewNumber(double registryView) {
  return ViewFlagFromRegistryView(IntegerFromNumber(registryView));
}
