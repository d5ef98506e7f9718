// The stand-in host's prompt as one table: every case is fed through one
// standard input, each after a marker chunk that names it on both output
// streams, so that one duvexhost.exe process runs them all and a failure
// names its case. The same table runs once with LF and once with CRLF line
// ends, which must behave alike. Then the runs a case of the table cannot
// share a process with: the banner, the ends of the input, and --check.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/host_process.h"
#include "tests/support/plugin_exports.h"
#include "tests/support/plugin_session.h"

namespace {

struct PromptCase {
  const char* name;
  std::string input;  // its lines, each ended by "\n"
  std::string out;    // standard output from the prompt of its first line on
  std::string error;  // the first line of what it writes on standard error; "" for nothing
};

// A line that prints itself: ="..." of the given length in bytes, without
// its line end, and what it prints.
std::string EchoLine(size_t length) {
  std::string text;
  while (text.size() + 3 < length) text += static_cast<char>('a' + text.size() % 26);
  return "=\"" + text + "\"";
}
std::string EchoOutput(size_t length) {
  const std::string line = EchoLine(length);
  return line.substr(2, line.size() - 3) + "\n";
}

PromptCase EchoCase(const char* name, size_t length) {
  return {name, EchoLine(length) + "\n", "> " + EchoOutput(length), ""};
}

// Lines on both sides of 512 and 1,024 bytes, the buffer sizes a line
// reader is commonly written with, and one of many.
std::vector<PromptCase> PromptTable() {
  return {
      EchoCase("a line of 510 bytes", 510),
      EchoCase("a line of 511 bytes", 511),
      EchoCase("a line of 512 bytes", 512),
      EchoCase("a line of 513 bytes", 513),
      EchoCase("a line of 1023 bytes", 1023),
      EchoCase("a line of 1024 bytes", 1024),
      EchoCase("a line of 10,000 bytes", 10000),
      {"an empty line", "\n", "> ", ""},
      {"a line of spaces", "   \n", "> ", ""},
      {"empty lines inside a statement", "for i = 1, 2 do\n\nio.write(i)\n\nend\n",
       "> >> >> >> >> 12", ""},
      {"= with several values", "=1, \"two\", nil, false\n", "> 1\ttwo\tnil\tfalse\n", ""},
      {"= with nil", "=nil\n", "> nil\n", ""},
      {"= with nothing", "=\n", "> ", ""},
      {"return with several values", "return 1, 2\n", "> 1\t2\n", ""},
      {"= continued on the next line", "=1 +\n2\n", "> >> 3\n", ""},
      {"a block comment over three lines", "io.write(1 --[[ a\nb\n]], 2, \"\\n\")\n",
       "> >> >> 12\n", ""},
      {"a string continued with a backslash", "io.write(\"one\\\ntwo\", \"\\n\")\n",
       "> >> one\ntwo\n", ""},
      {"a level-2 long string over three lines",
       "io.write([==[\nfirst ]] ]=]\nsecond]==], \"\\n\")\n", "> >> >> first ]] ]=]\nsecond\n", ""},
      {"a run-time error on the third line",
       "for i = 1, 1 do\nlocal x = i\nerror(\"third\")\nend\n", "> >> >> >> ", "stdin:3: third"},
      {"a syntax error on the second line", "x = 1 +\n+ 2\n", "> >> ",
       "stdin:2: unexpected symbol near '+'"},
      {"a run-time error on the first line", "error(\"first\")\n", "> ", "stdin:1: first"},
      {"a byte 0xFF in a line", "=\"\xff\" .. \"end\"\n", "> \xff" "end\n", ""},
      {"a byte 0x1A in a line", "=\"\x1a\" .. \"end\"\n", "> \x1a" "end\n", ""},
      {"a byte 0x1A between two statements of a line", "=3\x1a=4\n", "> ",
       "stdin:1: '<eof>' expected near 'char(26)'"},
      {"a byte 0x1A starting a line with more after it", "\x1a=1\n", "> ",
       "stdin:1: unexpected symbol near 'char(26)'"},
      {"a NUL byte alone on a line", std::string("\0\n", 2), "> ",
       "stdin:1: unexpected symbol"},
      {"the prompt goes on after errors", "=x\n", "> nil\n", ""},
  };
}

// The last case: a line ended by a CR alone, then the end of the input.
const PromptCase kFinalCr = {"a final CR without LF", "=\"end\"\r", "> end\n> \n", ""};

std::string Marker(size_t index) { return "<case " + std::to_string(index) + ">\n"; }

std::string MarkerChunk(size_t index) {
  const std::string quoted = "\"<case " + std::to_string(index) + ">\\n\"";
  return "io.write(" + quoted + ") io.stderr:write(" + quoted + ")\n";
}

std::string WithLineEnd(const std::string& text, const std::string& lineEnd) {
  std::string converted;
  for (const char c : text) converted += c == '\n' ? lineEnd : std::string(1, c);
  return converted;
}

// What a stream holds from a case's marker to the next one's; on standard
// output without the prompt of the next marker's line.
std::string Fragment(const std::string& stream, size_t index, size_t count, bool prompted) {
  const size_t start = stream.find(Marker(index));
  if (start == std::string::npos) return "(no marker of this case)";
  const size_t from = start + Marker(index).size();
  if (index + 1 == count) return stream.substr(from);
  const size_t next = stream.find(Marker(index + 1), from);
  if (next == std::string::npos) return "(no marker of the next case)";
  const size_t nextPrompt = prompted ? 2 : 0;
  if (next < from + nextPrompt) return "(too short)";
  return stream.substr(from, next - nextPrompt - from);
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Long outputs are compared by where they first differ.
std::string Difference(const std::string& got, const std::string& expected) {
  size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  return "got " + std::to_string(got.size()) + " bytes, expected " +
         std::to_string(expected.size()) + "; first difference at byte " + std::to_string(at) +
         ": got \"" + got.substr(at, 40) + "\", expected \"" + expected.substr(at, 40) + "\"";
}

TEST(PromptTable, EveryCaseRunsAsLuasOwnInterpreterWithLfAndWithCrlf) {
  std::vector<PromptCase> cases = PromptTable();
  cases.push_back(kFinalCr);
  for (const char* lineEnd : {"\n", "\r\n"}) {
    SCOPED_TRACE(std::string(lineEnd) == "\n" ? "LF line ends" : "CRLF line ends");
    std::string input;
    for (size_t i = 0; i < cases.size(); ++i) {
      input += WithLineEnd(MarkerChunk(i) + cases[i].input, lineEnd);
    }
    const HostRun run = RunHost({}, input);
    EXPECT_EQ(run.exitCode, 0);
    for (size_t i = 0; i < cases.size(); ++i) {
      const std::string out = Fragment(run.out, i, cases.size(), true);
      EXPECT_TRUE(out == cases[i].out) << cases[i].name << ": " << Difference(out, cases[i].out);
      EXPECT_EQ(FirstLine(Fragment(run.err, i, cases.size(), false)), cases[i].error)
          << cases[i].name;
    }
  }
}

// ---- Runs of their own ----

std::string PluginVersionText() {
  PluginSession session;
  const auto query = Export<StringQuery>(session.module(), "irPlg_GetPluginVersion");
  char text[64] = {};
  int32_t size = sizeof text - 1;
  return query(text, &size) > 0 ? text : "";
}

const char kPromptInput[] =
    "x = 41\n"
    "=x + 1\n"
    "=Duvex.KEY32\n"
    "return 1 + 1\n"
    "for i = 1, 3 do\n"
    "  io.write(i, ';')\n"
    "end\n"
    "error('no such thing')\n";

TEST(Prompt, RunsChunksAsLuasOwnInterpreter) {
  const HostRun run = RunHost({}, std::string(kPromptInput) + "\x1a\nprint('after the end')\n");
  EXPECT_EQ(run.err.find("Lua 5.1.5  Copyright (C) 1994-2012 Lua.org, PUC-Rio\nDuvex " +
                         PluginVersionText() + " in the stand-in host;"),
            0u)
      << run.err;
  EXPECT_NE(run.err.find("Ctrl-Z or Ctrl-D"), std::string::npos) << "how to leave";
  EXPECT_EQ(run.out, "> > 42\n> 1\n> 2\n> >> >> 1;2;3;> > \n");
  EXPECT_NE(run.err.find("\nstdin:1: no such thing\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("after the end"), std::string::npos);
  EXPECT_EQ(run.exitCode, 0);
}

// A line of Ctrl-D or Ctrl-Z alone ends the input, whatever ends that line:
// nothing after it runs. Standard input is read as bytes, so only this rule
// ends it at a Ctrl-Z (a 0x1A inside a line is data: the prompt table).
struct EndLineCase {
  const char* name;
  const char* ending;  // the input after a first line "=1"
};

const EndLineCase kEndLines[] = {
    {"Ctrl-D, LF", "\x04\n=2\n"},
    {"Ctrl-Z, LF", "\x1a\n=2\n"},
    {"Ctrl-D, CR LF", "\x04\r\n=2\n"},
    {"Ctrl-Z, CR LF as a Windows console gives it", "\x1a\r\n=2\n"},
    {"Ctrl-D, a final CR", "\x04\r"},
    {"Ctrl-D, CR CR LF", "\x04\r\r\n=2\n"},
    {"Ctrl-Z, a final CR", "\x1a\r"},
    {"Ctrl-Z, CR CR LF", "\x1a\r\r\n=2\n"},
    {"Ctrl-Z, no line end", "\x1a"},
};

TEST(Prompt, EndsAtALineOfCtrlDOrCtrlZ) {
  for (const EndLineCase& row : kEndLines) {
    SCOPED_TRACE(row.name);
    const HostRun run = RunHost({}, std::string("=1\n") + row.ending);
    EXPECT_EQ(run.out, "> 1\n> \n");
    EXPECT_EQ(run.exitCode, 0);
  }
}

TEST(Prompt, EndsAtTheEndOfInputWithinAStatement) {
  const HostRun run = RunHost({}, "=1\nfor i = 1, 2 do");
  EXPECT_EQ(run.out, "> 1\n> >> \n");
  EXPECT_EQ(run.exitCode, 0);
}

TEST(Prompt, ShowsWarningsAsTheyComeAndKeepsItsExitStatus) {
  const HostRun run = RunHost({"--check"}, "Duvex.RegistryDoesKeyExist(nil, 'x', 0)\n=1\n");
  EXPECT_NE(run.err.find("stdin:1: RegistryDoesKeyExist: MainKey is nil; the key is opened under "
                         "HKEY_CLASSES_ROOT\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, "> > 1\n> \n");
  EXPECT_EQ(run.exitCode, 0);
}

}  // namespace
