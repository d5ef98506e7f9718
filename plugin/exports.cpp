#include "plugin/exports.h"

#include "binding/registration.h"

int __cdecl irPlg_Action_RegisterActions(lua_State* L) { return RegisterActions(L); }
