#pragma once
#include <string>

// The help file's context number for an action's full name as the catalogue
// writes it ("Duvex.RegistryGetKeyNames" -> 105): whole text, case-sensitive.
// Any other text gets kDefaultHelpTopic.
inline constexpr int kDefaultHelpTopic = 10;
int HelpTopicFor(const char* actionName);

// "<folder>\Duvex.chm": the folder as the host passes it, one backslash, the
// file name. Nothing is removed, and no length limit applies.
std::string HelpFilePath(const char* folder);
