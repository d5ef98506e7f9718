#include "actions/registry/binary_token_flaws.h"

#include "actions/registry/binary_tokens.h"

namespace {

TokenFlaw FlawOf(const char* begin, const char* end) {
  if (end - begin > 2) return TokenFlaw::kLongerThanTwo;
  for (; begin != end; ++begin) {
    if (HexDigitValue(*begin) < 0) return TokenFlaw::kNotHexadecimal;
  }
  return TokenFlaw::kNone;
}

}  // namespace

BinaryTokenCheck FindFlawedBinaryToken(const char* text) {
  const char* cursor = text;
  const char* begin;
  const char* end;
  while (NextBinaryToken(cursor, begin, end)) {
    const TokenFlaw flaw = FlawOf(begin, end);
    if (flaw != TokenFlaw::kNone) {
      return {flaw, static_cast<size_t>(begin - text), static_cast<size_t>(end - begin),
              ByteFromToken(begin, end)};
    }
  }
  return {TokenFlaw::kNone, 0, 0, 0};
}
