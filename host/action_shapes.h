#pragma once
// The actions of the Duvex table as the stand-in host's checks and trace read
// a script's call: the one list of the actions (actions/action_list.h), with
// what the bench says of each action's effect.
#include "actions/action_list.h"

// The bench reads a call by the action's entry in the list.
using ActionShape = ActionEntry;

// The two actions that switch the file-system redirector, which share the
// plug-in's one saved state.
enum class RedirectionSwitch { kNone, kDisable, kRevert };

RedirectionSwitch RedirectionOf(const ActionShape& shape);

// What the action does to the key it names ("made", "opened", "deleted");
// null for the redirection actions, which name no key.
const char* KeyVerb(const ActionShape& shape);

// The 1-based position of the parameter in the action's arguments; 0 when the
// action takes no such argument.
int ParameterIndex(const ActionShape& shape, Parameter parameter);

// Whether the last argument is a RegistryView. The reflection actions name a
// key but take no view: they open it in the process's own.
bool TakesRegistryView(const ActionShape& shape);
bool NamesKeyWithoutView(const ActionShape& shape);
