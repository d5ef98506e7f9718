/*
 * Keeps the bench's command line in three constant tables and works from them in two directions.
 * The usage text comes from walking the tables, with one synopsis per mode and one row per option
 * and status. Reading looks each argument up in the option table and lets the row's function store
 * the value in the caller's BenchCommandLine. Once the options have ended, the rows found are
 * checked together: first for a mode they agree on, then for options foreign to it, and last for
 * the operands it needs or forbids.
 */
#include "host/bench_options.h"

#include <algorithm>
#include <cstring>

namespace {

const char kProgram[] = "duvexhost";

// The column where an option's text starts in the usage text.
constexpr size_t kTextColumn = 17;

const char kRunText[] =
    "Runs each CHUNK in order, then SCRIPT, with the Duvex actions registered;\n"
    "an error stops the run. With neither, it starts an interactive prompt.\n";

}  // namespace

// The order of the rows matters: the usage lines follow it, SelectMode takes the first row that
// fits, and ModeRow falls back to the first one, so the plain run has to stay on top.
const BenchModeRow kBenchModes[] = {
    {kModeRun, "[SCRIPT [ARGS...]]", nullptr},
    {kModeRecord, "SCRIPT [ARGS...]", "--record"},
    {kModeTry, "SCRIPT [ARGS...]", "--try"},
    {kModeLeftovers, "UNINSTALL_SCRIPT [ARGS...]", "--leftovers"},
    {kModeSelfTest, "", "--self-test"},
    {kModeUndo, "", "--undo"},
    {kModeUninstaller, "JOURNAL...", "--uninstaller"},
    {kModeHelp, "", "--help"},
};
const size_t kBenchModeCount = sizeof kBenchModes / sizeof kBenchModes[0];

// A row that sets makesMode must carry its own mode's bit in modes, and its name must equal that
// mode's selectedBy, since SelectMode compares the two as text. The functions capture nothing,
// which lets them convert to the plain function pointer in BenchOption.
const BenchOption kBenchOptions[] = {
    {"--plugin", nullptr, "PATH", false, kModeRun | kModeRecord | kModeTry | kModeLeftovers | kModeSelfTest, false,
     "loads the plug-in from PATH instead of the Duvex.lmd beside\n"
     "duvexhost",
     [](BenchCommandLine& line, const char* value) { line.pluginPath = value; }},
    {"--leftovers", nullptr, "JOURNAL", true, kModeLeftovers, true,
     "runs UNINSTALL_SCRIPT, then lists what the installs that\n"
     "JOURNAL recorded (one --leftovers each) made and the\n"
     "uninstall left, with its attempts on the same path; status 3\n"
     "when it lists one",
     [](BenchCommandLine& line, const char* value) {
      // Appended, so several --leftovers add up in the order given; an option that assigns, such
      // as --plugin, keeps the last value.
      line.leftoverJournals.push_back(value);
     }},
    {"--record", nullptr, "JOURNAL", false, kModeRecord | kModeLeftovers, true,
     "runs SCRIPT and writes every change its actions make to the\n"
     "new file JOURNAL, each item's state before and after; prints\n"
     "the net change at the end",
     [](BenchCommandLine& line, const char* value) { line.recordPath = value; }},
    {"--try", nullptr, nullptr, false, kModeTry, true,
     "a trial run: records SCRIPT's changes to a temporary journal,\n"
     "whose path it prints, and undoes them at the end, also after\n"
     "an error, os.exit or Ctrl-C; status 1 when an item was left",
     [](BenchCommandLine& line, const char*) { line.trial = true; }},
    {"--check", nullptr, nullptr, false, kModeRun | kModeRecord | kModeTry | kModeLeftovers, false,
     "warns on standard error about calls the plug-in accepts but\n"
     "that are almost always a mistake, about Data that a\n"
     "RegistrySetValue stored otherwise than written or that a read\n"
     "cannot return, and about redirection left off; exit status 3\n"
     "if any",
     [](BenchCommandLine& line, const char*) { line.check = true; }},
    {"--trace", nullptr, nullptr, false, kModeRun | kModeRecord | kModeTry | kModeLeftovers, false,
     "writes each call of an action, its key, result and code to\n"
     "standard error",
     [](BenchCommandLine& line, const char*) { line.trace = true; }},
    {"-e", nullptr, "CHUNK", true, kModeRun | kModeRecord | kModeTry | kModeLeftovers, false,
     "runs CHUNK, a text of Lua, before SCRIPT",
     [](BenchCommandLine& line, const char* value) {
      // Keeps the pointer into argv and not a copy, so the argument strings must outlive the
      // BenchCommandLine.
      line.chunks.push_back(value);
     }},
    {"--", nullptr, nullptr, false, kModeRun | kModeRecord | kModeTry | kModeLeftovers, false,
     "ends the options: the next argument is SCRIPT, even one that\n"
     "begins with -",
     [](BenchCommandLine& line, const char*) { line.optionsEnded = true; }},
    {"--self-test", nullptr, nullptr, false, kModeSelfTest, true,
     "runs the self-test of the plug-in on this Windows instead of\n"
     "a script and prints its report",
     [](BenchCommandLine& line, const char*) { line.selfTest = true; }},
    {"--report", nullptr, "FILE", false, kModeSelfTest, false,
     "writes the self-test's report to FILE too",
     [](BenchCommandLine& line, const char* value) { line.reportPath = value; }},
    {"--undo", nullptr, "JOURNAL", false, kModeUndo, true,
     "puts back, in reverse order, the state before each change\n"
     "JOURNAL records, and leaves and reports an item changed since",
     [](BenchCommandLine& line, const char* value) { line.undoPath = value; }},
    {"--reg", nullptr, "FOLDER", false, kModeUndo, false,
     "with --undo: instead of undoing, writes to FOLDER a .reg file\n"
     "of the state before the run for each view, undo-64.reg and\n"
     "undo-32.reg (undo.reg on 32-bit Windows), for reg import",
     [](BenchCommandLine& line, const char* value) { line.regFolder = value; }},
    {"--uninstaller", nullptr, "FILE", false, kModeUninstaller, true,
     "writes to the new file FILE a draft uninstall script that\n"
     "deletes what the installs whose JOURNALs follow created",
     [](BenchCommandLine& line, const char* value) { line.uninstallerPath = value; }},
    {"--help", "-h", nullptr, false, kModeHelp, true, "prints this text",
     [](BenchCommandLine& line, const char*) { line.help = true; }},
};
const size_t kBenchOptionCount = sizeof kBenchOptions / sizeof kBenchOptions[0];

const BenchStatus kBenchStatuses[] = {
    {kStatusRanAsAsked,
     "the run ended as asked: the chunks and SCRIPT ran to their\n"
     "end (always 0 after the prompt); --undo: every item is back;\n"
     "--reg: the files were written"},
    {kStatusFailed,
     "a Lua error ended the run, the plug-in could not be loaded\n"
     "or registered, or a file name is a device name; --undo and\n"
     "--try: an item was left as it is; --reg: a name cannot stand\n"
     "in a .reg file, or a file could not be written"},
    {kStatusRefused,
     "the bench refused to start and changed nothing: a command\n"
     "line it does not understand, a --record JOURNAL that exists,\n"
     "an --undo JOURNAL of another machine, user or Windows, held\n"
     "by a live run or malformed; --reg: FOLDER is not a folder or\n"
     "a file exists, and nothing was written; --uninstaller: FILE\n"
     "exists or a JOURNAL is refused"},
    {kStatusWarned, "the run ended, but --check warned"},
    {kStatusSelfTestCouldNotRun,
     "--self-test: the probes could not run (the plug-in did not\n"
     "load or register); 0 and 1 there: no probe failed, one failed"},
};
const size_t kBenchStatusCount = sizeof kBenchStatuses / sizeof kBenchStatuses[0];

namespace {

std::string OptionNames(const BenchOption& option, const char* between) {
  std::string names = option.alias != nullptr ? std::string(option.alias) + between : "";
  names += option.name;
  if (option.value != nullptr) names += std::string(" ") + option.value;
  return names;
}

// The text's lines after the first start at the text column.
std::string Indented(const char* text) {
  std::string indented;
  for (const char* c = text; *c != '\0'; ++c) {
    indented += *c;
    // The indent follows each newline, so a text must not end in one: Row adds the last newline,
    // and the indent would be left as a line of bare spaces.
    if (*c == '\n') indented += std::string(kTextColumn, ' ');
  }
  return indented;
}

std::string Row(const std::string& names, const char* text) {
  std::string row = "  " + names;
  // The min keeps the unsigned subtraction from wrapping when the names reach past the column, and
  // the max leaves at least one space. "  --trace" is 9 characters and gets 8 spaces; "
  // --leftovers JOURNAL" is 21, so the difference is 0 and it gets 1.
  row += std::string(std::max<size_t>(kTextColumn - std::min(row.size(), kTextColumn), 1), ' ');
  return row + Indented(text) + "\n";
}

// Compares the whole argument, so --plugin=PATH or a shortened name gives null. The result points
// into the constant table and stays valid after the call.
const BenchOption* FindOption(const char* argument) {
  for (const BenchOption& option : kBenchOptions) {
    if (std::strcmp(argument, option.name) == 0) return &option;
    if (option.alias != nullptr && std::strcmp(argument, option.alias) == 0) return &option;
  }
  return nullptr;
}

}  // namespace

std::string Synopsis(const BenchModeRow& mode) {
  std::vector<std::string> parts;
  std::string synopsis = kProgram;
  for (const BenchOption& option : kBenchOptions) {
    if ((option.modes & mode.mode) == 0) continue;
    // The option that makes the mode stands without brackets.
    const std::string names = OptionNames(option, " | ");
    // An option can make one mode and merely be allowed in another: --record stands bare in its
    // own synopsis but in brackets in that of --leftovers. The dots of a bracketed repeatable
    // option follow the bracket, as in "[-e CHUNK]...".
    const bool selects = mode.selectedBy != nullptr && std::strcmp(option.name, mode.selectedBy) == 0;
    if (selects) synopsis += " " + names + (option.repeatable ? "..." : "");
    else synopsis += " [" + names + (option.repeatable ? "]..." : "]");
  }
  if (*mode.operands != '\0') synopsis += std::string(" ") + mode.operands;
  return synopsis;
}

std::string UsageText() {
  std::string text;
  for (size_t i = 0; i < kBenchModeCount; ++i) {
    text += (i == 0 ? "usage: " : "       ") + Synopsis(kBenchModes[i]) + "\n";
  }
  text += kRunText;
  text += "options:\n";
  for (const BenchOption& option : kBenchOptions) {
    text += Row(OptionNames(option, ", "), option.text);
  }
  text += "exit status (os.exit(n) with n not 0 ends with n):\n";
  for (const BenchStatus& status : kBenchStatuses) {
    text += Row(std::to_string(status.code), status.text);
  }
  return text;
}

namespace {

// The fallback row has a null selectedBy, which must not be joined to a string, so the caller
// passes only modes whose row names an option.
const BenchModeRow& ModeRow(BenchMode mode) {
  for (const BenchModeRow& row : kBenchModes) {
    if (row.mode == mode) return row;
  }
  return kBenchModes[0];
}

bool Given(const std::vector<const BenchOption*>& given, const char* name) {
  for (const BenchOption* option : given) {
    if (std::strcmp(option->name, name) == 0) return true;
  }
  return false;
}

// The mode the options select: one whose own option was given and to which
// every other selecting option given belongs (--record goes with
// --leftovers); the plain run when none was given. False when two modes'
// options were given that do not combine.
bool SelectMode(const std::vector<const BenchOption*>& given, BenchCommandLine& line,
                std::string& error) {
  const char* selecting = nullptr;
  std::vector<const char*> selectors;
  for (const BenchOption* option : given) {
    if (option->makesMode) selectors.push_back(option->name);
  }
  // With --record A --leftovers B the record row is passed over, because --leftovers lacks its
  // bit; the leftovers row fits, since --record carries that bit too. The order in which they were
  // typed makes no difference.
  for (const BenchModeRow& mode : kBenchModes) {
    if (mode.selectedBy == nullptr || !Given(given, mode.selectedBy)) continue;
    bool all = true;
    for (const BenchOption* option : given) {
      if (option->makesMode && (option->modes & mode.mode) == 0) all = false;
    }
    if (!all) continue;
    line.mode = mode.mode;
    selecting = mode.selectedBy;
    break;
  }
  // A single selecting option fits the mode it makes, so reaching this point means at least two
  // were given and selectors[1] exists. That rests on each makesMode row having its own mode's
  // bit.
  if (selecting == nullptr && !selectors.empty()) {
    error = std::string("options '") + selectors[0] + "' and '" + selectors[1] + "' do not combine";
    return false;
  }
  // Holds the remaining options against the mode found, or against kModeRun, the default of
  // line.mode. --reg without --undo ends here with "option '--reg' does not go with a plain run".
  for (const BenchOption* option : given) {
    if ((option->modes & line.mode) != 0) continue;
    error = std::string("option '") + option->name + "' does not go with " +
            (selecting != nullptr ? std::string("'") + selecting + "'" : "a plain run");
    return false;
  }
  return true;
}

}  // namespace

bool ReadCommandLine(int argc, char** argv, BenchCommandLine& line, std::string& error) {
  std::vector<const BenchOption*> given;
  // Index 0 is the program's name, which lets script use 0 for none. What follows the first
  // operand is left unread here: the script's arguments, or further journals for --uninstaller.
  for (int i = 1; i < argc && line.script == 0 && !line.help; ++i) {
    const char* argument = argv[i];
    // After "--" the next argument is taken whatever it looks like. An empty argument counts as an
    // operand too, and testing its first character first keeps argument[1] from being read beyond
    // its end.
    if (line.optionsEnded || argument[0] != '-' || argument[1] == '\0') {
      line.script = i;
      break;
    }
    const BenchOption* option = FindOption(argument);
    if (option == nullptr) {
      error = std::string("unknown option '") + argument + "'";
      return false;
    }
    const char* value = nullptr;
    if (option->value != nullptr) {
      if (i + 1 >= argc) {
        error = std::string("option '") + argument + "' lacks its value " + option->value;
        return false;
      }
      // The next argument becomes the value even when it begins with a dash: --record --try names
      // a journal "--try" and selects no trial run.
      value = argv[++i];
    }
    option->apply(line, value);
    given.push_back(option);
  }
  // Help wins over a bad mix of options before it and over anything after it, which the loop no
  // longer reads. line.mode is still the default here, so a caller has to look at help first.
  if (line.help) return true;
  // Must come before the operand checks below, which go by the line.mode it sets.
  if (!SelectMode(given, line, error)) return false;
  if ((line.mode == kModeRecord || line.mode == kModeTry || line.mode == kModeLeftovers ||
       line.mode == kModeUninstaller) &&
      line.script == 0) {
    error = std::string("option '") + ModeRow(line.mode).selectedBy + "' needs " +
            (line.mode == kModeUninstaller ? "a JOURNAL" : "a SCRIPT");
    return false;
  }
  if ((line.mode == kModeSelfTest || line.mode == kModeUndo) &&
      (line.script != 0 || !line.chunks.empty())) {
    error = std::string("option '") + (line.mode == kModeUndo ? "--undo" : "--self-test") +
            "' takes no SCRIPT";
    return false;
  }
  return true;
}
