#pragma once
// How script numbers and decimal texts become the integers the registry
// actions work with. Every function is defined for every input: NaN,
// infinities, huge values and any text give a fixed, documented result.
#include <cstdint>

// Integer rule (MainKey, RegistryView, Type): truncated toward zero; NaN, and
// any value whose truncation does not fit a signed 32-bit integer, gives
// INT32_MIN. 3.9 gives 3, -0.5 gives 0, 2147483648 gives INT32_MIN.
int32_t IntegerFromNumber(double value);

// Mask rule (Rights): truncated toward zero to a signed 64-bit integer, whose
// low 32 bits are the mask. -1 and 4294967295 give 0xFFFFFFFF, 4294967296
// gives 0; NaN, and any value outside the signed 64-bit range, gives 0.
uint32_t AccessMaskFromNumber(double value);

// REG_DWORD and REG_QWORD data: the two widths and their ranges,
// -lowestMagnitude ... highest. Each width takes both the signed and the
// unsigned form of every pattern it holds.
enum class IntegerWidth { kDword, kQword };
struct IntegerRange {
  uint64_t lowestMagnitude;  // 2^31, 2^63
  uint64_t highest;          // 2^32 - 1, 2^64 - 1
};
IntegerRange RangeOf(IntegerWidth width);

// What a Data text or number was read as: the value stored, after clamping,
// as a sign and a magnitude, and how it relates to what the script wrote.
struct IntegerReading {
  bool negative;       // the value stored is below zero
  uint64_t magnitude;  // its magnitude
  // The text is an optional sign and decimal digits and nothing else (no
  // white space either), or the number is whole (NaN is not).
  bool whole;
  bool clamped;  // the value lay beyond the width's range; its nearer end is stored
};

// A Data text read by the decimal text rule below.
IntegerReading ReadDecimalText(const char* text, IntegerWidth width);
// A Data number read by the number rule below.
IntegerReading ReadDataNumber(double value, IntegerWidth width);
// The stored value's two's-complement pattern; a REG_DWORD holds its low 32 bits.
uint64_t PatternOf(const IntegerReading& reading);

// REG_DWORD data text: leading white space (space, \t \n \v \f \r) skipped, an
// optional sign, then decimal digits up to the first other character; no
// digits read as 0. The range is -2147483648 ... 4294967295, so both the
// signed and the unsigned form of every 32-bit pattern are accepted ("-1" and
// "4294967295" both give 0xFFFFFFFF); values beyond it clamp to the nearer
// end (0x80000000 below, 0xFFFFFFFF above). Returns the 32-bit pattern.
uint32_t DwordFromText(const char* text);

// REG_QWORD data text: the same reading over -2^63 ... 2^64-1, clamped to
// 0x8000000000000000 below and 0xFFFFFFFFFFFFFFFF above.
uint64_t QwordFromText(const char* text);

// REG_DWORD data given as a script number: truncated toward zero, then the
// range and clamping of DwordFromText (-2147483648 ... 4294967295, beyond it
// the nearer end); NaN gives 0. So 3.9 gives 3, -3.9 gives 0xFFFFFFFD, -1 and
// 4294967295 give 0xFFFFFFFF, 1e14 and +infinity give 0xFFFFFFFF, -infinity
// gives 0x80000000. Every number a REG_DWORD value reads as writes back as
// the same pattern.
uint32_t DwordFromNumber(double value);

// REG_QWORD data given as a script number: the same over -2^63 ... 2^64-1,
// clamped to 0x8000000000000000 below and 0xFFFFFFFFFFFFFFFF above, every
// double in range converted exactly: 2^60 gives 0x1000000000000000, the
// largest double below 2^64 gives 0xFFFFFFFFFFFFF800, and 2^64, which all 64
// bits set read as, gives 0xFFFFFFFFFFFFFFFF again; so 2^64 counts as in
// range, and only larger numbers as clamped.
uint64_t QwordFromNumber(double value);

// The C locale's white space (space, \t \n \v \f \r), skipped before a
// decimal text and a REG_BINARY token. Tested directly so that the process's
// locale cannot change what a text means.
bool IsTextWhiteSpace(char c);
