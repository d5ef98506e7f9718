#include "host/data_checks.h"

#include "actions/registry/binary_token_flaws.h"
#include "actions/registry/number_rules.h"
#include "actions/registry/value_codec.h"
#include "binding/error_codes.h"
#include "host/registry_names.h"
#include "host/script_values.h"

namespace {

// High half first: 0x4D gives 4 and 13, so "4D". Both indexes stay within 0 to 15.
std::string HexByte(unsigned char byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

// "REG_BINARY Data "01 4D5A" has a token of more than two characters ("4D5A");
// only 4D is stored for it": the token is named when the Data holds more.
std::string BinaryWarning(const char* text, const std::string& shown) {
  const BinaryTokenCheck check = FindFlawedBinaryToken(text);
  if (check.flaw == TokenFlaw::kNone) return "";
  const bool tooLong = check.flaw == TokenFlaw::kLongerThanTwo;
  const std::string token(text + check.offset, check.length);
  // Compares with the whole Data, blanks included: "4D5A" equals its token and is not quoted
  // again, while in "01 4D5A" the token is picked out.
  const bool wholeData = token == text;
  return "REG_BINARY Data " + shown + " has a token " +
         (tooLong ? "of more than two characters" : "with a character other than 0-9, A-F and a-f") +
         (wholeData ? "" : " (" + DescribeText(token) + ")") + "; " + (tooLong ? "only " : "") +
         HexByte(check.byte) + " is stored" + (wholeData ? "" : " for it");
}

// Sign and magnitude come separately because one 64-bit type cannot hold both the lowest signed
// and the highest unsigned value. A negative zero prints as "0".
std::string SignedText(bool negative, uint64_t magnitude) {
  return (negative && magnitude != 0 ? "-" : "") + std::to_string(magnitude);
}

// "REG_DWORD Data "12abc" is not a decimal integer; 12 is stored".
std::string IntegerWarning(const DataArgument& data, uint32_t type, const std::string& shown) {
  const IntegerWidth width = type == kRegDword ? IntegerWidth::kDword : IntegerWidth::kQword;
  const IntegerReading reading =
      data.isNumber ? ReadDataNumber(data.number, width) : ReadDecimalText(data.text, width);
  std::string problem;
  // Tested before `whole`, so Data that is both out of range and malformed gets the range message
  // alone.
  if (reading.clamped) {
    const IntegerRange range = RangeOf(width);
    problem = "is outside " + SignedText(true, range.lowestMagnitude) + " ... " +
              SignedText(false, range.highest);
  } else if (!reading.whole) {
    problem = data.isNumber ? "is not a whole number" : "is not a decimal integer";
  } else {
    return "";
  }
  return std::string(TypeName(type)) + " Data " + shown + " " + problem + "; " +
         SignedText(reading.negative, reading.magnitude) + " is stored";
}

// Data stored whole whose bytes a read does not take: RegistryGetValue then
// fails with 1608. Its length is told in characters of the ANSI code page,
// as the script author wrote them.
std::string LengthWarning(const DataArgument& data, int32_t requestedType) {
  EncodedValue encoded;
  if (!EncodeDataArgument(data, requestedType, encoded) || encoded.size <= kQueryCapacity) return "";
  return std::string(TypeName(encoded.type)) + " Data of " +
         std::to_string(CharacterCount(data.text)) + " characters is stored as " +
         std::to_string(encoded.size) + " bytes, more than the " + std::to_string(kQueryCapacity) +
         " that RegistryGetValue reads: reading it back gives \"\" and code " +
         std::to_string(ERR_SET_OR_READ_VALUE_FAILED);
}

}  // namespace

std::string StoredDataWarning(const DataArgument& data, int32_t requestedType,
                              const std::string& shown) {
  // The type actually written picks the check, not the number the script passed.
  switch (const uint32_t type = TypeWrittenFor(requestedType)) {
    case kRegBinary:
      return BinaryWarning(data.text, shown);
    case kRegDword:
    case kRegQword:
      return IntegerWarning(data, type, shown);
    default:
      return LengthWarning(data, requestedType);
  }
}
