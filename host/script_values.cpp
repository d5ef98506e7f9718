#include "host/script_values.h"

#include <windows.h>

#include <cstdio>

extern "C" {
#include "lua.h"
}

#include "host/journal.h"

namespace {

// Where the character at `at` ends. Scripts' texts are in the ANSI code page,
// where a lead byte and the byte after it are one character.
size_t CharacterEnd(const std::string& text, size_t at) {
  const bool twoBytes = at + 1 < text.size() && IsDBCSLeadByte(static_cast<BYTE>(text[at]));
  return at + (twoBytes ? 2 : 1);
}

// Long enough for a registry path of a few levels, short enough for a line.
constexpr size_t kShownTextLength = 48;

bool IsDigitAt(const std::string& text, size_t index) {
  return index < text.size() && text[index] >= '0' && text[index] <= '9';
}

std::string LuaQuoted(const std::string& text) {
  std::string quoted = "\"";
  for (size_t index = 0; index < text.size(); ++index) {
    const char c = text[index];
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          // Before a digit all three places, or the digit would join the escape.
          char escape[8];
          std::snprintf(escape, sizeof escape, IsDigitAt(text, index + 1) ? "\\%03u" : "\\%u",
                        static_cast<unsigned char>(c));
          quoted += escape;
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

// Lua's own text of a number, made from a copy so that the slot keeps its number.
std::string NumberText(lua_State* L, int index) {
  lua_pushvalue(L, index);
  std::string text = lua_tostring(L, -1);
  lua_pop(L, 1);
  return text;
}

}  // namespace

std::string Shortened(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // A double-byte character stays whole or goes whole, its trail byte never
  // left without its lead.
  size_t end = 0;
  for (size_t next; end < limit; end = next) {
    next = CharacterEnd(text, end);
    if (next > limit) break;
  }
  return text.substr(0, end) + "...";
}

size_t CharacterCount(const std::string& text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); at = CharacterEnd(text, at)) ++count;
  return count;
}

std::string ControlsInHex(const std::string& text) {
  return EscapeBytes(text, [](unsigned char byte) { return byte >= 0x20 && byte != 0x7F; });
}

std::string DescribeText(const std::string& text) {
  return LuaQuoted(Shortened(text, kShownTextLength));
}

std::string DescribeValue(lua_State* L, int index) {
  switch (lua_type(L, index)) {
    case LUA_TNONE:
    case LUA_TNIL:
      return "nil";
    case LUA_TBOOLEAN:
      return lua_toboolean(L, index) ? "true" : "false";
    case LUA_TNUMBER:
      return NumberText(L, index);
    case LUA_TSTRING: {
      size_t length = 0;
      const char* text = lua_tolstring(L, index, &length);
      return DescribeText(std::string(text, length));
    }
    default:
      return std::string("a ") + lua_typename(L, lua_type(L, index));
  }
}
