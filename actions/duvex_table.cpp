#include "actions/duvex_table.h"

#include "actions/action_list.h"
#include "actions/actions.h"
#include "actions/registry/key_rules.h"
#include "actions/results.h"
#include "binding/host_binding.h"
#include "binding/lua_api.h"

namespace {

// The views a script names, and the rights RegistryGetAccess tests.
const TableConstant kConstants[] = {
    Constant("KEY64", KEY64),
    Constant("KEY32", KEY32),
    Constant("ACCESS_READ", ACCESS_READ),
    Constant("ACCESS_WRITE", ACCESS_WRITE),
    Constant("ACCESS_ENUMERATE", ACCESS_ENUMERATE),
    Constant("ACCESS_ALL", ACCESS_ALL),
};

// The one way into every action: clears the host's last error first when the
// list says so, then runs the action. An action whose work could not get the
// memory it needed pushed nothing; the error is raised here, where no object
// of the action is alive any more. Lua 5.1 lets a C function raise only a
// run-time error, whose value is the text "not enough memory".
template <int (*Action)(lua_State*), bool ClearsLastErrorFirst>
int EnterAction(lua_State* L) {
  if (ClearsLastErrorFirst) ResetHostLastError(L);
  const int results = Action(L);
  if (results != kActionOutOfMemory) return results;
  lua_pushstring(L, "not enough memory");
  return lua_error(L);
}

// Each action's place in the list, by its name.
enum ActionPosition : size_t {
#define DUVEX_POSITION(name) k##name##Position,
  DUVEX_ACTIONS(DUVEX_POSITION)
#undef DUVEX_POSITION
};

const luaL_Reg kActions[] = {
#define DUVEX_REGISTER(name) \
  {#name, EnterAction<name, kActionList[k##name##Position].clearsLastErrorFirst>},
    DUVEX_ACTIONS(DUVEX_REGISTER)
#undef DUVEX_REGISTER
    {nullptr, nullptr},
};

}  // namespace

// The constants have no end marker, so their count is passed along; dividing the array's size by
// one element's keeps it right when an entry is added.
const ScriptTable kDuvexTable = {"Duvex", kActions, kConstants,
                                 sizeof kConstants / sizeof kConstants[0]};
