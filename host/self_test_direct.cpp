/*
 * Gives Lua code a table of C functions that look at Windows directly: registry keys and values,
 * files, folders, the environment and the loaded plug-in module. PushDirectReaders stores the
 * module's handle in the Lua registry and leaves the table on the stack; the functions that
 * examine the module fetch the handle back through Plugin. The plain readers answer a value, or no
 * result when there is nothing to read, which Lua sees as nil. The functions that examine the
 * module answer an observed and an expected text for the caller to compare, or nil, nil and a
 * reason.
 */
#include "host/self_test_direct.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "actions/action_list.h"
#include "host/plugin_module.h"

namespace {

// The slot of the Lua registry that PushDirectReaders fills and Plugin reads; both must use this
// same text.
const char kPluginKey[] = "duvex.selftest.plugin";

// Number 2 has no case of its own and falls to the default with every other unlisted number, so it
// means HKEY_CURRENT_USER. An argument that is no number raises a Lua error.
HKEY RootOf(lua_State* L, int index) {
  switch (luaL_checkinteger(L, index)) {
    case 0: return HKEY_CLASSES_ROOT;
    case 1: return HKEY_CURRENT_CONFIG;
    case 3: return HKEY_LOCAL_MACHINE;
    case 4: return HKEY_USERS;
    default: return HKEY_CURRENT_USER;
  }
}

// Names the registry view explicitly, 0 for the 64-bit one and any other number for the 32-bit
// one, so the answer does not depend on the bitness of the running process.
REGSAM ViewOf(lua_State* L, int index) {
  return luaL_checkinteger(L, index) == 0 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}

// Opens the key named by a Lua function's arguments and closes it at the end of the scope. It
// expects the root at index 1, the subkey at 2 and the view on top of the stack. Callers therefore
// fix the argument count with lua_settop first and construct this before they push anything; a
// value pushed earlier would be taken for the view.
class OpenKey {
 public:
  OpenKey(lua_State* L, REGSAM access) {
    status_ = RegOpenKeyExA(RootOf(L, 1), luaL_checkstring(L, 2), 0, access | ViewOf(L, -1), &key_);
  }
  ~OpenKey() {
    // The handle is valid only after a successful open, so a failed one leaves nothing to close.
    if (status_ == ERROR_SUCCESS) RegCloseKey(key_);
  }
  // A copy would close the same handle a second time.
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  bool ok() const { return status_ == ERROR_SUCCESS; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
  LONG status_;
};

// Two uppercase digits per byte without separators, so the bytes 01 and AB become "01AB".
// WriteValue takes data in the same form.
std::string Hex(const unsigned char* bytes, size_t size) {
  std::string text;
  char pair[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    text += pair;
  }
  return text;
}

// readValue(mainKey, subKey, name, view): the type and the bytes in hex, or nil.
int ReadValue(lua_State* L) {
  lua_settop(L, 4);
  OpenKey key(L, KEY_QUERY_VALUE);
  if (!key.ok()) return 0;
  // A value larger than this buffer makes the query fail, and the caller gets nil as for a value
  // that does not exist.
  unsigned char data[4096];
  DWORD type = 0;
  DWORD size = sizeof data;
  if (RegQueryValueExA(key.get(), luaL_checkstring(L, 3), nullptr, &type, data, &size) != ERROR_SUCCESS) {
    return 0;
  }
  lua_pushinteger(L, static_cast<lua_Integer>(type));
  lua_pushstring(L, Hex(data, size).c_str());
  return 2;
}

// readText(mainKey, subKey, name, view): a REG_SZ or REG_EXPAND_SZ value as stored, or nil.
int ReadText(lua_State* L) {
  lua_settop(L, 4);
  OpenKey key(L, KEY_QUERY_VALUE);
  if (!key.ok()) return 0;
  char data[4096];
  DWORD type = 0;
  // One byte is held back for the terminator added below, because the registry may store a string
  // without its final zero.
  DWORD size = sizeof data - 1;
  if (RegQueryValueExA(key.get(), luaL_checkstring(L, 3), nullptr, &type,
                       reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return 0;
  }
  data[size] = '\0';
  // Lua takes the text up to the first zero byte, so a terminator stored with the value does not
  // show. Variables such as %PATH% in a REG_EXPAND_SZ stay unexpanded.
  lua_pushstring(L, data);
  return 1;
}

// writeValue(mainKey, subKey, name, type, hexBytes, view): true when written.
int WriteValue(lua_State* L) {
  lua_settop(L, 6);
  // The key is opened, not created, so writing below a subkey that does not exist answers false.
  OpenKey key(L, KEY_SET_VALUE);
  const char* hex = luaL_checkstring(L, 5);
  std::vector<BYTE> bytes;
  // Takes the digits in pairs: "0A00" gives the bytes 0A and 00. A single digit left at the end is
  // dropped, and an empty text writes a value without data.
  for (size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2) {
    unsigned value = 0;
    std::sscanf(hex + i, "%2x", &value);
    bytes.push_back(static_cast<BYTE>(value));
  }
  lua_pushboolean(L, key.ok() && RegSetValueExA(key.get(), luaL_checkstring(L, 3), 0,
                                                static_cast<DWORD>(luaL_checkinteger(L, 4)),
                                                bytes.data(), static_cast<DWORD>(bytes.size())) ==
                                     ERROR_SUCCESS);
  return 1;
}

// keyExists(mainKey, subKey, view)
int KeyExists(lua_State* L) {
  lua_settop(L, 3);
  OpenKey key(L, KEY_READ);
  // False means that the key could not be opened for reading, which covers a denied key as well as
  // an absent one.
  lua_pushboolean(L, key.ok());
  return 1;
}

// A UTF-16 name in the active ANSI code page, or "<unconvertible>" when it
// has no exact form there.
std::string AnsiOfWide(const wchar_t* name) {
  char text[1024];
  BOOL lossy = FALSE;
  // WC_NO_BEST_FIT_CHARS stops Windows from quietly substituting a similar character; one without
  // an exact counterpart sets `lossy` instead. The length -1 includes the terminator, so `text` is
  // a complete string on success. A result of 0 means failure, for instance a name too long for
  // the buffer.
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, -1, text, sizeof text,
                                         nullptr, &lossy);
  if (length == 0 || lossy) return "<unconvertible>";
  return text;
}

// Names listed through the UTF-16 functions, in the active ANSI code page.
int WideNames(lua_State* L, bool values) {
  lua_settop(L, 3);
  OpenKey key(L, KEY_READ);
  // Created after OpenKey, which reads the view from the top of the stack. A key that does not
  // open answers this table empty, not nil.
  lua_newtable(L);
  if (!key.ok()) return 1;
  wchar_t name[512];
  for (DWORD index = 0;; ++index) {
    // Set anew each round, because the call replaces the buffer's capacity with the length of the
    // name it found.
    DWORD length = sizeof name / sizeof name[0];
    const LONG status = values
        ? RegEnumValueW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr)
        : RegEnumKeyExW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) break;
    lua_pushstring(L, AnsiOfWide(name).c_str());
    // Windows counts from 0 and Lua lists from 1, so index 0 goes to slot 1.
    lua_rawseti(L, -2, static_cast<int>(index) + 1);
  }
  return 1;
}

int WideKeyNames(lua_State* L) { return WideNames(L, false); }
int WideValueNames(lua_State* L) { return WideNames(L, true); }

// FileMachine's 0 becomes no result; otherwise Lua gets the number from the file's header, such as
// 0x8664 for x64.
int FileMachineOf(lua_State* L) {
  const WORD machine = FileMachine(luaL_checkstring(L, 1));
  if (machine == 0) return 0;
  lua_pushinteger(L, machine);
  return 1;
}

// folderListing(path): "name size;" for every entry, sorted.
int FolderListing(lua_State* L) {
  const std::string pattern = std::string(luaL_checkstring(L, 1)) + "\\*";
  std::vector<std::string> entries;
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      entries.push_back(std::string(found.cFileName) + " " + std::to_string(found.nFileSizeLow));
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  // Sorting removes the file system's own order, so two listings of the same contents compare
  // equal. A folder that cannot be searched gives an empty text.
  std::sort(entries.begin(), entries.end());
  std::string listing;
  for (const std::string& entry : entries) listing += entry + ";";
  lua_pushstring(L, listing.c_str());
  return 1;
}

int Environment(lua_State* L) {
  char value[4096];
  const DWORD length = GetEnvironmentVariableA(luaL_checkstring(L, 1), value, sizeof value);
  // Windows answers 0 for a variable that is not set and also for an empty one, so both read as
  // nil. When the value does not fit, it answers the size needed, which the second test catches.
  if (length == 0 || length >= sizeof value) return 0;
  lua_pushstring(L, value);
  return 1;
}

// loadedModules(): the base addresses of the process's modules, as one text.
int LoadedModules(lua_State* L) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
  std::vector<std::string> modules;
  MODULEENTRY32 entry;
  // Module32First fails unless the structure's size is filled in beforehand.
  entry.dwSize = sizeof entry;
  if (snapshot != INVALID_HANDLE_VALUE) {
    for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry)) {
      // Collects module names without their paths. They are sorted below and joined with
      // semicolons, so the text does not depend on load order.
      modules.push_back(entry.szModule);
    }
    CloseHandle(snapshot);
  }
  std::sort(modules.begin(), modules.end());
  std::string text;
  for (const std::string& module : modules) text += module + ";";
  lua_pushstring(L, text.c_str());
  return 1;
}

// Leaves the stack as it found it, so callers can use it among their own arguments and results.
// The answer is null if PushDirectReaders has not stored a handle in this Lua state.
HMODULE Plugin(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kPluginKey);
  auto* plugin = static_cast<HMODULE>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return plugin;
}

// The texts "10 present" in Exports carry the length of this list as a fixed number and must
// change with it.
const char* const kExports[] = {
    "irPlg_GetSDKVersion", "irPlg_GetPluginName", "irPlg_GetPluginVersion",
    "irPlg_GetAuthorInfo", "irPlg_GetLuaVersion", "irPlg_GetPluginActionXML",
    "irPlg_Action_RegisterActions", "irPlg_ShowHelpForAction", "irPlg_ShowHelpForPlugin",
    "irPlg_OnProjectBuild",
};

// exports(): the module's ten exports by name, as observed and expected.
int Exports(lua_State* L) {
  std::string missing;
  for (const char* name : kExports) {
    if (GetProcAddress(Plugin(L), name) == nullptr) missing += std::string(missing.empty() ? "" : ",") + name;
  }
  lua_pushstring(L, missing.empty() ? "10 present" : ("missing " + missing).c_str());
  lua_pushstring(L, "10 present");
  return 2;
}

// A string export's text, or what stands in for it when it cannot be had.
std::string QueryText(HMODULE plugin, const char* name) {
  std::string text;
  if (QueryPluginText(plugin, name, text)) return text;
  return GetProcAddress(plugin, name) == nullptr ? "<missing>" : "<refused>";
}

// identity(): the SDK version, name and Lua version the module answers.
int Identity(lua_State* L) {
  const HMODULE plugin = Plugin(L);
  using NumberQuery = int32_t(__cdecl*)();
  const auto sdk = reinterpret_cast<NumberQuery>(
      reinterpret_cast<void*>(GetProcAddress(plugin, "irPlg_GetSDKVersion")));
  const std::string author = QueryText(plugin, "irPlg_GetAuthorInfo");
  // A missing SDK export shows as "sdk -1". The author's text itself stays out of the report; just
  // whether it is empty is shown.
  const std::string observed = "sdk " + std::to_string(sdk != nullptr ? sdk() : -1) + ", " +
                               QueryText(plugin, "irPlg_GetPluginName") + ", " +
                               QueryText(plugin, "irPlg_GetLuaVersion") +
                               (author.empty() ? ", no author" : ", author");
  lua_pushstring(L, observed.c_str());
  lua_pushstring(L, "sdk 2, Duvex, Lua 5.1, author");
  return 2;
}

// The FileVersion text of a file's version resource, dotted, or "".
std::string FileVersionOf(const char* path) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &handle);
  if (size == 0) return "";
  std::vector<unsigned char> data(size);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!GetFileVersionInfoA(path, 0, size, data.data()) ||
      !VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr) {
    return "";
  }
  char text[64];
  // Each 32-bit half packs two numbers of 16 bits: 0x00010002 in the upper half gives "1.2".
  // `fixed` points into `data`, so the numbers are formatted while that buffer still exists.
  std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", fixed->dwFileVersionMS >> 16,
                fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16,
                fixed->dwFileVersionLS & 0xFFFF);
  return text;
}

// version(): the version text against the version resource of the file the
// bare name finds.
int Version(lua_State* L) {
  char found[MAX_PATH];
  if (SearchPathA(nullptr, "Duvex.lmd", nullptr, MAX_PATH, found, nullptr) == 0) {
    lua_pushnil(L);
    lua_pushnil(L);
    lua_pushstring(L, "no Duvex.lmd by the bare name");
    return 3;
  }
  lua_pushstring(L, PluginVersion(Plugin(L)).c_str());
  lua_pushstring(L, FileVersionOf(found).c_str());
  return 2;
}

// The catalogue's actions and their arguments as "Name(Arg,Arg);...",
// read from the XML in the order it lists them.
std::string CatalogueShape(const std::string& xml) {
  std::string shape;
  size_t at = 0;
  for (;;) {
    const size_t action = xml.find("<Action>", at);
    if (action == std::string::npos) break;
    const size_t end = xml.find("</Action>", action);
    const std::string body = xml.substr(action, end == std::string::npos ? std::string::npos : end - action);
    size_t cursor = 0;
    std::string entry;
    for (int field = 0;; ++field) {
      const size_t open = body.find("<Name>", cursor);
      if (open == std::string::npos) break;
      const size_t close = body.find("</Name>", open);
      if (close == std::string::npos) break;
      // 6 is the length of "<Name>"; the prefix "Duvex." dropped below happens to have the same
      // length.
      std::string name = body.substr(open + 6, close - open - 6);
      if (field == 0 && name.compare(0, 6, "Duvex.") == 0) name = name.substr(6);
      // Field 0 opens the bracket, field 1 follows it directly, and a comma comes before each
      // argument from field 2 on.
      entry += field == 0 ? name + "(" : (field > 1 ? "," : "") + name;
      cursor = close;
    }
    shape += entry + ");";
    if (end == std::string::npos) break;
    at = end;
  }
  return shape;
}

// catalogue(): the module's catalogue against the one list of the actions,
// as sets of actions with their arguments in order.
int Catalogue(lua_State* L) {
  std::string xml = QueryText(Plugin(L), "irPlg_GetPluginActionXML");
  std::string shape = CatalogueShape(xml);
  std::vector<std::string> observed;
  size_t start = 0;
  for (size_t end; (end = shape.find(';', start)) != std::string::npos; start = end + 1) {
    observed.push_back(shape.substr(start, end - start));
  }
  std::vector<std::string> expected;
  for (const ActionEntry& action : kActionList) {
    std::string entry = std::string(action.name) + "(";
    for (int i = 0; i < action.parameterCount; ++i) {
      entry += (i > 0 ? "," : "") + std::string(ParameterName(action.parameters[i]));
    }
    expected.push_back(entry + ")");
  }
  // Both sides are sorted, so the order of the actions does not matter, while the arguments inside
  // an entry still have to agree in order.
  std::sort(observed.begin(), observed.end());
  std::sort(expected.begin(), expected.end());
  std::string observedText;
  std::string expectedText;
  for (const std::string& entry : observed) observedText += entry + ";";
  for (const std::string& entry : expected) expectedText += entry + ";";
  const bool complete = xml.size() > 0 && xml.find("</ActionTemplates>") != std::string::npos;
  // A match is reduced to a count, while a mismatch shows the whole observed list. The temporary
  // strings behind c_str() live until the end of this statement, by which time Lua has its own
  // copy.
  lua_pushstring(L, complete && observedText == expectedText
                        ? (std::to_string(observed.size()) + " actions as listed").c_str()
                        : (complete ? observedText : "incomplete").c_str());
  lua_pushstring(L, (std::to_string(kActionCount) + " actions as listed").c_str());
  return 2;
}

// help(): Duvex.chm beside the module or in the folder above, its first four bytes.
int HelpFile(lua_State* L) {
  char path[MAX_PATH];
  std::string folder(path, GetModuleFileNameA(Plugin(L), path, MAX_PATH));
  folder.resize(folder.find_last_of("\\/") + 1);
  // Starting at size - 2 skips the folder's own trailing separator: "C:\P\M\" gives "C:\P\".
  const std::string parent = folder.substr(0, folder.find_last_of("\\/", folder.size() - 2) + 1);
  for (const std::string& candidate : {folder + "Duvex.chm", parent + "Duvex.chm"}) {
    const HANDLE file = CreateFileA(candidate.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    char head[4] = {};
    DWORD read = 0;
    ReadFile(file, head, sizeof head, &read, nullptr);
    CloseHandle(file);
    // The first file that opens decides, even with a wrong signature; the parent folder is tried
    // when the nearer file cannot be opened. `head` starts as zeros, so an empty file or a failed
    // read does not match.
    lua_pushstring(L, std::memcmp(head, "ITSF", 4) == 0 ? "ITSF" : "not a help file");
    lua_pushstring(L, "ITSF");
    return 2;
  }
  lua_pushnil(L);
  lua_pushnil(L);
  lua_pushstring(L, "no help file beside the module");
  return 3;
}

// The names under which Lua finds the functions. The null entry ends the loop in PushDirectReaders
// and must stay last.
const luaL_Reg kReaders[] = {
    {"readValue", ReadValue},       {"readText", ReadText},
    {"writeValue", WriteValue},     {"keyExists", KeyExists},
    {"wideKeyNames", WideKeyNames}, {"wideValueNames", WideValueNames},
    {"fileMachine", FileMachineOf}, {"folderListing", FolderListing},
    {"environment", Environment},   {"loadedModules", LoadedModules},
    {"exports", Exports},           {"identity", Identity},
    {"version", Version},           {"catalogue", Catalogue},
    {"help", HelpFile},             {nullptr, nullptr},
};

}  // namespace

// Follows the headers of a Windows image: the DOS header gives the offset of the PE signature, and
// the machine field comes directly after that signature, so the last two reads need no seek
// between them. The order of the conditions is therefore the order of the file positions. Any step
// that fails answers 0, as does a file that cannot be opened.
WORD FileMachine(const char* path) {
  const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  IMAGE_DOS_HEADER dos{};
  DWORD read = 0;
  WORD machine = 0;
  DWORD signature = 0;
  if (ReadFile(file, &dos, sizeof dos, &read, nullptr) && read == sizeof dos &&
      dos.e_magic == IMAGE_DOS_SIGNATURE &&
      SetFilePointer(file, dos.e_lfanew, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
      ReadFile(file, &signature, sizeof signature, &read, nullptr) && signature == IMAGE_NT_SIGNATURE &&
      ReadFile(file, &machine, sizeof machine, &read, nullptr) && read == sizeof machine) {
    CloseHandle(file);
    return machine;
  }
  CloseHandle(file);
  return 0;
}

// Adds one value to the stack, the table, for the caller to place. Lua keeps the handle as a bare
// pointer and does not hold the module, so the plug-in must stay loaded while these functions can
// be called. Another call on the same state replaces the handle for tables made earlier too.
void PushDirectReaders(lua_State* L, HMODULE plugin) {
  lua_pushlightuserdata(L, plugin);
  lua_setfield(L, LUA_REGISTRYINDEX, kPluginKey);
  lua_newtable(L);
  for (const luaL_Reg* reader = kReaders; reader->name != nullptr; ++reader) {
    lua_pushcfunction(L, reader->func);
    lua_setfield(L, -2, reader->name);
  }
}
