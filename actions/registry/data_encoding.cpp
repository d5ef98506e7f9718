/*
 * Picks the encoder by whether Data came as a number, and supplies the system's lead-byte test for
 * splitting text into characters.
 */
#include "actions/registry/data_encoding.h"

#include <windows.h>

namespace {

bool IsAnsiLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

}  // namespace

bool EncodeDataArgument(const DataArgument& data, int32_t requestedType, EncodedValue& encoded) {
  if (data.isNumber) return EncodeValueNumber(requestedType, data.number, data.text, encoded);
  return EncodeValueText(requestedType, data.text, encoded, IsAnsiLeadByte);
}
