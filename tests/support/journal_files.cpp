#include "tests/support/journal_files.h"

#include <aclapi.h>
#include <sddl.h>

#include "tests/support/registry_tree.h"

std::map<std::wstring, std::string> BothViews(const Place& place, const TestRoot& root) {
  return ReadBothViews(place.root, root.Path());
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
