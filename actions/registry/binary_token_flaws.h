#pragma once
// What the stand-in host's --check says about REG_BINARY Data text: the
// tokens that do not spell the byte the encoder stores for them. Only the
// host links this; the plug-in's module does not.
#include <cstddef>

// A REG_BINARY token that does not spell the byte stored for it: one of more
// than two characters, of which only the first two are read, or one with a
// character other than 0-9, A-F and a-f (white space, a sign, a letter beyond
// F), which reads as fewer digits or none.
enum class TokenFlaw { kNone, kLongerThanTwo, kNotHexadecimal };
struct BinaryTokenCheck {
  TokenFlaw flaw;      // the longer-than-two flaw is named first when both apply
  size_t offset;       // of the token in the text
  size_t length;       // of the token
  unsigned char byte;  // stored for it
};

// The first flawed token of REG_BINARY Data text, split into tokens as
// EncodeValueText splits it; TokenFlaw::kNone when every token is one or two
// hexadecimal digits (spaces anywhere, and no token at all, are no flaw).
BinaryTokenCheck FindFlawedBinaryToken(const char* text);
