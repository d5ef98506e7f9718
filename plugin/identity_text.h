#pragma once
#include <cstddef>

// The fixed texts of the identity queries.
inline constexpr char kPluginName[] = "Duvex";
inline constexpr char kLuaVersion[] = "Lua 5.1";
// Four lines separated by CR LF, no line end after the last.
inline constexpr char kAuthorInfo[] =
    "Duvex Actions Plugin\r\n"
    "Written by the Duvex project\r\n"
    "Copyright (C) 2026 The Duvex project contributors\r\n"
    "https://duvex.example.org/";
// The version text whenever the module's file version cannot be read.
inline constexpr char kUnknownVersion[] = "0.0.0.0 (unknown)";

// The version text in a buffer of its own: four numbers of at most eleven
// characters ("-2147483648"), three dots and the zero.
struct VersionText {
  char text[4 * 11 + 3 + 1];
};

// The four numbers of a version resource's FileVersion string ("1, 0, 8, 0":
// decimal numbers separated by commas, white space allowed before each
// number) as "1.0.8.0". A number beyond the signed 32-bit range clamps to
// its nearer end. A string that does not start with four numbers in that
// form gives kUnknownVersion.
VersionText DottedFileVersion(const char* fileVersion);
// kUnknownVersion in the form of a version text.
VersionText UnknownVersion();
