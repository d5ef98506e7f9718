#pragma once
// What the bench's journal modes leave, read by the tests themselves: the
// DACLs of the files they write, and the registry below a test root in both
// views as the wide functions give it.
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/test_registry.h"

// Every key and value below the test root in both views of the place's
// hive: "64\\sub\\key\\" to "key", "64\\sub\\key|name" to "TYPE:bytes".
std::map<std::wstring, std::string> BothViews(const Place& place, const TestRoot& root);

// The string SIDs of the entries of a file's DACL; false when it cannot be read.
bool DaclSids(const std::string& path, std::vector<std::string>& sids);
