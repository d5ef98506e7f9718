#pragma once
// Script values as the host's warnings and trace show them.
#include <string>

struct lua_State;

// The value at `index` as a script author would write it: nil, true, 3.5,
// "text" (quoted with Lua's escapes, long texts shortened), or "a table",
// "a function" and so on for values without a literal form.
std::string DescribeValue(lua_State* L, int index);

// `text` cut to at most `limit` bytes, with "..." when it was longer. The cut
// falls between characters of the ANSI code page, never inside a double-byte one.
std::string Shortened(const std::string& text, size_t limit);

// The characters of `text` in the ANSI code page: a double-byte character
// counts once.
size_t CharacterCount(const std::string& text);

// A text as DescribeValue shows a string: quoted, long texts shortened.
std::string DescribeText(const std::string& text);

// The text with each control character (0x00-0x1F, 0x7F) as <HH>, two
// hexadecimal digits: a form without a backslash, which a key path would
// read as a separator, and without a line end.
std::string ControlsInHex(const std::string& text);
