#pragma once
#include <string>

// The file version of the file the platform's version functions find under
// the bare name "Duvex.lmd", as "1.0.8.0", or "0.0.0.0 (unknown)" when it
// cannot be read. Read afresh at every call, through a version.dll loaded
// from the folder of the 32-bit system DLLs for the call alone.
std::string PluginVersionText();
