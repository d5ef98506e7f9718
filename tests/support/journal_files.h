#pragma once
// What the bench's journal modes leave, read by the tests themselves: the
// files they write, their DACLs, and the registry below a test root in both
// views as the wide functions give it.
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/test_registry.h"

// A file's bytes; empty when it cannot be read.
std::string FileText(const std::string& path);

// A file of the test's own (a journal), removed before and after.
class JournalFile {
 public:
  explicit JournalFile(const std::string& stem);
  ~JournalFile();
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// Every key and value below the test root in both views of the place's
// hive: "64\\sub\\key\\" to "key", "64\\sub\\key|name" to "TYPE:bytes".
std::map<std::wstring, std::string> BothViews(const Place& place, const TestRoot& root);

// The string SIDs of the entries of a file's DACL; false when it cannot be read.
bool DaclSids(const std::string& path, std::vector<std::string>& sids);
