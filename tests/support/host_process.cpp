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
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i];
  }
  return lines;
}

// A temporary file that a child process inherits as one of its standard handles.
class InheritedFile {
 public:
  InheritedFile(const char* suffix, DWORD access, DWORD disposition)
      : path_(PluginSession::BesideTests(OwnFileName("host-run", suffix).c_str())) {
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
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  std::string path_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

void WriteInput(const std::string& path, const std::string& input) {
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
  return stem + (RunsUnderWow64() ? "-wow64-" : "-win32-") + std::to_string(GetCurrentProcessId()) +
         extension;
}

std::string TraceViewLabel(const std::string& underWow64) {
  return "[" +
         (RunsUnderWow64() ? underWow64 : "32-bit Windows: one registry, both views are the same") +
         "]";
}

HostRun RunHost(const std::vector<std::string>& arguments, const std::string& input) {
  HostRun run;
  WriteInput(PluginSession::BesideTests(OwnFileName("host-run", ".in").c_str()), input);
  InheritedFile in(".in", GENERIC_READ, OPEN_EXISTING);
  InheritedFile out(".out", GENERIC_WRITE, CREATE_ALWAYS);
  InheritedFile err(".err", GENERIC_WRITE, CREATE_ALWAYS);

  std::string commandLine = "\"" + PluginSession::BesideTests("duvexhost.exe") + "\"";
  for (const std::string& argument : arguments) commandLine += " \"" + argument + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.handle();
  startup.hStdOutput = out.handle();
  startup.hStdError = err.handle();
  PROCESS_INFORMATION process = {};
  const std::string folder = PluginSession::BesideTests("");
  if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(),
                      &startup, &process)) {
    run.err = "cannot start " + commandLine;
    return run;
  }
  if (WaitForSingleObject(process.hProcess, kHostTimeoutMilliseconds) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    run.err = "the host did not end: " + commandLine;
  }
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  run.exitCode = static_cast<int>(exitCode);
  out.Close();
  err.Close();
  run.out = WithNewlines(FileText(out.path()));
  run.err += WithNewlines(FileText(err.path()));
  return run;
}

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
