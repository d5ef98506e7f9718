/*
 * Reads keys and values from the registry into ValueState and KeySnapshot, queries and switches a
 * key's reflection, and turns the states into journal tokens and back. Snapshot walks a key depth
 * first and reads each value through ReadValue; SnapshotToken writes the same tree as nested text,
 * which SnapshotFromToken parses again. Writers and parsers must change together, because the
 * parsers refuse text that departs from the written form. A parser that returns false may leave
 * its output partly filled.
 */
#include "host/registry_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/same_item.h"

// ---- States, read directly ----

DWORD OpenOptions(LinkKey link) { return link == LinkKey::kOpened ? REG_OPTION_OPEN_LINK : 0; }

namespace {

// Room for most values at the first query, so that one call to the
// registry reads them: each costs a round trip to the registry's server
// under Wine.
constexpr DWORD kFirstReadSize = 2048;

}  // namespace

ValueState ReadValue(HKEY key, const std::wstring& name) {
  ValueState value;
  // A larger value, or one that grows between two queries, is read again
  // with the size the registry last gave: a few rounds.
  DWORD room = kFirstReadSize;
  // A value of 5000 bytes fails at 2048, gets room max(5000, 4096) = 5000 and fits in the second
  // round. Doubling makes the room grow even if the size given back is no larger. A value that
  // does not fit in four rounds is reported as one that does not exist.
  for (int round = 0; round < 4; ++round) {
    value.data.resize(room);
    DWORD size = room;
    const LONG status =
        RegQueryValueExW(key, name.c_str(), nullptr, &value.type, value.data.data(), &size);
    if (status == ERROR_MORE_DATA) {
      room = std::max(size, room * 2);
      continue;
    }
    if (status != ERROR_SUCCESS) return ValueState{};
    // The buffer was sized for the room, so it is cut to the bytes the registry wrote.
    value.data.resize(size);
    value.exists = true;
    return value;
  }
  return ValueState{};
}

// Whether the key, its values and every key below it could be read.
bool Snapshot(HKEY key, REGSAM view, KeySnapshot& snapshot) {
  DWORD subKeys = 0, longestSubKey = 0, values = 0, longestName = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &longestSubKey, nullptr, &values,
                       &longestName, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // The lengths the registry reports leave out the terminating zero, for which the enumeration
  // calls need room.
  std::vector<wchar_t> name(std::max(longestName, longestSubKey) + 2);
  for (DWORD index = 0;; ++index) {
    // Set anew for each call: it goes in as the room in the buffer and comes back as the length of
    // the name.
    DWORD length = static_cast<DWORD>(name.size());
    const LONG status =
        RegEnumValueW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_MORE_DATA) {
      name.resize(name.size() * 2);
      // Takes back the loop's increment, so that the same value is asked for again. At index 0 the
      // unsigned number wraps round and the increment brings it back to 0.
      --index;
      continue;
    }
    if (status != ERROR_SUCCESS) break;
    const std::wstring valueName(name.data(), length);
    snapshot.values.emplace_back(valueName, ReadValue(key, valueName));
  }
  for (DWORD index = 0;; ++index) {
    DWORD length = static_cast<DWORD>(name.size());
    if (RegEnumKeyExW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    KeySnapshot sub;
    sub.name.assign(name.data(), length);
    ReadKey opened;
    // One sub key that cannot be opened or read fails the whole snapshot, at whatever depth it
    // lies, so a true result never hides a skipped branch.
    if (opened.Open(key, sub.name, view) != KeyAccess::kReadable) return false;
    if (!Snapshot(opened.get(), view, sub)) return false;
    snapshot.subKeys.push_back(std::move(sub));
  }
  return true;
}

namespace {

// The reflection functions, looked up at run time: 32-bit Windows XP lacks them.
FARPROC RegistryFunction(const char* name) {
  return GetProcAddress(GetModuleHandleA("advapi32.dll"), name);
}

// The key in the process's own view, where the reflection actions open it
// (without a view flag).
class ReflectionKey {
 public:
  ReflectionKey(HKEY root, const std::wstring& path, REGSAM access) {
    if (RegOpenKeyExW(root, path.c_str(), 0, access, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~ReflectionKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  // A copy would close the same handle a second time.
  ReflectionKey(const ReflectionKey&) = delete;
  ReflectionKey& operator=(const ReflectionKey&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

std::string ReflectionState(HKEY root, const std::wstring& path) {
  using QueryFunction = LONG(WINAPI*)(HKEY, BOOL*);
  const auto query = reinterpret_cast<QueryFunction>(
      reinterpret_cast<void*>(RegistryFunction("RegQueryReflectionKey")));
  const ReflectionKey key(root, path, KEY_READ);
  BOOL disabled = FALSE;
  // The order matters: the function and the key are checked before the call that uses both. The
  // registry answers whether reflection is disabled, so TRUE becomes "off".
  if (query == nullptr || key.get() == nullptr || query(key.get(), &disabled) != ERROR_SUCCESS) {
    return "unknown";
  }
  return disabled ? "off" : "on";
}

bool SwitchReflection(HKEY root, const std::wstring& path, bool on) {
  using SwitchFunction = LONG(WINAPI*)(HKEY);
  const auto switchReflection = reinterpret_cast<SwitchFunction>(reinterpret_cast<void*>(
      RegistryFunction(on ? "RegEnableReflectionKey" : "RegDisableReflectionKey")));
  // The access the plug-in's switch opened the key with during the run.
  const ReflectionKey key(root, path, KEY_ALL_ACCESS);
  return switchReflection != nullptr && key.get() != nullptr &&
         switchReflection(key.get()) == ERROR_SUCCESS;
}

// Looks at the key's own values first, then calls itself for each sub key until one holds a link.
bool HoldsLinkKey(const KeySnapshot& snapshot) {
  for (const auto& value : snapshot.values) {
    if (value.second.type == REG_LINK && SameRegistryName(value.first, L"SymbolicLinkValue")) {
      return true;
    }
  }
  return std::any_of(snapshot.subKeys.begin(), snapshot.subKeys.end(), HoldsLinkKey);
}

// Adds to the caller's totals, which must be set beforehand. The top key itself is not counted: a
// key with two values and one sub key holding one value adds 1 key and 3 values.
void Count(const KeySnapshot& snapshot, size_t& keys, size_t& values) {
  values += snapshot.values.size();
  for (const KeySnapshot& sub : snapshot.subKeys) {
    ++keys;
    Count(sub, keys, values);
  }
}

// ---- The journal's form ----

// A UTF-16 name: printable ASCII but the journal's own marks as itself,
// every other code unit as <HHHH>.
std::string NameToken(const std::wstring& name) {
  static const char kMarks[] = " <>=(),:;";
  std::string token;
  for (const wchar_t unit : name) {
    // The range is tested first, so the cast to char loses nothing and strchr never gets a zero,
    // which it would find at the end of kMarks. "A B" becomes A<0020>B.
    if (unit > 0x20 && unit < 0x7F && std::strchr(kMarks, static_cast<char>(unit)) == nullptr) {
      token += static_cast<char>(unit);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%04X>", static_cast<unsigned>(unit));
      token += hex;
    }
  }
  // An empty name still needs a token, as NameFromToken refuses empty text.
  return token.empty() ? "<>" : token;
}

std::string HexBytes(const std::vector<BYTE>& data) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (const BYTE byte : data) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// "absent", or "value:TYPE:HEX".
std::string ValueToken(const ValueState& value) {
  if (!value.exists) return "absent";
  // A REG_DWORD of 1 gives value:4:01000000, its bytes in stored order.
  return "value:" + std::to_string(value.type) + ":" + HexBytes(value.data);
}

// "(v NAME:TYPE:HEX, ... k NAME(...) ...)" without spaces: values then sub keys.
std::string SnapshotToken(const KeySnapshot& snapshot) {
  // Value N of type 4 with data 01 and an empty sub key S give (vN:4:01,kS(),). The comma after
  // the last entry is required by the parser too.
  std::string token = "(";
  for (const auto& value : snapshot.values) {
    token += "v" + NameToken(value.first) + ":" + std::to_string(value.second.type) + ":" +
             HexBytes(value.second.data) + ",";
  }
  for (const KeySnapshot& sub : snapshot.subKeys) {
    token += "k" + NameToken(sub.name) + SnapshotToken(sub) + ",";
  }
  return token + ")";
}


namespace {

// Lower-case digits are refused, since HexBytes writes upper case only.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool BytesFromHex(const std::string& hex, std::vector<BYTE>& data) {
  if (hex.size() % 2 != 0) return false;
  data.clear();
  for (size_t at = 0; at < hex.size(); at += 2) {
    const int high = HexValue(hex[at]), low = HexValue(hex[at + 1]);
    if (high < 0 || low < 0) return false;
    data.push_back(static_cast<BYTE>(high * 16 + low));
  }
  return true;
}

bool TypeFromText(const std::string& text, DWORD& type) {
  // Only digits get through, so stoul meets no sign, space or empty text.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  type = static_cast<DWORD>(std::stoul(text));
  return true;
}

// A name token runs up to the first of the snapshot's marks.
size_t NameEnd(const std::string& text, size_t at) {
  while (at < text.size() && std::strchr("(),:", text[at]) == nullptr) ++at;
  return at;
}

// NAME:TYPE:HEX at `at`, up to the ',' it ends with.
bool ParseValue(const std::string& text, size_t& at, std::pair<std::wstring, ValueState>& value) {
  const size_t nameEnd = NameEnd(text, at);
  if (nameEnd >= text.size() || text[nameEnd] != ':') return false;
  if (!NameFromToken(text.substr(at, nameEnd - at), value.first)) return false;
  const size_t typeEnd = text.find(':', nameEnd + 1);
  const size_t dataEnd = text.find(',', nameEnd + 1);
  // A type colon beyond the comma belongs to the next entry: in N:4,vM:4:00, the first value has
  // no data field and is refused.
  if (typeEnd == std::string::npos || dataEnd == std::string::npos || typeEnd > dataEnd) {
    return false;
  }
  value.second.exists = true;
  if (!TypeFromText(text.substr(nameEnd + 1, typeEnd - nameEnd - 1), value.second.type)) {
    return false;
  }
  if (!BytesFromHex(text.substr(typeEnd + 1, dataEnd - typeEnd - 1), value.second.data)) {
    return false;
  }
  at = dataEnd + 1;
  return true;
}

// Expects `at` on the opening parenthesis and, on success, leaves it just past the matching
// closing one. The depth limit bounds the recursion, so deeply nested text cannot use up the
// stack.
bool ParseSnapshot(const std::string& text, size_t& at, KeySnapshot& snapshot, int depth) {
  if (depth > 600 || at >= text.size() || text[at] != '(') return false;
  ++at;
  while (at < text.size() && text[at] != ')') {
    const char kind = text[at++];
    if (kind == 'v') {
      std::pair<std::wstring, ValueState> value;
      if (!ParseValue(text, at, value)) return false;
      snapshot.values.push_back(std::move(value));
    } else if (kind == 'k') {
      KeySnapshot sub;
      const size_t nameEnd = NameEnd(text, at);
      if (!NameFromToken(text.substr(at, nameEnd - at), sub.name)) return false;
      at = nameEnd;
      if (!ParseSnapshot(text, at, sub, depth + 1)) return false;
      if (at >= text.size() || text[at] != ',') return false;
      ++at;
      snapshot.subKeys.push_back(std::move(sub));
    } else {
      return false;
    }
  }
  // The loop also ends when the text runs out, which means the closing parenthesis is missing.
  if (at >= text.size()) return false;
  ++at;
  return true;
}

}  // namespace

bool NameFromToken(const std::string& token, std::wstring& name) {
  name.clear();
  if (token == "<>") return true;
  for (size_t at = 0; at < token.size();) {
    const char c = token[at];
    if (c != '<') {
      // A mark that NameToken would have escaped may not stand bare in a name.
      if (c <= 0x20 || c >= 0x7F || std::strchr(" >=(),:;", c) != nullptr) return false;
      name += static_cast<wchar_t>(c);
      ++at;
      continue;
    }
    // An escape takes six characters, <HHHH>, so the closing mark stands five after the opening
    // one.
    if (at + 6 > token.size() || token[at + 5] != '>') return false;
    unsigned unit = 0;
    for (size_t digit = at + 1; digit < at + 5; ++digit) {
      const int value = HexValue(token[digit]);
      if (value < 0) return false;
      unit = unit * 16 + static_cast<unsigned>(value);
    }
    name += static_cast<wchar_t>(unit);
    at += 6;
  }
  return !token.empty();
}

bool ValueFromToken(const std::string& token, ValueState& value) {
  value = ValueState{};
  if (token == "absent") return true;
  if (token.rfind("value:", 0) != 0) return false;
  // The type starts at 6, the length of "value:".
  const size_t typeEnd = token.find(':', 6);
  if (typeEnd == std::string::npos) return false;
  value.exists = true;
  return TypeFromText(token.substr(6, typeEnd - 6), value.type) &&
         BytesFromHex(token.substr(typeEnd + 1), value.data);
}

bool SnapshotFromToken(const std::string& token, KeySnapshot& snapshot) {
  snapshot = KeySnapshot{};
  size_t at = 0;
  // Text left over after the outermost parenthesis makes the token invalid.
  return ParseSnapshot(token, at, snapshot, 0) && at == token.size();
}
