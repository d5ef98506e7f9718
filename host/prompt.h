#pragma once
// The interactive prompt, as Lua 5.1's own interpreter offers it.
#include <string>

struct lua_State;

// Prints the banner, then reads chunks from standard input and runs them
// until the input ends or a line holds only Ctrl-D or Ctrl-Z. A line that
// starts with "=" prints the value of its expression, the values a chunk
// returns are printed, and an incomplete statement continues on a ">>"
// line. Messages name the input "stdin".
void RunPrompt(lua_State* L, const std::string& pluginVersion);
