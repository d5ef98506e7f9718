#include "tests/support/host_process.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/plugin_session.h"
#include "tests/support/windows_platform.h"

namespace {

// Wine's reading of a hung host; no run of the tests takes a tenth of it.
constexpr DWORD kHostTimeoutMilliseconds = 60000;

std::string WithNewlines(const std::string& text) {
  std::string lines;
  for (size_t i = 0; i < text.size(); ++i) {
    // A carriage return is dropped only right before a newline: "a\r\nb" becomes "a\nb", and a
    // lone "\r" stays.
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i];
  }
  return lines;
}

// A temporary file that a child process inherits as one of its standard handles.
class InheritedFile {
 public:
  InheritedFile(const std::string& name, DWORD access, DWORD disposition)
      : path_(PluginSession::BesideTests(name.c_str())) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    handle_ = CreateFileA(path_.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  ~InheritedFile() {
    Close();
    DeleteFileA(path_.c_str());
  }
  InheritedFile(const InheritedFile&) = delete;
  InheritedFile& operator=(const InheritedFile&) = delete;

  HANDLE handle() const { return handle_; }
  const std::string& path() const { return path_; }
  void Close() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    // Marks the handle as closed, so the destructor does not close it again after RunHost has.
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  std::string path_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

void WriteInput(const std::string& path, const std::string& input) {
  // The unnamed stream closes at the end of the statement, so the input is on disk before the file
  // is opened for the child.
  std::ofstream(path, std::ios::binary) << input;
}

}  // namespace

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

JournalFile::JournalFile(const std::string& stem) : name_(OwnFileName(stem, ".journal")) {
  std::remove(name_.c_str());
}

JournalFile::~JournalFile() { std::remove(name_.c_str()); }

std::string OwnFileName(const std::string& stem, const std::string& extension) {
  // Process 1234 on 32-bit Windows gets "host-run-win32-1234.in" for the stem "host-run" and the
  // extension ".in".
  return stem + (RunsUnderWow64() ? "-wow64-" : "-win32-") + std::to_string(GetCurrentProcessId()) +
         extension;
}

std::string TraceViewLabel(const std::string& underWow64) {
  return "[" +
         (RunsUnderWow64() ? underWow64 : "32-bit Windows: one registry, both views are the same") +
         "]";
}

// The standard streams of one host, named apart from those of any other
// host the test process runs at the same time.
struct RunningHost::Files {
  explicit Files(const std::string& stem, const std::string& input)
      : in((WriteInput(PluginSession::BesideTests((stem + ".in").c_str()), input), stem + ".in"),
           GENERIC_READ, OPEN_EXISTING),
        out(stem + ".out", GENERIC_WRITE, CREATE_ALWAYS),
        err(stem + ".err", GENERIC_WRITE, CREATE_ALWAYS) {}
  InheritedFile in;
  InheritedFile out;
  InheritedFile err;
};

RunningHost::RunningHost(const std::vector<std::string>& arguments, unsigned long creationFlags,
                         const std::string& input)
    : RunningHost(PluginSession::BesideTests("duvexhost.exe"), arguments, creationFlags, input) {}

RunningHost::RunningHost(const std::string& program, const std::vector<std::string>& arguments,
                         unsigned long creationFlags, const std::string& input) {
  static int hostsStarted = 0;
  files_ = new Files(OwnFileName("host-run-" + std::to_string(++hostsStarted), ""), input);
  commandLine_ = "\"" + program + "\"";
  for (const std::string& argument : arguments) commandLine_ += " \"" + argument + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = files_->in.handle();
  startup.hStdOutput = files_->out.handle();
  startup.hStdError = files_->err.handle();
  PROCESS_INFORMATION process = {};
  const std::string folder = PluginSession::BesideTests("");
  std::string commandLine = commandLine_;
  if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, creationFlags, nullptr,
                      folder.c_str(), &startup, &process)) {
    return;
  }
  CloseHandle(process.hThread);
  process_ = process.hProcess;
  processId_ = process.dwProcessId;
}

RunningHost::~RunningHost() {
  if (Running()) Kill(1);
  if (process_ != nullptr) CloseHandle(process_);
  delete files_;
}

bool RunningHost::started() const { return process_ != nullptr; }
unsigned long RunningHost::processId() const { return processId_; }
void* RunningHost::process() const { return process_; }

bool RunningHost::Running() const {
  return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

void RunningHost::Kill(unsigned status) {
  if (process_ == nullptr) return;
  TerminateProcess(process_, status);
  WaitForSingleObject(process_, kHostTimeoutMilliseconds);
}

HostRun RunningHost::Wait() {
  HostRun run;
  if (process_ == nullptr) {
    run.err = "cannot start " + commandLine_;
    return run;
  }
  if (WaitForSingleObject(process_, kHostTimeoutMilliseconds) != WAIT_OBJECT_0) {
    Kill(1);
    run.err = "the program did not end: " + commandLine_;
  }
  DWORD exitCode = 1;
  GetExitCodeProcess(process_, &exitCode);
  run.exitCode = static_cast<int>(exitCode);
  files_->out.Close();
  files_->err.Close();
  run.out = WithNewlines(FileText(files_->out.path()));
  run.err += WithNewlines(FileText(files_->err.path()));
  return run;
}

HostRun RunHost(const std::vector<std::string>& arguments, const std::string& input) {
  RunningHost host(arguments, 0, input);
  return host.Wait();
}

HostRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& input) {
  RunningHost run(program, arguments, 0, input);
  return run.Wait();
}

// The file lasts as long as this object, so the object must outlive the run that reads the script.
ScriptFile::ScriptFile(const std::string& name, const std::string& text) : name_(name) {
  std::ofstream(PluginSession::BesideTests(name.c_str()), std::ios::binary) << text;
}

ScriptFile::~ScriptFile() { DeleteFileA(PluginSession::BesideTests(name_.c_str()).c_str()); }

HostRun RunHostScript(const std::vector<std::string>& options, const std::string& text) {
  const ScriptFile script(OwnFileName("host-script", ".lua"), text);
  std::vector<std::string> arguments = options;
  arguments.push_back(script.name());
  return RunHost(arguments);
}
