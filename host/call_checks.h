#pragma once
// What --check says about a call's names and Rights before the call, beside
// the number checks of host/action_watch.cpp: a SubKey or value name with a
// NUL byte inside it, a SubKey whose shape names another key than meant, and
// a Rights the plug-in reads as other access than meant. Each text is a
// warning without the action's name.
#include <string>
#include <vector>

#include "host/action_shapes.h"

struct lua_State;

// The warnings for the call's arguments 1 ... shape.parameterCount, which
// are of the types the plug-in demands. Reads the stack, changes nothing.
std::vector<std::string> NameAndRightsWarnings(lua_State* L, const ActionShape& shape);

// After a successful RegistrySetValue: Data whose NUL byte is followed by
// other bytes, of which only the part before the NUL was stored; empty
// otherwise. `type` is the type the value was written as.
std::string DataNulWarning(lua_State* L, int dataIndex, uint32_t type);
