// The bench's command line as its own process: the usage text written from
// its table of options and statuses, the usage errors that name what was
// wrong, "--", the load error's text, the refusal of a device name,
// os.exit's status, the documents' tables held to the bench's own, and the
// chunks given with -e, in order before the script, stopped by an error and
// checked with their own line. The command line's documented forms run as
// the docs_bench_ tests (tests/examples.cmake).
#include <windows.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/bench_options.h"
#include "tests/support/host_process.h"
#include "tests/support/windows_platform.h"

namespace {

// Binary mode hands over the bytes as stored, carriage returns included, and ReadTables strips
// those itself. A file that cannot be opened gives an empty string, not an error, so a wrong path
// shows up later as empty tables in the Documents test.
std::string ReadSourceFile(const std::string& relative) {
  std::ifstream file(std::string(DUVEX_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(Usage, HelpPrintsTheTextWrittenFromTheTable) {
  for (const char* option : {"-h", "--help"}) {
    SCOPED_TRACE(option);
    const HostRun run = RunHost({option});
    // This compares the output with the same function the test links in, so it shows that the
    // option prints that text and nothing else, but not that the text is right. The literal below
    // pins its start.
    EXPECT_EQ(run.out, UsageText());
    EXPECT_EQ(run.exitCode, 0);
  }
  const std::string usage = UsageText();
  // Position 0 means the synopsis must open the text, not just occur in it. Because the lines are
  // written out here, a mode added, dropped or reordered in the table fails this until the literal
  // follows.
  EXPECT_EQ(usage.find("usage: duvexhost [--plugin PATH] [--check] [--trace] [-e CHUNK]... [--] "
                       "[SCRIPT [ARGS...]]\n"
                       "       duvexhost [--plugin PATH] --record JOURNAL [--check] [--trace] "
                       "[-e CHUNK]... [--] SCRIPT [ARGS...]\n"
                       "       duvexhost [--plugin PATH] --try [--check] [--trace] [-e CHUNK]... "
                       "[--] SCRIPT [ARGS...]\n"
                       "       duvexhost [--plugin PATH] --leftovers JOURNAL... [--record JOURNAL] "
                       "[--check] [--trace] [-e CHUNK]... [--] UNINSTALL_SCRIPT [ARGS...]\n"
                       "       duvexhost [--plugin PATH] --self-test [--report FILE]\n"
                       "       duvexhost --undo JOURNAL [--reg FOLDER]\n"
                       "       duvexhost --uninstaller FILE JOURNAL...\n"
                       "       duvexhost -h | --help\n"),
            0u)
      << usage;
  // The first and the last row stand for the whole list. A status of 3 would be sought as a new
  // line, two spaces, "3" and a space, so a number inside some description does not count.
  for (const BenchStatus& status : {kBenchStatuses[0], kBenchStatuses[kBenchStatusCount - 1]}) {
    EXPECT_NE(usage.find("\n  " + std::to_string(status.code) + " "), std::string::npos) << usage;
  }
}

// A usage error names what was wrong, gives the usage, runs nothing.
struct UsageErrorRow {
  std::vector<std::string> arguments;
  const char* message;  // the first line on standard error
};

// Each row has one fault, and its message fixes which check reports it. A name starting with a
// dash is taken for an option, and an "-e" at the very end has no value left to take. With none of
// the mode options the message speaks of a plain run.
const UsageErrorRow kUsageErrors[] = {
    {{"-e", "print(1)", "--chek"}, "duvexhost: unknown option '--chek'"},
    {{"-x"}, "duvexhost: unknown option '-x'"},
    {{"-e", "print(1)", "-e"}, "duvexhost: option '-e' lacks its value CHUNK"},
    {{"--plugin"}, "duvexhost: option '--plugin' lacks its value PATH"},
    {{"-e", "print(1)", "-dash.lua"}, "duvexhost: unknown option '-dash.lua'"},
    {{"--record", "j.journal", "--self-test"},
     "duvexhost: options '--record' and '--self-test' do not combine"},
    {{"--self-test", "--check"}, "duvexhost: option '--check' does not go with '--self-test'"},
    {{"--report", "r.txt", "-e", "print(1)"},
     "duvexhost: option '--report' does not go with a plain run"},
    {{"--record", "j.journal", "-e", "print(1)"}, "duvexhost: option '--record' needs a SCRIPT"},
    {{"--self-test", "s.lua"}, "duvexhost: option '--self-test' takes no SCRIPT"},
    {{"--undo", "j.journal", "--check"}, "duvexhost: option '--check' does not go with '--undo'"},
    {{"--undo", "j.journal", "s.lua"}, "duvexhost: option '--undo' takes no SCRIPT"},
    {{"--reg", "out", "-e", "print(1)"}, "duvexhost: option '--reg' does not go with a plain run"},
    {{"--record", "j.journal", "--reg", "out", "s.lua"},
     "duvexhost: option '--reg' does not go with '--record'"},
    {{"--try", "--record", "j.journal", "s.lua"},
     "duvexhost: options '--try' and '--record' do not combine"},
    {{"--try", "-e", "print(1)"}, "duvexhost: option '--try' needs a SCRIPT"},
    {{"--leftovers", "a.journal", "--try", "u.lua"},
     "duvexhost: options '--leftovers' and '--try' do not combine"},
};

TEST(Usage, ErrorsNameTheOptionAndRunNothing) {
  for (const UsageErrorRow& row : kUsageErrors) {
    SCOPED_TRACE(row.message);
    const HostRun run = RunHost(row.arguments);
    EXPECT_EQ(run.err, std::string(row.message) + "\n" + UsageText());
    // Several rows put a good print(1) chunk before the fault. Empty output shows that the whole
    // command line is judged before any chunk runs.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.exitCode, 2);
  }
}

TEST(Usage, DoubleDashEndsTheOptions) {
  const ScriptFile script(OwnFileName("-dash", ".lua"), "print('ran', ...)");
  // After "--" the first argument is the script and the rest are its own, even where they spell
  // options. Read as an option, the last "-e" would be a usage error for its lacking value. Lua's
  // print puts a tab between the arguments, hence the expected line.
  const HostRun run = RunHost({"--check", "--", script.name(), "--trace", "-e"});
  EXPECT_EQ(run.out, "ran\t--trace\t-e\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  // With no arguments after the script, "..." is empty and print('ran', ...) writes "ran" with no
  // tab after it. The chunk stands before "--" and so still counts as an option.
  const HostRun chunks = RunHost({"-e", "print('chunk')", "--", script.name()});
  EXPECT_EQ(chunks.out, "chunk\nran\n");
}

// The system's own text for the code, read here independently of the bench.
std::string SystemText(DWORD code) {
  char text[512] = {};
  // No insert arguments are passed, so inserts such as %1 must be left as they are. On failure the
  // length is 0 and the result is an empty string.
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, text, sizeof text, nullptr);
  std::string message(text, length);
  // System messages end in a line break, which would otherwise come between the text and the
  // closing parenthesis the load error is expected to have.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

TEST(Usage, LoadErrorGivesTheSystemsTextForTheCode) {
  const HostRun run = RunHost({"--plugin", "nowhere.lmd", "-e", "print(1)"});
  // With an empty system text the next comparison would accept a message that explains nothing, so
  // the test stops here in that case. ERROR_MOD_NOT_FOUND is the 126 written out below.
  ASSERT_FALSE(SystemText(ERROR_MOD_NOT_FOUND).empty());
  EXPECT_EQ(run.err, "duvexhost: cannot load nowhere.lmd (error 126: " +
                         SystemText(ERROR_MOD_NOT_FOUND) + ")\n");
  // The chunk is valid, so empty output shows that a failed load ends the run before any chunk
  // starts.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.exitCode, 1);
}

// ---- Device names ----

struct DeviceNameRow {
  const char* name;
  const char* device;  // null: a file like any other
};

// Both tests below share this table and each skips the other's rows. The rows show the rule:
// folder and drive are dropped, then everything from the first dot, then spaces at the end, and
// case is ignored. So "nul .lua" gives NUL, while "x.nul" has the name only as its extension. COM
// and LPT need exactly one digit from 1 to 9, which leaves out com0, com10 and lpt.
const DeviceNameRow kFileNames[] = {
    {"nul.lua", "NUL"},     {"NUL", "NUL"},         {"Con.txt", "CON"},
    {"aux.lua", "AUX"},     {"prn.lua", "PRN"},     {"COM1.lua", "COM1"},
    {"com9.lua", "COM9"},   {"lpt1.lua", "LPT1"},   {"LPT9.LUA", "LPT9"},
    {"nul.tar.gz", "NUL"},  {"nul .lua", "NUL"},    {"sub\\nul.lua", "NUL"},
    {"sub/Con.lua", "CON"}, {"C:nul.lua", "NUL"},   {"C:\\work\\aux", "AUX"},
    {"com0.lua", nullptr},  {"com10.lua", nullptr}, {"lpt.lua", nullptr},
    {"null.lua", nullptr},  {"nul_.lua", nullptr},  {"console.lua", nullptr},
    {"x.nul", nullptr},
};

TEST(DeviceNames, AScriptNamedWithADeviceNameIsRefused) {
  for (const DeviceNameRow& row : kFileNames) {
    if (row.device == nullptr) continue;
    SCOPED_TRACE(row.name);
    // No file is created for these rows, so the refusal has to come from the name alone. The chunk
    // ahead of the script shows that the name is checked before anything runs.
    const HostRun run = RunHost({"-e", "print('chunk')", row.name});
    EXPECT_EQ(run.err, std::string("duvexhost: ") + row.name + " is not a file: " + row.device +
                           " is a Windows device name, which names the device in every folder "
                           "and with any extension; rename the file\n");
    EXPECT_EQ(run.out, "") << "nothing ran";
    EXPECT_EQ(run.exitCode, 1);
  }
}

// Names that only resemble a device name run as any script, from a folder
// of the test's own.
TEST(DeviceNames, OtherNamesRun) {
  // The file names are fixed by the table and cannot be made unique themselves, so the folder is.
  const std::string folder = OwnFileName("names", "");
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  for (const DeviceNameRow& row : kFileNames) {
    if (row.device != nullptr) continue;
    SCOPED_TRACE(row.name);
    // The script lives for one pass of the loop, so the folder holds one row's file at a time.
    const ScriptFile script(folder + "\\" + row.name, "print('ran')");
    const HostRun run = RunHost({script.name()});
    EXPECT_EQ(run.out, "ran\n");
    EXPECT_EQ(run.exitCode, 0);
  }
  // RemoveDirectoryA removes only an empty folder, so this also fails if a script's file outlives
  // its pass of the loop.
  EXPECT_TRUE(RemoveDirectoryA(folder.c_str()));
}

// ---- os.exit ----

struct ExitRow {
  const char* name;
  const char* script;  // one script; "after" must never print
  int status;
  int status32;  // on 32-bit Windows, where no redirection is switched
  const char* warning;  // a text on standard error, "" for none
};

// A warning under --check turns a status of 0 into 3, whether the 0 was given or left out, but a
// status such as 5 stands. The argument error ends as a Lua error does, with 1. Only the
// redirection row differs between the two status columns.
const ExitRow kExits[] = {
    {"os.exit() after a warning", "Duvex.RegistryDoesKeyExist(nil, 'x', 0)\nos.exit()", 3, 3,
     "MainKey is nil"},
    {"os.exit(0) after a warning", "Duvex.RegistryDoesKeyExist(nil, 'x', 0)\nos.exit(0)", 3, 3,
     "MainKey is nil"},
    {"os.exit(5) after a warning", "Duvex.RegistryDoesKeyExist(nil, 'x', 0)\nos.exit(5)", 5, 5,
     "MainKey is nil"},
    {"os.exit() without warnings", "os.exit()", 0, 0, ""},
    {"os.exit(\"2\"), a number as text as Lua 5.1 takes it", "os.exit('2')", 2, 2, ""},
    {"os.exit(2.9), rounded as Lua 5.1's luaL_optint rounds on x86", "os.exit(2.9)", 3, 3, ""},
    {"os.exit(true), an argument error in Lua 5.1", "os.exit(true)", 1, 1,
     "bad argument #1 to 'exit' (number expected, got boolean)"},
    {"os.exit through pcall, which does not catch it", "print(pcall(os.exit, 4))", 4, 4, ""},
    {"os.exit with redirection left off", "Duvex.DisableFsRedirection()\nos.exit()", 3, 0,
     ":1: DisableFsRedirection: redirection is still off at the end of the run; no "
     "RevertFsRedirection followed"},
};

TEST(Exit, RunsTheEndOfRunChecksAndEndsWithItsStatus) {
  for (const ExitRow& row : kExits) {
    SCOPED_TRACE(row.name);
    // The added line would print "after" if os.exit returned. In the pcall row the print around
    // the call would write something too, so the empty output below covers both.
    const ScriptFile script(OwnFileName("exit", ".lua"), std::string(row.script) + "\nprint('after')");
    const HostRun run = RunHost({"--check", script.name()});
    const bool wow64 = RunsUnderWow64();
    EXPECT_EQ(run.exitCode, wow64 ? row.status : row.status32);
    EXPECT_EQ(run.out, "");
    // On 32-bit Windows the redirection row has a warning text but a status32 of 0, so there
    // standard error must be empty. The rows whose status32 is not 0 are searched for their text
    // on either system.
    if (*row.warning == '\0' || (!wow64 && row.status32 == 0)) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(row.warning), std::string::npos) << run.err;
    }
  }
}

TEST(Exit, AtThePromptZeroStaysZeroAndANumberIsKept) {
  // The second argument is what the bench reads at its prompt. The same two statements in a script
  // end with 3, as the first row of kExits has it, but at the prompt the 0 stays.
  const HostRun zero = RunHost({"--check"}, "Duvex.RegistryDoesKeyExist(nil, 'x', 0)\nos.exit()\n=1\n");
  EXPECT_NE(zero.err.find("MainKey is nil"), std::string::npos) << zero.err;
  // There is one prompt for each line read. os.exit ends the run on the second, so neither a third
  // prompt nor the 1 from "=1" appears.
  EXPECT_EQ(zero.out, "> > ");
  EXPECT_EQ(zero.exitCode, 0);
  const HostRun six = RunHost({"--check"}, "os.exit(6)\n=1\n");
  EXPECT_EQ(six.exitCode, 6);
}

// ---- The documents' tables held to the bench's ----

// What a document lists: its synopsis lines, its options and its statuses.
struct DocumentTables {
  std::vector<std::string> synopses;  // after the program's name
  std::set<std::string> options;
  std::set<int> statuses;
};

std::set<std::string> TableOptions() {
  std::set<std::string> names;
  for (size_t i = 0; i < kBenchOptionCount; ++i) {
    names.insert(kBenchOptions[i].name);
    // An alias counts as an option of its own, because the documents' patterns pick up each name
    // in an entry separately.
    if (kBenchOptions[i].alias != nullptr) names.insert(kBenchOptions[i].alias);
  }
  return names;
}

std::set<int> TableStatuses() {
  std::set<int> codes;
  for (size_t i = 0; i < kBenchStatusCount; ++i) codes.insert(kBenchStatuses[i].code);
  return codes;
}

std::vector<std::string> TableSynopses() {
  std::vector<std::string> lines;
  for (size_t i = 0; i < kBenchModeCount; ++i) {
    const std::string synopsis = Synopsis(kBenchModes[i]);
    // Cuts the program's name, since the documents write it in other ways, such as "./run" in
    // README.md. "duvexhost -h | --help" becomes "-h | --help".
    lines.push_back(synopsis.substr(synopsis.find(' ') + 1));
  }
  return lines;
}

// The result includes the start text and leaves out the end text, which is sought only after the
// start. A missing start gives an empty string. A missing end gives the rest of the text, as the
// huge count is cut to what is there.
std::string Section(const std::string& text, const std::string& from, const std::string& to) {
  const size_t start = text.find(from);
  if (start == std::string::npos) return "";
  return text.substr(start, text.find(to, start + from.size()) - start);
}

std::string OneSpaced(const std::string& text) {
  return std::regex_replace(text, std::regex("\\s+"), " ");
}

// What the pattern's group finds, in order, with runs of white space as one space.
std::vector<std::string> Found(const std::string& text, const std::regex& pattern) {
  // The pattern must have a group 1. The iterator refers to the pattern without owning it, but the
  // strings returned are copies, so callers may pass a temporary regex even in the head of a loop.
  std::vector<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
    found.push_back(OneSpaced((*it)[1]));
  }
  return found;
}

// Where a document keeps its test-bench tables and how it writes them: the
// section (its start and the start of what follows it), the synopsis lines,
// the options' entries and the names in each, the statuses' part and its rows.
struct DocumentFormat {
  // The starts and ends are plain text that Section searches for. The synopsis, the option entry,
  // the option name and the status are regular expressions whose group 1 is the part kept.
  const char* file;
  const char* sectionStart;
  const char* sectionEnd;
  const char* synopsis;
  const char* optionsStart;
  const char* optionsEnd;
  const char* optionEntry;
  const char* optionName;
  const char* statusesStart;
  const char* statusesEnd;
  const char* status;
};

// In README.md the tables' parts start at "| Option |" and "| Status |", so the heading rows have
// no line break before them there and do not match as entries. A row's pattern stops before its
// own line break, which leaves that break for the next row to start with.
const DocumentFormat kDocuments[] = {
    {"README.md", "## The stand-in host", "\n## ", "\n    \\./run ([^\n]*)", "| Option |", "\n\n",
     "\n\\| ([^|]*) \\|", "`(-[^` ]*)", "| Status |", "\n\n", "\n\\| (\\d+) \\|"},
    // A synopsis line of the read-me continues on lines indented below it.
    {"docs/README-scripts.txt.in", "The test bench\n", "\n\n\n",
     "\n  duvexhost\\\\duvexhost\\.exe ((?:-|\\[)[^\n]*(?:\n {20,}[^\n]*)*)", "\nOptions:\n", "\n\n",
     "\n  (-[^\n]*)", "(-[-a-z]*)", "Exit status:\n", "\nA Lua error", "\n  (\\d) "},
    {"help/overview.htm", "<a name=\"testbench\">", "<h2>",
     "(?:<pre class=\"syntax\">|\n)duvexhost\\\\duvexhost\\.exe ([^\n<]*)", "<table>", "</table>",
     "<tr><td>(<code>-[^\n]*?)</td>", "<code>(-[^< ]*)", "<th>Status</th>", "</table>",
     "<td class=\"number\">(\\d+)</td>"},
};

DocumentTables ReadTables(const DocumentFormat& format) {
  // The patterns and section ends are written with "\n" alone, so a document stored with CR LF
  // would not match without this.
  const std::string text =
      std::regex_replace(ReadSourceFile(format.file), std::regex("\r"), "");
  // The two tables are sought inside this section only, so a similar table elsewhere in the
  // document is not picked up.
  const std::string section = Section(text, format.sectionStart, format.sectionEnd);
  DocumentTables tables;
  tables.synopses = Found(section, std::regex(format.synopsis));
  const std::string options = Section(section, format.optionsStart, format.optionsEnd);
  // Names are taken in two steps, first the entry and then the names in it. An option mentioned
  // only in the description column of a table is therefore not counted as listed.
  for (const std::string& entry : Found(options, std::regex(format.optionEntry))) {
    for (const std::string& name : Found(entry, std::regex(format.optionName))) {
      tables.options.insert(name);
    }
  }
  const std::string statuses = Section(section, format.statusesStart, format.statusesEnd);
  for (const std::string& code : Found(statuses, std::regex(format.status))) {
    // Each status pattern captures digits only, so stoi has a number to read.
    tables.statuses.insert(std::stoi(code));
  }
  return tables;
}

TEST(Documents, TestBenchTablesFollowTheBenchsOwn) {
  for (const DocumentFormat& format : kDocuments) {
    SCOPED_TRACE(format.file);
    const DocumentTables tables = ReadTables(format);
    // The synopses are compared as a list, so their order and any repeats count. Options and
    // statuses are sets, where only a missing or an extra one fails.
    EXPECT_EQ(tables.synopses, TableSynopses());
    EXPECT_EQ(tables.options, TableOptions());
    EXPECT_EQ(tables.statuses, TableStatuses());
  }
}

// ---- Chunks given with -e ----

constexpr int kExitWarnings = 3;

std::string ScriptName(const char* purpose) {
  return OwnFileName(std::string("host-") + purpose, ".lua");
}

TEST(Chunks, RunInOrderBeforeTheScriptThatSeesWhatTheyDefined) {
  const ScriptFile script(ScriptName("chunks"), "print('script sees ' .. y)");
  // The first chunk sets x, the second builds y from it and the script reads y, so the three must
  // share one set of globals and run in this order.
  const HostRun run =
      RunHost({"-e", "print('one'); x = 'x'", "-e", "print('two'); y = x .. 'y'", script.name()});
  EXPECT_EQ(run.out, "one\ntwo\nscript sees xy\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
}

struct FailingChunkCase {
  const char* name;
  const char* chunk;
  const char* message;  // on standard error
};

// Lua's own position prefix is expected to name the chunk "(command line)" and give a line number
// counted within that chunk.
const FailingChunkCase kFailingChunks[] = {
    {"runtime error", "error('stop here')", "duvexhost: (command line):1: stop here"},
    {"syntax error", "x = = 1", "duvexhost: (command line):1: unexpected symbol near '='"},
};

TEST(Chunks, AnErrorStopsTheChunksAfterItAndTheScript) {
  const ScriptFile script(ScriptName("after-chunks"), "print('script')");
  for (const FailingChunkCase& row : kFailingChunks) {
    SCOPED_TRACE(row.name);
    const HostRun run =
        RunHost({"-e", "print('one')", "-e", row.chunk, "-e", "print('three')", script.name()});
    // This holds for the syntax error too: the first chunk has already run when the bad one is
    // reported, so a chunk that does not compile does not hold back those before it.
    EXPECT_EQ(run.out, "one\n");
    // Only the start of standard error is fixed, and whatever follows the message is left open.
    EXPECT_EQ(run.err.find(row.message), 0u) << run.err;
    EXPECT_EQ(run.exitCode, 1);
  }
}

TEST(Chunks, EachChunkIsCheckedWithItsOwnLine) {
  const HostRun run = RunHost({"--check", "-e", "x = 1; Duvex.RegistryDoesKeyExist(nil, 'x', 0)",
                               "-e", "Duvex.RegistryDoesKeyExist(3, 'x', 2)"});
  EXPECT_EQ(run.err,
            "(command line):1: RegistryDoesKeyExist: MainKey is nil; the key is opened under "
            "HKEY_CLASSES_ROOT\n"
            "(command line):1: RegistryDoesKeyExist: RegistryView is 2; the key is opened in the "
            "32-bit view\n");
  // Warnings from chunks alone are enough for this status, with no script given.
  EXPECT_EQ(run.exitCode, kExitWarnings);
}

}  // namespace
