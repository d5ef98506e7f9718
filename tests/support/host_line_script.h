#pragma once
// A table of cases for the stand-in host run as one script, one case a line,
// in one duvexhost.exe process: a case costs a line, not a process. The
// host's --check warnings and --trace lines begin "<script>:<line>: ", so
// each report is given back to the case whose line it names.
#include <map>
#include <string>
#include <vector>

// One line of the script and what the host must report about it, in order:
// the text after "<script>:<line>: " of each line it writes, with SCRIPT for
// the script's file name and SCRIPT:@ for this line's position (a message
// inside a report names one). Empty when the line must draw nothing.
struct ScriptLine {
  std::string name;  // the case, for failure messages
  std::string code;  // one line of Lua
  std::vector<std::string> reports;
};

struct LineReports {
  std::map<int, std::vector<std::string>> byLine;
  std::vector<std::string> others;  // standard error lines that name no line of the script
  std::string out;
  int exitCode = -1;
};

// Runs the lines as one script file with the host options given before it.
LineReports RunLineScript(const std::vector<std::string>& options,
                          const std::vector<ScriptLine>& lines);

// Fails once per line whose reports differ, naming its case and its code,
// and once for any report the script's lines do not account for.
void ExpectReportsOfEachLine(const LineReports& run, const std::vector<ScriptLine>& lines);
