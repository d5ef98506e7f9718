// The registration export: the script table Duvex in the host's Lua state.
#include "plugin/exports.h"

#include "actions/duvex_table.h"
#include "binding/registration.h"

int __cdecl irPlg_Action_RegisterActions(lua_State* L) { return RegisterActions(L, kDuvexTable); }
