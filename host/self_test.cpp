/*
 * Tests a plug-in module on the Windows it runs on and writes the outcome as a text report.
 * RunSelfTest gathers facts about the system, loads the module and registers its actions in a
 * fresh Lua state; a failure there ends in ReportCouldNotRun. Otherwise RunProbes calls a Lua
 * chunk held in the bench's resources with those facts, collects the lines it returns and lets its
 * verdict function judge the cleanup. One Report passes through these steps, gaining header and
 * probe lines, until WriteReport prints it with totals. The order around the registry matters: the
 * journal is made first, then the scratch key, and they are removed in the reverse order.
 */
#include "host/self_test.h"

#include <windows.h>
#include <sddl.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "actions/runtime_functions.h"
#include "host/host_environment.h"
#include "host/journal.h"
#include "host/plugin_module.h"
#include "host/self_test_direct.h"
#include "host/self_test_resources.h"
#include "host/system_message.h"

namespace {

using Header = std::vector<std::pair<std::string, std::string>>;

// The first line of the report text, before the header lines.
const char kReportFormat[] = "duvex-selftest 1";
// Followed by the journal's tag, it names the scratch key of one run.
const char kScratchPrefix[] = "DuvexSelfTest-";

// SHA-256 in CryptoAPI's AES provider, which XP SP3 has; its headers declare
// it only for later targets.
constexpr ALG_ID kSha256 = ALG_CLASS_HASH | ALG_TYPE_ANY | 12;

// What the bench knows of this Windows before any probe runs.
struct WindowsFacts {
  // All three stay 0 when ReadVersion gets no answer; the report then shows 0.0.0 and newerThan7
  // stays false.
  DWORD major = 0, minor = 0, build = 0;
  std::string servicePack;
  bool server = false;
  WORD processMachine = IMAGE_FILE_MACHINE_I386;
  WORD nativeMachine = 0;  // 0 where IsWow64Process2 is missing
  bool wow64 = false;      // IsWow64Process's answer, recorded only
  WORD nativeArchitecture = 0;
  std::string wine;        // empty on Windows
  bool elevated = false;
  bool windows64 = false;
  bool newerThan7 = false;
};

// At least four digits, padded with zeros: 332 gives 0x014C, 34404 gives 0x8664.
std::string Hex4(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// Finds a function only in a library the process has already loaded, as GetModuleHandleA neither
// loads one nor adds a reference. Null means that the library or the function is missing, so
// callers test the result before the call.
template <typename Function>
Function Lookup(const char* library, const char* name) {
  const HMODULE module = GetModuleHandleA(library);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// RtlGetVersion fills this by offset, so the order and widths of the fields must stay as the
// system lays out its extended version structure: 20 bytes of numbers, 256 of text, 6 and 2,
// together 284.
struct VersionInfoW {
  ULONG size, major, minor, build, platform;
  WCHAR servicePack[128];
  USHORT spMajor, spMinor, suiteMask;
  UCHAR productType, reserved;
};

// Asks ntdll, whose answer does not depend on the compatibility manifest as GetVersionEx's does.
// On failure the facts keep their defaults.
void ReadVersion(WindowsFacts& facts) {
  using GetVersionFunction = LONG(WINAPI*)(VersionInfoW*);
  const auto rtlGetVersion = Lookup<GetVersionFunction>("ntdll.dll", "RtlGetVersion");
  VersionInfoW info{};
  // The function reads the size to learn which form of the structure it was given, so it is set
  // before the call.
  info.size = sizeof info;
  if (rtlGetVersion == nullptr || rtlGetVersion(&info) != 0) return;
  facts.major = info.major;
  facts.minor = info.minor;
  facts.build = info.build;
  char pack[128];
  WideCharToMultiByte(CP_ACP, 0, info.servicePack, -1, pack, sizeof pack, nullptr, nullptr);
  facts.servicePack = pack;
  // A domain controller has a product type of its own and so counts as a server too.
  facts.server = info.productType != 1;  // VER_NT_WORKSTATION
  // Version 6.1 itself counts: 6.0 gives false, 6.1 and 10.0 give true.
  facts.newerThan7 = info.major > 6 || (info.major == 6 && info.minor >= 1);
}

// Asks three functions of different age, each looked up at run time, so that the bench still
// starts where the newer ones are missing.
void ReadMachines(WindowsFacts& facts) {
  using Wow64Process2 = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
  using Wow64Process = BOOL(WINAPI*)(HANDLE, BOOL*);
  using NativeInfo = void(WINAPI*)(SYSTEM_INFO*);
  if (const auto isWow64Process2 = Lookup<Wow64Process2>("kernel32.dll", "IsWow64Process2")) {
    USHORT process = 0, native = 0;
    if (isWow64Process2(GetCurrentProcess(), &process, &native)) {
      // A process machine of 0 means that the process does not run under WOW64, so its machine is
      // the native one. A 32-bit x86 process on x64 gets 0x014C and 0x8664; on 32-bit x86 it gets
      // 0 and 0x014C, and both facts become 0x014C.
      facts.processMachine = process == 0 ? native : process;
      facts.nativeMachine = native;
    }
  }
  BOOL wow64 = FALSE;
  if (const auto isWow64Process = Lookup<Wow64Process>("kernel32.dll", "IsWow64Process")) {
    isWow64Process(GetCurrentProcess(), &wow64);
  }
  facts.wow64 = wow64 != FALSE;
  SYSTEM_INFO info{};
  // GetSystemInfo would describe the emulated processor under WOW64, so it serves only where the
  // native query does not exist.
  if (const auto nativeInfo = Lookup<NativeInfo>("kernel32.dll", "GetNativeSystemInfo")) {
    nativeInfo(&info);
  } else {
    GetSystemInfo(&info);
  }
  facts.nativeArchitecture = info.wProcessorArchitecture;
  // The native machine decides when it is known. Without it, running under WOW64 is the sign of a
  // 64-bit Windows, which holds for a 32-bit process.
  facts.windows64 = facts.nativeMachine != 0 ? facts.nativeMachine != IMAGE_FILE_MACHINE_I386
                                             : facts.wow64;
}

// Takes the token's own elevation flag where the system knows it, and otherwise membership of the
// Administrators group. A failure on the way gives false, which makes ChooseScratch pick a place
// for a process without elevation.
bool ReadElevation() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD elevation = 0;
  DWORD size = 0;
  // TokenElevation (20) from Vista on; XP answers with an error.
  const bool known = GetTokenInformation(token, static_cast<TOKEN_INFORMATION_CLASS>(20), &elevation,
                                         sizeof elevation, &size);
  CloseHandle(token);
  if (known) return elevation != 0;
  SID_IDENTIFIER_AUTHORITY nt = {SECURITY_NT_AUTHORITY};
  PSID administrators = nullptr;
  BOOL member = FALSE;
  // Two sub-authorities after the NT authority, 32 and 544, form S-1-5-32-544, the built-in
  // Administrators group.
  if (AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                               0, 0, 0, 0, &administrators)) {
    // With a null token the check uses the calling thread's identity, and it counts the group only
    // where it is enabled in the token. If the check fails, member stays FALSE.
    CheckTokenMembership(nullptr, administrators, &member);
    FreeSid(administrators);
  }
  return member != FALSE;
}

WindowsFacts ReadWindowsFacts() {
  WindowsFacts facts;
  ReadVersion(facts);
  ReadMachines(facts);
  using WineVersion = const char*(__cdecl*)();
  // Wine's ntdll exports this function and Windows's does not, so finding it tells the two apart
  // and gives Wine's version.
  if (const auto wineVersion = Lookup<WineVersion>("ntdll.dll", "wine_get_version")) {
    facts.wine = wineVersion();
  }
  facts.elevated = ReadElevation();
  return facts;
}

// The update revision as decimal text, or empty when the value is missing or not a DWORD;
// WindowsLine then leaves that part out.
std::string UpdateRevision() {
  HKEY key = nullptr;
  // The 64-bit view is asked for by flag, as a 32-bit process would otherwise be redirected to the
  // 32-bit copy of this key.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion", 0,
                    KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
    return "";
  }
  DWORD revision = 0;
  DWORD size = sizeof revision;
  DWORD type = 0;
  // The type is checked as well as the status: four bytes of another type would also fit the
  // buffer and be read as a number.
  const bool found = RegQueryValueExA(key, "UBR", nullptr, &type, reinterpret_cast<BYTE*>(&revision),
                                      &size) == ERROR_SUCCESS && type == REG_DWORD;
  RegCloseKey(key);
  return found ? std::to_string(revision) : "";
}

// Returns the digest as 64 lower-case hexadecimal digits, or a phrase that goes into the report in
// its place. The size is the sum of the bytes read, so it is 0 when the file could not be opened.
std::string Sha256OfFile(const std::string& path, DWORD& size) {
  size = 0;
  HCRYPTPROV provider = 0;
  // CRYPT_VERIFYCONTEXT opens the provider without a stored key container, which hashing does not
  // need.
  if (!CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) {
    return "unknown (no PROV_RSA_AES)";
  }
  std::string digest = "unreadable";
  HCRYPTHASH hash = 0;
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  // The hash exists only inside this block and is destroyed there. The file may be open even when
  // no hash could be made, so it is closed outside.
  if (file != INVALID_HANDLE_VALUE && CryptCreateHash(provider, kSha256, 0, 0, &hash)) {
    unsigned char buffer[8192];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) {
      CryptHashData(hash, buffer, read, 0);
      size += read;
    }
    unsigned char value[32];
    DWORD length = sizeof value;
    if (CryptGetHashParam(hash, HP_HASHVAL, value, &length, 0)) {
      digest.clear();
      // Two digits and the terminator for each byte.
      char pair[3];
      for (DWORD i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", value[i]);
        digest += pair;
      }
    }
    CryptDestroyHash(hash);
  }
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  CryptReleaseContext(provider, 0);
  return digest;
}

// The system's text for a loader code, or a word saying it has none.
std::string SystemTextOf(DWORD code) {
  const std::string text = SystemMessage(code);
  return text.empty() ? "(no system text)" : text;
}

// The file that the system's own search order finds for the bare name, which may be another copy
// than the module under test. When the buffer is too small, SearchPathA returns the size it needs,
// so a length of MAX_PATH or more also gives "none".
std::string BareNameFile() {
  char found[MAX_PATH];
  const DWORD length = SearchPathA(nullptr, "Duvex.lmd", nullptr, MAX_PATH, found, nullptr);
  return length == 0 || length >= MAX_PATH ? "none" : found;
}

std::string WindowsDirectory() {
  char folder[MAX_PATH];
  const UINT length = GetWindowsDirectoryA(folder, MAX_PATH);
  return length == 0 || length >= MAX_PATH ? "C:\\windows" : folder;
}

// Sysnative is an alias that WOW64 shows to 32-bit processes for the native system folder. It does
// not appear in a folder listing, so its attributes are asked for by name.
bool SysnativeReachable() {
  return GetFileAttributesA((WindowsDirectory() + "\\Sysnative").c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Unlike Lookup, this loads the library when the process does not have it yet, then gives its
// reference back. The function must be looked up before FreeLibrary, which may unload the library.
bool RuntimeFunctionPresent(const char* library, const char* name) {
  const HMODULE module = LoadLibraryA(library);
  const bool present = module != nullptr && GetProcAddress(module, name) != nullptr;
  if (module != nullptr) FreeLibrary(module);
  return present;
}

// Gives text such as "NameA yes, NameB no, IsWow64Process2 yes". IsWow64Process2 is added apart
// from the table, so PushFacts, which walks the table alone, does not pass it to the chunk.
std::string RuntimeFunctionsLine() {
  std::string line;
  for (const auto& function : kRuntimeFunctions) {
    line += std::string(line.empty() ? "" : ", ") + function.name +
            (RuntimeFunctionPresent(function.library, function.name) ? " yes" : " no");
  }
  return line + ", IsWow64Process2 " +
         (RuntimeFunctionPresent("kernel32.dll", "IsWow64Process2") ? "yes" : "no");
}

// An XP system gives, for example, "5.1.2600 Service Pack 3, workstation"; the service pack and
// the update revision appear only when there is one.
std::string WindowsLine(const WindowsFacts& facts) {
  std::string line = std::to_string(facts.major) + "." + std::to_string(facts.minor) + "." +
                     std::to_string(facts.build);
  if (!facts.servicePack.empty()) line += " " + facts.servicePack;
  line += facts.server ? ", server" : ", workstation";
  const std::string revision = UpdateRevision();
  if (!revision.empty()) line += ", update revision " + revision;
  return line;
}

std::string MachineLine(const WindowsFacts& facts) {
  std::string line = "process " + Hex4(facts.processMachine) + ", native " +
                     (facts.nativeMachine != 0 ? Hex4(facts.nativeMachine) : "unknown (no IsWow64Process2)");
  line += std::string("; IsWow64Process ") + (facts.wow64 ? "true" : "false") +
          ", GetNativeSystemInfo architecture " + std::to_string(facts.nativeArchitecture);
  return line;
}

// The bench's own file version text ("1, 0, 8, 0"), dotted as the plug-in's.
std::string DottedVersion(std::string version) {
  for (size_t at; (at = version.find(", ")) != std::string::npos;) version.replace(at, 2, ".");
  return version;
}

// The header lines every report begins with, the module's lines first.
Header BaseHeader(const std::string& pluginPath, HMODULE plugin, const WindowsFacts& facts,
                  const char* benchVersion) {
  Header header;
  std::string modulePath = pluginPath;
  // Once the module is loaded, the loader's path replaces the one that was asked for, so the size
  // and digest describe the file in use. Without a loaded module the given path is read as it
  // stands.
  if (plugin != nullptr) {
    char path[MAX_PATH];
    modulePath.assign(path, GetModuleFileNameA(plugin, path, MAX_PATH));
  }
  DWORD size = 0;
  // This call also fills size, so it has to come before the line that reports it.
  const std::string digest = Sha256OfFile(modulePath, size);
  header.emplace_back("Module", modulePath);
  header.emplace_back("Module size", std::to_string(size));
  header.emplace_back("Module SHA-256", digest);
  header.emplace_back("Module version", plugin != nullptr ? PluginVersion(plugin) : "unknown (not loaded)");
  header.emplace_back("Bare name finds", BareNameFile());
  header.emplace_back("Bench version", DottedVersion(benchVersion));
  header.emplace_back("Windows", WindowsLine(facts));
  header.emplace_back("Machines", MachineLine(facts));
  header.emplace_back("Wine", facts.wine.empty() ? "no" : facts.wine);
  header.emplace_back("Code pages", "ANSI " + std::to_string(GetACP()) + ", OEM " + std::to_string(GetOEMCP()));
  header.emplace_back("Elevated", facts.elevated ? "yes" : "no");
  header.emplace_back("Run-time functions", RuntimeFunctionsLine());
  header.emplace_back("Sysnative", SysnativeReachable() ? "reachable" : "not reachable");
  return header;
}

// The module's imports that this Windows does not export, by "dll!name".
std::vector<std::string> MissingImports(const std::string& path) {
  // Maps the module, walks its import directory and looks up each named function in the library it
  // should come from. The list is also empty when the module cannot be mapped.
  std::vector<std::string> missing;
  // With this flag the loader neither resolves imports nor calls the entry point, so a module
  // whose normal load failed over a missing import can still be mapped. It is laid out as an
  // image, so relative addresses can simply be added to the base.
  const HMODULE image = LoadLibraryExA(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (image == nullptr) return missing;
  const auto* base = reinterpret_cast<const unsigned char*>(image);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  const auto* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
  // An address of 0 means that there is no import directory, and it is tested first because the
  // descriptor would then point at the DOS header. A descriptor without a name ends the table.
  for (; directory.VirtualAddress != 0 && descriptor->Name != 0; ++descriptor) {
    const char* library = reinterpret_cast<const char*>(base + descriptor->Name);
    const HMODULE module = LoadLibraryA(library);
    // The first table keeps the names, while the loader overwrites the second with addresses. Some
    // linkers write only the second, which then holds the names in a mapping whose imports were
    // not resolved.
    const DWORD thunks = descriptor->OriginalFirstThunk != 0 ? descriptor->OriginalFirstThunk
                                                            : descriptor->FirstThunk;
    for (const auto* thunk = reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + thunks);
         thunk->u1.AddressOfData != 0; ++thunk) {
      // An import by ordinal carries no name to look up or report.
      if (IMAGE_SNAP_BY_ORDINAL32(thunk->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + thunk->u1.AddressOfData);
      const char* name = reinterpret_cast<const char*>(byName->Name);
      // When the library itself is missing, each of its named functions is listed.
      if (module == nullptr || GetProcAddress(module, name) == nullptr) {
        missing.push_back(std::string(library) + "!" + name);
      }
    }
    if (module != nullptr) FreeLibrary(module);
  }
  // The names read above point into this mapping, so it is released only after they have been
  // copied into the list.
  FreeLibrary(image);
  return missing;
}

// Where this run's round trips write, by the rules of the read-me.
struct ScratchPlace {
  // The number that RootKeyOfMainKey turns into a root key; the chunk gets the same number.
  int mainKey = 2;
  std::string root;
  bool split = false;
  std::string skipReason;  // set when no round trip can run
};

// Elevated gives main key 3 and Software, whatever the version. Not elevated, Windows 6.1 and
// later gives main key 2 and Software\Classes\CLSID; 6.0 and earlier, and Wine, give main key 2
// and Software. Split is true for the first two and false for the last.
ScratchPlace ChooseScratch(const WindowsFacts& facts) {
  ScratchPlace place;
  if (facts.elevated) {
    place.mainKey = 3;
    place.root = "Software";
    place.split = true;
  } else if (facts.newerThan7 && facts.wine.empty()) {
    place.root = "Software\\Classes\\CLSID";
    place.split = true;
  } else {
    place.root = "Software";
  }
  return place;
}

// A direct write below the root: an elevated token may still be refused there.
bool ScratchWritable(const ScratchPlace& place, const std::string& subKey) {
  // Creates the key for real, then closes and deletes it, so the probes start without it.
  // RunProbes records the key in the journal before this call, so a run that stops between the two
  // steps has already noted it.
  HKEY key = nullptr;
  DWORD disposition = 0;
  const LONG status = RegCreateKeyExA(RootKeyOfMainKey(place.mainKey), subKey.c_str(), 0, nullptr, 0,
                                      KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key, &disposition);
  if (status != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  DeleteKeyTree(RootKeyOfMainKey(place.mainKey), subKey, KEY_WOW64_64KEY);
  return true;
}

// The text ends in a backslash in both cases, as GetTempPathA returns its folder with one.
std::string TempFolder() {
  char folder[MAX_PATH];
  const DWORD length = GetTempPathA(MAX_PATH, folder);
  return length == 0 || length >= MAX_PATH ? ".\\" : folder;
}

// The user's SID in its S-1-... text form, or "unknown". The buffer receives the TOKEN_USER with
// the SID it points to, and 256 bytes hold even the longest SID.
std::string UserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "unknown";
  unsigned char buffer[256];
  DWORD size = 0;
  std::string text = "unknown";
  char* sid = nullptr;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
      ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
    text = sid;
    // The conversion allocates the text with LocalAlloc, so it is copied and then freed here.
    LocalFree(sid);
  }
  CloseHandle(token);
  return text;
}

std::string ComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  // On the way in this counts the whole buffer; on success it comes back as the length without the
  // terminator, which the string is built from.
  DWORD size = sizeof name;
  return GetComputerNameA(name, &size) ? std::string(name, size) : "unknown";
}

// The facts that both JournalLine and BenchJournalFirstLine write, kept in one place so that the
// two agree. The native machine is 0x0000 where IsWow64Process2 gave no answer.
std::vector<std::pair<std::string, std::string>> JournalFacts(const std::string& pluginVersion,
                                                              const WindowsFacts& facts) {
  return {{"plugin", pluginVersion},
                           {"windows", std::to_string(facts.major) + "." + std::to_string(facts.minor) +
                                           "." + std::to_string(facts.build)},
                           {"native", Hex4(facts.nativeMachine)},
                           {"sid", UserSid()},
                           {"computer", ComputerName()},
                           {"acp", std::to_string(GetACP())}};
}

std::string JournalLine(const std::string& pluginVersion, const WindowsFacts& facts) {
  return JournalFirstLine(JournalFacts(pluginVersion, facts));
}

// Registers the plug-in's actions in `L` through a protected call; false
// when the registration raised or left no Duvex table.
bool RegisterPlugin(lua_State* L, RegisterActionsFunction registerActions, std::string& problem) {
  // The protected call turns an error raised by the plug-in into a message; an unprotected one
  // would end the process. The stack is left as it was found, and problem is set only when the
  // answer is false.
  lua_pushcfunction(L, registerActions);
  if (lua_pcall(L, 0, 0, 0) != 0) {
    // The message is copied before the pop, after which Lua may collect it.
    problem = lua_isstring(L, -1) ? lua_tostring(L, -1) : "an error that is not a text";
    lua_pop(L, 1);
    return false;
  }
  lua_getglobal(L, "Duvex");
  const bool table = lua_istable(L, -1);
  lua_pop(L, 1);
  if (!table) problem = "no Duvex table after the registration";
  return table;
}

// Leaves exactly one value on the stack either way: the compiled chunk, or the text of the error,
// which RunProbes reports and pops.
bool LoadProbeChunk(lua_State* L) {
  const HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(DUVEX_SELFTEST_CHUNK), RT_RCDATA);
  const HGLOBAL loaded = resource != nullptr ? LoadResource(nullptr, resource) : nullptr;
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) {
    lua_pushstring(L, "the bench lacks its probe chunk");
    return false;
  }
  // The "=" makes Lua show the name as it is in its messages, without the [string "..."] form.
  return luaL_loadbuffer(L, static_cast<const char*>(bytes), SizeofResource(nullptr, resource),
                         "=duvex-selftest.lua") == 0;
}

// Expects the table at the top of the stack. The pushed value moves it to -2, and lua_setfield
// pops the value again; SetInteger works the same way.
void SetBoolean(lua_State* L, const char* name, bool value) {
  lua_pushboolean(L, value);
  lua_setfield(L, -2, name);
}

void SetInteger(lua_State* L, const char* name, lua_Integer value) {
  lua_pushinteger(L, value);
  lua_setfield(L, -2, name);
}

// The facts table the chunk is called with.
void PushFacts(lua_State* L, const WindowsFacts& facts, const ScratchPlace& place,
               const std::string& scratchKey, HMODULE plugin) {
  // The table stays at the top for the caller. Each inner table is filled while it lies above this
  // one, and the lua_setfield after it attaches and pops it, so the pushes and pops must stay in
  // pairs.
  lua_newtable(L);
  SetBoolean(L, "windows64", facts.windows64);
  if (facts.wine.empty()) {
    SetBoolean(L, "wine", false);
  } else {
    lua_pushstring(L, facts.wine.c_str());
    lua_setfield(L, -2, "wine");
  }
  SetBoolean(L, "elevated", facts.elevated);
  SetInteger(L, "codePage", GetACP());
  // Where the machine is unknown the field is left out, so the chunk reads nil and not 0.
  if (facts.nativeMachine != 0) SetInteger(L, "nativeMachine", facts.nativeMachine);
  lua_newtable(L);
  SetInteger(L, "major", facts.major);
  SetInteger(L, "minor", facts.minor);
  SetInteger(L, "build", facts.build);
  lua_setfield(L, -2, "version");
  lua_newtable(L);
  for (const auto& function : kRuntimeFunctions) {
    SetBoolean(L, function.name, RuntimeFunctionPresent(function.library, function.name));
  }
  lua_setfield(L, -2, "runtimeFunctions");
  // Without a scratch key the chunk gets no scratch table; RunProbes then sets scratchUnavailable
  // with the reason.
  if (!scratchKey.empty()) {
    lua_newtable(L);
    SetInteger(L, "mainKey", place.mainKey);
    lua_pushstring(L, scratchKey.c_str());
    lua_setfield(L, -2, "subKey");
    SetBoolean(L, "split", place.split);
    lua_setfield(L, -2, "scratch");
  }
  PushDirectReaders(L, plugin);
  lua_setfield(L, -2, "direct");
}

// One line judged by the chunk's verdict function, at the stack's top.
std::string Judge(lua_State* L, const char* id, const std::string& observed, const std::string& expected) {
  // Works on a copy, as lua_pcall consumes the function and the original is needed for the next
  // line.
  lua_pushvalue(L, -1);
  lua_pushstring(L, id);
  lua_pushstring(L, observed.c_str());
  lua_pushstring(L, expected.c_str());
  // A failed call leaves one error value and a successful one leaves one result, so a single pop
  // restores the stack in both cases. The line made on failure keeps its verdict as the second
  // word, where Summary looks for it.
  if (lua_pcall(L, 3, 1, 0) != 0 || !lua_isstring(L, -1)) {
    lua_pop(L, 1);
    return std::string(id) + " FAIL expected a verdict, saw an error";
  }
  std::string line = lua_tostring(L, -1);
  lua_pop(L, 1);
  return line;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : "; ") + item;
  return text;
}

struct Report {
  Header header;
  // Each line starts with the probe's id, then a space and its verdict.
  std::vector<std::string> probes;
};

std::string Summary(const std::vector<std::string>& probes) {
  int ok = 0, variant = 0, skip = 0, fail = 0;
  for (const std::string& line : probes) {
    // The verdict lies between the first and second spaces: in "cleanup.left ok" the first is at
    // 12, so it starts at 13 and, with no second space, runs to the end.
    const size_t space = line.find(' ');
    const std::string verdict = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
    // Whatever is not one of the three known words counts as a failure, so the "FAIL" of the lines
    // built here does, and so does a malformed line.
    if (verdict == "ok") ++ok;
    else if (verdict == "variant") ++variant;
    else if (verdict == "skip") ++skip;
    else ++fail;
  }
  return std::to_string(ok) + " ok, " + std::to_string(variant) + " variant, " + std::to_string(skip) +
         " skip, " + std::to_string(fail) + " fail";
}

// Reads the number back from Summary's text, so "fail" must remain its last entry. In "5 ok, 1
// variant, 0 skip, 2 fail" the last ", " is followed by "2 fail", and atoi stops at the space with
// 2.
int FailCount(const std::vector<std::string>& probes) {
  const std::string summary = Summary(probes);
  return std::atoi(summary.c_str() + summary.rfind(", ") + 2);
}

// The same text goes to standard output and, if a path is given, to the file. ReportText escapes
// line ends inside an entry, so each entry keeps to one line. An empty path counts as success.
bool WriteReport(const Report& report, const std::string& reportPath) {
  std::string text = std::string(kReportFormat) + "\n";
  for (const auto& line : report.header) text += ReportText(line.first + ": " + line.second) + "\n";
  for (const std::string& line : report.probes) text += ReportText(line) + "\n";
  text += Summary(report.probes) + "\n";
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  if (reportPath.empty()) return true;
  // Binary mode keeps the line ends as plain "\n" in the file.
  FILE* file = std::fopen(reportPath.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "duvexhost: cannot write the report to %s\n", reportPath.c_str());
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Buffered bytes may reach the disk only in fclose, so its result counts too. It stands first in
  // the condition so that the file is closed even after a short write.
  return std::fclose(file) == 0 && written;
}

// The probes could not run: the header, the loader's answer and the imports
// this Windows lacks.
int ReportCouldNotRun(Report& report, const std::string& pluginPath, const std::string& problem,
                      const std::string& reportPath) {
  // Adds to the header that RunSelfTest has already built, so the report still names the module
  // and the system; with no probe lines its totals are all 0. The status is the same whether or
  // not the report could be written.
  report.header.emplace_back("Cannot run the probes", problem);
  const std::vector<std::string> missing = MissingImports(pluginPath);
  report.header.emplace_back("Imports this Windows lacks", missing.empty() ? "none" : Joined(missing));
  WriteReport(report, reportPath);
  return kSelfTestCouldNotRun;
}

// Removes the run's scratch key in both views and says what was left.
std::string RemoveScratch(const ScratchPlace& place, const std::string& scratchKey) {
  std::vector<std::string> left;
  for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    const HKEY root = RootKeyOfMainKey(place.mainKey);
    DeleteKeyTree(root, scratchKey, view);
    HKEY key = nullptr;
    // Opening the key again, not the deletion's own result, decides whether it was left. On 32-bit
    // Windows both views reach the same key, so the second round normally finds it gone.
    if (RegOpenKeyExA(root, scratchKey.c_str(), 0, KEY_READ | view, &key) == ERROR_SUCCESS) {
      RegCloseKey(key);
      left.push_back(scratchKey + (view == KEY_WOW64_64KEY ? " [64-bit view]" : " [32-bit view]"));
    }
  }
  return left.empty() ? "none" : Joined(left);
}

int RunProbes(lua_State* L, HMODULE plugin, const WindowsFacts& facts, Report& report,
              const std::string& reportPath) {
  const std::string temp = TempFolder();
  Journal journal;
  const bool journalled = journal.Create(temp, JournalLine(PluginVersion(plugin), facts));
  const Takeover takeover = TakeOverEndedRuns(temp, journal.path());
  ScratchPlace place = ChooseScratch(facts);
  std::string scratchKey;
  std::string scratchSkip;
  if (!journalled) {
    scratchSkip = "no journal could be made in " + temp;
  } else {
    const std::string key = place.root + "\\" + kScratchPrefix + journal.tag();
    // Both views are recorded before ScratchWritable first creates the key, so no scratch key
    // exists that the journal does not name. Without a journal no key is made at all, and the
    // chunk is told why.
    journal.Record({place.mainKey, key, KEY_WOW64_64KEY});
    journal.Record({place.mainKey, key, KEY_WOW64_32KEY});
    if (ScratchWritable(place, key)) scratchKey = key;
    else scratchSkip = "access denied";
  }
  report.header.emplace_back("Scratch key", scratchKey.empty() ? "none (" + scratchSkip + ")"
                                                               : RootKeyName(place.mainKey) + "\\" + scratchKey);
  report.header.emplace_back("Journal", journalled ? journal.path() : "none");
  // What ended runs' journals hold that this run did not write itself: reported, never touched.
  report.header.emplace_back("Left untouched", takeover.untouched.empty() ? "nothing" : Joined(takeover.untouched));

  // No scratch cleanup is needed on this way out, as ScratchWritable has deleted its trial key and
  // the chunk has not run yet.
  if (!LoadProbeChunk(L)) {
    report.probes.push_back(std::string("chunk FAIL expected the probe chunk, saw ") + lua_tostring(L, -1));
    lua_pop(L, 1);
    WriteReport(report, reportPath);
    journal.Remove();
    return kSelfTestFailed;
  }
  PushFacts(L, facts, place, scratchKey, plugin);
  if (scratchKey.empty()) {
    lua_pushstring(L, scratchSkip.c_str());
    lua_setfield(L, -2, "scratchUnavailable");
  }
  if (lua_pcall(L, 1, 4, 0) != 0) {
    report.probes.push_back(std::string("chunk FAIL expected no error, saw ") +
                            (lua_isstring(L, -1) ? lua_tostring(L, -1) : "?"));
    // The chunk returns four values, while a failed call leaves only its message. Three nils
    // restore that shape: the message stands where the lines would be and nil where the verdict
    // function would be, so the steps below skip both and the pops still match.
    lua_pushnil(L);
    lua_pushnil(L);
    lua_pushnil(L);
  }
  // Stack: lines, judge, row name, newer.
  const std::string row = lua_isstring(L, -2) ? lua_tostring(L, -2) : "none";
  const bool newer = lua_toboolean(L, -1) != 0;
  // Leaves the lines at -2 and the verdict function at the top, where Judge expects it.
  lua_pop(L, 2);
  report.header.emplace_back("Judged by", row + (newer ? " (this Windows is newer than the table)" : ""));
  if (lua_istable(L, -2)) {
    for (int i = 1;; ++i) {
      lua_rawgeti(L, -2, i);
      // The list ends at the first entry that is neither a string nor a number.
      if (!lua_isstring(L, -1)) {
        lua_pop(L, 1);
        break;
      }
      report.probes.push_back(lua_tostring(L, -1));
      lua_pop(L, 1);
    }
  }
  const std::string earlier = takeover.removed.empty() ? "none" : "removed " + Joined(takeover.removed);
  // Runs after the chunk even if it raised an error, so keys written before the error are removed
  // too.
  const std::string left = scratchKey.empty() ? "none" : RemoveScratch(place, scratchKey);
  if (lua_isfunction(L, -1)) {
    // The same text is given as observed and as expected, so the line records what was removed
    // without a difference to judge. The next line does compare: it expects "none".
    report.probes.push_back(Judge(L, "cleanup.earlier-runs", earlier, earlier));
    report.probes.push_back(Judge(L, "cleanup.left", left, "none"));
  }
  lua_pop(L, 2);
  // Only after RemoveScratch has run, so that the journal names the key for as long as the probes
  // may have left it there.
  journal.Remove();
  const bool written = WriteReport(report, reportPath);
  // A report that could not be written fails the test even when no probe did.
  return FailCount(report.probes) == 0 && written ? kSelfTestPassed : kSelfTestFailed;
}

}  // namespace

// Keeps printable ASCII and has other bytes escaped, so a line end becomes <0A> and text from any
// code page gives a plain ASCII report.
std::string ReportText(const std::string& text) {
  return EscapeBytes(text, [](unsigned char byte) { return byte >= 0x20 && byte <= 0x7E; });
}

// For a journal with a format of its own. It reads the system's facts anew on each call.
std::string BenchJournalFirstLine(const char* format, const std::string& pluginVersion) {
  return JournalFirstLine(format, JournalFacts(pluginVersion, ReadWindowsFacts()));
}

int RunSelfTest(const std::string& pluginPath, const std::string& reportPath, const char* benchVersion) {
  const WindowsFacts facts = ReadWindowsFacts();
  const HMODULE plugin = LoadLibraryA(pluginPath.c_str());
  // Read directly after the load, because the many system calls in BaseHeader would replace the
  // error code.
  const DWORD loadError = plugin == nullptr ? GetLastError() : 0;
  // Built before the load is checked, so a report on a module that does not load has the full
  // header too.
  Report report{BaseHeader(pluginPath, plugin, facts, benchVersion), {}};
  if (plugin == nullptr) {
    return ReportCouldNotRun(report, pluginPath, "the module does not load: error " +
                                                     std::to_string(loadError) + ", " + SystemTextOf(loadError), reportPath);
  }
  const RegisterActionsFunction registerActions = FindRegisterActions(plugin);
  if (registerActions == nullptr) {
    return ReportCouldNotRun(report, pluginPath, "the module lacks irPlg_Action_RegisterActions",
                             reportPath);
  }
  lua_State* L = luaL_newstate();
  OpenHostEnvironment(L);
  std::string problem;
  int status;
  if (!RegisterPlugin(L, registerActions, problem)) {
    status = ReportCouldNotRun(report, pluginPath, "the registration failed: " + problem, reportPath);
  } else {
    status = RunProbes(L, plugin, facts, report, reportPath);
  }
  // Both branches have finished with the state and written their report by now.
  lua_close(L);
  return status;
}
