#pragma once
// The one list of the Duvex table's actions: for each its script name, its
// arguments in order, whether it clears the host's last error before it
// checks them, what it does, and the codes it may report. The module
// registers its functions from it (duvex_table.cpp), the stand-in host reads
// its calls by it, and tests hold it to the action catalogue, the help pages
// and the read-me. Neither Windows nor Lua: the bench includes it too.
#include <cstddef>

#include "binding/error_codes.h"

// The names in registration order, for the module to pair each with its
// function. kActionList below gives the same names in the same order; a
// check at the bottom holds the two together.
#define DUVEX_ACTIONS(X)            \
  X(RegistryCreateKey)              \
  X(RegistryDeleteKey)              \
  X(RegistryDeleteValue)            \
  X(DisableFsRedirection)           \
  X(RegistryDoesKeyExist)           \
  X(RegistryGetKeyNames)            \
  X(RegistryGetValue)               \
  X(RegistryGetValueNames)          \
  X(RegistryGetValueType)           \
  X(RegistrySetValue)               \
  X(RevertFsRedirection)            \
  X(RegistryDisableReflectionKey)   \
  X(RegistryEnableReflectionKey)    \
  X(RegistryQueryReflectionKey)     \
  X(RegistryDeleteTree)             \
  X(RegistryGetAccess)

// An argument by its catalogue name; one name has one type in every action.
enum class Parameter { kMainKey, kSubKey, kValue, kData, kAutoExpand, kRights, kType, kRegistryView };

// The catalogue's types. A number argument never raises; the binding demands
// a string (or a number, used as its text) for a string argument and true or
// false for a boolean one.
enum class ArgumentType { kNumber, kString, kBoolean };

constexpr const char* ParameterName(Parameter parameter) {
  switch (parameter) {
    case Parameter::kMainKey: return "MainKey";
    case Parameter::kSubKey: return "SubKey";
    case Parameter::kValue: return "Value";
    case Parameter::kData: return "Data";
    case Parameter::kAutoExpand: return "AutoExpand";
    case Parameter::kRights: return "Rights";
    case Parameter::kType: return "Type";
    case Parameter::kRegistryView: return "RegistryView";
  }
  return "?";
}

constexpr ArgumentType ParameterType(Parameter parameter) {
  switch (parameter) {
    case Parameter::kSubKey:
    case Parameter::kValue:
    case Parameter::kData:
      return ArgumentType::kString;
    case Parameter::kAutoExpand:
      return ArgumentType::kBoolean;
    default:
      return ArgumentType::kNumber;
  }
}

constexpr const char* ArgumentTypeName(ArgumentType type) {
  switch (type) {
    case ArgumentType::kNumber: return "number";
    case ArgumentType::kString: return "string";
    case ArgumentType::kBoolean: return "boolean";
  }
  return "?";
}

enum class ActionEffect {
  kCreatesKeyPath,
  kDeletesKey,
  kDeletesTree,
  kWritesValue,
  kDeletesValue,
  kReadsKey,
  kListsSubKeys,
  kListsValues,
  kSwitchesReflection,
  kQueriesReflection,
  kDisablesRedirection,
  kRevertsRedirection,
};

// The most failure codes one action may report besides 0.
constexpr int kMostActionCodes = 4;

struct ActionEntry {
  const char* name;
  int parameterCount;  // the binding demands all of them; any more are ignored
  Parameter parameters[6];
  // Cleared before the checks: after an argument error the last error is 0.
  // Otherwise it keeps the code of the call before.
  bool clearsLastErrorFirst;
  ActionEffect effect;
  // The failure codes it may report besides 0, ended by a 0.
  int codes[kMostActionCodes + 1];
};

// The terms of the table below, kept out of the including file's names.
namespace action_list_terms {

using P = Parameter;
using E = ActionEffect;
constexpr bool kClears = true;
constexpr bool kKeeps = false;

inline constexpr ActionEntry kEntries[] = {
    {"RegistryCreateKey", 3, {P::kMainKey, P::kSubKey, P::kRegistryView},
     kClears, E::kCreatesKeyPath, {ERR_CREATE_KEY_FAILED}},
    {"RegistryDeleteKey", 3, {P::kMainKey, P::kSubKey, P::kRegistryView},
     kKeeps, E::kDeletesKey,
     {ERR_DELETE_KEY_FAILED, ERR_OPEN_KEY_FAILED, ERR_REGISTRY_NOT_SUPPORTED}},
    {"RegistryDeleteValue", 4, {P::kMainKey, P::kSubKey, P::kValue, P::kRegistryView},
     kClears, E::kDeletesValue, {ERR_DELETE_VALUE_FAILED, ERR_OPEN_KEY_FAILED}},
    {"DisableFsRedirection", 0, {},
     kClears, E::kDisablesRedirection,
     {ERR_FS_REDIRECTION_NOT_SUPPORTED, ERR_FS_REDIRECTION_DISABLE_FAILED}},
    {"RegistryDoesKeyExist", 3, {P::kMainKey, P::kSubKey, P::kRegistryView},
     kKeeps, E::kReadsKey, {}},
    {"RegistryGetKeyNames", 3, {P::kMainKey, P::kSubKey, P::kRegistryView},
     kClears, E::kListsSubKeys, {ERR_OPEN_KEY_FAILED}},
    {"RegistryGetValue", 5, {P::kMainKey, P::kSubKey, P::kValue, P::kAutoExpand, P::kRegistryView},
     kClears, E::kReadsKey,
     {ERR_OPEN_KEY_FAILED, ERR_EXPAND_VALUE_FAILED, ERR_SET_OR_READ_VALUE_FAILED}},
    {"RegistryGetValueNames", 3, {P::kMainKey, P::kSubKey, P::kRegistryView},
     kClears, E::kListsValues, {ERR_OPEN_KEY_FAILED}},
    {"RegistryGetValueType", 4, {P::kMainKey, P::kSubKey, P::kValue, P::kRegistryView},
     kClears, E::kReadsKey, {ERR_OPEN_KEY_FAILED, ERR_SET_OR_READ_VALUE_FAILED}},
    {"RegistrySetValue", 6,
     {P::kMainKey, P::kSubKey, P::kValue, P::kData, P::kType, P::kRegistryView},
     kClears, E::kWritesValue, {ERR_OPEN_KEY_FAILED, ERR_SET_OR_READ_VALUE_FAILED}},
    {"RevertFsRedirection", 0, {},
     kClears, E::kRevertsRedirection,
     {ERR_FS_REDIRECTION_NOT_SUPPORTED, ERR_FS_REDIRECTION_REVERT_FAILED}},
    {"RegistryDisableReflectionKey", 2, {P::kMainKey, P::kSubKey},
     kKeeps, E::kSwitchesReflection,
     {ERR_OPEN_KEY_FAILED, ERR_REFLECTION_NOT_SUPPORTED, ERR_REFLECTION_DISABLE_FAILED}},
    {"RegistryEnableReflectionKey", 2, {P::kMainKey, P::kSubKey},
     kKeeps, E::kSwitchesReflection,
     {ERR_OPEN_KEY_FAILED, ERR_REFLECTION_NOT_SUPPORTED, ERR_REFLECTION_ENABLE_FAILED}},
    {"RegistryQueryReflectionKey", 2, {P::kMainKey, P::kSubKey},
     kKeeps, E::kQueriesReflection,
     {ERR_OPEN_KEY_FAILED, ERR_REFLECTION_NOT_SUPPORTED, ERR_REFLECTION_QUERY_FAILED}},
    {"RegistryDeleteTree", 3, {P::kMainKey, P::kSubKey, P::kRegistryView},
     kKeeps, E::kDeletesTree,
     {ERR_DELETE_KEY_FAILED, ERR_OPEN_KEY_FAILED, ERR_REGISTRY_NOT_SUPPORTED}},
    {"RegistryGetAccess", 4, {P::kMainKey, P::kSubKey, P::kRights, P::kRegistryView},
     kClears, E::kReadsKey, {}},
};

constexpr bool SameText(const char* left, const char* right) {
  while (*left != '\0' && *left == *right) {
    ++left;
    ++right;
  }
  return *left == *right;
}

#define DUVEX_ACTION_NAME(name) #name,
inline constexpr const char* kMacroNames[] = {DUVEX_ACTIONS(DUVEX_ACTION_NAME)};
#undef DUVEX_ACTION_NAME

constexpr bool MacroFollowsTable() {
  if (sizeof kMacroNames / sizeof kMacroNames[0] != sizeof kEntries / sizeof kEntries[0]) {
    return false;
  }
  for (size_t i = 0; i < sizeof kEntries / sizeof kEntries[0]; ++i) {
    if (!SameText(kMacroNames[i], kEntries[i].name)) return false;
  }
  return true;
}
static_assert(MacroFollowsTable(), "DUVEX_ACTIONS names the actions of kActionList in its order");

}  // namespace action_list_terms

inline constexpr const auto& kActionList = action_list_terms::kEntries;
constexpr size_t kActionCount = sizeof kActionList / sizeof kActionList[0];

constexpr int CodeCount(const ActionEntry& action) {
  int count = 0;
  while (action.codes[count] != 0) ++count;
  return count;
}
