// The identity queries and the project-build notification.
#include "plugin/exports.h"

#include "plugin/host_buffer.h"
#include "plugin/identity_text.h"
#include "plugin/identity_version.h"

int32_t __cdecl irPlg_GetSDKVersion() { return 2; }

int32_t __cdecl irPlg_GetPluginName(char* memory, int32_t* size) {
  return CopyToHostBuffer(kPluginName, memory, size);
}

int32_t __cdecl irPlg_GetPluginVersion(char* memory, int32_t* size) {
  return CopyToHostBuffer(PluginVersionText().text, memory, size);
}

int32_t __cdecl irPlg_GetAuthorInfo(char* memory, int32_t* size) {
  return CopyToHostBuffer(kAuthorInfo, memory, size);
}

int32_t __cdecl irPlg_GetLuaVersion(char* memory, int32_t* size) {
  return CopyToHostBuffer(kLuaVersion, memory, size);
}

// Whatever the host passes is ignored; the caller removes it.
bool __cdecl irPlg_OnProjectBuild() { return true; }
