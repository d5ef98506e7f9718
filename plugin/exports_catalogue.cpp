// The action catalogue query.
#include "plugin/exports.h"

#include "plugin/catalogue.h"
#include "plugin/host_buffer.h"

// The catalogue is staged afresh on each call; a missing one goes out as empty text.
int32_t __cdecl irPlg_GetPluginActionXML(char* memory, int32_t* size) {
  return CopyToHostBuffer(StageCatalogue(), memory, size);
}
