#pragma once
// The host's interface: the ten functions it finds by name in the module's
// export table (resources/Duvex.def lists them). All use the plain C calling
// convention: the caller removes the arguments. The string queries hand their
// text over by CopyToHostBuffer's size rule (plugin/host_buffer.h).
#include <windows.h>

#include <cstdint>

struct lua_State;

extern "C" {

// Identity queries (exports_identity.cpp).
int32_t __cdecl irPlg_GetSDKVersion();
int32_t __cdecl irPlg_GetPluginName(char* memory, int32_t* size);
int32_t __cdecl irPlg_GetPluginVersion(char* memory, int32_t* size);
int32_t __cdecl irPlg_GetAuthorInfo(char* memory, int32_t* size);
int32_t __cdecl irPlg_GetLuaVersion(char* memory, int32_t* size);
bool __cdecl irPlg_OnProjectBuild();

// The action catalogue (exports_catalogue.cpp).
int32_t __cdecl irPlg_GetPluginActionXML(char* memory, int32_t* size);

// The script table Duvex in the host's Lua state (exports.cpp).
int __cdecl irPlg_Action_RegisterActions(lua_State* L);

// Help (exports_help.cpp). Both answer true whether or not the viewer could
// show anything.
bool __cdecl irPlg_ShowHelpForAction(const char* actionName, const char* folder, HWND owner);
bool __cdecl irPlg_ShowHelpForPlugin(const char* folder, HWND owner);

}  // extern "C"
