#pragma once
// The bench's command line as one table: its modes, its options and its exit
// statuses. The usage text is written from it and the option reader follows
// it, so a new option is one row of kBenchOptions.
#include <cstddef>
#include <string>
#include <vector>

// The exit statuses of a run of the bench.
enum BenchStatusCode : int {
  kStatusRanAsAsked = 0,
  kStatusFailed = 1,
  kStatusRefused = 2,
  kStatusWarned = 3,
  kStatusSelfTestCouldNotRun = 4,
};

// The ways the bench runs, one synopsis line each in the usage text.
enum BenchMode : unsigned {
  kModeRun = 1u << 0,
  kModeRecord = 1u << 1,
  kModeSelfTest = 1u << 2,
  kModeUndo = 1u << 3,
  kModeTry = 1u << 4,
  kModeLeftovers = 1u << 5,
  kModeUninstaller = 1u << 6,
  kModeHelp = 1u << 7,
};

// What the command line asked for.
struct BenchCommandLine {
  std::string pluginPath;  // empty: the Duvex.lmd beside the program
  bool check = false;
  bool trace = false;
  bool help = false;
  bool selfTest = false;
  bool trial = false;
  std::string reportPath;   // --report FILE; empty for none
  std::string recordPath;   // --record JOURNAL; empty for none
  std::string undoPath;     // --undo JOURNAL; empty for none
  std::string regFolder;    // --reg FOLDER with --undo; empty for none
  std::vector<std::string> leftoverJournals;  // each --leftovers JOURNAL
  std::string uninstallerPath;  // --uninstaller FILE; the journals follow as operands
  bool optionsEnded = false;  // "--" was read: the next argument is the script
  std::vector<const char*> chunks;
  int script = 0;  // the script's index in argv; 0 for none
  BenchMode mode = kModeRun;
};

struct BenchModeRow {
  BenchMode mode;
  const char* operands;  // what follows the options in the synopsis; "" for none
  const char* selectedBy;  // the option that selects the mode; null for the plain run
};

struct BenchOption {
  const char* name;   // "--check"
  const char* alias;  // "-h" beside "--help"; null for none
  const char* value;  // the name of the option's value ("PATH"); null for none
  bool repeatable;    // may be given several times
  unsigned modes;     // the BenchMode bits the option belongs to
  bool makesMode;     // the option selects a mode (kBenchModes' selectedBy)
  const char* text;   // what it does, for the usage text
  void (*apply)(BenchCommandLine& line, const char* value);
};

struct BenchStatus {
  int code;
  const char* text;
};

extern const BenchModeRow kBenchModes[];
extern const size_t kBenchModeCount;
extern const BenchOption kBenchOptions[];
extern const size_t kBenchOptionCount;
extern const BenchStatus kBenchStatuses[];
extern const size_t kBenchStatusCount;

// "duvexhost [--plugin PATH] ... [SCRIPT [ARGS...]]" for one mode.
std::string Synopsis(const BenchModeRow& mode);

// The whole usage text: a synopsis line per mode, the options and the statuses.
std::string UsageText();

// Reads the options as Lua's own interpreter reads its own: they end at the
// first argument that is not one (the script; "-" alone is a name too) or
// after "--". An option of another mode than the one the command line
// selects is a usage error too. False for a usage error, which `error` then
// names.
bool ReadCommandLine(int argc, char** argv, BenchCommandLine& line, std::string& error);
