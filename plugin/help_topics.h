#pragma once
#include <string>

#include "help/context.h"

// The help file's context number (the help sources' topic map, context.h)
// for an action's full name as the catalogue writes it
// ("Duvex.RegistryGetKeyNames" -> IDH_REGISTRYGETKEYNAMES): whole text,
// case-sensitive. Any other text gets the overview's topic.
inline constexpr int kDefaultHelpTopic = IDH_OVERVIEW;
int HelpTopicFor(const char* actionName);

// "<folder>\Duvex.chm": the folder as the host passes it, one backslash, the
// file name. Nothing is removed, and no length limit applies.
std::string HelpFilePath(const char* folder);
