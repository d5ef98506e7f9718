#include "host/prompt.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "host/chunk_calls.h"

namespace {

const char kChunkName[] = "=stdin";
// Lua's own interpreter prompts for a new chunk and for a continuation.
const char kPrompt[] = "> ";
const char kContinuationPrompt[] = ">> ";
// The end of a syntax error message that more input could still mend.
const char kIncompleteEnd[] = LUA_QL("<eof>");

// A line (its CRs already taken off its end) that holds only Ctrl-D or
// Ctrl-Z: what a terminal sends for the end of input, which the binary
// stream passes on as a line like any other.
bool IsEndOfInputLine(const std::string& line) { return line == "\x04" || line == "\x1a"; }

// Reads a line of any length without its line end, byte by byte, so that a
// NUL, 0x1A or 0xFF byte in it is kept like any other. False at the end of
// the input and for a line that ends the input.
bool ReadLine(const char* prompt, std::string& line) {
  std::fputs(prompt, stdout);
  std::fflush(stdout);
  line.clear();
  bool readAny = false;
  for (int c = std::getc(stdin); c != EOF; c = std::getc(stdin)) {
    readAny = true;
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  while (!line.empty() && line.back() == '\r') line.pop_back();
  return readAny && !IsEndOfInputLine(line);
}

// As Lua's own interpreter decides it: a syntax error that ends at <eof>
// means the statement is not complete yet. Pops that message.
bool Incomplete(lua_State* L, int status) {
  if (status != LUA_ERRSYNTAX) return false;
  size_t length = 0;
  const char* message = lua_tolstring(L, -1, &length);
  const size_t endLength = sizeof kIncompleteEnd - 1;
  if (length < endLength || std::strcmp(message + length - endLength, kIncompleteEnd) != 0) {
    return false;
  }
  lua_pop(L, 1);
  return true;
}

// Loads the next chunk from as many lines as it needs; its status goes to
// `status`. False when the input ends first.
bool LoadChunk(lua_State* L, int& status) {
  std::string line;
  if (!ReadLine(kPrompt, line)) return false;
  std::string chunk = !line.empty() && line[0] == '=' ? "return " + line.substr(1) : line;
  for (;;) {
    status = luaL_loadbuffer(L, chunk.data(), chunk.size(), kChunkName);
    if (!Incomplete(L, status)) return true;
    if (!ReadLine(kContinuationPrompt, line)) return false;
    chunk += "\n" + line;
  }
}

// Prints every value on the stack with the script's own print.
void PrintResults(lua_State* L) {
  if (lua_gettop(L) == 0) return;
  lua_getglobal(L, "print");
  lua_insert(L, 1);
  if (lua_pcall(L, lua_gettop(L) - 1, 0, 0) != 0) {
    std::fprintf(stderr, "error calling 'print' (%s)\n", lua_tostring(L, -1));
    std::fflush(stderr);
  }
}

}  // namespace

void RunPrompt(lua_State* L, const std::string& pluginVersion) {
  // In text mode the C library would end the input at the first 0x1A byte
  // wherever it stands and drop the rest of the line with it.
  _setmode(_fileno(stdin), _O_BINARY);
  std::fprintf(stderr,
               "%s  %s\n"
               "Duvex %s in the stand-in host; end with Ctrl-Z or Ctrl-D alone on a line\n",
               LUA_RELEASE, LUA_COPYRIGHT,
               pluginVersion.empty() ? "(no version)" : pluginVersion.c_str());
  std::fflush(stderr);
  lua_settop(L, 0);
  int status = 0;
  while (LoadChunk(L, status)) {
    if (status == 0) status = CallWithTraceback(L, 0, LUA_MULTRET);
    if (ReportStatus(L, status, nullptr)) PrintResults(L);
    lua_settop(L, 0);
  }
  lua_settop(L, 0);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}
