#pragma once
// The host's Lua 5.1 C API, imported from lua5.1.dll. The headers declare C
// functions, so they are wrapped for the C++ side.
extern "C" {
#include "lua.h"
#include "lauxlib.h"
}
