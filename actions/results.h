#pragma once
// The last step of every action. The work hands back a result that carries
// its code and pushes itself; FinishAction pushes it, reports the code to the
// host and tells Lua that one value was returned. The result goes first:
// reporting leaves the stack as it found it, so the result is still on top
// when the action returns.
#include <type_traits>

#include "binding/host_binding.h"

struct lua_State;

// What an action returns, in place of its count of results, when its work
// could not allocate the memory it needs: it has pushed nothing and reported
// no code, and its entry in the Duvex table raises "not enough memory".
constexpr int kActionOutOfMemory = -1;

// Reports the code of a result the action has already pushed; one value is
// returned.
inline int ReportAction(lua_State* L, int code) {
  SetHostLastError(L, code);
  return 1;
}

// Pushing and reporting call Lua functions that may raise, which would skip
// the result's destructor: a result holds plain values only.
template <typename Result>
int FinishAction(lua_State* L, const Result& result) {
  static_assert(std::is_trivially_destructible<Result>::value,
                "a result must leave nothing behind when Lua raises while it is pushed");
  result.Push(L);
  return ReportAction(L, result.code);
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
