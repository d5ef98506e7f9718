#include "tests/support/journal_files.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/host_process.h"

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

JournalFile::JournalFile(const std::string& stem) : name_(OwnFileName(stem, ".journal")) {
  std::remove(name_.c_str());
}

JournalFile::~JournalFile() { std::remove(name_.c_str()); }

namespace {

void Dump(HKEY root, const std::wstring& path, View view, const std::wstring& below,
          std::map<std::wstring, std::string>& items) {
  if (!KeyExists(root, std::string(path.begin(), path.end()), view)) return;
  items[below + L"\\"] = "key";
  for (const std::wstring& name : WideValueNames(root, path, view)) {
    const RawValue value = ReadWideValue(root, path, name, view);
    items[below + L"|" + name] =
        std::to_string(value.type) + ":" + std::string(value.bytes.begin(), value.bytes.end());
  }
  for (const std::wstring& sub : WideSubKeyNames(root, path, view)) {
    Dump(root, path + L"\\" + sub, view, below + L"\\" + sub, items);
  }
}

}  // namespace

std::map<std::wstring, std::string> BothViews(const Place& place, const TestRoot& root) {
  std::map<std::wstring, std::string> items;
  const std::string path = root.Path();
  for (const View view : {View::k64, View::k32}) {
    Dump(place.root, std::wstring(path.begin(), path.end()), view,
         view == View::k64 ? L"64" : L"32", items);
  }
  return items;
}

bool DaclSids(const std::string& path, std::vector<std::string>& sids) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  for (DWORD index = 0; dacl != nullptr && index < dacl->AceCount; ++index) {
    void* ace = nullptr;
    char* sid = nullptr;
    if (GetAce(dacl, index, &ace) &&
        ConvertSidToStringSidA(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &sid)) {
      sids.push_back(sid);
      LocalFree(sid);
    }
  }
  LocalFree(descriptor);
  return dacl != nullptr;
}
