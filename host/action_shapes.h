#pragma once
// The arguments each action of the Duvex table takes, in order, as the
// stand-in host's checks and trace read a script's call.
#include <cstddef>

enum class Parameter { kMainKey, kSubKey, kValueName, kData, kAutoExpand, kRights, kType, kRegistryView };

// The two actions that switch the file-system redirector, which share the
// plug-in's one saved state.
enum class RedirectionSwitch { kNone, kDisable, kRevert };

struct ActionShape {
  const char* name;
  // What the action does to the key it names ("made", "opened", "deleted");
  // null for the redirection actions, which name no key.
  const char* keyVerb;
  RedirectionSwitch redirection;
  int parameterCount;  // the plug-in demands all of them; it ignores any more
  Parameter parameters[6];
};

extern const ActionShape kActionShapes[];
extern const size_t kActionShapeCount;

// The argument's name as the action catalogue gives it ("MainKey").
const char* ParameterName(Parameter parameter);

// The 1-based position of the parameter in the action's arguments; 0 when the
// action takes no such argument.
int ParameterIndex(const ActionShape& shape, Parameter parameter);

// Whether the last argument is a RegistryView. The reflection actions name a
// key but take no view: they open it in the process's own.
bool TakesRegistryView(const ActionShape& shape);
bool NamesKeyWithoutView(const ActionShape& shape);
