#include "plugin/help_topics.h"

#include <cstdlib>
#include <cstring>

namespace {

struct HelpTopic {
  const char* actionName;
  int topic;
};

const HelpTopic kHelpTopics[] = {
    {"Duvex.RegistryCreateKey", IDH_REGISTRYCREATEKEY},
    {"Duvex.RegistryDeleteKey", IDH_REGISTRYDELETEKEY},
    {"Duvex.RegistryDeleteValue", IDH_REGISTRYDELETEVALUE},
    {"Duvex.DisableFsRedirection", IDH_DISABLEFSREDIRECTION},
    {"Duvex.RegistryDoesKeyExist", IDH_REGISTRYDOESKEYEXIST},
    {"Duvex.RegistryGetKeyNames", IDH_REGISTRYGETKEYNAMES},
    {"Duvex.RegistryGetValue", IDH_REGISTRYGETVALUE},
    {"Duvex.RegistryGetValueNames", IDH_REGISTRYGETVALUENAMES},
    {"Duvex.RegistryGetValueType", IDH_REGISTRYGETVALUETYPE},
    {"Duvex.RegistrySetValue", IDH_REGISTRYSETVALUE},
    {"Duvex.RevertFsRedirection", IDH_REVERTFSREDIRECTION},
    {"Duvex.RegistryDisableReflectionKey", IDH_REGISTRYDISABLEREFLECTIONKEY},
    {"Duvex.RegistryEnableReflectionKey", IDH_REGISTRYENABLEREFLECTIONKEY},
    {"Duvex.RegistryQueryReflectionKey", IDH_REGISTRYQUERYREFLECTIONKEY},
    {"Duvex.RegistryDeleteTree", IDH_REGISTRYDELETETREE},
    {"Duvex.RegistryGetAccess", IDH_REGISTRYGETACCESS},
};

}  // namespace

int HelpTopicFor(const char* actionName) {
  if (actionName == nullptr) return kDefaultHelpTopic;
  for (const HelpTopic& entry : kHelpTopics) {
    if (std::strcmp(entry.actionName, actionName) == 0) return entry.topic;
  }
  return kDefaultHelpTopic;
}

char* HelpFilePath(const char* folder) {
  static const char kFileName[] = "\\Duvex.chm";
  const size_t length = std::strlen(folder);
  char* path = static_cast<char*>(std::malloc(length + sizeof kFileName));
  if (path == nullptr) return nullptr;
  std::memcpy(path, folder, length);
  std::memcpy(path + length, kFileName, sizeof kFileName);
  return path;
}
