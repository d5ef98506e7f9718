#pragma once
// The self-test's journal: one file per run in %TEMP%, named
// duvex-selftest-PID-RANDOM.journal, that records the scratch keys the run
// may create before it creates them. The run holds it open without write or
// delete sharing; a journal that opens exclusively belongs to a run that
// has ended, whose scratch keys a later run removes.
#include <windows.h>

#include <string>
#include <vector>

// A scratch key as the journal records it: the root key's MainKey number,
// the sub key and the view flag it was made in.
struct JournalKey {
  int mainKey;
  std::string subKey;
  REGSAM view;
};

// `text` with every byte that `plain` refuses written as <HH>.
std::string EscapeBytes(const std::string& text, bool (*plain)(unsigned char byte));

// Text in a form no name or data can break: printable ASCII but space, '<',
// '>' and '=' as itself, every other byte as <HH>.
std::string JournalEscape(const std::string& text);
// The reverse; false when the text is not in that form.
bool JournalUnescape(const std::string& text, std::string& bytes);

// The parts of a journal's file name: PID-RANDOM, as the run's scratch
// key names carry it.
std::string JournalRunTag(DWORD processId, unsigned random);
// The random part of a run's name; another for each attempt of one run.
unsigned DrawRandom(unsigned attempt);

// Creates the new file `path` (never over an existing one: `existed` then)
// for writing, with a protected DACL that grants the current user alone: a
// journal and every file made from one. INVALID_HANDLE_VALUE when it cannot.
HANDLE CreatePrivateFile(const std::string& path, bool& existed);

class Journal {
 public:
  Journal() = default;
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Creates a new journal in `folder` (another random part is drawn while
  // the name exists) with its first line; false when none could be made.
  bool Create(const std::string& folder, const std::string& firstLine);
  // Creates the new file `path` (never over an existing one: `existed` then)
  // with its first line, for the bench's --record.
  bool CreateNew(const std::string& path, const std::string& firstLine, bool& existed);
  // Writes a line straight to the file, without a flush to the disk.
  bool Append(const std::string& line);
  // Flushes what was written to the disk.
  void Flush();
  // Closes the file, which stays.
  void Close();
  // Records a key before the run creates it.
  bool Record(const JournalKey& key);
  // Closes and deletes the journal, the run's last act.
  void Remove();

  const std::string& tag() const { return tag_; }
  const std::string& path() const { return path_; }

 private:
  bool WriteLine(const std::string& line);

  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::string path_;
  std::string tag_;
};

// The first line: the format and its version, then each fact as NAME=VALUE.
std::string JournalFirstLine(const std::vector<std::pair<std::string, std::string>>& facts);
// The same with another format's name and version.
std::string JournalFirstLine(const char* format,
                             const std::vector<std::pair<std::string, std::string>>& facts);

// What the takeover of ended runs' journals did, line by line.
struct Takeover {
  std::vector<std::string> removed;
  std::vector<std::string> untouched;
};

// The scratch key names a run with `tag` may create, directly below one of
// the self-test's scratch roots.
bool IsScratchKeyOf(const JournalKey& key, const std::string& tag);

// Removes `subKey` of `root` and everything below it in the view, deepest
// first; true when nothing of it is left.
bool DeleteKeyTree(HKEY root, const std::string& subKey, REGSAM view);
HKEY RootKeyOfMainKey(int mainKey);
std::string RootKeyName(int mainKey);

// Takes over every journal in `folder` of a run that has ended, but
// `ownPath`: deletes the scratch keys it rebuilds from the journal's own
// name and the journal, and reports anything else untouched.
Takeover TakeOverEndedRuns(const std::string& folder, const std::string& ownPath);
