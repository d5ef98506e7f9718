#pragma once
// How a script's MainKey and RegistryView numbers choose a predefined root key
// and a registry view, and the access masks the `Duvex` table offers for
// Rights. The plug-in's actions and the stand-in host's checks and trace share
// these rules; nothing here reads Lua.
#include <windows.h>

#include <cstdint>

// RegistryView as the script passes it: 0 is the 64-bit view, every other
// value the 32-bit one. The deleting actions also test for exactly 1.
constexpr int32_t KEY64 = 0;
constexpr int32_t KEY32 = 1;

// The table's access masks for RegistryGetAccess's Rights: the platform's own.
constexpr REGSAM ACCESS_READ = KEY_READ;
constexpr REGSAM ACCESS_WRITE = KEY_WRITE;
constexpr REGSAM ACCESS_ENUMERATE = KEY_ENUMERATE_SUB_KEYS;
constexpr REGSAM ACCESS_ALL = KEY_ALL_ACCESS;

// The host's constants HKEY_CLASSES_ROOT (0) ... HKEY_USERS (4): the MainKey
// numbers a script means.
constexpr int32_t kLowestMainKey = 0;
constexpr int32_t kHighestMainKey = 4;

// 0 HKEY_CLASSES_ROOT, 1 HKEY_CURRENT_CONFIG, 3 HKEY_LOCAL_MACHINE,
// 4 HKEY_USERS; every other number HKEY_CURRENT_USER.
HKEY RootKeyFromMainKey(int32_t mainKey);
// KEY_WOW64_64KEY for 0, KEY_WOW64_32KEY for every other value.
REGSAM ViewFlagFromRegistryView(int32_t registryView);

// The same two rules applied to the number a script passed, read first by the
// integer rule (number_rules.h), as every action reads MainKey and RegistryView.
HKEY RootKeyFromMainKeyNumber(double mainKey);
REGSAM ViewFlagFromRegistryViewNumber(double registryView);
