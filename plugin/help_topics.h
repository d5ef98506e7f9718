#pragma once
#include "help/context.h"

// The help file's context number (the help sources' topic map, context.h)
// for an action's full name as the catalogue writes it
// ("Duvex.RegistryGetKeyNames" -> IDH_REGISTRYGETKEYNAMES): whole text,
// case-sensitive. Any other text, and a null name, gets the overview's topic.
inline constexpr int kDefaultHelpTopic = IDH_OVERVIEW;
int HelpTopicFor(const char* actionName);

// "<folder>\Duvex.chm": the folder as the host passes it, one backslash, the
// file name. Nothing is removed, and no length limit applies, so the path is
// a block of the plug-in's heap, which the caller frees with std::free; null
// when the heap refuses it.
char* HelpFilePath(const char* folder);
