#include "plugin/help_topics.h"

#include <cstring>

namespace {

struct HelpTopic {
  const char* actionName;
  int topic;
};

const HelpTopic kHelpTopics[] = {
    {"Duvex.RegistryCreateKey", 100},
    {"Duvex.RegistryDeleteKey", 101},
    {"Duvex.RegistryDeleteValue", 102},
    {"Duvex.DisableFsRedirection", 103},
    {"Duvex.RegistryDoesKeyExist", 104},
    {"Duvex.RegistryGetKeyNames", 105},
    {"Duvex.RegistryGetValue", 106},
    {"Duvex.RegistryGetValueNames", 107},
    {"Duvex.RegistryGetValueType", 108},
    {"Duvex.RegistrySetValue", 109},
    {"Duvex.RevertFsRedirection", 110},
    {"Duvex.RegistryDisableReflectionKey", 111},
    {"Duvex.RegistryEnableReflectionKey", 112},
    {"Duvex.RegistryQueryReflectionKey", 113},
    {"Duvex.RegistryDeleteTree", 114},
    {"Duvex.RegistryGetAccess", 115},
};

}  // namespace

int HelpTopicFor(const char* actionName) {
  for (const HelpTopic& entry : kHelpTopics) {
    if (std::strcmp(entry.actionName, actionName) == 0) return entry.topic;
  }
  return kDefaultHelpTopic;
}

std::string HelpFilePath(const char* folder) { return std::string(folder) + "\\Duvex.chm"; }
