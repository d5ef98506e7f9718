#pragma once
#include "plugin/identity_text.h"

// The file version of the file the platform's version functions find under
// the bare name "Duvex.lmd", as "1.0.8.0", or "0.0.0.0 (unknown)" when it
// cannot be read. Read afresh at every call, through a version.dll loaded
// from the folder of the 32-bit system DLLs for the call alone; nothing of
// it allocates but the block of version data, which is freed before it returns.
VersionText PluginVersionText();
