#pragma once
// The self-test's own Win32 readings, which the probes compare the plug-in's
// answers with: registry values and names, PE machines, folders, the
// environment and the loaded modules. As Lua functions for the probe chunk.
#include <windows.h>

#include <string>

struct lua_State;

// The machine field of the PE header of `path`, or 0 when it cannot be read.
WORD FileMachine(const char* path);

// Pushes the table of reader functions the chunk finds as facts.direct.
// `plugin` is the loaded module, for the module probes.
void PushDirectReaders(lua_State* L, HMODULE plugin);
