/*
 * Describes each action's call as data, from which the watch decides what to check and how to word
 * a warning. The functions answer questions about one row by searching its parameter list or
 * looking at its last entry. Positions are 1-based, so they serve directly as Lua stack indexes.
 */
#include "host/action_shapes.h"

namespace {

using P = Parameter;
constexpr RedirectionSwitch kNoSwitch = RedirectionSwitch::kNone;

}  // namespace

// A row's count must match its list, because unused slots are zero-initialised and so read as
// kMainKey. A row with a verb must start with MainKey and SubKey, since the watch reads those at
// indexes 1 and 2.
const ActionShape kActionShapes[] = {
    {"RegistryCreateKey", "made", kNoSwitch, 3, {P::kMainKey, P::kSubKey, P::kRegistryView}},
    {"RegistryDeleteKey", "deleted", kNoSwitch, 3, {P::kMainKey, P::kSubKey, P::kRegistryView}},
    {"RegistryDeleteValue", "opened", kNoSwitch, 4,
     {P::kMainKey, P::kSubKey, P::kValueName, P::kRegistryView}},
    {"DisableFsRedirection", nullptr, RedirectionSwitch::kDisable, 0, {}},
    {"RegistryDoesKeyExist", "opened", kNoSwitch, 3, {P::kMainKey, P::kSubKey, P::kRegistryView}},
    {"RegistryGetKeyNames", "opened", kNoSwitch, 3, {P::kMainKey, P::kSubKey, P::kRegistryView}},
    {"RegistryGetValue", "opened", kNoSwitch, 5,
     {P::kMainKey, P::kSubKey, P::kValueName, P::kAutoExpand, P::kRegistryView}},
    {"RegistryGetValueNames", "opened", kNoSwitch, 3, {P::kMainKey, P::kSubKey, P::kRegistryView}},
    {"RegistryGetValueType", "opened", kNoSwitch, 4,
     {P::kMainKey, P::kSubKey, P::kValueName, P::kRegistryView}},
    {"RegistrySetValue", "opened", kNoSwitch, 6,
     {P::kMainKey, P::kSubKey, P::kValueName, P::kData, P::kType, P::kRegistryView}},
    {"RevertFsRedirection", nullptr, RedirectionSwitch::kRevert, 0, {}},
    {"RegistryDisableReflectionKey", "opened", kNoSwitch, 2, {P::kMainKey, P::kSubKey}},
    {"RegistryEnableReflectionKey", "opened", kNoSwitch, 2, {P::kMainKey, P::kSubKey}},
    {"RegistryQueryReflectionKey", "opened", kNoSwitch, 2, {P::kMainKey, P::kSubKey}},
    {"RegistryDeleteTree", "deleted", kNoSwitch, 3, {P::kMainKey, P::kSubKey, P::kRegistryView}},
    {"RegistryGetAccess", "opened", kNoSwitch, 4,
     {P::kMainKey, P::kSubKey, P::kRights, P::kRegistryView}},
};
const size_t kActionShapeCount = sizeof kActionShapes / sizeof kActionShapes[0];

const char* ParameterName(Parameter parameter) {
  switch (parameter) {
    case P::kMainKey: return "MainKey";
    case P::kSubKey: return "SubKey";
    case P::kValueName: return "Value";
    case P::kData: return "Data";
    case P::kAutoExpand: return "AutoExpand";
    case P::kRights: return "Rights";
    case P::kType: return "Type";
    case P::kRegistryView: return "RegistryView";
  }
  return "?";
}

// Stops at the row's count, so padding never matches: kData in RegistrySetValue gives 4, while
// kMainKey in the empty DisableFsRedirection row gives 0.
int ParameterIndex(const ActionShape& shape, Parameter parameter) {
  for (int index = 1; index <= shape.parameterCount; ++index) {
    if (shape.parameters[index - 1] == parameter) return index;
  }
  return 0;
}

bool TakesRegistryView(const ActionShape& shape) {
  // Testing the count first keeps an empty row from reading index -1.
  return shape.parameterCount > 0 &&
         shape.parameters[shape.parameterCount - 1] == P::kRegistryView;
}

// The verb test excludes the redirection actions, which take no view either.
bool NamesKeyWithoutView(const ActionShape& shape) {
  return shape.keyVerb != nullptr && !TakesRegistryView(shape);
}
