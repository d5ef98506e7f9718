// Per-call cost of the registry actions against the same raw Win32 sequence
// written in C, in one process, and against starting reg.exe once per read
// as a script without the plug-in would have to; and the cost of
// RegistrySetValue in a run of duvexhost.exe --record against a plain run.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "bench/bench_clock.h"
#include "host/host_environment.h"
#include "host/plugin_module.h"

namespace {

// The script calls in main and the reg.exe command line spell this path out again, so all three
// must change together.
const char kBenchKey[] = "Software\\DuvexBench";
// Setup and the raw calls use the 64-bit view, as do the script calls through Duvex.KEY64 and
// reg.exe through /reg:64. In a 32-bit process a missing flag would lead one side to a different,
// redirected key.
const REGSAM kView = KEY_WOW64_64KEY;
const int kSubKeys = 100;

// `work` gets the whole count and loops by itself, so the two clock reads are spread over all
// calls: 0.01 s for 2000 calls gives 5 microseconds. `calls` must not be 0.
template <typename Work>
double MicrosecondsPerCallOnce(int calls, Work work) {
  const double start = Now();
  work(calls);
  return (Now() - start) * 1e6 / calls;
}

// Microseconds per call of `work(calls)`, the median of several rounds.
template <typename Work>
double MicrosecondsPerCall(int calls, int rounds, Work work) {
  std::vector<double> perCall;
  for (int round = 0; round < rounds; ++round) perCall.push_back(MicrosecondsPerCallOnce(calls, work));
  return Median(perCall);
}

// The two sides measured in alternating rounds, so that a slower or faster
// phase of the machine weighs on both alike. Medians of each side.
struct Comparison {
  double plugin;
  double raw;
};

template <typename Plugin, typename Raw>
Comparison Compare(int calls, int rounds, Plugin plugin, Raw raw) {
  std::vector<double> pluginTimes, rawTimes;
  for (int round = 0; round < rounds; ++round) {
    pluginTimes.push_back(MicrosecondsPerCallOnce(calls, plugin));
    rawTimes.push_back(MicrosecondsPerCallOnce(calls, raw));
  }
  return {Median(pluginTimes), Median(rawTimes)};
}

// Returns null when the module or its registration function is not found. The module stays loaded
// on success, because the Lua state now holds functions that live in it.
lua_State* OpenPluginState() {
  HMODULE plugin = LoadLibraryA(BesideProgram("Duvex.lmd").c_str());
  const RegisterActionsFunction registerActions =
      plugin != nullptr ? FindRegisterActions(plugin) : nullptr;
  if (registerActions == nullptr) return nullptr;
  lua_State* L = luaL_newstate();
  OpenHostEnvironment(L);
  registerActions(L);
  // Drops whatever the setup left on the stack, so the loops start from an empty one.
  lua_settop(L, 0);
  return L;
}

// A Lua function that makes `n` calls of one action; the loop is the whole
// of what the script adds around the action.
void CompileLoop(lua_State* L, const char* name, const std::string& call) {
  // The `...` receives the count that RunLoop passes as the only argument.
  const std::string chunk = "local n = ... for i = 1, n do " + call + " end";
  // This only compiles the chunk. Nothing runs until RunLoop calls the stored global, so parsing
  // stays out of the timings.
  if (luaL_loadstring(L, chunk.c_str()) != 0) {
    std::fprintf(stderr, "bench: %s\n", lua_tostring(L, -1));
    ExitProcess(1);
  }
  lua_setglobal(L, name);
}

// Enters Lua once per round, not once per call, so the cost of lua_pcall is shared by all `calls`.
void RunLoop(lua_State* L, const char* name, int calls) {
  lua_getglobal(L, name);
  lua_pushinteger(L, calls);
  if (lua_pcall(L, 1, 0, 0) != 0) {
    std::fprintf(stderr, "bench: %s\n", lua_tostring(L, -1));
    // Leaves without RemoveKeys; the keys that stay behind are removed at the start of the next
    // run.
    ExitProcess(1);
  }
}

void PrepareKeys() {
  HKEY key;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, kBenchKey, 0, nullptr, 0, KEY_ALL_ACCESS | kView, nullptr,
                  &key, nullptr);
  const char text[] = "C:\\Program Files\\My Application";
  // The size includes the closing NUL, which belongs to REG_SZ data.
  RegSetValueExA(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
  for (int i = 0; i < kSubKeys; ++i) {
    HKEY sub;
    const std::string name = "Sub key " + std::to_string(i);
    // The first pass also creates the List key, since the platform creates missing keys along the
    // path.
    RegCreateKeyExA(key, ("List\\" + name).c_str(), 0, nullptr, 0, KEY_WRITE | kView, nullptr,
                    &sub, nullptr);
    RegCloseKey(sub);
  }
  RegCloseKey(key);
}

void RemoveKeys() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kBenchKey, 0, KEY_ALL_ACCESS | kView, &key) == 0) {
    // With no sub key name this empties the key but keeps the key itself, which therefore needs
    // the delete below. That delete would fail while sub keys remained.
    RegDeleteTreeA(key, nullptr);
    RegCloseKey(key);
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kBenchKey, kView, 0);
  }
}

// The raw sequences: what a C program does for the same answer.
void RawGetValue(int calls) {
  for (int i = 0; i < calls; ++i) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kBenchKey, 0, KEY_READ | kView, &key) != 0) continue;
    // As many bytes as the plug-in's own value read offers (kQueryCapacity).
    BYTE data[1024];
    DWORD type, size = sizeof data;
    RegQueryValueExA(key, "Text", nullptr, &type, data, &size);
    RegCloseKey(key);
  }
}

void RawSetValue(DWORD type, const BYTE* data, DWORD size, int calls) {
  for (int i = 0; i < calls; ++i) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kBenchKey, 0, KEY_WRITE | kView, &key) != 0) continue;
    // The value names match those in the script calls, so both sides write the same value. "Text",
    // which the read cases use, is never overwritten.
    RegSetValueExA(key, type == REG_SZ ? "Written" : "Number", 0, type, data, size);
    RegCloseKey(key);
  }
}

// Being able to open the key is the whole answer, so nothing is read from it.
void RawKeyExists(int calls) {
  for (int i = 0; i < calls; ++i) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kBenchKey, 0, KEY_READ | kView, &key) == 0) {
      RegCloseKey(key);
    }
  }
}

void RawKeyNames(int calls) {
  const std::string list = std::string(kBenchKey) + "\\List";
  for (int i = 0; i < calls; ++i) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, list.c_str(), 0, KEY_READ | kView, &key) != 0) continue;
    char name[256];
    for (DWORD index = 0;; ++index) {
      // The call replaces the size with the length of the name it returned, so it must be reset
      // for every key.
      DWORD size = sizeof name;
      // For the 100 sub keys, indexes 0 to 99 succeed and the call with index 100 ends the loop.
      if (RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != 0) break;
    }
    RegCloseKey(key);
  }
}

double RegExeRead(int calls) {
  return MicrosecondsPerCall(calls, 3, [](int n) {
    for (int i = 0; i < n; ++i) {
      STARTUPINFOA startup = {};
      startup.cb = sizeof startup;
      PROCESS_INFORMATION process;
      // An array rather than a pointer to a literal, because CreateProcessA takes the command line
      // as non-const.
      char command[] = "reg query \"HKLM\\Software\\DuvexBench\" /v Text /reg:64";
      if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &startup, &process)) {
        continue;
      }
      // Waiting for the exit puts the whole life of the process into the measured time.
      WaitForSingleObject(process.hProcess, INFINITE);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
  });
}

// ---- A recorded run against a plain one, through duvexhost.exe ----

// The script both runs of duvexhost.exe take: for each line the bench sends,
// that many calls of one action, then "done". The bench times a round from
// its line to the answer, so the run's start and its end-of-run steps (the
// journal's flush, the net change) stay out of the figure.
std::string RoundsScript(const std::string& call) {
  return "for line in io.lines() do\n"
         "  for i = 1, tonumber(line) do " + call + " end\n"
         "  io.write('done\\n') io.flush()\n"
         "end\n";
}

void WriteTextFile(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
    std::fprintf(stderr, "bench: cannot write %s\n", path.c_str());
    ExitProcess(1);
  }
  std::fclose(file);
}

// One run of duvexhost.exe, its standard input and output on pipes to the
// bench and its standard error (the net change) on NUL.
class HostRounds {
 public:
  explicit HostRounds(const std::string& commandLine) {
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE childInput = nullptr, childOutput = nullptr;
    if (!CreatePipe(&childInput, &input_, &inherited, 0) ||
        !CreatePipe(&output_, &childOutput, &inherited, 0)) {
      Fail("cannot make the pipes to duvexhost.exe");
    }
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    const HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherited, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = nul;
    std::string command = commandLine;
    const BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process_);
    CloseHandle(childInput);
    CloseHandle(childOutput);
    CloseHandle(nul);
    if (!started) Fail("cannot start " + commandLine);
    CloseHandle(process_.hThread);
  }
  ~HostRounds() {
    CloseHandle(input_);  // the end of the script's input ends the run
    WaitForSingleObject(process_.hProcess, INFINITE);
    CloseHandle(process_.hProcess);
    CloseHandle(output_);
  }
  HostRounds(const HostRounds&) = delete;
  HostRounds& operator=(const HostRounds&) = delete;

  // Seconds from the line that asks for `calls` calls to the answer.
  double Round(int calls) {
    const std::string line = std::to_string(calls) + "\n";
    DWORD written = 0;
    const double start = Now();
    if (!WriteFile(input_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
      Fail("duvexhost.exe takes no more input");
    }
    for (char byte = 0; byte != '\n';) {
      DWORD read = 0;
      if (!ReadFile(output_, &byte, 1, &read, nullptr) || read == 0) {
        Fail("duvexhost.exe ended before it answered");
      }
    }
    return Now() - start;
  }

 private:
  [[noreturn]] static void Fail(const std::string& message) {
    std::fprintf(stderr, "bench: %s\n", message.c_str());
    ExitProcess(1);
  }

  HANDLE input_ = nullptr;
  HANDLE output_ = nullptr;
  PROCESS_INFORMATION process_ = {};
};

// Microseconds per call in `rounds` rounds of one run, each less the cost
// of a round of no calls (the exchange of lines).
std::vector<double> RoundsOfOneRun(const std::string& commandLine, int calls, int rounds) {
  HostRounds run(commandLine);
  run.Round(calls / 10 + 1);  // warms up the run's paths
  std::vector<double> exchange;
  for (int round = 0; round < rounds; ++round) exchange.push_back(run.Round(0));
  const double exchangeCost = Median(exchange);
  std::vector<double> perCall;
  for (int round = 0; round < rounds; ++round) {
    perCall.push_back((run.Round(calls) - exchangeCost) * 1e6 / calls);
  }
  return perCall;
}

struct RecordedAgainstPlain {
  double plain;
  double recorded;
};

// The same script run plain and with --record to a new journal, the runs
// alternating; medians of every round of each side.
RecordedAgainstPlain CompareRecordedRun(const std::string& call, int calls) {
  const int runs = 3, roundsPerRun = 5;
  char temp[MAX_PATH + 1];
  const std::string folder(temp, GetTempPathA(sizeof temp, temp));
  const std::string tag = std::to_string(GetCurrentProcessId());
  const std::string script = folder + "duvex-bench-" + tag + ".lua";
  const std::string journal = folder + "duvex-bench-" + tag + ".journal";
  WriteTextFile(script, RoundsScript(call));
  const std::string host = "\"" + BesideProgram("duvexhost.exe") + "\" ";
  std::vector<double> plain, recorded;
  for (int run = 0; run < runs; ++run) {
    for (double figure : RoundsOfOneRun(host + "\"" + script + "\"", calls, roundsPerRun)) {
      plain.push_back(figure);
    }
    DeleteFileA(journal.c_str());
    for (double figure : RoundsOfOneRun(host + "--record \"" + journal + "\" \"" + script + "\"",
                                        calls, roundsPerRun)) {
      recorded.push_back(figure);
    }
    DeleteFileA(journal.c_str());
  }
  DeleteFileA(script.c_str());
  return {Median(plain), Median(recorded)};
}

void PrintRecordedRuns(int calls) {
  const std::string key = "HKEY_LOCAL_MACHINE, 'Software\\\\DuvexBench'";
  const struct {
    const char* name;
    std::string call;
  } cases[] = {
      {"RegistrySetValue (REG_SZ)",
       "Duvex.RegistrySetValue(" + key + ", 'Written', [[C:\\Program Files\\My Application]], "
       "REG_SZ, Duvex.KEY64)"},
      {"RegistrySetValue (REG_DWORD)",
       "Duvex.RegistrySetValue(" + key + ", 'Number', '42', REG_DWORD, Duvex.KEY64)"},
  };
  std::printf("\n%-36s %12s %12s %8s\n", "duvexhost.exe, plain and --record", "plain us",
              "recorded us", "ratio");
  for (const auto& c : cases) {
    const RecordedAgainstPlain figures = CompareRecordedRun(c.call, calls);
    std::printf("%-36s %12.2f %12.2f %8.3f\n", c.name, figures.plain, figures.recorded,
                figures.recorded / figures.plain);
  }
}

// One action to compare: `call` is the Lua source of a single call, `loop` the global that holds
// its compiled loop, and `raw` the matching Win32 sequence. `raw` is a plain function pointer, so
// a lambda given for it cannot capture.
struct Case {
  const char* name;
  const char* loop;
  std::string call;
  void (*raw)(int);
};

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int rounds = 15;
  lua_State* L = OpenPluginState();
  if (L == nullptr) {
    std::fprintf(stderr, "bench: Duvex.lmd does not load\n");
    return 1;
  }
  RemoveKeys();
  PrepareKeys();

  static const char text[] = "C:\\Program Files\\My Application";
  static const DWORD number = 42;
  const std::string key = "HKEY_LOCAL_MACHINE, 'Software\\\\DuvexBench'";
  const Case cases[] = {
      {"RegistryGetValue (REG_SZ)", "get",
       "Duvex.RegistryGetValue(" + key + ", 'Text', true, Duvex.KEY64)", RawGetValue},
      {"RegistrySetValue (REG_SZ)", "set_sz",
       "Duvex.RegistrySetValue(" + key + ", 'Written', [[" + text + "]], REG_SZ, Duvex.KEY64)",
       [](int n) { RawSetValue(REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text, n); }},
      {"RegistrySetValue (REG_DWORD)", "set_dword",
       "Duvex.RegistrySetValue(" + key + ", 'Number', '42', REG_DWORD, Duvex.KEY64)",
       [](int n) { RawSetValue(REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4, n); }},
      {"RegistryDoesKeyExist", "exists",
       "Duvex.RegistryDoesKeyExist(" + key + ", Duvex.KEY64)", RawKeyExists},
      {"RegistryGetKeyNames (100 sub keys)", "names",
       "Duvex.RegistryGetKeyNames(HKEY_LOCAL_MACHINE, 'Software\\\\DuvexBench\\\\List', Duvex.KEY64)",
       RawKeyNames},
  };

  std::printf("%-36s %12s %12s %8s\n", "action", "plugin us", "raw us", "ratio");
  for (const Case& c : cases) {
    CompileLoop(L, c.loop, c.call);
    const int n = std::string(c.name).find("KeyNames") != std::string::npos ? calls / 10 : calls;
    RunLoop(L, c.loop, n / 10);  // warm up both paths
    c.raw(n / 10);
    const Comparison figures =
        Compare(n, rounds, [&](int k) { RunLoop(L, c.loop, k); }, c.raw);
    std::printf("%-36s %12.2f %12.2f %8.3f\n", c.name, figures.plugin, figures.raw,
                figures.plugin / figures.raw);
  }
  const double regExe = RegExeRead(5);
  std::printf("%-36s %12.2f %12s %8s\n", "reg query /reg:64, one process a read", regExe, "", "");
  std::printf("RegistryGetValue is %.0f times faster than starting reg.exe per read\n",
              regExe / MicrosecondsPerCall(calls, rounds, [&](int k) { RunLoop(L, "get", k); }));
  PrintRecordedRuns(calls);

  RemoveKeys();
  lua_close(L);
  return 0;
}
