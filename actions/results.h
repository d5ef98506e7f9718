#pragma once
// The last step of every action. The work hands back a result that carries
// its code and pushes itself; FinishAction pushes it, reports the code to the
// host and tells Lua that one value was returned. The result goes first:
// reporting leaves the stack as it found it, so the result is still on top
// when the action returns.
#include "binding/host_binding.h"

struct lua_State;

// What an action returns instead of its one result when its work could not
// get the memory it needed: it pushed nothing and reported no code. The
// module's entry to every action (duvex_table.cpp) raises Lua's memory error.
constexpr int kActionOutOfMemory = -1;

template <typename Result>
int FinishAction(lua_State* L, const Result& result) {
  result.Push(L);
  SetHostLastError(L, result.code);
  return 1;
}

// The result of the actions that answer with a number: 0 when the code is 0,
// 1 when it is a failure code.
struct NumberResult {
  int code;
  void Push(lua_State* L) const;
};

// The result of the actions that answer yes or no.
struct BooleanResult {
  bool answer;
  int code;
  void Push(lua_State* L) const;
};
