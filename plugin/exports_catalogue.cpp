// The action catalogue query. Plain C calling convention, undecorated name.
#include <cstdint>

#include "plugin/catalogue.h"
#include "plugin/host_buffer.h"

extern "C" int32_t __cdecl irPlg_GetPluginActionXML(char* memory, int32_t* size) {
  return CopyToHostBuffer(StageCatalogue(), memory, size);
}
