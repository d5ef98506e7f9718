#include "host/undo_reg_files.h"

#include <windows.h>

#include <map>
#include <vector>

#include "host/change_undo.h"
#include "host/journal.h"
#include "host/net_state.h"
#include "host/reg_file.h"
#include "host/registry_names.h"
#include "host/registry_state.h"
#include "host/same_item.h"

namespace {

const char kProgram[] = "duvexhost";

// One file to write: its path, the view it is imported in, and its sections
// (the deleted keys first, then the keys and values put back).
struct RegFilePlan {
  std::string path;
  REGSAM view = 0;
  std::vector<RegSection> deletions;
  std::vector<RegSection> sections;
  std::map<std::wstring, size_t> sectionOfKey;  // by the key's identity
};

bool RunsUnderWow64() {
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

std::vector<RegFilePlan> PlanFiles(const std::string& folder) {
  const char last = folder.empty() ? '\\' : folder.back();
  const std::string stem = folder + (last == '\\' || last == '/' || last == ':' ? "" : "\\");
  if (!RunsUnderWow64()) return {{stem + "undo.reg", 0}};
  return {{stem + "undo-64.reg", KEY_WOW64_64KEY}, {stem + "undo-32.reg", KEY_WOW64_32KEY}};
}

RegFilePlan& FileOf(std::vector<RegFilePlan>& files, const NetItem& item) {
  for (RegFilePlan& file : files) {
    if (file.view == item.view) return file;
  }
  return files.front();
}

// The key as a section names it: the root's full name and the path's
// parts, without empty ones.
std::wstring SectionKey(HKEY root, const std::wstring& path) {
  const std::string rootName = RootKeyName(root);
  std::wstring key(rootName.begin(), rootName.end());
  size_t from = 0;
  for (size_t at = 0; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != L'\\') continue;
    if (at > from) key += L"\\" + path.substr(from, at - from);
    from = at + 1;
  }
  return key;
}

RegSection& SectionFor(RegFilePlan& file, const NetItem& item) {
  const auto found = file.sectionOfKey.find(item.keyIdentity);
  if (found != file.sectionOfKey.end()) return file.sections[found->second];
  file.sectionOfKey[item.keyIdentity] = file.sections.size();
  file.sections.push_back({SectionKey(item.root, item.path), false, {}});
  return file.sections.back();
}

// Whether a key the run created holds the item: a key absent before the
// run held nothing then, and its deletion covers what is below it.
bool BelowACreatedKey(const NetItem& item, const std::vector<NetItem>& items) {
  for (const NetItem& key : items) {
    if (!key.isValue && !key.keyBefore && IsBelowKey(item.identity, key.identity)) return true;
  }
  return false;
}

bool Fits(const NetItem& item) {
  return FitsRegFile(item.path) && (!item.isValue || FitsRegFile(item.valueName));
}

// ---- What changed since the run ----

struct Now {
  bool key = false;
  ValueState value;
};

Now StateNow(const NetItem& item) {
  Now now;
  ReadKey key;
  const KeyAccess access = key.Open(item.root, item.path, item.view);
  now.key = access != KeyAccess::kAbsent;
  if (item.isValue && access == KeyAccess::kReadable) now.value = ReadValue(key.get(), item.valueName);
  return now;
}

const NetItem* Find(const std::vector<NetItem>& items, const std::wstring& identity) {
  for (const NetItem& item : items) {
    if (item.identity == identity) return &item;
  }
  return nullptr;
}

// Whether everything in a created key is what the run left there.
bool HoldsOnlyTheRunsItems(const KeySnapshot& now, const std::wstring& identity,
                           const std::vector<NetItem>& items) {
  for (const auto& value : now.values) {
    const NetItem* item = Find(items, identity + L"\\\\" + RegistryUpperCased(value.first));
    if (item == nullptr || !item->leftKnown || !(item->valueLeft == value.second)) return false;
  }
  for (const KeySnapshot& sub : now.subKeys) {
    const std::wstring subIdentity = identity + L"\\" + RegistryUpperCased(sub.name);
    if (Find(items, subIdentity) == nullptr || !HoldsOnlyTheRunsItems(sub, subIdentity, items)) {
      return false;
    }
  }
  return true;
}

// Why importing the file would put the item back over a change made since
// the run; null when it would not.
const char* LaterChange(const NetItem& item, const std::vector<NetItem>& items) {
  const Now now = StateNow(item);
  const bool asBefore = item.isValue ? now.value == item.valueBefore : now.key == item.keyBefore;
  if (asBefore) return nullptr;
  if (!item.leftKnown) return "the call did not return; it may have changed it";
  if (item.isValue ? !(now.value == item.valueLeft) : now.key != item.keyLeft) {
    return "its state is not the one the run left";
  }
  if (item.isValue || item.keyBefore) return nullptr;
  ReadKey key;
  KeySnapshot held;
  if (key.Open(item.root, item.path, item.view) != KeyAccess::kReadable ||
      !Snapshot(key.get(), item.view, held) ||
      !HoldsOnlyTheRunsItems(held, item.identity, items)) {
    return "it holds values or keys the run did not leave there";
  }
  return nullptr;
}

void ReportLaterChange(const NetItem& item, const RegFilePlan& file, const char* why,
                       std::FILE* out) {
  std::fprintf(out, "%s: %s puts back %s, changed by %s at %s, over a later change: %s\n",
               kProgram, file.path.c_str(),
               ShownItem(item.root, item.path, item.view, item.isValue ? &item.valueName : nullptr)
                   .c_str(),
               item.last->action.c_str(), item.last->position.c_str(), why);
}

// ---- The files ----

// Adds the item to its file; false when its name cannot stand in one.
bool AddItem(std::vector<RegFilePlan>& files, const NetItem& item,
             const std::vector<NetItem>& items, std::FILE* out) {
  if (BelowACreatedKey(item, items)) return true;
  RegFilePlan& file = FileOf(files, item);
  if (!Fits(item)) {
    std::fprintf(out, "%s: %s is not in %s: a line break in its name would end its line\n",
                 kProgram,
                 ShownItem(item.root, item.path, item.view, item.isValue ? &item.valueName : nullptr)
                     .c_str(),
                 file.path.c_str());
    return false;
  }
  if (const char* why = LaterChange(item, items)) ReportLaterChange(item, file, why, out);
  if (!item.isValue && !item.keyBefore) {
    // Only the topmost key the run created: its deletion takes what is below.
    file.deletions.push_back({SectionKey(item.root, item.path), true, {}});
    return true;
  }
  RegSection& section = SectionFor(file, item);
  if (!item.isValue) return true;
  const ValueState& before = item.valueBefore;
  section.values.push_back(before.exists ? RegValueLine(item.valueName, before.type, before.data)
                                         : RegDeletedValueLine(item.valueName));
  return true;
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool WriteNewFile(const std::string& path, const std::string& bytes, bool& existed) {
  const HANDLE file = CreatePrivateFile(path, existed);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool whole = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                               nullptr) &&
                     written == bytes.size() && FlushFileBuffers(file);
  CloseHandle(file);
  return whole;
}

// Writes every file, or none: one that cannot be written takes the others
// written before it away again.
int WriteAll(const std::vector<RegFilePlan>& files, std::FILE* out) {
  std::vector<std::string> written;
  for (const RegFilePlan& file : files) {
    std::vector<RegSection> sections = file.deletions;
    sections.insert(sections.end(), file.sections.begin(), file.sections.end());
    bool existed = false;
    if (WriteNewFile(file.path, RegFileBytes(sections), existed)) {
      written.push_back(file.path);
      continue;
    }
    if (!existed) DeleteFileA(file.path.c_str());
    for (const std::string& path : written) DeleteFileA(path.c_str());
    std::fprintf(out, "%s: %s %s; nothing was written\n", kProgram, file.path.c_str(),
                 existed ? "exists; it is not overwritten" : "cannot be written");
    return existed ? 2 : 1;
  }
  return 0;
}

}  // namespace

int WriteUndoRegFiles(const std::string& journalPath, const std::string& folder, std::FILE* out) {
  RecordedJournal journal;
  if (!ReadChangeJournal(journalPath, journal, out)) return 2;
  std::vector<RegFilePlan> files = PlanFiles(folder);
  if (!IsFolder(folder)) {
    std::fprintf(out, "%s: %s is not a folder; nothing was written\n", kProgram, folder.c_str());
    return 2;
  }
  for (const RegFilePlan& file : files) {
    if (!FileExists(file.path)) continue;
    std::fprintf(out, "%s: %s exists; it is not overwritten, and nothing was written\n", kProgram,
                 file.path.c_str());
    return 2;
  }
  const std::vector<NetItem> items = NetState(journal);
  bool whole = true;
  for (const NetItem& item : items) whole = AddItem(files, item, items, out) && whole;
  const int status = WriteAll(files, out);
  std::fflush(out);
  return status != 0 ? status : whole ? 0 : 1;
}
