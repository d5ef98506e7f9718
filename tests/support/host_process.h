#pragma once
// The stand-in host duvexhost.exe beside the tests, run as a script author
// runs it: its own process, standard input from a text, both output streams
// and the exit status captured.
#include <string>
#include <vector>

struct HostRun {
  int exitCode = -1;
  std::string out;  // standard output, line ends as "\n"
  std::string err;  // standard error, line ends as "\n"
};

// A file name of the test process's own, "<stem>-<windows>-<process id><extension>",
// for the tests' folder: the runs in the 64-bit and the 32-bit prefix share
// that folder, and process ids repeat from one prefix to the other.
std::string OwnFileName(const std::string& stem, const std::string& extension);

// The whole of a file's bytes; empty when it does not open.
std::string FileText(const std::string& path);

// The lines of a text, without their "\n".
std::vector<std::string> TextLines(const std::string& text);

// A journal file of the test's own in the tests' folder,
// "<stem>-<windows>-<process id>.journal", removed before and after.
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

// The view label of a --trace line: "[64-bit view]" for "64-bit view" under
// WOW64; on 32-bit Windows the one label that every view gets there.
std::string TraceViewLabel(const std::string& underWow64);

// Runs duvexhost.exe with the arguments (none may hold a double quote) in the
// tests' folder, which is also the current directory.
HostRun RunHost(const std::vector<std::string>& arguments, const std::string& input = "");

// A script file of the test's own in the tests' folder, named by its bare
// file name (so that messages name it so), deleted when the object goes.
class ScriptFile {
 public:
  ScriptFile(const std::string& name, const std::string& text);
  ~ScriptFile();
  ScriptFile(const ScriptFile&) = delete;
  ScriptFile& operator=(const ScriptFile&) = delete;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// Runs duvexhost.exe with the options and then a script file of the test's
// own that holds the text.
HostRun RunHostScript(const std::vector<std::string>& options, const std::string& text);
