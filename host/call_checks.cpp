/*
 * Turns one call's arguments into warning texts. NameAndRightsWarnings walks the parameters of the
 * action's shape: a SubKey or value name passed as a string is first tested for a NUL byte inside
 * it, a SubKey that passes goes on to the tests of its shape, and Rights gets a check of its own
 * that yields at most one text. DataNulWarning stands apart, for use after a value was written. No
 * state is kept between calls.
 */
#include "host/call_checks.h"

#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include "lua.h"
}

#include "actions/registry/key_rules.h"
#include "actions/registry/number_rules.h"
#include "actions/registry/value_codec.h"
#include "host/script_values.h"

namespace {

// The argument's bytes, NULs included, when it is a string; a number, which
// holds no NUL or separator, gives none.
bool StringArgument(lua_State* L, int index, std::string& text) {
  // The exact type is tested first because lua_tolstring would turn a number into a string in its
  // stack slot, and a call made with these arguments afterwards would get a changed one.
  if (lua_type(L, index) != LUA_TSTRING) return false;
  size_t length = 0;
  const char* bytes = lua_tolstring(L, index, &length);
  text.assign(bytes, length);
  return true;
}

// Whether a NUL byte is followed by another byte than NUL: trailing NULs
// only are dropped without changing the name.
bool HasInnerNul(const std::string& text) {
  const size_t nul = text.find('\0');
  return nul != std::string::npos && text.find_first_not_of('\0', nul) != std::string::npos;
}

// Without a NUL, find gives npos and substr returns the whole text.
std::string BeforeNul(const std::string& text) { return text.substr(0, text.find('\0')); }

std::string InnerNulWarning(Parameter parameter, const std::string& name) {
  const bool subKey = parameter == Parameter::kSubKey;
  return std::string(ParameterName(parameter)) + " " + DescribeText(name) +
         " holds a NUL byte followed by other bytes; the plug-in refuses such a name and the "
         "call changes nothing, since cut at the NUL it would name another " +
         (subKey ? "key" : "value") + ", " + DescribeText(BeforeNul(name)) + ": remove the NUL";
}

// Maps only A to Z, whatever the locale; bytes of 0x80 and above pass unchanged, where
// std::tolower would need a cast to unsigned char first.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The offset must not exceed the text's size: the subtraction is unsigned and would wrap, and the
// loop would read past the end.
bool StartsWithNoCase(const std::string& text, size_t at, const char* prefix) {
  const size_t length = std::strlen(prefix);
  if (text.size() - at < length) return false;
  for (size_t index = 0; index < length; ++index) {
    if (LowerAscii(text[at + index]) != LowerAscii(prefix[index])) return false;
  }
  return true;
}

// The root key names a path copied from regedit's address bar or a .reg
// file begins with, each followed by a backslash.
const char* const kRootPrefixes[] = {
    "HKEY_CLASSES_ROOT\\",   "HKCR\\", "HKEY_CURRENT_USER\\", "HKCU\\",
    "HKEY_LOCAL_MACHINE\\",  "HKLM\\", "HKEY_USERS\\",        "HKU\\",
    "HKEY_CURRENT_CONFIG\\", "HKCC\\"};

// The part of the SubKey up to and with its root name ("Computer\HKLM\"),
// or empty.
std::string RootPrefix(const std::string& subKey) {
  const char kComputer[] = "Computer\\";
  // A leading "Computer\" moves the search for the root 9 characters on. For
  // "computer\hklm\Software" the result is "computer\hklm\", in the script's own spelling. A bare
  // "HKLM" gives nothing, as each prefix ends in a backslash.
  const size_t at = StartsWithNoCase(subKey, 0, kComputer) ? sizeof kComputer - 1 : 0;
  for (const char* prefix : kRootPrefixes) {
    if (StartsWithNoCase(subKey, at, prefix)) return subKey.substr(0, at + std::strlen(prefix));
  }
  return "";
}

bool HasWow6432NodeComponent(const std::string& subKey) {
  const char kComponent[] = "Wow6432Node";
  const size_t length = sizeof kComponent - 1;
  // Walks the components between backslashes and compares lengths first, so "Wow6432NodeX" does
  // not count. In "Software\Wow6432Node\X" the second component runs from 9 to 20, which is the 11
  // characters wanted. After the last component start is size + 1, which ends the loop.
  for (size_t start = 0; start <= subKey.size();) {
    size_t end = subKey.find('\\', start);
    if (end == std::string::npos) end = subKey.size();
    if (end - start == length && StartsWithNoCase(subKey, start, kComponent)) return true;
    start = end + 1;
  }
  return false;
}

// The tests are independent, so one SubKey can earn several texts: "HKLM\Software\Wow6432Node"
// gets the root key's and the component's. "HKLM/Software" gets only the one on slashes, because a
// root prefix has to end in a backslash.
void AddSubKeyShapeWarnings(const std::string& subKey, std::vector<std::string>& warnings) {
  const std::string shown = "SubKey " + DescribeText(subKey);
  if (!subKey.empty() && subKey[0] == '\\') {
    warnings.push_back(shown +
                       " begins with a backslash, with which a key opens only under "
                       "HKEY_CLASSES_ROOT: leave the leading backslash out");
  }
  if (subKey.find('/') != std::string::npos && subKey.find('\\') == std::string::npos) {
    warnings.push_back(shown +
                       " holds / and no backslash; / belongs to a name, so this is one "
                       "key of that name: separate keys with a backslash (\\\\ in a "
                       "Lua string)");
  }
  const std::string root = RootPrefix(subKey);
  if (!root.empty()) {
    warnings.push_back(shown + " begins with a root key's name, " + DescribeText(root) +
                       ", which is then the name of a key below MainKey: pass the root as "
                       "MainKey and only the path below it as SubKey");
  }
  if (HasWow6432NodeComponent(subKey)) {
    warnings.push_back(shown +
                       " has a component Wow6432Node; the view is RegistryView's job: "
                       "name the key as a 64-bit program does and pass Duvex.KEY32");
  }
}

std::string Hex(uint32_t bits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", bits);
  return text;
}

struct NamedRight {
  uint32_t bit;
  const char* name;
  const char* kind;
};

// The bits outside ACCESS_ALL a script is likely to pass, by what they are.
const NamedRight kNamedRights[] = {
    {0x100, "KEY_WOW64_64KEY", "a view flag, RegistryView's job"},
    {0x200, "KEY_WOW64_32KEY", "a view flag, RegistryView's job"},
    {0x80000000u, "GENERIC_READ", "a generic right"},
    {0x40000000u, "GENERIC_WRITE", "a generic right"},
    {0x20000000u, "GENERIC_EXECUTE", "a generic right"},
    {0x10000000u, "GENERIC_ALL", "a generic right"},
    {0x02000000u, "MAXIMUM_ALLOWED", "a generic right"},
};

// "0x100 (KEY_WOW64_64KEY, a view flag, RegistryView's job), 0x400".
std::string OutsideBitsText(uint32_t outside) {
  std::string text;
  for (const NamedRight& right : kNamedRights) {
    if ((outside & right.bit) == 0) continue;
    text +=
        (text.empty() ? "" : ", ") + Hex(right.bit) + " (" + right.name + ", " + right.kind + ")";
    // Takes the named bit out, so that what is left after the loop is shown once, as a single
    // number without a name.
    outside &= ~right.bit;
  }
  if (outside != 0) text += (text.empty() ? "" : ", ") + Hex(outside);
  return text;
}

const char kPassAccessConstant[] =
    "pass Duvex.ACCESS_READ, Duvex.ACCESS_WRITE, Duvex.ACCESS_ENUMERATE or Duvex.ACCESS_ALL";

// Rights as the plug-in reads it: lua_tonumber, then the mask rule.
std::string RightsWarning(lua_State* L, int index) {
  const std::string shown = "Rights is " + DescribeValue(L, index);
  const int type = lua_type(L, index);
  if (type == LUA_TNIL) {
    return shown + " (a misspelt constant is nil), read as 0: only read access is tested; " +
           kPassAccessConstant;
  }
  if (type == LUA_TSTRING) {
    return shown + ", a string, read as the number it spells (0 if none); " + kPassAccessConstant;
  }
  if (type != LUA_TNUMBER) return "";
  const double number = lua_tonumber(L, index);
  const uint32_t mask = AccessMaskFromNumber(number);
  // NaN lands here as well, since it compares unequal to itself. The fraction is judged before the
  // bits, so 256.5 gets this text and not the one on bits outside ACCESS_ALL.
  if (std::trunc(number) != number) {
    return shown + ", not a whole number, read as " + Hex(mask) + "; " + kPassAccessConstant;
  }
  if (const uint32_t outside = mask & ~static_cast<uint32_t>(ACCESS_ALL)) {
    return shown + " and holds bits outside Duvex.ACCESS_ALL: " + OutsideBitsText(outside) + "; " +
           kPassAccessConstant;
  }
  if (mask == 0) {
    return shown + ": only read access is tested; pass Duvex.ACCESS_READ to say so";
  }
  return "";
}

}  // namespace

std::vector<std::string> NameAndRightsWarnings(lua_State* L, const ActionShape& shape) {
  std::vector<std::string> warnings;
  for (int index = 1; index <= shape.parameterCount; ++index) {
    // Lua counts arguments from 1, the shape's array from 0.
    const Parameter parameter = shape.parameters[index - 1];
    std::string name;
    if ((parameter == Parameter::kSubKey || parameter == Parameter::kValue) &&
        StringArgument(L, index, name)) {
      // A name with an inner NUL is refused whole, so remarks on its shape would be beside the
      // point. Trailing NULs are harmless and are cut off before the shape is looked at.
      if (HasInnerNul(name)) {
        warnings.push_back(InnerNulWarning(parameter, name));
      } else if (parameter == Parameter::kSubKey) {
        AddSubKeyShapeWarnings(BeforeNul(name), warnings);
      }
    } else if (parameter == Parameter::kRights) {
      const std::string warning = RightsWarning(L, index);
      if (!warning.empty()) warnings.push_back(warning);
    }
  }
  return warnings;
}

std::string DataNulWarning(lua_State* L, int dataIndex, uint32_t type) {
  std::string data;
  if (!StringArgument(L, dataIndex, data) || !HasInnerNul(data)) return "";
  std::string warning = "Data " + DescribeText(data) +
                        " holds a NUL byte followed by other bytes; Data is read up to its "
                        "first NUL, so only " +
                        DescribeText(BeforeNul(data)) + " was stored";
  // Strings joined with NULs are the likely cause for this type: of "a\0b" only "a" was stored,
  // while "a|b" holds both.
  if (type == kRegMultiSz) warning += "; the strings of a REG_MULTI_SZ Data are separated by |";
  return warning;
}
