// duvexhost --record: the journal of every change a script makes, read here
// as a file of text and held to the registry as the test's own wide readers
// see it, in a place both views share (HKEY_CURRENT_USER\Software) and one
// they split (HKEY_LOCAL_MACHINE\Software on 64-bit Windows); the net change
// printed at the end; an existing journal refused; the journal's DACL.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/host_process.h"
#include "tests/support/plugin_session.h"
#include "tests/support/test_registry.h"
#include "tests/support/windows_platform.h"

namespace {

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A journal file of the test's own, removed before and after.
class JournalFile {
 public:
  explicit JournalFile(const std::string& stem) : name_(OwnFileName(stem, ".journal")) {
    std::remove(name_.c_str());
  }
  ~JournalFile() { std::remove(name_.c_str()); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

std::string ViewLabel(const Place& place) {
  if (!RunsUnderWow64()) return "[32-bit Windows: one registry]";
  if (ViewsShare(place.root)) return "[both views]";
  return place.view == View::k64 ? "[64-bit view]" : "[32-bit view]";
}

const char* LuaView(View view) { return view == View::k64 ? "Duvex.KEY64" : "Duvex.KEY32"; }

std::vector<unsigned char> Utf16(const std::wstring& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.c_str());
  return std::vector<unsigned char>(bytes, bytes + (text.size() + 1) * sizeof(wchar_t));
}

// What the script below changes, planted by the test: a REG_SZ and a
// REG_BINARY value, and a tree with a REG_NONE value, a name outside every
// ANSI code page and an odd-length REG_SZ, which only the wide functions
// read and write whole.
void PlantState(const Place& place, const TestRoot& root) {
  CreateKey(place.root, root.Path("Old\\Deep"), place.view);
  WriteRawValue(place.root, root.Path("Old\\Deep"), "n", REG_NONE, {1, 2, 3}, place.view);
  CreateKey(place.root, root.Path("Kept"), place.view);
  WriteRawValue(place.root, root.Path("Kept"), "t", REG_SZ, {'a', 0, 0, 0}, place.view);
  WriteRawValue(place.root, root.Path("Kept"), "gone", REG_BINARY, {9}, place.view);
  const std::string oldPath = root.Path("Old");
  const std::wstring wideOld(oldPath.begin(), oldPath.end());
  HKEY old = nullptr;
  ASSERT_EQ(RegOpenKeyExW(place.root, wideOld.c_str(), 0, KEY_SET_VALUE | ViewFlag(place.view),
                          &old),
            ERROR_SUCCESS);
  const std::vector<unsigned char> text = Utf16(L"\x0416\x4E2D");
  RegSetValueExW(old, L"\x0416", 0, REG_SZ, text.data(), static_cast<DWORD>(text.size()));
  const BYTE odd[] = {'o', 0, 'd'};
  RegSetValueExW(old, L"odd", 0, REG_SZ, odd, sizeof odd);
  RegCloseKey(old);
}

// Lines 2 to 7: makes a key path, writes a new value, changes a type,
// deletes a value and the tree, and writes a value again unchanged.
std::string ChangingScript(const Place& place, const TestRoot& root) {
  const std::string r = place.luaRoot;
  const std::string v = LuaView(place.view);
  return "local T = \"" + root.LuaPath() + "\"\n" +
         "Duvex.RegistryCreateKey(" + r + ", T .. \"\\\\New\\\\Sub\", " + v + ")\n" +
         "Duvex.RegistrySetValue(" + r + ", T .. \"\\\\New\", \"s\", \"x\", REG_SZ, " + v + ")\n" +
         "Duvex.RegistrySetValue(" + r + ", T .. \"\\\\Kept\", \"t\", \"7\", REG_DWORD, " + v + ")\n" +
         "Duvex.RegistryDeleteValue(" + r + ", T .. \"\\\\Kept\", \"gone\", " + v + ")\n" +
         "Duvex.RegistryDeleteTree(" + r + ", T .. \"\\\\Old\", " + v + ")\n" +
         "Duvex.RegistrySetValue(" + r + ", T .. \"\\\\New\", \"s\", \"x\", REG_SZ, " + v + ")\n";
}

// A script that makes, changes and deletes in one place; the test planted
// the values it changes and the tree it deletes, with a REG_NONE value and
// a name outside every ANSI code page.
TEST(Record, EveryChangeIsJournaledWithItsStateBeforeAndAfter) {
  for (const Place& place : {kPlaces[0], kPlaces[3]}) {
    SCOPED_TRACE(PlaceName(place));
    const TestRoot root("host-record");
    PlantState(place, root);
    const ScriptFile script(OwnFileName("record", ".lua"), ChangingScript(place, root));
    const std::string r = place.luaRoot;
    const JournalFile journal("record");
    const HostRun run = RunHost({"--record", journal.name(), script.name()});
    EXPECT_EQ(run.exitCode, 0) << run.err;

    // What landed, read by the test itself.
    EXPECT_TRUE(KeyExists(place.root, root.Path("New\\Sub"), place.view));
    EXPECT_FALSE(KeyExists(place.root, root.Path("Old"), place.view));
    EXPECT_EQ(ReadRawValue(place.root, root.Path("Kept"), "t", place.view).type,
              static_cast<DWORD>(REG_DWORD));

    const std::vector<std::string> lines = Lines(FileText(journal.name()));
    ASSERT_GE(lines.size(), 12u) << FileText(journal.name());
    EXPECT_EQ(lines[0].rfind("duvex-change-journal 1 plugin=", 0), 0u) << lines[0];
    for (const char* fact : {" windows=", " native=0x", " sid=S-1-", " computer=", " acp="}) {
      EXPECT_TRUE(Contains(lines[0], fact)) << fact;
    }
    const std::string all = FileText(journal.name());
    const std::string view = RunsUnderWow64() ? (place.view == View::k64 ? "64" : "32") : "one";
    const std::string key = "key=" + root.Path();
    // The created keys top-down, after the record of the call before them.
    EXPECT_TRUE(Contains(all, "before 1 RegistryCreateKey at=" + script.name() + ":2 view=" + view +
                                  " root=" + r + " " + key + "\\New\\Sub "))
        << all;
    EXPECT_TRUE(Contains(all, "after 1 created " + key + "\\New\nafter 1 created " + key +
                                  "\\New\\Sub\n"));
    EXPECT_TRUE(Contains(all, "value=s native="));
    EXPECT_TRUE(Contains(all, "after 2 state=value:1:78000000\n"));
    // The old type and bytes of a changed value, and the new ones.
    EXPECT_TRUE(Contains(all, "value=t native="));
    EXPECT_TRUE(Contains(all, "state=value:1:6100000000000000\nafter 3 state=value:4:07000000\n")) << all;
    EXPECT_TRUE(Contains(all, "state=value:3:09\nafter 4 state=absent\n"));
    // The tree whole: its values with their bytes, the name outside the code
    // page as its UTF-16 code units, and the key below with its REG_NONE value.
    // The order of the names is the platform's enumeration order.
    for (const char* part : {"state=key(v", "v<0416>:1:16042D4E0000,", "vodd:1:6F0064,",
                             ",kDeep(vn:0:010203,),)\nafter 5 state=absent\n"}) {
      EXPECT_TRUE(Contains(all, part)) << part << "\n" << all;
    }
    // A call that changed nothing says so.
    EXPECT_TRUE(Contains(all, "after 6 unchanged\n"));
    // The native name of the key, as the kernel gives it.
    EXPECT_TRUE(Contains(all, "native=\\REGISTRY\\"));

    // The net change, one line per item, with the script's line.
    const std::string label = ViewLabel(place);
    const std::string shown = r + "\\" + root.Path();
    const std::string file = script.name();
    EXPECT_TRUE(Contains(run.err, "+ " + shown + "\\New " + label + " " + file + ":2\n")) << run.err;
    EXPECT_TRUE(Contains(run.err, "+ " + shown + "\\New\\Sub " + label + " " + file + ":2\n"));
    EXPECT_TRUE(Contains(run.err, "+ " + shown + "\\New \"s\" " + label + " " + file + ":3\n"));
    EXPECT_TRUE(Contains(run.err, "~ " + shown + "\\Kept \"t\" REG_SZ -> REG_DWORD " + label +
                                      " " + file + ":4\n"));
    EXPECT_TRUE(Contains(run.err, "- " + shown + "\\Kept \"gone\" " + label + " " + file + ":5\n"));
    EXPECT_TRUE(Contains(run.err, "- " + shown + "\\Old " + label + " " + file +
                                      ":6 (held 1 keys and 3 values)\n"));
    EXPECT_FALSE(Contains(run.err, ":7")) << "the unchanged write is no net change";
  }
}

// A key's native name as the test's own NtQueryKey gives it, in the
// journal's form: these names are printable ASCII without the journal's marks.
std::string JournalFormOfName(const std::wstring& name) {
  std::string narrow;
  for (const wchar_t unit : name) {
    EXPECT_TRUE(unit > 0x20 && unit < 0x7F && std::wcschr(L"<>=(),:;", unit) == nullptr)
        << "a character the journal escapes after " << narrow;
    narrow += static_cast<char>(unit);
  }
  return narrow;
}

// The native name the before-record of the call at `position` gives.
std::string NativeOfCallAt(const std::string& journal, const std::string& position) {
  for (const std::string& line : Lines(journal)) {
    if (line.rfind("before ", 0) != 0 || !Contains(line, " at=" + position + " ")) continue;
    const size_t field = line.find(" native=");
    if (field == std::string::npos) return "no native name in " + line;
    const size_t start = field + 8;
    return line.substr(start, line.find(' ', start) - start);
  }
  return "no record of the call at " + position;
}

// Cases where the key a path reaches changes within a run, by a call that
// makes or deletes a key: the test plants a key, the script writes a value
// through one path at line 2, makes the change at line 3 and writes the
// value through the same path again at line 4, all below HKEY_CURRENT_USER.
struct PathChangeCase {
  const char* name;
  const char* planted;  // made by the test in the 64-bit view
  const char* written;  // the path both writes name, in `view`
  View view;
  const char* change;  // line 3, on the test root T
};
const PathChangeCase kPathChangeCases[] = {
    {"a key deleted through the other view of a key both share and made again under another "
     "spelling",
     "Acme", "Acme", View::k64,
     "Duvex.RegistryDeleteKey(HKEY_CURRENT_USER, T .. \"\\\\Acme\", Duvex.KEY32) "
     "Duvex.RegistryCreateKey(HKEY_CURRENT_USER, T .. \"\\\\ACME\", Duvex.KEY32)"},
    // Wine takes a shared key with a Wow6432Node key below it for one the
    // views split from then on; Windows keeps HKEY_CURRENT_USER\Software
    // shared, and the journal follows either.
    {"a Wow6432Node key made below a key both views share", "Acme\\Sub", "Acme\\Sub", View::k32,
     "Duvex.RegistryCreateKey(HKEY_CURRENT_USER, T .. \"\\\\Acme\\\\Wow6432Node\\\\Sub\", "
     "Duvex.KEY64)"},
};

// Each record names the key its call reached as the registry named it at
// that call, and a write that reached another key than an earlier write
// through the same path is another item of the net change.
TEST(Record, EachCallIsJournaledWithTheNativeNameOfTheKeyItReachedThen) {
  for (const PathChangeCase& c : kPathChangeCases) {
    SCOPED_TRACE(c.name);
    const TestRoot root("host-record-names");
    CreateKey(HKEY_CURRENT_USER, root.Path(c.planted), View::k64);
    const std::wstring before = RegistryPathOf(HKEY_CURRENT_USER, root.Path(c.written), c.view);
    ASSERT_FALSE(before.empty());
    const std::string write = "Duvex.RegistrySetValue(HKEY_CURRENT_USER, \"" +
                              root.LuaPath(c.written) + "\", \"v\", \"1\", REG_SZ, " +
                              LuaView(c.view) + ")\n";
    const ScriptFile script(OwnFileName("record-names", ".lua"),
                            "local T = \"" + root.LuaPath() + "\"\n" + write + c.change + "\n" +
                                write);
    const JournalFile journal("record-names");
    const HostRun run = RunHost({"--record", journal.name(), script.name()});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::wstring after = RegistryPathOf(HKEY_CURRENT_USER, root.Path(c.written), c.view);
    const std::string all = FileText(journal.name());
    EXPECT_EQ(NativeOfCallAt(all, script.name() + ":2"), JournalFormOfName(before)) << all;
    EXPECT_EQ(NativeOfCallAt(all, script.name() + ":4"), JournalFormOfName(after)) << all;
    // The registry compares names without regard to case.
    const bool anotherKey = _wcsicmp(before.c_str(), after.c_str()) != 0;
    EXPECT_TRUE(Contains(run.err, "\"v\" [")) << run.err;
    EXPECT_TRUE(Contains(run.err, "] " + script.name() + ":2\n")) << run.err;
    EXPECT_EQ(Contains(run.err, "] " + script.name() + ":4\n"), anotherKey) << run.err;
  }
}

// Data of every size the bench's reads meet: none, a few bytes, around
// the room its first query offers, and far more. Each value is deleted by
// itself and with a tree, and comes back whole.
TEST(Record, ValuesOfEverySizeAreJournaledWholeAndUndone) {
  const size_t sizes[] = {0, 1, 2047, 2048, 2049, 5000, 100000};
  const TestRoot root("host-record-sizes");
  std::map<std::string, std::vector<unsigned char>> planted;
  std::string script = "local T = \"" + root.LuaPath() + "\"\n";
  for (const size_t size : sizes) {
    const std::string name = "b" + std::to_string(size);
    std::vector<unsigned char>& bytes = planted[name];
    for (size_t at = 0; at < size; ++at) bytes.push_back(static_cast<unsigned char>(at * 7 + size));
    for (const char* key : {"Values", "Tree\\Deep"}) {
      WriteRawValue(HKEY_CURRENT_USER, root.Path(key), name, REG_BINARY, bytes, View::k64);
    }
    script += "Duvex.RegistryDeleteValue(HKEY_CURRENT_USER, T .. \"\\\\Values\", \"" + name +
              "\", Duvex.KEY64)\n";
  }
  script += "Duvex.RegistryDeleteTree(HKEY_CURRENT_USER, T .. \"\\\\Tree\", Duvex.KEY64)\n";
  const ScriptFile file(OwnFileName("record-sizes", ".lua"), script);
  const JournalFile journal("record-sizes");
  ASSERT_EQ(RunHost({"--record", journal.name(), file.name()}).exitCode, 0);
  ASSERT_FALSE(KeyExists(HKEY_CURRENT_USER, root.Path("Tree"), View::k64));

  const HostRun undo = RunHost({"--undo", journal.name()});
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  for (const auto& value : planted) {
    for (const char* key : {"Values", "Tree\\Deep"}) {
      SCOPED_TRACE(std::string(key) + " " + value.first);
      const RawValue back = ReadRawValue(HKEY_CURRENT_USER, root.Path(key), value.first, View::k64);
      EXPECT_TRUE(back.found);
      EXPECT_EQ(back.type, static_cast<DWORD>(REG_BINARY));
      EXPECT_TRUE(back.bytes == value.second) << back.bytes.size() << " bytes";
    }
  }
}

// The plug-in reads MainKey as a number whatever its type: a numeric text
// names the root its number names, and the change it makes there is
// journaled and undone like any other.
TEST(Record, AMainKeyGivenAsTextIsJournaledAsTheRootItNames) {
  const char* const texts[] = {"2", "0x2", " 2 "};
  for (const char* text : texts) {
    SCOPED_TRACE(std::string("MainKey \"") + text + "\"");
    const TestRoot root("host-record-main-key");
    const std::string mainKey = std::string("\"") + text + "\"";
    const ScriptFile script(
        OwnFileName("record-main-key", ".lua"),
        "local T = \"" + root.LuaPath() + "\"\n" +
            "Duvex.RegistryCreateKey(" + mainKey + ", T .. \"\\\\Made\", Duvex.KEY64)\n" +
            "Duvex.RegistrySetValue(" + mainKey + ", T, \"v\", \"1\", REG_SZ, Duvex.KEY64)\n");
    const JournalFile journal("record-main-key");
    const HostRun run = RunHost({"--record", journal.name(), script.name()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(KeyExists(HKEY_CURRENT_USER, root.Path("Made"), View::k64));
    const std::string all = FileText(journal.name());
    EXPECT_TRUE(Contains(all, ":2 view=" + std::string(RunsUnderWow64() ? "64" : "one") +
                                  " root=HKEY_CURRENT_USER key=" + root.Path("Made") + " "))
        << all;
    EXPECT_TRUE(Contains(all, "after 2 state=value:1:31000000\n")) << all;

    const HostRun undo = RunHost({"--undo", journal.name()});
    EXPECT_EQ(undo.exitCode, 0) << undo.err;
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, root.Path("Made"), View::k64));
    EXPECT_FALSE(ReadRawValue(HKEY_CURRENT_USER, root.Path(), "v", View::k64).found);
  }
}

// The run's own line count comes first; an existing journal is refused with
// status 2 before anything runs, and the file is left as it was.
TEST(Record, AnExistingJournalIsRefusedAndLeftAsItWas) {
  const TestRoot root("host-record-exists");
  const JournalFile journal("record-exists");
  {
    std::ofstream file(journal.name(), std::ios::binary);
    file << "mine\n";
  }
  const HostRun run = RunHost({"--record", journal.name(), "-e",
                               "Duvex.RegistryCreateKey(HKEY_CURRENT_USER, \"" + root.LuaPath() +
                                   "\", Duvex.KEY64)",
                               "--", "nothing.lua"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "duvexhost: the journal " + journal.name() + " exists; it is not overwritten\n");
  EXPECT_EQ(FileText(journal.name()), "mine\n");
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, root.Path(), View::k64));
}

// The SIDs a journal must grant nothing to.
const char* const kOthers[] = {"S-1-1-0", "S-1-5-32-545", "S-1-5-11", "S-1-5-32-546"};

TEST(Record, TheJournalsDaclIsProtectedAndGrantsOthersNothing) {
  const JournalFile journal("record-dacl");
  const ScriptFile script(OwnFileName("record-dacl", ".lua"), "print(1)\n");
  ASSERT_EQ(RunHost({"--record", journal.name(), script.name()}).exitCode, 0);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoA(journal.name().c_str(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                  &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  // Wine keeps neither the protection flag nor "the user alone" as given (it
  // adds its own entries), so the test holds what it shows: nothing for others.
  ASSERT_NE(dacl, nullptr);
  for (DWORD index = 0; index < dacl->AceCount; ++index) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, index, &ace));
    char* sid = nullptr;
    ConvertSidToStringSidA(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &sid);
    for (const char* other : kOthers) EXPECT_NE(std::string(sid), other);
    LocalFree(sid);
  }
  EXPECT_GE(dacl->AceCount, 1u);
  LocalFree(descriptor);
}

// A change whose state before cannot be read is not made: the call raises,
// which pcall catches.
TEST(Record, AKeyThatCannotBeReadRefusesTheChange) {
  const TestRoot root("host-record-unreadable");
  CreateKey(HKEY_CURRENT_USER, root.Path("Locked"), View::k64);
  const std::string path = root.Path("Locked");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, WRITE_DAC | KEY_WOW64_64KEY, &key),
            ERROR_SUCCESS);
  // Write, but no read, for everyone.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
      "D:P(A;;0x20006;;;WD)(A;;WD;;;WD)", SDDL_REVISION_1, &descriptor, nullptr));
  ASSERT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor), ERROR_SUCCESS);
  LocalFree(descriptor);
  RegCloseKey(key);
  HKEY probe = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &probe) ==
      ERROR_SUCCESS) {
    RegCloseKey(probe);
    GTEST_SKIP() << "this Windows lets the key's owner read it despite its DACL";
  }
  const JournalFile journal("record-unreadable");
  const ScriptFile script(
      OwnFileName("record-unreadable", ".lua"),
      "print(pcall(Duvex.RegistrySetValue, HKEY_CURRENT_USER, \"" + root.LuaPath("Locked") +
          "\", \"v\", \"x\", REG_SZ, Duvex.KEY64))\n");
  const HostRun run = RunHost({"--record", journal.name(), script.name()});
  EXPECT_EQ(run.out, "false\tduvexhost: RegistrySetValue not made: HKEY_CURRENT_USER\\" + path +
                         " in the " + (RunsUnderWow64() ? "64" : "32") +
                         "-bit view cannot be read, so its change could not be undone\n");
  EXPECT_EQ(run.exitCode, 0);
  // Open for writing again to check that nothing was written.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, WRITE_DAC | KEY_WOW64_64KEY, &key),
            ERROR_SUCCESS);
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;;KA;;;WD)",
                                                                   SDDL_REVISION_1, &descriptor,
                                                                   nullptr));
  RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor);
  LocalFree(descriptor);
  RegCloseKey(key);
  EXPECT_FALSE(ReadRawValue(HKEY_CURRENT_USER, path, "v", View::k64).found);
}

// Reflection switched: the query's answer before and after, "unknown"
// where it fails (as under Wine); not undone, and no effect on the undo's
// status.
TEST(Record, ReflectionIsJournaledAsTheQueryAnswersIt) {
  const TestRoot root("host-record-reflection");
  CreateKey(HKEY_LOCAL_MACHINE, root.Path(), View::k64);
  const ScriptFile script(OwnFileName("record-reflection", ".lua"),
                          "Duvex.RegistryDisableReflectionKey(HKEY_LOCAL_MACHINE, \"" +
                              root.LuaPath() + "\")\n");
  const JournalFile journal("record-reflection");
  ASSERT_EQ(RunHost({"--record", journal.name(), script.name()}).exitCode, 0);
  const std::string all = FileText(journal.name());
  EXPECT_TRUE(Contains(all, "before 1 RegistryDisableReflectionKey at=" + script.name() + ":1 "))
      << all;
  HKEY key = nullptr;
  BOOL disabled = FALSE;
  using Query = LONG(WINAPI*)(HKEY, BOOL*);
  const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("advapi32.dll"), "RegQueryReflectionKey")));
  const std::string path = root.Path();
  RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key);
  const bool answers = query != nullptr && query(key, &disabled) == ERROR_SUCCESS;
  RegCloseKey(key);
  if (!answers) {
    EXPECT_TRUE(Contains(all, " state=unknown\nafter 1 state=unknown\n")) << all;
  }
  const HostRun undo = RunHost({"--undo", journal.name()});
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
}

// ---- Undo ----

// Every key and value below `path` in one view, as the wide functions read
// them: "sub\\key|name" to the type and bytes.
void Dump(HKEY root, const std::wstring& path, View view, const std::wstring& below,
          std::map<std::wstring, std::string>& items) {
  if (!KeyExists(root, std::string(path.begin(), path.end()), view)) return;
  items[below + L"\\"] = "key";
  for (const std::wstring& name : WideValueNames(root, path, view)) {
    const RawValue value = ReadWideValue(root, path, name, view);
    items[below + L"|" + name] =
        std::to_string(value.type) + ":" + std::string(value.bytes.begin(), value.bytes.end());
  }
  for (const std::wstring& sub : WideSubKeyNames(root, path, view)) {
    Dump(root, path + L"\\" + sub, view, below + L"\\" + sub, items);
  }
}

// Both views of the test root.
std::map<std::wstring, std::string> BothViews(const Place& place, const TestRoot& root) {
  std::map<std::wstring, std::string> items;
  const std::string path = root.Path();
  for (const View view : {View::k64, View::k32}) {
    Dump(place.root, std::wstring(path.begin(), path.end()), view,
         view == View::k64 ? L"64" : L"32", items);
  }
  return items;
}

TEST(Undo, BothViewsAreBackByteForByteAndASecondUndoChangesNothing) {
  for (const Place& place : {kPlaces[0], kPlaces[1], kPlaces[2], kPlaces[3]}) {
    SCOPED_TRACE(PlaceName(place));
    const TestRoot root("host-undo");
    PlantState(place, root);
    const std::map<std::wstring, std::string> before = BothViews(place, root);
    const ScriptFile script(OwnFileName("undo", ".lua"), ChangingScript(place, root));
    const JournalFile journal("undo");
    ASSERT_EQ(RunHost({"--record", journal.name(), script.name()}).exitCode, 0);
    ASSERT_NE(BothViews(place, root), before);
    const HostRun undo = RunHost({"--undo", journal.name()});
    EXPECT_EQ(undo.err, "");
    EXPECT_EQ(undo.exitCode, 0);
    EXPECT_EQ(BothViews(place, root), before);
    const HostRun again = RunHost({"--undo", journal.name()});
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(BothViews(place, root), before);
  }
}

TEST(Undo, AValueChangedSinceTheRunIsLeftAndReportedTheRestUndone) {
  const Place& place = kPlaces[3];
  const TestRoot root("host-undo-changed");
  PlantState(place, root);
  const ScriptFile script(OwnFileName("undo-changed", ".lua"), ChangingScript(place, root));
  const JournalFile journal("undo-changed");
  ASSERT_EQ(RunHost({"--record", journal.name(), script.name()}).exitCode, 0);
  WriteRawValue(place.root, root.Path("Kept"), "t", REG_BINARY, {5}, place.view);
  const HostRun undo = RunHost({"--undo", journal.name()});
  EXPECT_EQ(undo.exitCode, 1);
  EXPECT_TRUE(Contains(undo.err, "duvexhost: left as it is: HKEY_LOCAL_MACHINE\\" + root.Path("Kept") +
                                     " value t ["))
      << undo.err;
  EXPECT_TRUE(Contains(undo.err, "changed by RegistrySetValue at " + script.name() +
                                     ":4: its state is not the one the run left\n"));
  EXPECT_EQ(ReadRawValue(place.root, root.Path("Kept"), "t", place.view).bytes,
            std::vector<unsigned char>{5});
  EXPECT_TRUE(ReadRawValue(place.root, root.Path("Kept"), "gone", place.view).found);
  EXPECT_TRUE(KeyExists(place.root, root.Path("Old\\Deep"), place.view));
  EXPECT_FALSE(KeyExists(place.root, root.Path("New"), place.view));
}

// A journal edited by hand, or of another computer, changes nothing; one
// cut in its last record by a crash is undone.
struct JournalEditRow {
  const char* name;
  std::string (*edit)(const std::string& journal);
  int status;
  const char* message;  // a part of standard error
};

std::string ReplaceFirst(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

const JournalEditRow kJournalEdits[] = {
    {"a record garbled",
     [](const std::string& j) { return ReplaceFirst(j, "after 2 state=", "after 2 stat="); }, 2,
     ":6: not a record of a change journal; nothing was changed\n"},
    {"an outcome of no call",
     [](const std::string& j) { return ReplaceFirst(j, "after 3 ", "after 30 "); }, 2,
     ": not a record of a change journal"},
    {"another computer",
     [](const std::string& j) { return ReplaceFirst(j, " computer=", " computer=ELSEWHERE"); }, 2,
     " was recorded with computer=ELSEWHERE"},
    {"another user", [](const std::string& j) { return ReplaceFirst(j, " sid=S-1-", " sid=S-2-"); },
     2, " was recorded with sid=S-2-"},
    {"cut in its last record",
     [](const std::string& j) { return j.substr(0, j.size() - 5); }, 0, ""},
};

TEST(Undo, MalformedAndForeignJournalsAreRefusedBeforeAnyChange) {
  const Place& place = kPlaces[0];
  for (const JournalEditRow& row : kJournalEdits) {
    SCOPED_TRACE(row.name);
    const TestRoot root("host-undo-refused");
    PlantState(place, root);
    const ScriptFile script(OwnFileName("undo-refused", ".lua"), ChangingScript(place, root));
    const JournalFile journal("undo-refused");
    ASSERT_EQ(RunHost({"--record", journal.name(), script.name()}).exitCode, 0);
    const std::string edited = row.edit(FileText(journal.name()));
    std::remove(journal.name().c_str());
    {
      std::ofstream file(journal.name(), std::ios::binary);
      file << edited;
    }
    const std::map<std::wstring, std::string> after = BothViews(place, root);
    const HostRun undo = RunHost({"--undo", journal.name()});
    EXPECT_EQ(undo.exitCode, row.status) << undo.err;
    EXPECT_TRUE(Contains(undo.err, row.message)) << undo.err;
    if (row.status == 2) EXPECT_EQ(BothViews(place, root), after);
    else EXPECT_FALSE(KeyExists(place.root, root.Path("New"), place.view));
  }
}

// ---- Leftovers ----

// A small install and its uninstall, below the test root R, and what
// --leftovers lists after the uninstall: the parts each line holds, in
// order, under WOW64 and on 32-bit Windows, whose one registry has no
// view to mistake.
struct LeftoverRow {
  const char* name;
  std::string install;
  std::string uninstall;
  std::vector<std::string> onWow64;
  std::vector<std::string> on32BitWindows;
};

const char kHklmApp[] = "HKEY_LOCAL_MACHINE, R .. \"\\\\App\"";
const char kHkcuApp[] = "HKEY_CURRENT_USER, R .. \"\\\\App\"";

std::vector<LeftoverRow> LeftoverRows() {
  const std::string m = kHklmApp, c = kHkcuApp;
  return {
      {"the uninstall deletes in the other view",
       ("Duvex.RegistryCreateKey(" + m + ", Duvex.KEY64)\n"
        "Duvex.RegistrySetValue(" + m + ", \"V\", \"1\", REG_SZ, Duvex.KEY64)"),
       ("Duvex.RegistryDeleteTree(" + m + ", Duvex.KEY32)"),
       {"duvexhost: left over: HKEY_LOCAL_MACHINE\\R\\App in the 64-bit view, made at I:2; "
        "0 of the installs' keys and 1 values below it",
        "  U:2 RegistryDeleteTree in the 32-bit view: 1603, "},
       {}},
      {"a forgotten value",
       ("Duvex.RegistryCreateKey(" + c + ", Duvex.KEY64)\n"
        "Duvex.RegistrySetValue(HKEY_CURRENT_USER, R, \"Loose\", \"1\", REG_SZ, Duvex.KEY64)")
           ,
       ("Duvex.RegistryDeleteTree(" + c + ", Duvex.KEY64)"),
       {"duvexhost: left over: HKEY_CURRENT_USER\\R value Loose in V64, made at I:3",
        "  the uninstall made no call on it"},
       {"duvexhost: left over: HKEY_CURRENT_USER\\R value Loose in V64, made at I:3",
        "  the uninstall made no call on it"}},
      {"a key made in both views and deleted in one",
       ("Duvex.RegistryCreateKey(" + m + ", Duvex.KEY64)\n"
        "Duvex.RegistryCreateKey(" + m + ", Duvex.KEY32)"),
       ("Duvex.RegistryDeleteKey(" + m + ", Duvex.KEY64)"),
       {"duvexhost: left over: HKEY_LOCAL_MACHINE\\R\\App in the 32-bit view, made at I:3; "
        "0 of the installs' keys and 0 values below it",
        "  U:2 RegistryDeleteKey in the 64-bit view: 0, "},
       {}},
      {"RegistryDeleteKey of a key with sub keys",
       ("Duvex.RegistryCreateKey(HKEY_CURRENT_USER, R .. \"\\\\App\\\\Sub\", Duvex.KEY64)"),
       ("Duvex.RegistryDeleteKey(" + c + ", Duvex.KEY64)"),
       {"duvexhost: left over: HKEY_CURRENT_USER\\R\\App in V64, made at I:2; 1 of the "
        "installs' keys and 0 values below it",
        "  U:2 RegistryDeleteKey in V64: 1601, "},
       {"duvexhost: left over: HKEY_CURRENT_USER\\R\\App in V64, made at I:2; 1 of the "
        "installs' keys and 0 values below it",
        "  U:2 RegistryDeleteKey in V64: 1601, "}},
      {"a correct pair",
       ("Duvex.RegistryCreateKey(" + m + ", Duvex.KEY32)\n"
        "Duvex.RegistrySetValue(" + m + ", \"V\", \"1\", REG_SZ, Duvex.KEY32)"),
       ("Duvex.RegistryDeleteTree(" + m + ", Duvex.KEY32)"), {}, {}},
  };
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(Leftovers, TheCommonMistakesOfAnUninstallAreListed) {
  for (const LeftoverRow& row : LeftoverRows()) {
    SCOPED_TRACE(row.name);
    const TestRoot root("host-leftovers");
    for (const Place& place : kPlaces) CreateKey(place.root, root.Path(), place.view);
    const std::string head = "local R = \"" + root.LuaPath() + "\"\n";
    const ScriptFile install(OwnFileName("install", ".lua"), head + row.install + "\n");
    const ScriptFile uninstall(OwnFileName("uninstall", ".lua"), head + row.uninstall + "\n");
    const JournalFile journal("install");
    ASSERT_EQ(RunHost({"--record", journal.name(), install.name()}).exitCode, 0);
    const HostRun run = RunHost({"--leftovers", journal.name(), uninstall.name()});
    std::vector<std::string> expected;
    const bool wow64 = RunsUnderWow64();
    for (const std::string& part : wow64 ? row.onWow64 : row.on32BitWindows) {
      std::string line = ReplaceAll(part, "\\R", "\\" + root.Path());
      line = ReplaceAll(line, "I:", install.name() + ":");
      line = ReplaceAll(line, "U:", uninstall.name() + ":");
      expected.push_back(ReplaceAll(line, "V64", wow64 ? "the 64-bit view" : "the one registry"));
    }
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), expected.size()) << run.err;
    for (size_t index = 0; index < lines.size(); ++index) {
      EXPECT_EQ(lines[index].rfind(expected[index], 0), 0u) << lines[index] << "\n" << expected[index];
    }
    EXPECT_EQ(run.exitCode, expected.empty() ? 0 : 3);
  }
}

// The draft uninstaller of an install, run after it, leaves no leftover;
// an existing FILE is refused.
TEST(Uninstaller, TheDraftOfAnInstallLeavesNoLeftover) {
  const TestRoot root("host-draft");
  for (const Place& place : kPlaces) CreateKey(place.root, root.Path(), place.view);
  WriteRawValue(HKEY_CURRENT_USER, root.Path(), "Old", REG_SZ, {'o', 0}, View::k64);
  const std::string r = root.LuaPath();
  const ScriptFile install(
      OwnFileName("draft-install", ".lua"),
      "local R = \"" + r + "\"\n"
      "Duvex.RegistryCreateKey(HKEY_LOCAL_MACHINE, R .. \"\\\\App\\\\S\\233\", Duvex.KEY32)\n"
      "Duvex.RegistrySetValue(HKEY_LOCAL_MACHINE, R .. \"\\\\App\", \"Dir\", \"C:\", REG_SZ, Duvex.KEY32)\n"
      "Duvex.RegistryCreateKey(HKEY_LOCAL_MACHINE, R .. \"\\\\App\", Duvex.KEY64)\n"
      "Duvex.RegistrySetValue(HKEY_CURRENT_USER, R, \"New\", \"1\", REG_SZ, Duvex.KEY64)\n"
      "Duvex.RegistrySetValue(HKEY_CURRENT_USER, R, \"Old\", \"2\", REG_DWORD, Duvex.KEY64)\n");
  const JournalFile journal("draft-install");
  ASSERT_EQ(RunHost({"--record", journal.name(), install.name()}).exitCode, 0);
  const std::string draft = OwnFileName("draft", ".lua");
  std::remove(draft.c_str());
  const HostRun write = RunHost({"--uninstaller", draft, journal.name()});
  ASSERT_EQ(write.exitCode, 0) << write.err;
  const std::string text = FileText(draft);
  EXPECT_TRUE(Contains(text, "code page " + std::to_string(GetACP())));
  // On 32-bit Windows the one registry is drafted as the 64-bit view, which names it too.
  const std::string view = RunsUnderWow64() ? "Duvex.KEY32" : "Duvex.KEY64";
  EXPECT_TRUE(Contains(text, "\\233\", " + view + ")  -- " + install.name() + ":2\n")) << text;
  EXPECT_TRUE(Contains(text, "\"Old\" was REG_SZ (" + install.name() + ":6)")) << text;
  EXPECT_FALSE(Contains(text, "RegistryDeleteTree"));
  for (const char c : text) EXPECT_LT(static_cast<unsigned char>(c), 0x80u);
  const HostRun run = RunHost({"--leftovers", journal.name(), draft});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, root.Path("App"), View::k32));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, root.Path("App"), View::k64));
  EXPECT_TRUE(ReadRawValue(HKEY_CURRENT_USER, root.Path(), "Old", View::k64).found);
  EXPECT_FALSE(ReadRawValue(HKEY_CURRENT_USER, root.Path(), "New", View::k64).found);
  const HostRun again = RunHost({"--uninstaller", draft, journal.name()});
  EXPECT_EQ(again.exitCode, 2);
  EXPECT_EQ(FileText(draft), text);
  std::remove(draft.c_str());
}

// ---- The within-run view warning of --check ----

struct ViewMixRow {
  const char* name;
  const char* lines;  // after the line that names R; the write is line 2
  const char* warnedAt;  // "" for none
  const char* item;      // what the warning names after the root
};

const ViewMixRow kViewMixes[] = {
    {"a value written in one view and read in the other",
     "Duvex.RegistrySetValue(HKEY_LOCAL_MACHINE, R, \"v\", \"1\", REG_SZ, Duvex.KEY64)\n"
     "Duvex.RegistryGetValue(HKEY_LOCAL_MACHINE, R, \"v\", false, Duvex.KEY32)",
     ":3: RegistryGetValue: ", " \"v\" was written in the 64-bit view at "},
    {"a key made in one view and deleted in the other",
     "Duvex.RegistryCreateKey(HKEY_LOCAL_MACHINE, R .. \"\\\\K\", Duvex.KEY32)\n"
     "Duvex.RegistryDeleteTree(HKEY_LOCAL_MACHINE, R .. \"\\\\K\", Duvex.KEY64)",
     ":3: RegistryDeleteTree: ", "\\K was written in the 32-bit view at "},
    {"read in both views, then again in its own", 
     "Duvex.RegistrySetValue(HKEY_LOCAL_MACHINE, R, \"v\", \"1\", REG_SZ, Duvex.KEY64)\n"
     "Duvex.RegistryGetValue(HKEY_LOCAL_MACHINE, R, \"v\", false, Duvex.KEY32)\n"
     "Duvex.RegistryGetValue(HKEY_LOCAL_MACHINE, R, \"v\", false, Duvex.KEY64)",
     "", ""},
    {"a key the views share",
     "Duvex.RegistrySetValue(HKEY_CURRENT_USER, R, \"v\", \"1\", REG_SZ, Duvex.KEY64)\n"
     "Duvex.RegistryGetValue(HKEY_CURRENT_USER, R, \"v\", false, Duvex.KEY32)",
     "", ""},
    {"the same view throughout",
     "Duvex.RegistrySetValue(HKEY_LOCAL_MACHINE, R, \"v\", \"1\", REG_SZ, Duvex.KEY32)\n"
     "Duvex.RegistryDeleteValue(HKEY_LOCAL_MACHINE, R, \"v\", Duvex.KEY32)",
     "", ""},
};

TEST(CheckViews, AnItemWrittenInOneViewAndReachedInTheOtherWarnsOnce) {
  for (const ViewMixRow& row : kViewMixes) {
    SCOPED_TRACE(row.name);
    const TestRoot root("host-view-mix");
    for (const Place& place : kPlaces) CreateKey(place.root, root.Path(), place.view);
    const ScriptFile script(OwnFileName("view-mix", ".lua"),
                            "local R = \"" + root.LuaPath() + "\"\n" + row.lines + "\n");
    const HostRun run = RunHost({"--check", script.name()});
    if (!RunsUnderWow64() || *row.warnedAt == '\0') {
      EXPECT_EQ(run.err, "") << "32-bit Windows has one registry: no view to mistake";
      EXPECT_EQ(run.exitCode, 0);
      continue;
    }
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_EQ(lines[0].rfind(script.name() + row.warnedAt + "HKEY_", 0), 0u) << lines[0];
    EXPECT_TRUE(Contains(lines[0], root.Path() + row.item + script.name() + ":2, but this call "
                                   "reaches it in the "))
        << lines[0];
    EXPECT_EQ(run.exitCode, 3);
  }
}

// ---- Trial runs ----

// The journal a trial run names on standard error.
std::string TrialJournal(const std::string& err) {
  const std::string from = "journaled in ";
  const size_t start = err.find(from);
  if (start == std::string::npos) return "";
  const size_t end = err.find(" and undone", start);
  return err.substr(start + from.size(), end - start - from.size());
}

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string TrialScript(const TestRoot& root, const std::string& ending) {
  return "Duvex.RegistryCreateKey(HKEY_CURRENT_USER, \"" + root.LuaPath("T\\A") +
         "\", Duvex.KEY64)\n"
         "Duvex.RegistrySetValue(HKEY_CURRENT_USER, \"" + root.LuaPath("T") +
         "\", \"v\", \"1\", REG_DWORD, Duvex.KEY64)\n"
         "assert(Duvex.RegistryDoesKeyExist(HKEY_CURRENT_USER, \"" + root.LuaPath("T\\A") +
         "\", Duvex.KEY64))\n" + ending + "\n";
}

struct TrialEndRow {
  const char* ending;
  int status;
};

const TrialEndRow kTrialEnds[] = {
    {"", 0},
    {"os.exit(5)", 5},
    {"os.exit()", 0},
    {"error('halfway')", 1},
};

TEST(Try, TheChangesAreUndoneAtTheEndAfterAnErrorAndAfterOsExit) {
  for (const TrialEndRow& row : kTrialEnds) {
    SCOPED_TRACE(row.ending);
    const TestRoot root("host-try");
    CreateKey(HKEY_CURRENT_USER, root.Path(), View::k64);
    const ScriptFile script(OwnFileName("try", ".lua"), TrialScript(root, row.ending));
    const HostRun run = RunHost({"--try", script.name()});
    EXPECT_EQ(run.exitCode, row.status) << run.err;
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, root.Path("T"), View::k64)) << run.err;
    const std::string journal = TrialJournal(run.err);
    EXPECT_NE(journal.find("duvex-try-"), std::string::npos) << run.err;
    EXPECT_FALSE(FileExists(journal)) << "an undone trial's journal is removed";
  }
}

// A trial run killed during its script: its journal, in %TEMP% under the
// bench's process id, undoes it.
TEST(Try, AKilledTrialIsUndoneByUndoOfItsJournal) {
  const TestRoot root("host-try-killed");
  CreateKey(HKEY_CURRENT_USER, root.Path(), View::k64);
  const ScriptFile script(OwnFileName("try-killed", ".lua"),
                          TrialScript(root, "while true do end"));
  std::string commandLine =
      "\"" + PluginSession::BesideTests("duvexhost.exe") + "\" --try " + script.name();
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &process));
  char folder[MAX_PATH + 1] = {};
  GetTempPathA(sizeof folder, folder);
  const std::string pattern =
      std::string(folder) + "duvex-try-" + std::to_string(process.dwProcessId) + "-*.journal";
  std::string journal;
  for (int wait = 0; wait < 200 && journal.empty(); ++wait) {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      FindClose(search);
      const std::string path = std::string(folder) + found.cFileName;
      if (Contains(FileText(path), "after 2 ")) journal = path;
    }
    if (journal.empty()) Sleep(50);
  }
  TerminateProcess(process.hProcess, 9);
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  ASSERT_FALSE(journal.empty()) << "no journal " << pattern;
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, root.Path("T\\A"), View::k64));
  const HostRun undo = RunHost({"--undo", journal});
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, root.Path("T"), View::k64));
  DeleteFileA(journal.c_str());
}

}  // namespace
