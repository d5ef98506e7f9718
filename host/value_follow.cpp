#include "host/value_follow.h"

#include <windows.h>

extern "C" {
#include "lua.h"
}

#include "actions/registry/key_rules.h"
#include "actions/registry/number_rules.h"
#include "actions/registry/value_codec.h"
#include "host/call_checks.h"
#include "host/direct_reads.h"
#include "host/host_environment.h"
#include "host/same_item.h"
#include "host/script_values.h"

namespace {

// Where a call's key is, as the call named it, for opening it again.
struct KeyPath {
  HKEY root;
  std::wstring subKey;
  REGSAM viewFlag;
};

// A read a later write must not take back: the value, the key as the read
// named it, and the read's line.
struct ValueRead {
  RegistryItem item;
  KeyPath path;
  std::string position;
};

struct FollowedReads {
  std::vector<ValueRead> incomplete;  // "" with 1608 of a value that exists
  std::vector<ValueRead> expanded;    // AutoExpand true changed the stored text
};
FollowedReads reads;

// A string argument as the plug-in takes it: up to its first NUL, a number
// as its text (made in a copy, so that the slot keeps its number).
std::string ArgumentText(lua_State* L, int index) {
  lua_pushvalue(L, index);
  const char* text = lua_tostring(L, -1);
  std::string copy = text != nullptr ? text : "";
  lua_pop(L, 1);
  return copy;
}

REGSAM ViewFlagOfCall(lua_State* L, const ActionShape& shape) {
  if (!TakesRegistryView(shape)) return 0;
  return ViewFlagFromRegistryViewNumber(lua_tonumber(L, shape.parameterCount));
}

KeyPath KeyPathOfCall(lua_State* L, const ActionShape& shape) {
  const HKEY root =
      RootKeyFromMainKeyNumber(lua_tonumber(L, ParameterIndex(shape, Parameter::kMainKey)));
  const std::string subKey = ArgumentText(L, ParameterIndex(shape, Parameter::kSubKey));
  return {root, WideFromAnsi(subKey.c_str()), ViewFlagOfCall(L, shape)};
}

bool OpenKeyPath(const KeyPath& path, DirectKey& key) {
  return key.Open(path.root, path.subKey, path.viewFlag);
}

// Opens, for the bench's own reads, the key the call named, and names the
// value it named there.
bool OpenValueOfCall(lua_State* L, const ActionShape& shape, DirectKey& key, RegistryItem& item) {
  if (!OpenKeyPath(KeyPathOfCall(L, shape), key)) return false;
  item.keyName = NativeKeyName(key.get());
  item.valueName = WideFromAnsi(ArgumentText(L, ParameterIndex(shape, Parameter::kValue)).c_str());
  return !item.keyName.empty();
}

// The record of the value, taken out of the list; false when there is none.
bool TakeRead(std::vector<ValueRead>& list, const RegistryItem& item, ValueRead& taken) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (SameValue(it->item, item)) {
      taken = *it;
      list.erase(it);
      return true;
    }
  }
  return false;
}

void Remember(std::vector<ValueRead>& list, const RegistryItem& item, const KeyPath& path,
              const std::string& position) {
  ValueRead ignored;
  TakeRead(list, item, ignored);  // the latest read of the value is the one a write takes back
  list.push_back({item, path, position});
}

// A deleted key takes its values with it: a read of one of them no longer
// counts, even when the script makes the key again.
void ForgetReadsOfDeletedKeys(std::vector<ValueRead>& list) {
  for (auto it = list.begin(); it != list.end();) {
    DirectKey key;
    const bool stands =
        OpenKeyPath(it->path, key) && SameRegistryName(NativeKeyName(key.get()), it->item.keyName);
    it = stands ? it + 1 : list.erase(it);
  }
}

std::wstring LowerAscii(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

// %ProgramFiles% and %CommonProgramFiles%, in any case, which a 32-bit
// process expands to the 32-bit folders.
bool NamesProgramFolders(const std::wstring& text) {
  const std::wstring lower = LowerAscii(text);
  return lower.find(L"%programfiles%") != std::wstring::npos ||
         lower.find(L"%commonprogramfiles%") != std::wstring::npos;
}

const char kProgramFoldersWarning[] =
    "the REG_EXPAND_SZ value names %ProgramFiles% or %CommonProgramFiles%, which AutoExpand "
    "true expands as this 32-bit host sees them, to the 32-bit folders: read it with AutoExpand "
    "false and expand %ProgramFiles% as %ProgramW6432% and %CommonProgramFiles% as "
    "%CommonProgramW6432%, falling back to the plain name where those are not set";

// RegistryGetValue: its result and code say what it could not return; the
// bench's own read says whether the value exists and what it stores.
void FollowRead(lua_State* L, const ActionShape& shape, int resultIndex,
                const std::string& position, bool underWow64, std::vector<std::string>& warnings) {
  const int code = HostLastError(L);
  const bool autoExpand = lua_toboolean(L, ParameterIndex(shape, Parameter::kAutoExpand)) != 0;
  const bool incomplete = code == ERR_SET_OR_READ_VALUE_FAILED &&
                          lua_type(L, resultIndex) == LUA_TSTRING &&
                          lua_objlen(L, resultIndex) == 0;
  if (!incomplete && !(code == 0 && autoExpand)) return;
  DirectKey key;
  RegistryItem item;
  if (!OpenValueOfCall(L, shape, key, item)) return;
  if (incomplete) {
    // 1608 is a missing value or one too long for the read: the size query
    // right after the read tells which.
    if (QueryValueSize(key.get(), item.valueName).exists) {
      Remember(reads.incomplete, item, KeyPathOfCall(L, shape), position);
    }
    return;
  }
  const DirectValue stored = ReadValueText(key.get(), item.valueName);
  if (!stored.exists || stored.type != REG_EXPAND_SZ) return;
  const std::string returned =
      lua_type(L, resultIndex) == LUA_TSTRING ? lua_tostring(L, resultIndex) : "";
  if (WideFromAnsi(returned.c_str()) != stored.text) {
    Remember(reads.expanded, item, KeyPathOfCall(L, shape), position);
  }
  if (underWow64 && ViewFlagOfCall(L, shape) == KEY_WOW64_64KEY &&
      NamesProgramFolders(stored.text)) {
    warnings.push_back(kProgramFoldersWarning);
  }
}

// A successful RegistrySetValue: what it stored, and whether it takes back a
// read that could not return the value or that expanded it.
void FollowWrite(lua_State* L, const ActionShape& shape, std::vector<std::string>& warnings) {
  const int typeIndex = ParameterIndex(shape, Parameter::kType);
  const uint32_t type = TypeWrittenFor(IntegerFromNumber(lua_tonumber(L, typeIndex)));
  const std::string nulWarning = DataNulWarning(L, ParameterIndex(shape, Parameter::kData), type);
  if (!nulWarning.empty()) warnings.push_back(nulWarning);
  DirectKey key;
  RegistryItem item;
  if (!OpenValueOfCall(L, shape, key, item)) return;
  const std::string name = DescribeText(ArgumentText(L, ParameterIndex(shape, Parameter::kValue)));
  ValueRead read;
  if (TakeRead(reads.incomplete, item, read)) {
    warnings.push_back("replaces " + name + ", which the read at " + read.position +
                       " could not return (its data is over the 1,024 bytes a read takes); do "
                       "not write back a read that gave 1608; delete the value first if you "
                       "mean to replace it");
  }
  if (TakeRead(reads.expanded, item, read) && type == kRegExpandSz) {
    warnings.push_back("writes REG_EXPAND_SZ to " + name + ", which the read at " + read.position +
                       " returned expanded (AutoExpand true): the expanded text replaces its "
                       "%NAME% references; read it with AutoExpand false to write it back");
  }
}

void FollowDelete(lua_State* L, const ActionShape& shape) {
  DirectKey key;
  RegistryItem item;
  if (!OpenValueOfCall(L, shape, key, item)) return;
  ValueRead ignored;
  TakeRead(reads.incomplete, item, ignored);
  TakeRead(reads.expanded, item, ignored);
}

bool Succeeded(lua_State* L, int resultIndex) {
  return lua_type(L, resultIndex) == LUA_TNUMBER && lua_tonumber(L, resultIndex) == 0;
}

}  // namespace

void ForgetValueReads() { reads = FollowedReads{}; }

std::vector<std::string> FollowValueCall(lua_State* L, const ActionShape& shape, int resultIndex,
                                         const std::string& position, bool underWow64) {
  std::vector<std::string> warnings;
  if (ParameterIndex(shape, Parameter::kAutoExpand) != 0) {
    FollowRead(L, shape, resultIndex, position, underWow64, warnings);
  } else if (shape.effect == ActionEffect::kWritesValue && Succeeded(L, resultIndex)) {
    FollowWrite(L, shape, warnings);
  } else if (shape.effect == ActionEffect::kDeletesValue && Succeeded(L, resultIndex)) {
    FollowDelete(L, shape);
  } else if ((shape.effect == ActionEffect::kDeletesKey ||
              shape.effect == ActionEffect::kDeletesTree) &&
             Succeeded(L, resultIndex)) {
    ForgetReadsOfDeletedKeys(reads.incomplete);
    ForgetReadsOfDeletedKeys(reads.expanded);
  }
  return warnings;
}
