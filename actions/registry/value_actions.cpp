// The value actions: write, delete and read one value, or read its type, in
// the registry view the script names. The conversions between script text and
// registry bytes are the codec's; these functions only move the bytes.
#include <windows.h>

#include <string>

#include "actions/actions.h"
#include "actions/registry/addressing.h"
#include "actions/registry/value_codec.h"
#include "binding/error_codes.h"
#include "actions/results.h"
#include "binding/host_binding.h"
#include "binding/lua_api.h"

namespace {

// Characters offered to the expansion of REG_EXPAND_SZ text.
constexpr DWORD kExpansionCapacity = 32768;

// MainKey, SubKey and Value, the first three arguments of every value action.
// The texts belong to the Lua stack and stay valid while the action runs.
struct ValueArguments {
  int32_t mainKey;
  const char* subKey;
  const char* name;
};

ValueArguments ReadValueArguments(lua_State* L) {
  const int32_t mainKey = ReadIntegerArgument(L, 1);
  const char* subKey = CheckStringArgument(L, 2);
  const char* name = CheckStringArgument(L, 3);
  return {mainKey, subKey, name};
}

// One value as the platform is asked for it: the action's own copies of the
// key path and the value name, both whole, and the view the key opens in.
struct ValueLocation {
  ValueLocation(const ValueArguments& arguments, int32_t registryView)
      : root(RootKeyFromMainKey(arguments.mainKey)),
        subKey(arguments.subKey),
        name(arguments.name),
        viewFlag(ViewFlagFromRegistryView(registryView)) {}

  LONG OpenKey(RegistryKey& key, REGSAM baseAccess) const {
    return key.Open(root, subKey.c_str(), baseAccess | viewFlag);
  }

  HKEY root;
  std::string subKey;
  std::string name;
  REGSAM viewFlag;
};

// Data of RegistrySetValue: always its text, and whether the script gave a
// number, with that number. The text belongs to the Lua stack.
struct DataArgument {
  const char* text;
  bool isNumber;
  double number;
};

// The number is taken first, as the string check turns a number argument
// into its 14-digit text in place.
DataArgument ReadDataArgument(lua_State* L, int index) {
  const bool isNumber = lua_type(L, index) == LUA_TNUMBER;
  const double number = lua_tonumber(L, index);
  const char* text = CheckStringArgument(L, index);
  return {text, isNumber, number};
}

// Script texts are in the system's ANSI code page.
bool IsAnsiLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

bool Encode(const DataArgument& data, int32_t type, EncodedValue& encoded) {
  if (data.isNumber) return EncodeValueNumber(type, data.number, data.text, encoded);
  return EncodeValueText(type, data.text, encoded, IsAnsiLeadByte);
}

// The encoding comes first, so a text that cannot be written whole never
// opens the key.
int SetValue(const ValueLocation& value, const DataArgument& data, int32_t type) {
  EncodedValue encoded;
  if (!Encode(data, type, encoded)) return ERR_SET_OR_READ_VALUE_FAILED;
  RegistryKey key;
  if (value.OpenKey(key, KEY_WRITE) != ERROR_SUCCESS) return ERR_OPEN_KEY_FAILED;
  const LONG status = RegSetValueExA(key.handle(), value.name.c_str(), 0, encoded.type,
                                     encoded.bytes, static_cast<DWORD>(encoded.size));
  return status == ERROR_SUCCESS ? 0 : ERR_SET_OR_READ_VALUE_FAILED;
}

int DeleteValue(const ValueLocation& value) {
  RegistryKey key;
  if (value.OpenKey(key, KEY_WRITE) != ERROR_SUCCESS) return ERR_OPEN_KEY_FAILED;
  return RegDeleteValueA(key.handle(), value.name.c_str()) == ERROR_SUCCESS ? 0
                                                                           : ERR_DELETE_VALUE_FAILED;
}

// What RegistryGetValue hands the script, in plain storage only, as it is
// still alive while the result is pushed.
struct ValueReading {
  int code;
  DecodedValue data;  // the converted data; the empty text when nothing was read
  bool expanded;      // the script receives `expansion` instead of `data.text`
  char expansion[kExpansionCapacity];
};

void StartReading(ValueReading& reading) {
  reading.code = 0;
  reading.data.isNumber = false;
  reading.data.number = 0;
  reading.data.length = 0;
  reading.data.text[0] = '\0';
  reading.expanded = false;
}

// A value whose data needs more than the query buffer is not read at all.
// Only the bytes the query returned are converted.
int QueryAndDecode(const ValueLocation& value, DecodedValue& data, DWORD& type) {
  RegistryKey key;
  if (value.OpenKey(key, KEY_READ) != ERROR_SUCCESS) return ERR_OPEN_KEY_FAILED;
  unsigned char bytes[kQueryCapacity];
  DWORD size = sizeof bytes;
  if (RegQueryValueExA(key.handle(), value.name.c_str(), nullptr, &type, bytes, &size) !=
      ERROR_SUCCESS) {
    return ERR_SET_OR_READ_VALUE_FAILED;
  }
  DecodeValueData(type, bytes, size, data);
  return 0;
}

// An expansion that fails, or that needs more room than the buffer (the
// platform then returns the size it needs), leaves the stored text.
void Expand(ValueReading& reading) {
  const DWORD needed =
      ExpandEnvironmentStringsA(reading.data.text, reading.expansion, kExpansionCapacity);
  if (needed == 0 || needed > kExpansionCapacity) {
    reading.code = ERR_EXPAND_VALUE_FAILED;
    return;
  }
  reading.expanded = true;
}

void ReadValue(const ValueLocation& value, bool autoExpand, ValueReading& reading) {
  StartReading(reading);
  DWORD type = REG_NONE;
  reading.code = QueryAndDecode(value, reading.data, type);
  if (reading.code == 0 && type == REG_EXPAND_SZ && autoExpand) Expand(reading);
}

void PushReading(lua_State* L, const ValueReading& reading) {
  if (reading.data.isNumber) {
    lua_pushnumber(L, reading.data.number);
  } else if (reading.expanded) {
    lua_pushstring(L, reading.expansion);
  } else {
    lua_pushlstring(L, reading.data.text, reading.data.length);
  }
}

// The type only: no data is fetched, so the data's length does not matter.
struct TypeReading {
  int code;
  DWORD type;
};

TypeReading ReadValueType(const ValueLocation& value) {
  RegistryKey key;
  if (value.OpenKey(key, KEY_READ) != ERROR_SUCCESS) return {ERR_OPEN_KEY_FAILED, 0};
  DWORD type = REG_NONE;
  if (RegQueryValueExA(key.handle(), value.name.c_str(), nullptr, &type, nullptr, nullptr) !=
      ERROR_SUCCESS) {
    return {ERR_SET_OR_READ_VALUE_FAILED, 0};
  }
  return {0, type};
}

}  // namespace

int RegistrySetValue(lua_State* L) {
  ResetHostLastError(L);
  CheckArgumentCount(L, 6);
  const ValueArguments arguments = ReadValueArguments(L);
  const DataArgument data = ReadDataArgument(L, 4);
  const int32_t type = ReadIntegerArgument(L, 5);
  const int32_t registryView = ReadIntegerArgument(L, 6);
  const int code = SetValue(ValueLocation(arguments, registryView), data, type);
  return ReturnNumberResult(L, code);
}

int RegistryDeleteValue(lua_State* L) {
  ResetHostLastError(L);
  CheckArgumentCount(L, 4);
  const ValueArguments arguments = ReadValueArguments(L);
  const int32_t registryView = ReadIntegerArgument(L, 4);
  const int code = DeleteValue(ValueLocation(arguments, registryView));
  return ReturnNumberResult(L, code);
}

int RegistryGetValue(lua_State* L) {
  ResetHostLastError(L);
  CheckArgumentCount(L, 5);
  const ValueArguments arguments = ReadValueArguments(L);
  const bool autoExpand = CheckBooleanArgument(L, 4) != 0;
  const int32_t registryView = ReadIntegerArgument(L, 5);
  ValueReading reading;
  ReadValue(ValueLocation(arguments, registryView), autoExpand, reading);
  PushReading(L, reading);
  SetHostLastError(L, reading.code);
  return 1;
}

int RegistryGetValueType(lua_State* L) {
  ResetHostLastError(L);
  CheckArgumentCount(L, 4);
  const ValueArguments arguments = ReadValueArguments(L);
  const int32_t registryView = ReadIntegerArgument(L, 4);
  const TypeReading reading = ReadValueType(ValueLocation(arguments, registryView));
  if (reading.code == 0) {
    lua_pushnumber(L, static_cast<double>(reading.type));
  } else {
    lua_pushnil(L);
  }
  SetHostLastError(L, reading.code);
  return 1;
}
