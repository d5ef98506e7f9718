// The value actions: write, delete and read one value, or read its type, in
// the registry view the script names. The conversions between script text and
// registry bytes are the codec's; these functions only move the bytes. The
// value name is the Lua string in place, which stays on the stack, unchanged,
// until the action returns.
#include <windows.h>

#include "actions/actions.h"
#include "actions/registry/argument_readers.h"
#include "actions/registry/data_encoding.h"
#include "actions/registry/registry_key.h"
#include "actions/registry/value_codec.h"
#include "actions/results.h"
#include "binding/error_codes.h"
#include "binding/host_binding.h"
#include "binding/lua_api.h"

namespace {

// Characters offered to the expansion of REG_EXPAND_SZ text.
constexpr DWORD kExpansionCapacity = 32768;

// The names are judged first and the encoding next, so that neither a refused
// name nor a text that cannot be written whole opens the key; a refused name
// outranks the encoding's failure.
int SetValue(const KeyArguments& arguments, const NameArgument& name, const DataArgument& data,
             int32_t type) {
  const int refusal = RefusedNamesCode(arguments, name, ERR_SET_OR_READ_VALUE_FAILED);
  if (refusal != 0) return refusal;
  EncodedValue encoded;
  if (!EncodeDataArgument(data, type, encoded)) return ERR_SET_OR_READ_VALUE_FAILED;
  RegistryKey key(arguments);
  if (key.Open(KEY_WRITE) != ERROR_SUCCESS) return ERR_OPEN_KEY_FAILED;
  const LONG status = RegSetValueExA(key.handle(), name.text, 0, encoded.type, encoded.bytes,
                                     static_cast<DWORD>(encoded.size));
  return status == ERROR_SUCCESS ? 0 : ERR_SET_OR_READ_VALUE_FAILED;
}

int DeleteValue(const KeyArguments& arguments, const NameArgument& name) {
  const int refusal = RefusedNamesCode(arguments, name, ERR_DELETE_VALUE_FAILED);
  if (refusal != 0) return refusal;
  RegistryKey key(arguments);
  if (key.Open(KEY_WRITE) != ERROR_SUCCESS) return ERR_OPEN_KEY_FAILED;
  return RegDeleteValueA(key.handle(), name.text) == ERROR_SUCCESS ? 0 : ERR_DELETE_VALUE_FAILED;
}

// What RegistryGetValue hands the script, in plain storage only, as it is
// still alive while the result is pushed.
struct ValueReading {
  int code;
  DecodedValue data;  // the converted data; the empty text when nothing was read
  bool expanded;      // the script receives `expansion` instead of `data.text`
  char expansion[kExpansionCapacity];

  void Push(lua_State* L) const;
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
int QueryAndDecode(HKEY key, const char* name, DecodedValue& data, DWORD& type) {
  unsigned char bytes[kQueryCapacity];
  DWORD size = sizeof bytes;
  if (RegQueryValueExA(key, name, nullptr, &type, bytes, &size) != ERROR_SUCCESS) {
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

void ReadValue(const KeyArguments& arguments, const NameArgument& name, bool autoExpand,
               ValueReading& reading) {
  StartReading(reading);
  reading.code = RefusedNamesCode(arguments, name, ERR_SET_OR_READ_VALUE_FAILED);
  if (reading.code != 0) return;
  RegistryKey key(arguments);
  if (key.Open(KEY_READ) != ERROR_SUCCESS) {
    reading.code = ERR_OPEN_KEY_FAILED;
    return;
  }
  DWORD type = REG_NONE;
  reading.code = QueryAndDecode(key.handle(), name.text, reading.data, type);
  if (reading.code == 0 && type == REG_EXPAND_SZ && autoExpand) Expand(reading);
}

void ValueReading::Push(lua_State* L) const {
  if (data.isNumber) {
    lua_pushnumber(L, data.number);
  } else if (expanded) {
    lua_pushstring(L, expansion);
  } else {
    lua_pushlstring(L, data.text, data.length);
  }
}

// The type only: no data is fetched, so the data's length does not matter.
// The script receives the type, or nil when it could not be read.
struct TypeReading {
  int code;
  DWORD type;

  void Push(lua_State* L) const {
    if (code == 0) {
      lua_pushnumber(L, static_cast<double>(type));
    } else {
      lua_pushnil(L);
    }
  }
};

TypeReading ReadValueType(const KeyArguments& arguments, const NameArgument& name) {
  const int refusal = RefusedNamesCode(arguments, name, ERR_SET_OR_READ_VALUE_FAILED);
  if (refusal != 0) return {refusal, 0};
  RegistryKey key(arguments);
  if (key.Open(KEY_READ) != ERROR_SUCCESS) return {ERR_OPEN_KEY_FAILED, 0};
  DWORD type = REG_NONE;
  if (RegQueryValueExA(key.handle(), name.text, nullptr, &type, nullptr, nullptr) !=
      ERROR_SUCCESS) {
    return {ERR_SET_OR_READ_VALUE_FAILED, 0};
  }
  return {0, type};
}

}  // namespace

int RegistrySetValue(lua_State* L) {
  CheckArgumentCount(L, 6);
  const KeyArguments key = ReadKeyArguments(L, 6);
  const NameArgument name = ReadValueNameArgument(L, 3);
  // The type and the number are taken before the string check, which turns a
  // number argument into its 14-digit text in place.
  const bool dataIsNumber = lua_type(L, 4) == LUA_TNUMBER;
  const double dataNumber = ReadNumberArgument(L, 4);
  const char* dataText = CheckStringArgument(L, 4);
  const int32_t type = ReadIntegerArgument(L, 5);
  const int code = SetValue(key, name, {dataIsNumber, dataNumber, dataText}, type);
  return FinishAction(L, NumberResult{code});
}

int RegistryDeleteValue(lua_State* L) {
  CheckArgumentCount(L, 4);
  const KeyArguments key = ReadKeyArguments(L, 4);
  const NameArgument name = ReadValueNameArgument(L, 3);
  return FinishAction(L, NumberResult{DeleteValue(key, name)});
}

int RegistryGetValue(lua_State* L) {
  CheckArgumentCount(L, 5);
  const KeyArguments key = ReadKeyArguments(L, 5);
  const NameArgument name = ReadValueNameArgument(L, 3);
  const bool autoExpand = CheckBooleanArgument(L, 4) != 0;
  ValueReading reading;
  ReadValue(key, name, autoExpand, reading);
  return FinishAction(L, reading);
}

int RegistryGetValueType(lua_State* L) {
  CheckArgumentCount(L, 4);
  const KeyArguments key = ReadKeyArguments(L, 4);
  const NameArgument name = ReadValueNameArgument(L, 3);
  return FinishAction(L, ReadValueType(key, name));
}
