#pragma once
// The script table Duvex: its sixteen actions and six number constants, as
// the plug-in's registration export enters them into the host's Lua state.
#include "binding/registration.h"

extern const ScriptTable kDuvexTable;
