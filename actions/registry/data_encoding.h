#pragma once
// RegistrySetValue's Data encoded as the action writes it, text in the
// system's ANSI code page. The action and the stand-in host's checks share it,
// so that the host knows the very bytes the plug-in writes.
#include <cstdint>

#include "actions/registry/value_codec.h"

// Data as the script gave it: always its text, and whether it was a number,
// with that number. The text is the caller's.
struct DataArgument {
  bool isNumber;
  double number;
  const char* text;
};

// EncodeValueNumber for a number; EncodeValueText for a text, whose two-byte
// characters are those of the system's ANSI code page.
bool EncodeDataArgument(const DataArgument& data, int32_t requestedType, EncodedValue& encoded);
