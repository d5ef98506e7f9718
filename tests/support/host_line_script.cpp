/*
 * Joins the cases into one Lua script, runs it through RunHost and files each standard error line
 * under the script line it names. A case at index i is script line i + 1, and that number links
 * the script, the keys of byLine and the expected positions. RunLineScript and the later check
 * each work out the script's name from the process id, so both belong in one process.
 */
#include "tests/support/host_line_script.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/host_process.h"

namespace {

std::string LineScriptName() { return OwnFileName("host-lines", ".lua"); }

// The search resumes after the inserted text, so a replacement that holds the pattern is not
// expanded again. The pattern must not be empty, or the loop would not end.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string WithPositions(const std::string& text, int line) {
  const std::string script = LineScriptName();
  const std::string position = script + ":" + std::to_string(line);
  // The longer mark goes first: replacing SCRIPT first would turn "SCRIPT:@" into the name and a
  // stray ":@".
  return Replaced(Replaced(text, "SCRIPT:@", position), "SCRIPT", script);
}

std::string ScriptText(const std::vector<ScriptLine>& lines) {
  std::string text;
  for (const ScriptLine& line : lines) text += line.code + "\n";
  return text;
}

// Splits "<script>:<line>: <text>" lines by the line they name.
void SortReports(const std::string& err, const std::string& script, LineReports& run) {
  std::istringstream stream(err);
  const std::string prefix = script + ":";
  for (std::string line; std::getline(stream, line);) {
    const size_t colon = line.find(": ", prefix.size());
    if (line.compare(0, prefix.size(), prefix) != 0 || colon == std::string::npos) {
      run.others.push_back(line);
      continue;
    }
    char* end = nullptr;
    const long number = std::strtol(line.c_str() + prefix.size(), &end, 10);
    // The digits must reach exactly to the colon: "12: text" is filed under 12, while "12x: text"
    // goes to the others.
    if (end != line.c_str() + colon || number <= 0) {
      run.others.push_back(line);
      continue;
    }
    run.byLine[static_cast<int>(number)].push_back(line.substr(colon + 2));
  }
}

}  // namespace

LineReports RunLineScript(const std::vector<std::string>& options,
                          const std::vector<ScriptLine>& lines) {
  const ScriptFile script(LineScriptName(), ScriptText(lines));
  std::vector<std::string> arguments = options;
  arguments.push_back(script.name());
  const HostRun host = RunHost(arguments);
  LineReports run;
  SortReports(host.err, script.name(), run);
  run.out = host.out;
  run.exitCode = host.exitCode;
  return run;
}

void ExpectReportsOfEachLine(const LineReports& run, const std::vector<ScriptLine>& lines) {
  for (size_t index = 0; index < lines.size(); ++index) {
    const int number = static_cast<int>(index) + 1;
    const auto found = run.byLine.find(number);
    const std::vector<std::string> reports =
        found == run.byLine.end() ? std::vector<std::string>() : found->second;
    std::vector<std::string> expected;
    for (const std::string& report : lines[index].reports) {
      expected.push_back(WithPositions(report, number));
    }
    EXPECT_EQ(reports, expected)
        << lines[index].name << "\n  line " << number << ": " << lines[index].code;
  }
  for (const auto& [number, reports] : run.byLine) {
    EXPECT_LE(static_cast<size_t>(number), lines.size()) << "a report past the script's end";
  }
  EXPECT_TRUE(run.others.empty()) << "standard error lines that name no line of the script:\n"
                                  << testing::PrintToString(run.others);
}
