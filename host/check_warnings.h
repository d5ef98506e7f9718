#pragma once
// The kinds of warning --check gives, each with the words by which the
// places that list them (README.md's paragraph on the stand-in host, the
// read-me's --check entry and its mistakes that raise no error, the help's
// test-bench table and its mistakes that raise no error) name it. A test
// holds each of those lists to this one: a new warning is a row here and a
// line in each list. Neither Windows nor Lua.

struct CheckWarningKind {
  const char* name;  // for a failure message
  // An ECMAScript pattern, matched case-insensitively against a list whose
  // markup is taken out and whose white space is single spaces.
  const char* listedAs;
  // A mistake that raises no error: the read-me and the help list it among
  // those; the other warnings stand in their --check entries.
  bool raisesNoError;
};

inline constexpr CheckWarningKind kCheckWarningKinds[] = {
    {"MainKey not a host constant", "MainKey", true},
    {"RegistryView not KEY64 or KEY32", "view constant|RegistryView other than", true},
    {"Type written as another type", "a Type that", true},
    {"colon call", "colon call", true},
    {"surplus arguments", "surplus arguments", true},
    {"Rights not an ACCESS_ constant", "a Rights", true},
    {"SubKey with a leading backslash", "leading backslash", true},
    {"SubKey with / and no backslash", "/ and no backslash", true},
    {"SubKey beginning with a root key name", "root key name", true},
    {"SubKey with a Wow6432Node component", "Wow6432Node", true},
    {"SubKey or value name with an inner NUL", "name with a NUL byte", false},
    {"Disable while redirection is off", "Disable(FsRedirection)? while redirection is (already )?off", false},
    {"Revert without its Disable", "Revert(FsRedirection)? with no Disable(FsRedirection)?( call)? since", false},
    {"redirection off at the end of the run", "ends with redirection", false},
    {"Data stored otherwise than written", "stored other", false},
    {"Data with an inner NUL", "Data with a NUL byte", false},
    {"write-back of a read that gave 1608", "writes back a read that gave 1608", false},
    {"REG_EXPAND_SZ write of an expanded read",
     "REG_EXPAND_SZ write of a value read with AutoExpand true", false},
    {"expanded read of the program folders", "%ProgramFiles%", false},
    {"an item written in one view reached in the other", "written in one view", false},
};
