#include "host/plugin_module.h"

std::string BesideProgram(const char* name) {
  char path[MAX_PATH];
  std::string folder(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
  const size_t slash = folder.find_last_of("\\/");
  folder.resize(slash == std::string::npos ? 0 : slash + 1);
  return folder + name;
}

RegisterActionsFunction FindRegisterActions(HMODULE plugin) {
  return reinterpret_cast<RegisterActionsFunction>(
      reinterpret_cast<void*>(GetProcAddress(plugin, "irPlg_Action_RegisterActions")));
}
