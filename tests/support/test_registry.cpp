#include "tests/support/test_registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

REGSAM ViewFlag(View view) { return view == View::k64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

const char* ViewName(View view) { return view == View::k64 ? "KEY64" : "KEY32"; }

TestRoot::TestRoot(const std::string& name)
    : path_("Software\\DuvexTest\\" + name + "-" + std::to_string(GetCurrentProcessId())) {
  Remove();
}

TestRoot::~TestRoot() { Remove(); }

std::string TestRoot::Path(const std::string& below) const {
  return below.empty() ? path_ : path_ + "\\" + below;
}

std::string TestRoot::LuaPath(const std::string& below) const {
  std::string doubled;
  for (char c : Path(below)) {
    doubled += c;
    if (c == '\\') doubled += '\\';
  }
  return doubled;
}

void TestRoot::Remove() const {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    for (View view : kBothViews) DeleteTreeInView(root, path_, view);
  }
}

bool KeyExists(HKEY root, const std::string& path, View view) {
  HKEY key;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | ViewFlag(view), &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

void CreateKey(HKEY root, const std::string& path, View view) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE | ViewFlag(view),
                            nullptr, &key, nullptr),
            ERROR_SUCCESS)
      << path;
  RegCloseKey(key);
}

RawValue ReadRawValue(HKEY root, const std::string& path, const std::string& name, View view) {
  RawValue value;
  HKEY key;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | ViewFlag(view), &key) != ERROR_SUCCESS) {
    return value;
  }
  DWORD size = 0;
  if (RegQueryValueExA(key, name.c_str(), nullptr, &value.type, nullptr, &size) ==
      ERROR_SUCCESS) {
    value.bytes.resize(size);
    value.found = RegQueryValueExA(key, name.c_str(), nullptr, &value.type,
                                   value.bytes.data(), &size) == ERROR_SUCCESS;
    value.bytes.resize(size);
  }
  RegCloseKey(key);
  return value;
}

void WriteRawValue(HKEY root, const std::string& path, const std::string& name, DWORD type,
                   const std::vector<unsigned char>& bytes, View view) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE | ViewFlag(view),
                            nullptr, &key, nullptr),
            ERROR_SUCCESS)
      << path;
  EXPECT_EQ(RegSetValueExA(key, name.c_str(), 0, type, bytes.data(),
                           static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS)
      << name;
  RegCloseKey(key);
}

void DeleteTreeInView(HKEY root, const std::string& path, View view) {
  HKEY key;
  const REGSAM access = KEY_ALL_ACCESS | ViewFlag(view);
  if (RegOpenKeyExA(root, path.c_str(), 0, access, &key) != ERROR_SUCCESS) return;
  RegDeleteTreeA(key, nullptr);
  RegCloseKey(key);
  RegDeleteKeyExA(root, path.c_str(), access, 0);
}

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Runs a command line and captures what it prints.
RegOutput Capture(const std::string& commandLine) {
  RegOutput output;
  FILE* pipe = _popen(commandLine.c_str(), "rb");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t read;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.text.append(buffer, read);
  output.exitCode = _pclose(pipe);
  return output;
}

}  // namespace

RegOutput RegQuery(const std::string& rootName, const std::string& path, View view,
                   const std::string* valueName) {
  std::string command = "reg query " + Quoted(rootName + "\\" + path);
  if (valueName != nullptr) {
    command += valueName->empty() ? " /ve" : " /v " + Quoted(*valueName);
  }
  command += view == View::k64 ? " /reg:64" : " /reg:32";
  return Capture(command + " 2>nul");
}

// reg.exe prints a value as "    <name>    <type>    <data>".
RegValueLine RegQueryValue(const std::string& rootName, const std::string& path,
                           const std::string& valueName, View view) {
  RegValueLine line;
  const RegOutput output = RegQuery(rootName, path, view, &valueName);
  if (output.exitCode != 0) return line;
  std::istringstream lines(output.text);
  std::string text;
  const std::string shownName = valueName.empty() ? "(Default)" : valueName;
  const std::string prefix = "    " + shownName + "    ";
  while (std::getline(lines, text)) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = text.substr(prefix.size());
    const size_t gap = rest.find("    ");
    line.found = true;
    line.type = rest.substr(0, gap);
    line.data = gap == std::string::npos ? "" : rest.substr(gap + 4);
    break;
  }
  return line;
}

namespace {

using OpenFunction = LONG(WINAPI*)(HKEY, LPCSTR, DWORD, REGSAM, PHKEY);
using CreateFunction = LONG(WINAPI*)(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM,
                                     const LPSECURITY_ATTRIBUTES, PHKEY, LPDWORD);

std::vector<RecordedOpen> recordedOpens;

void Record(const char* function, HKEY root, LPCSTR subKey, REGSAM access) {
  recordedOpens.push_back({function, root, subKey == nullptr, subKey ? subKey : "", access});
}

LONG WINAPI RecordOpen(HKEY root, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  Record("RegOpenKeyExA", root, subKey, access);
  return RegOpenKeyExA(root, subKey, options, access, result);
}

LONG WINAPI RecordCreate(HKEY root, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                         REGSAM access, const LPSECURITY_ATTRIBUTES security, PHKEY result,
                         LPDWORD disposition) {
  Record("RegCreateKeyExA", root, subKey, access);
  return RegCreateKeyExA(root, subKey, reserved, keyClass, options, access, security, result,
                         disposition);
}

}  // namespace

RegistryCallLog::RegistryCallLog(HMODULE plugin)
    : open_(plugin, "advapi32.dll", "RegOpenKeyExA", reinterpret_cast<const void*>(RecordOpen)),
      create_(plugin, "advapi32.dll", "RegCreateKeyExA",
              reinterpret_cast<const void*>(RecordCreate)) {
  recordedOpens.clear();
}

RegistryCallLog::~RegistryCallLog() { recordedOpens.clear(); }

const std::vector<RecordedOpen>& RegistryCallLog::opens() const { return recordedOpens; }

void RegistryCallLog::Clear() { recordedOpens.clear(); }
