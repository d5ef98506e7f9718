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
// The same for another program, such as the system's reg.exe ("reg" is
// found as CreateProcess finds a program).
HostRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& input = "");

// duvexhost.exe (or another program) started as RunHost starts it, left
// running for a test that ends it from outside (a kill, a console control
// event) while it runs. `creationFlags` go to CreateProcess
// (CREATE_NEW_PROCESS_GROUP). A program still running when the object goes
// is killed.
class RunningHost {
 public:
  explicit RunningHost(const std::vector<std::string>& arguments, unsigned long creationFlags = 0,
                       const std::string& input = "");
  RunningHost(const std::string& program, const std::vector<std::string>& arguments,
              unsigned long creationFlags, const std::string& input);
  ~RunningHost();
  RunningHost(const RunningHost&) = delete;
  RunningHost& operator=(const RunningHost&) = delete;

  bool started() const;
  unsigned long processId() const;
  void* process() const;  // the process handle
  bool Running() const;
  // Ends the process at once, as TerminateProcess does, with `status`.
  void Kill(unsigned status);
  // Waits for the end (killing a host that runs past RunHost's timeout) and
  // gives its status and output.
  HostRun Wait();

 private:
  struct Files;
  Files* files_;
  std::string commandLine_;
  void* process_ = nullptr;
  unsigned long processId_ = 0;
};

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
