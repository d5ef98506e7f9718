// What the snapshot of a tree costs duvexhost --record as the tree grows: a
// script that deletes a tree of 100, 1,000 and 10,000 values, run by the
// bench plainly and recorded, in alternating rounds. The extra time of the
// recorded run per value, and per value added since the size before, should
// stay about the same from size to size.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_clock.h"

namespace {

const char kTreeKey[] = "Software\\DuvexBench\\SnapshotTree";
const int kValuesPerKey = 100;
const int kRounds = 7;

std::string BesideThisProgram(const char* name) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path);
  return folder.substr(0, folder.find_last_of('\\') + 1) + name;
}

void DeleteTree() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kTreeKey, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key) ==
      ERROR_SUCCESS) {
    RegDeleteTreeA(key, nullptr);
    RegCloseKey(key);
    RegDeleteKeyExA(HKEY_CURRENT_USER, kTreeKey, KEY_WOW64_64KEY, 0);
  }
}

// A tree of `values` REG_SZ values, a hundred to a key, the keys below the top.
bool PlantTree(int values) {
  DeleteTree();
  for (int first = 0; first < values; first += kValuesPerKey) {
    const std::string path = std::string(kTreeKey) + "\\k" + std::to_string(first);
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                        KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    for (int index = first; index < std::min(values, first + kValuesPerKey); ++index) {
      const std::string name = "value" + std::to_string(index);
      const std::string data = "data of " + name;
      RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                     static_cast<DWORD>(data.size() + 1));
    }
    RegCloseKey(key);
  }
  return true;
}

// Seconds of one run of duvexhost.exe with `arguments`, its output discarded;
// negative when it did not end with 0.
double TimedRun(const std::string& arguments) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                 0, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = startup.hStdError = nul;
  PROCESS_INFORMATION process{};
  std::string commandLine = "\"" + BesideThisProgram("duvexhost.exe") + "\" " + arguments;
  const double start = Now();
  if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    CloseHandle(nul);
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  const double seconds = Now() - start;
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(nul);
  return status == 0 ? seconds : -1;
}

struct Figures {
  double plain, recorded;  // seconds, medians
  long long journalBytes;
};

bool Measure(int values, const std::string& script, const std::string& journal, Figures& figures) {
  std::vector<double> plain, recorded;
  for (int round = 0; round < kRounds; ++round) {
    if (!PlantTree(values)) return false;
    plain.push_back(TimedRun(script));
    if (!PlantTree(values)) return false;
    DeleteFileA(journal.c_str());
    recorded.push_back(TimedRun("--record " + journal + " " + script));
  }
  if (*std::min_element(plain.begin(), plain.end()) < 0 ||
      *std::min_element(recorded.begin(), recorded.end()) < 0) {
    return false;
  }
  WIN32_FILE_ATTRIBUTE_DATA data{};
  GetFileAttributesExA(journal.c_str(), GetFileExInfoStandard, &data);
  figures = {Median(plain), Median(recorded),
             static_cast<long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow};
  DeleteFileA(journal.c_str());
  return true;
}

}  // namespace

int main() {
  const std::string script = BesideThisProgram("snapshot-bench.lua");
  const std::string journal = BesideThisProgram("snapshot-bench.journal");
  if (FILE* file = std::fopen(script.c_str(), "wb")) {
    std::fprintf(file, "assert(Duvex.RegistryDeleteTree(HKEY_CURRENT_USER, \"%s\", Duvex.KEY64) == 0)\n",
                 "Software\\\\DuvexBench\\\\SnapshotTree");
    std::fclose(file);
  }
  std::printf("%-8s %12s %12s %12s %14s %14s %14s\n", "values", "plain ms", "recorded ms",
              "extra ms", "extra us/value", "us/added value", "journal bytes");
  int status = 0;
  int valuesBefore = 0;
  double extraBefore = 0;
  for (const int values : {100, 1000, 10000}) {
    Figures figures{};
    if (!Measure(values, script, journal, figures)) {
      std::fprintf(stderr, "bench: a run of duvexhost.exe with a tree of %d values failed\n", values);
      status = 1;
      break;
    }
    const double extra = figures.recorded - figures.plain;
    std::printf("%-8d %12.1f %12.1f %12.1f %14.2f %14.2f %14lld\n", values, figures.plain * 1e3,
                figures.recorded * 1e3, extra * 1e3, extra * 1e6 / values,
                (extra - extraBefore) * 1e6 / (values - valuesBefore), figures.journalBytes);
    valuesBefore = values;
    extraBefore = extra;
  }
  DeleteTree();
  DeleteFileA(script.c_str());
  return status;
}
