#include "host/plugin_module.h"

#include <cstdint>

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

bool QueryPluginText(HMODULE plugin, const char* exportName, std::string& text) {
  using StringQuery = int32_t(__cdecl*)(char* memory, int32_t* size);
  const auto query = reinterpret_cast<StringQuery>(
      reinterpret_cast<void*>(GetProcAddress(plugin, exportName)));
  text.clear();
  if (query == nullptr) return false;
  // A first call with room for the terminating zero alone answers the
  // length; memory of that length holds the text and, by the host's side of
  // the rule, one byte more for its zero.
  char zero[1];
  int32_t size = 0;
  if (query(zero, &size) >= 0) return true;
  text.assign(static_cast<size_t>(size) + 1, '\0');
  const int32_t length = query(&text[0], &size);
  text.resize(length < 0 ? 0 : static_cast<size_t>(length));
  return length >= 0;
}

std::string PluginVersion(HMODULE plugin) {
  std::string version;
  QueryPluginText(plugin, "irPlg_GetPluginVersion", version);
  return version;
}
