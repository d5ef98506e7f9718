/*
 * Keeps a file of the registry keys a run is about to create, and cleans up after runs that ended
 * without doing so. Create draws a tag and opens the file, Record writes a key through to the disk
 * before the key is made, and Remove deletes the file. TakeOverEndedRuns goes the other way: it
 * finds other runs' files, and TakeOver parses their lines and deletes a key if its name is the
 * one the file's own tag yields. CreateNew, Append and Flush serve a journal at a given path,
 * where the caller chooses when to flush.
 */
#include "host/journal.h"

#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

const char kFormat[] = "duvex-selftest-journal 1";
const char kPrefix[] = "duvex-selftest-";
const char kSuffix[] = ".journal";
const char kKeyLine[] = "key ";
const char kScratchPrefix[] = "DuvexSelfTest-";
// The folders below which a run makes its scratch key, by root key.
const struct {
  // The numbers are those RootKeyOfMainKey takes: 3 for the local machine, 2 for the current user.
  // A row added here also widens what a takeover may delete.
  int mainKey;
  const char* subKey;
} kScratchRoots[] = {
    {3, "Software"},
    {2, "Software"},
    {2, "Software\\Classes\\CLSID"},
};

// Used for writing and for reading back, so the two agree: a space, which would split a line's
// fields, is escaped by one and refused raw by the other.
bool PlainJournalByte(unsigned char byte) {
  return byte > 0x20 && byte < 0x7F && byte != '<' && byte != '>' && byte != '=';
}

// Upper case alone is taken, because EscapeBytes writes its codes with %02X.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The current user's SID, for the journal's DACL; empty when unknown.
std::vector<unsigned char> CurrentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  // This call is expected to fail and only fills in the size needed; a size still 0 means the user
  // can't be read.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  const bool ok = size != 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
  CloseHandle(token);
  if (!ok) return {};
  // The SID lies inside `user`, so its bytes are copied out before that buffer goes away.
  const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  const auto* bytes = static_cast<const unsigned char*>(sid);
  return std::vector<unsigned char>(bytes, bytes + GetLengthSid(sid));
}

// A security descriptor that gives the current user alone full access and
// inherits nothing from the folder.
class OwnerOnlySecurity {
 public:
  OwnerOnlySecurity() : sid_(CurrentUserSid()) {
    if (sid_.empty()) return;
    // The ACE structure already counts the first four bytes of the SID, so this is slightly more
    // than needed: a 28-byte SID gives 8 + 12 + 28 = 48 bytes where 44 would do.
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + sid_.size());
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    // The order matters: the ACL is initialized before an entry is added, and the descriptor
    // before the ACL is attached. The first failure skips the rest and leaves `ready_` false.
    ready_ = InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) &&
             AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid_.data()) &&
             InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
             SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
             SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    attributes_ = {sizeof attributes_, &descriptor_, FALSE};
  }
  // The result points into this object, which must outlive the CreateFileA call. Null, after a
  // failed step, makes CreateFileA apply the default security.
  SECURITY_ATTRIBUTES* attributes() { return ready_ ? &attributes_ : nullptr; }

 private:
  std::vector<unsigned char> sid_;
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool ready_ = false;
};

// A final line break adds no empty line, and a last line without one still counts: "a\nb" and
// "a\nb\n" both give two lines. Empty text gives none.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A key line: "key VIEW MAINKEY SUBKEY", the view 32 or 64.
bool ParseKeyLine(const std::string& line, JournalKey& key) {
  if (line.compare(0, sizeof kKeyLine - 1, kKeyLine) != 0) return false;
  int view = 0;
  int mainKey = 0;
  // One byte more than the 2047 that sscanf may store, for the terminator. %s stops at white
  // space, which an escaped sub key doesn't contain.
  char escaped[2048];
  if (std::sscanf(line.c_str() + sizeof kKeyLine - 1, "%d %d %2047s", &view, &mainKey, escaped) != 3) {
    return false;
  }
  if (view != 32 && view != 64) return false;
  key.mainKey = mainKey;
  key.view = view == 64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
  return JournalUnescape(escaped, key.subKey);
}

std::string DescribeKey(const JournalKey& key) {
  return RootKeyName(key.mainKey) + "\\" + key.subKey +
         (key.view == KEY_WOW64_64KEY ? " [64-bit view]" : " [32-bit view]");
}

bool ReadWhole(HANDLE file, std::string& text) {
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    text.append(buffer, read);
    // Stops at the first block that takes the text past 1 MiB, so a huge file isn't read whole.
    if (text.size() > (1u << 20)) return false;
  }
  return true;
}

// One ended run's journal, opened exclusively: its keys removed where the
// names are the run's own, the rest reported.
void TakeOver(HANDLE file, const std::string& name, const std::string& tag, Takeover& result) {
  std::string text;
  const std::vector<std::string> lines =
      ReadWhole(file, text) ? SplitLines(text) : std::vector<std::string>();
  // An empty or oversized file has no lines and ends here too. Each entry in `untouched` also
  // tells the caller to keep the journal.
  if (lines.empty() || lines[0].compare(0, sizeof kFormat - 1, kFormat) != 0) {
    result.untouched.push_back("journal " + name + " of another form");
    return;
  }
  for (size_t i = 1; i < lines.size(); ++i) {
    JournalKey key;
    if (!ParseKeyLine(lines[i], key) || !IsScratchKeyOf(key, tag)) {
      result.untouched.push_back("line " + std::to_string(i + 1) + " of " + name);
      continue;
    }
    // Keys are recorded before they are made, so a missing one is normal and goes into neither
    // list. Without this probe it would be reported as removed, since DeleteKeyTree answers true
    // for an absent key.
    HKEY probe = nullptr;
    if (RegOpenKeyExA(RootKeyOfMainKey(key.mainKey), key.subKey.c_str(), 0, KEY_READ | key.view,
                      &probe) != ERROR_SUCCESS) {
      continue;  // never created, or already removed
    }
    RegCloseKey(probe);
    if (DeleteKeyTree(RootKeyOfMainKey(key.mainKey), key.subKey, key.view)) {
      result.removed.push_back(DescribeKey(key));
    } else {
      result.untouched.push_back(DescribeKey(key) + " could not be removed");
    }
  }
}

using DeleteKeyExFunction = LONG(WINAPI*)(HKEY, LPCSTR, REGSAM, DWORD);

// RegDeleteKeyExA where the platform has it; 32-bit XP has one registry only.
LONG DeleteOneKey(HKEY parent, const char* name, REGSAM view) {
  // Looked up at run time, because a program that imports a function the system lacks doesn't
  // start at all.
  const HMODULE advapi = GetModuleHandleA("advapi32.dll");
  const auto deleteKeyEx = reinterpret_cast<DeleteKeyExFunction>(
      reinterpret_cast<void*>(GetProcAddress(advapi, "RegDeleteKeyExA")));
  if (deleteKeyEx != nullptr) return deleteKeyEx(parent, name, view, 0);
  return RegDeleteKeyA(parent, name);
}

}  // namespace

std::string EscapeBytes(const std::string& text, bool (*plain)(unsigned char byte)) {
  std::string escaped;
  for (const char c : text) {
    // Where char is signed, a byte such as 0xE9 would be negative; as unsigned it prints as <E9>,
    // which with its terminator fills the five characters of `code`.
    const auto byte = static_cast<unsigned char>(c);
    if (plain(byte)) {
      escaped += c;
    } else {
      char code[5];
      std::snprintf(code, sizeof code, "<%02X>", byte);
      escaped += code;
    }
  }
  return escaped;
}

std::string JournalEscape(const std::string& text) { return EscapeBytes(text, PlainJournalByte); }

bool JournalUnescape(const std::string& text, std::string& bytes) {
  bytes.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '<') {
      if (!PlainJournalByte(static_cast<unsigned char>(text[i]))) return false;
      bytes += text[i];
      continue;
    }
    // The whole group must fit: "<41>" has its '>' at index 3 and passes, "<41" is refused.
    if (i + 3 >= text.size() || text[i + 3] != '>') return false;
    const int high = HexDigit(text[i + 1]);
    const int low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    // For "<41>" this is 4 * 16 + 1 = 65, the letter A.
    bytes += static_cast<char>(high * 16 + low);
    // The loop's own step then passes the '>'.
    i += 3;
  }
  return true;
}

// Uniqueness doesn't rest on this number: Create opens with CREATE_NEW and draws again when the
// name is taken. Overflow of the unsigned products simply wraps.
unsigned DrawRandom(unsigned attempt) {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return (static_cast<unsigned>(counter.LowPart) * 2654435761u) ^ (GetTickCount() << 7) ^
         (attempt * 40503u);
}

// Process 1234 with random 0xABCD gives "1234-0000ABCD". TakeOverEndedRuns cuts the same text out
// of the file name, so both must keep one form.
std::string JournalRunTag(DWORD processId, unsigned random) {
  char tag[32];
  std::snprintf(tag, sizeof tag, "%lu-%08X", static_cast<unsigned long>(processId), random);
  return tag;
}

std::string JournalFirstLine(const std::vector<std::pair<std::string, std::string>>& facts) {
  return JournalFirstLine(kFormat, facts);
}

std::string JournalFirstLine(const char* format,
                             const std::vector<std::pair<std::string, std::string>>& facts) {
  std::string line = format;
  // Only the value is escaped, so a fact's name must itself be free of spaces and '='. The value
  // "a b" is written as a<20>b.
  for (const auto& fact : facts) line += " " + fact.first + "=" + JournalEscape(fact.second);
  return line;
}

Journal::~Journal() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

bool Journal::Create(const std::string& folder, const std::string& firstLine) {
  OwnerOnlySecurity security;
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    tag_ = JournalRunTag(GetCurrentProcessId(), DrawRandom(attempt));
    // `folder` is joined as it is and must end in a backslash.
    path_ = folder + kPrefix + tag_ + kSuffix;
    file_ = CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, security.attributes(),
                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ != INVALID_HANDLE_VALUE) return WriteLine(firstLine);
    // Only a taken name is worth another draw; any other error, such as a missing folder, would
    // come back on every attempt.
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  path_.clear();
  tag_.clear();
  return false;
}

HANDLE CreatePrivateFile(const std::string& path, bool& existed) {
  OwnerOnlySecurity security;
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                  security.attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  // The last error has a meaning here only after a failure, so the handle is tested first.
  existed = file == INVALID_HANDLE_VALUE &&
            (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS);
  return file;
}

bool Journal::CreateNew(const std::string& path, const std::string& firstLine, bool& existed) {
  file_ = CreatePrivateFile(path, existed);
  if (file_ == INVALID_HANDLE_VALUE) return false;
  // Set once the file is open, so a refused name isn't left as this journal's path. `tag_` is not
  // set on this way.
  path_ = path;
  return Append(firstLine);
}

bool Journal::Append(const std::string& line) {
  if (file_ == INVALID_HANDLE_VALUE) return false;
  const std::string whole = line + "\n";
  DWORD written = 0;
  return WriteFile(file_, whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr) &&
         written == whole.size();
}

void Journal::Flush() {
  if (file_ != INVALID_HANDLE_VALUE) FlushFileBuffers(file_);
}

void Journal::Close() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  // Keeps the destructor or a second Close from closing the handle again.
  file_ = INVALID_HANDLE_VALUE;
}

bool Journal::WriteLine(const std::string& line) {
  const std::string whole = line + "\n";
  DWORD written = 0;
  return WriteFile(file_, whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr) &&
         written == whole.size() && FlushFileBuffers(file_);
}

bool Journal::Record(const JournalKey& key) {
  if (file_ == INVALID_HANDLE_VALUE) return false;
  // Gives a line such as "key 64 3 Software\DuvexSelfTest-1234-0000ABCD". The caller must not
  // create the key unless this returned true, or a crash would leave a key no journal names.
  return WriteLine(std::string(kKeyLine) + (key.view == KEY_WOW64_64KEY ? "64 " : "32 ") +
                   std::to_string(key.mainKey) + " " + JournalEscape(key.subKey));
}

void Journal::Remove() {
  if (file_ == INVALID_HANDLE_VALUE) return;
  // The file was opened without delete sharing, so it can't be deleted until this handle is
  // closed.
  CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
  DeleteFileA(path_.c_str());
}

// Every number but 3 means the current user here; TakeOver calls this after IsScratchKeyOf has let
// through 2 and 3 alone.
HKEY RootKeyOfMainKey(int mainKey) {
  return mainKey == 3 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

std::string RootKeyName(int mainKey) {
  return mainKey == 3 ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

bool IsScratchKeyOf(const JournalKey& key, const std::string& tag) {
  for (const auto& root : kScratchRoots) {
    // Root 2 has two rows, so a row that doesn't match mustn't end the search.
    if (root.mainKey != key.mainKey) continue;
    const std::string expected = std::string(root.subKey) + "\\" + kScratchPrefix + tag;
    // Character by character, case included: the run wrote the name itself.
    if (key.subKey.size() == expected.size() &&
        std::memcmp(key.subKey.data(), expected.data(), expected.size()) == 0) {
      return true;
    }
  }
  return false;
}

bool DeleteKeyTree(HKEY root, const std::string& subKey, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ | view, &key) == ERROR_SUCCESS) {
    // Room for the 255 characters a registry key name may have, and the terminator.
    char name[256];
    // Always the first child: each removal shifts the rest down.
    for (;;) {
      DWORD length = sizeof name;
      if (RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        break;
      }
      // A child that can't be removed would stay at index 0 and be met again without end. After
      // the break the delete below fails, as the key still has a child, and the failure passes up
      // to the first caller.
      if (!DeleteKeyTree(root, subKey + "\\" + name, view)) break;
    }
    RegCloseKey(key);
  }
  const LONG status = DeleteOneKey(root, subKey.c_str(), view);
  // A key that was already absent counts as removed.
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

Takeover TakeOverEndedRuns(const std::string& folder, const std::string& ownPath) {
  Takeover result;
  WIN32_FIND_DATAA found;
  const std::string pattern = folder + kPrefix + "*" + kSuffix;
  const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return result;
  do {
    const std::string name = found.cFileName;
    const std::string path = folder + name;
    if (path == ownPath) continue;
    // For duvex-selftest-1234-0000ABCD.journal this is 36 - 15 - 8 = 13, the length of
    // 1234-0000ABCD.
    const size_t tagLength = name.size() - (sizeof kPrefix - 1) - (sizeof kSuffix - 1);
    const std::string tag = name.substr(sizeof kPrefix - 1, tagLength);
    // No sharing at all: a live run holds its journal open, and this fails.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    // The count before and after TakeOver decides the journal's fate: one new entry keeps the
    // file, so that a later run meets the rest again.
    const size_t untouchedBefore = result.untouched.size();
    TakeOver(file, name, tag, result);
    // Opened without sharing, the file must be closed before DeleteFileA can remove it.
    CloseHandle(file);
    if (result.untouched.size() == untouchedBefore) {
      DeleteFileA(path.c_str());
      result.removed.push_back("journal " + name);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return result;
}
