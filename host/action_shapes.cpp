#include "host/action_shapes.h"

RedirectionSwitch RedirectionOf(const ActionShape& shape) {
  switch (shape.effect) {
    case ActionEffect::kDisablesRedirection: return RedirectionSwitch::kDisable;
    case ActionEffect::kRevertsRedirection: return RedirectionSwitch::kRevert;
    default: return RedirectionSwitch::kNone;
  }
}

const char* KeyVerb(const ActionShape& shape) {
  switch (shape.effect) {
    case ActionEffect::kCreatesKeyPath: return "made";
    case ActionEffect::kDeletesKey:
    case ActionEffect::kDeletesTree: return "deleted";
    case ActionEffect::kDisablesRedirection:
    case ActionEffect::kRevertsRedirection: return nullptr;
    default: return "opened";
  }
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
  return shape.parameterCount > 0 &&
         shape.parameters[shape.parameterCount - 1] == Parameter::kRegistryView;
}

bool NamesKeyWithoutView(const ActionShape& shape) {
  return KeyVerb(shape) != nullptr && !TakesRegistryView(shape);
}
