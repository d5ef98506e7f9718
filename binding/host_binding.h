#pragma once
// How every action talks to the host: result codes through the host's
// last-error mechanism, messages in the host's message table, and argument
// checks whose errors the host formats.
struct lua_State;

// Size of the text a check raises, its terminating zero included.
constexpr int kFormattedErrorCapacity = 1024;

void SetHostLastError(lua_State* L, int code);
void ResetHostLastError(lua_State* L);
void RegisterErrorMessage(lua_State* L, int code, const char* message);

// Has Debug.GetSyntaxErrorString format `text` into `out` (kFormattedErrorCapacity
// bytes). Writes nothing when the host gives no usable text.
void FormatSyntaxError(lua_State* L, const char* text, char* out);

// The checks raise a Lua error carrying the host-formatted message and do
// not return then. Call them before anything that needs releasing exists.
void CheckArgumentCount(lua_State* L, int required);
const char* CheckStringArgument(lua_State* L, int index);
int CheckBooleanArgument(lua_State* L, int index);

// The argument as a number; anything that is not one reads as 0. Never raises.
double ReadNumberArgument(lua_State* L, int index);
