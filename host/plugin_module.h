#pragma once
// How a host finds the plug-in's module and its registration export.
#include <windows.h>

#include <string>

struct lua_State;

using RegisterActionsFunction = int(__cdecl*)(lua_State* L);

// The path of a file in the running program's own folder.
std::string BesideProgram(const char* name);

// The module's irPlg_Action_RegisterActions, or null when it has none.
RegisterActionsFunction FindRegisterActions(HMODULE plugin);

// The text of one of the module's string queries, by the size rule; false
// when the module lacks the export or refused the memory (`text` then holds
// what was had).
bool QueryPluginText(HMODULE plugin, const char* exportName, std::string& text);

// The module's own version text, as its irPlg_GetPluginVersion gives it; ""
// when it has no such export.
std::string PluginVersion(HMODULE plugin);
