#include "host/file_names.h"

#include <cctype>
#include <cstdio>

namespace {

const char* const kPlainDevices[] = {"NUL", "CON", "AUX", "PRN"};
const char* const kNumberedDevices[] = {"COM", "LPT"};

std::string UpperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The file name without its folder, up to its first dot or colon (what the
// system ignores after a device name) and without the spaces before them.
std::string BaseName(const std::string& path) {
  const size_t folderEnd = path.find_last_of("\\/");
  std::string name = folderEnd == std::string::npos ? path : path.substr(folderEnd + 1);
  // A drive letter alone before the name: "C:nul".
  if (name.size() > 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    name.erase(0, 2);
  }
  name = name.substr(0, name.find_first_of(".:"));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return UpperCase(name);
}

}  // namespace

std::string DeviceNameOf(const std::string& path) {
  const std::string base = BaseName(path);
  for (const char* device : kPlainDevices) {
    if (base == device) return base;
  }
  for (const char* prefix : kNumberedDevices) {
    if (base.size() == 4 && base.compare(0, 3, prefix) == 0 && base[3] >= '1' && base[3] <= '9') {
      return base;
    }
  }
  return "";
}

bool RefuseDeviceName(const char* program, const std::string& path) {
  const std::string device = DeviceNameOf(path);
  if (device.empty()) return false;
  std::fprintf(stderr,
               "%s: %s is not a file: %s is a Windows device name, which names the device in "
               "every folder and with any extension; rename the file\n",
               program, path.c_str(), device.c_str());
  std::fflush(stderr);
  return true;
}
