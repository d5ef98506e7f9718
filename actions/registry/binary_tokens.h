#pragma once
// The tokens of REG_BINARY Data text and the byte each gives, as the encoder
// of value_codec.h reads them; the checks of binary_token_flaws.h read the
// tokens the same way.

// Advances `cursor` to the next space-separated token and returns it as
// [begin, end); runs of spaces count as one. False when no token is left.
bool NextBinaryToken(const char*& cursor, const char*& begin, const char*& end);

// The value of a hexadecimal digit in either case; -1 for any other character.
int HexDigitValue(char c);

// The byte stored for the token [begin, end).
unsigned char ByteFromToken(const char* begin, const char* end);
