#include "plugin/identity_text.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kVersionNumbers = 4;

// Writes `number` in decimal at `next` and returns the end. The magnitude is
// taken unsigned, so that the lowest long has one too.
char* WriteDecimal(long number, char* next) {
  unsigned long magnitude = static_cast<unsigned long>(number);
  if (number < 0) {
    *next++ = '-';
    magnitude = 0 - magnitude;
  }
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count > 0) *next++ = digits[--count];
  return next;
}

}  // namespace

VersionText UnknownVersion() {
  VersionText version;
  std::memcpy(version.text, kUnknownVersion, sizeof kUnknownVersion);
  return version;
}

// Reads the text as sscanf's "%d,%d,%d,%d" does, with strtol, by which the C
// standard defines "%d". The C++ library routes sscanf and snprintf to
// MinGW's own formatting engines, which would link a dozen more C runtime
// functions into the module for these four numbers.
VersionText DottedFileVersion(const char* fileVersion) {
  long numbers[kVersionNumbers];
  const char* cursor = fileVersion;
  for (int i = 0; i < kVersionNumbers; ++i) {
    if (i > 0 && *cursor++ != ',') return UnknownVersion();
    char* end = nullptr;
    numbers[i] = std::strtol(cursor, &end, 10);
    if (end == cursor) return UnknownVersion();
    cursor = end;
  }
  VersionText dotted;
  char* next = WriteDecimal(numbers[0], dotted.text);
  for (int i = 1; i < kVersionNumbers; ++i) {
    *next++ = '.';
    next = WriteDecimal(numbers[i], next);
  }
  *next = '\0';
  return dotted;
}
