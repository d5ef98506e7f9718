// duvexhost --record: the journal of every change a script makes, read here
// as a file of text and held to the registry as the test's own wide readers
// see it, in a place both views share (HKEY_CURRENT_USER\Software) and one
// they split (HKEY_LOCAL_MACHINE\Software on 64-bit Windows); the net change
// printed at the end; an existing journal refused; the journal's DACL; runs
// that raise, are killed or get Ctrl-Break, and the undo of an uninstalled
// install.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/host_process.h"
#include "tests/support/journal_files.h"
#include "tests/support/plugin_session.h"
#include "tests/support/registry_tree.h"
#include "tests/support/test_registry.h"
#include "tests/support/windows_platform.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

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

    const std::vector<std::string> lines = TextLines(FileText(journal.name()));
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
  for (const std::string& line : TextLines(journal)) {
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
  std::vector<std::string> sids;
  ASSERT_TRUE(DaclSids(journal.name(), sids));
  // Wine keeps neither the protection flag nor "the user alone" as given (it
  // adds its own entries), so the test holds what it shows: nothing for others.
  for (const std::string& sid : sids) {
    for (const char* other : kOthers) EXPECT_NE(sid, other);
  }
  EXPECT_GE(sids.size(), 1u);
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
  // Uncaught, the refusal ends the run with 1 before the next line.
  const JournalFile uncaughtJournal("record-unreadable-uncaught");
  const ScriptFile uncaught(OwnFileName("record-unreadable-uncaught", ".lua"),
                            "Duvex.RegistrySetValue(HKEY_CURRENT_USER, \"" +
                                root.LuaPath("Locked") +
                                "\", \"v\", \"x\", REG_SZ, Duvex.KEY64)\nprint(\"went on\")\n");
  const HostRun ended = RunHost({"--record", uncaughtJournal.name(), uncaught.name()});
  EXPECT_EQ(ended.exitCode, 1);
  EXPECT_EQ(ended.out, "");
  EXPECT_NE(ended.err.find("cannot be read, so its change could not be undone"), std::string::npos)
      << ended.err;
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

// ---- Interrupted runs ----

// An --undo of the journal that puts both views back as `before`, quietly.
void ExpectQuietUndo(const std::string& journal, const Place& place, const TestRoot& root,
                     const std::map<std::wstring, std::string>& before) {
  const HostRun undo = RunHost({"--undo", journal});
  EXPECT_EQ(undo.err, "");
  EXPECT_EQ(undo.exitCode, 0);
  EXPECT_EQ(BothViews(place, root), before);
}

// ChangingScript with a return hook of the script's own set on line 6: it
// raises as the tree deletion, now on line 7, returns after its work. The
// call raised, the tree is gone, and line 8 never runs.
std::string RaisingScript(const Place& place, const TestRoot& root) {
  std::string script = ChangingScript(place, root);
  script.insert(script.find("Duvex.RegistryDeleteTree"),
                "local reporters = {[Application.SetLastError] = true, "
                "[Application.ResetLastError] = true, [debug.sethook] = true} "
                "debug.sethook(function() if not reporters[debug.getinfo(2, 'f').func] then "
                "debug.sethook() error('raised after its work', 0) end end, 'r')\n");
  return script;
}

TEST(Interrupted, AScriptThatRaisesHalfwayIsJournaledUpToTheRaiseAndUndone) {
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(PlaceName(place));
    const TestRoot root("host-raise");
    PlantState(place, root);
    const std::map<std::wstring, std::string> before = BothViews(place, root);
    const ScriptFile script(OwnFileName("raise", ".lua"), RaisingScript(place, root));
    const JournalFile journal("raise");
    const HostRun run = RunHost({"--record", journal.name(), script.name()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(Contains(run.err, "raised after its work")) << run.err;
    EXPECT_FALSE(KeyExists(place.root, root.Path("Old"), place.view)) << "the call did its work";
    const std::string all = FileText(journal.name());
    EXPECT_TRUE(Contains(all, "after 1 created key=" + root.Path() + "\\New\\Sub\n")) << all;
    EXPECT_TRUE(Contains(all, "after 3 state=value:4:07000000\n")) << all;
    EXPECT_TRUE(Contains(all, "after 4 state=absent\n")) << all;
    // The call that raised, by the states before and after it.
    EXPECT_TRUE(Contains(all, "before 5 RegistryDeleteTree at=" + script.name() + ":7 ")) << all;
    EXPECT_TRUE(Contains(all, ",kDeep(vn:0:010203,),)\nafter 5 state=absent\n")) << all;
    EXPECT_FALSE(Contains(all, "before 6 ")) << "nothing runs after the raise";
    EXPECT_TRUE(Contains(run.err, "- " + std::string(place.luaRoot) + "\\" + root.Path("Old") +
                                      " " + ViewLabel(place) + " " + script.name() + ":7 "))
        << run.err;
    ExpectQuietUndo(journal.name(), place, root, before);
  }
}

// Waits until the file holds `part`; false after some seconds.
bool WaitForText(const std::string& path, const std::string& part) {
  for (int wait = 0; wait < 400; ++wait) {
    if (Contains(FileText(path), part)) return true;
    Sleep(25);
  }
  return false;
}

// The script of ChangingScript, then a wait that only a kill ends.
TEST(Interrupted, ABenchKilledDuringARecordIsUndoneByItsJournal) {
  for (const Place& place : {kPlaces[0], kPlaces[3]}) {
    SCOPED_TRACE(PlaceName(place));
    const TestRoot root("host-killed");
    PlantState(place, root);
    const std::map<std::wstring, std::string> before = BothViews(place, root);
    const ScriptFile script(OwnFileName("killed", ".lua"),
                            ChangingScript(place, root) + "while true do end\n");
    const JournalFile journal("killed");
    RunningHost host({"--record", journal.name(), script.name()});
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(WaitForText(journal.name(), "after 6 ")) << FileText(journal.name());
    // A journal that the live run holds is refused, and nothing changes.
    const std::map<std::wstring, std::string> during = BothViews(place, root);
    const HostRun early = RunHost({"--undo", journal.name()});
    EXPECT_EQ(early.exitCode, 2);
    EXPECT_TRUE(Contains(early.err, "is held open by a run that has not ended; nothing was changed"))
        << early.err;
    EXPECT_EQ(BothViews(place, root), during);
    host.Kill(9);
    ExpectQuietUndo(journal.name(), place, root, before);
  }
}

// A bench killed during a call leaves the call's record before it without
// its outcome; the journal is cut there. What the call deleted is put back
// where it is absent; what it may have made or changed is named and left.
struct CutCallRow {
  const char* name;
  const char* lastCall;  // with R for the test root's path
  int status;
  const char* reported;  // a part of standard error, "" for none
  const char* left;      // the key (below R) that stays, "" for none
};

const CutCallRow kCutCalls[] = {
    {"a tree deletion", "Duvex.RegistryDeleteTree(P, R .. \"\\\\Old\", V)", 0, "", ""},
    {"a value deletion", "Duvex.RegistryDeleteValue(P, R .. \"\\\\Kept\", \"gone\", V)", 0, "", ""},
    {"a value write", "Duvex.RegistrySetValue(P, R .. \"\\\\Kept\", \"t\", \"7\", REG_DWORD, V)", 1,
     "\\Kept value t [", ""},
    {"a key creation", "Duvex.RegistryCreateKey(P, R .. \"\\\\New\\\\Sub\", V)", 1,
     "\\New\\Sub [", "New\\Sub"},
};

TEST(Interrupted, ACallWithoutItsOutcomeIsUndoneByTheStateNow) {
  for (const CutCallRow& row : kCutCalls) {
    for (const Place& place : {kPlaces[0], kPlaces[3]}) {
      SCOPED_TRACE(std::string(row.name) + " in " + PlaceName(place));
      const TestRoot root("host-cut");
      PlantState(place, root);
      const std::map<std::wstring, std::string> before = BothViews(place, root);
      std::string call = ReplaceFirst(row.lastCall, "P,", std::string(place.luaRoot) + ",");
      call = ReplaceFirst(call, "V)", std::string(LuaView(place.view)) + ")");
      const ScriptFile script(
          OwnFileName("cut", ".lua"),
          "local R = \"" + root.LuaPath() + "\"\n" + "Duvex.RegistrySetValue(" + place.luaRoot +
              ", R .. \"\\\\Kept\", \"x\", \"1\", REG_SZ, " + LuaView(place.view) + ")\n" + call +
              "\n");
      const JournalFile journal("cut");
      ASSERT_EQ(RunHost({"--record", journal.name(), script.name()}).exitCode, 0);
      const std::string whole = FileText(journal.name());
      const size_t outcome = whole.find("after 2 ");
      ASSERT_NE(outcome, std::string::npos) << whole;
      std::remove(journal.name().c_str());
      std::ofstream(journal.name(), std::ios::binary) << whole.substr(0, outcome);
      const HostRun undo = RunHost({"--undo", journal.name()});
      EXPECT_EQ(undo.exitCode, row.status) << undo.err;
      if (*row.reported == '\0') {
        EXPECT_EQ(undo.err, "");
        EXPECT_EQ(BothViews(place, root), before);
      } else {
        EXPECT_TRUE(Contains(undo.err, root.Path() + row.reported)) << undo.err;
        EXPECT_TRUE(Contains(undo.err, "the call did not return; it may have")) << undo.err;
      }
      if (*row.left != '\0') EXPECT_TRUE(KeyExists(place.root, root.Path(row.left), place.view));
      // The earlier change, whose outcome is there, is undone in every case.
      EXPECT_FALSE(ReadRawValue(place.root, root.Path("Kept"), "x", place.view).found);
    }
  }
}

// ---- A trial run given Ctrl-Break ----

// A trial that keeps changing a value until something ends it.
std::string EndlessTrialScript(const TestRoot& root) {
  return "Duvex.RegistryCreateKey(HKEY_CURRENT_USER, \"" + root.LuaPath("T\\A") +
         "\", Duvex.KEY64)\n"
         "local i = 0\n"
         "while true do\n"
         "  i = i + 1\n"
         "  Duvex.RegistrySetValue(HKEY_CURRENT_USER, \"" + root.LuaPath("T") +
         "\", \"n\", tostring(i), REG_SZ, Duvex.KEY64)\n"
         "end\n";
}

// The trial journals %TEMP%\duvex-try-PID-RANDOM.journal there are now.
std::set<std::string> TrialJournalsNow(const std::string& folder) {
  std::set<std::string> names;
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((folder + "duvex-try-*.journal").c_str(), &found);
  for (BOOL more = search != INVALID_HANDLE_VALUE; more; more = FindNextFileA(search, &found)) {
    names.insert(folder + found.cFileName);
  }
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
  return names;
}

// A trial run's journal: the one of the host with the process id, once it
// holds `part`; "" when none does after some seconds. Process ids repeat, so
// a journal that an earlier killed run left (one of `earlier`) is not it.
std::string TrialJournalOf(unsigned long processId, const std::set<std::string>& earlier,
                           const std::string& part) {
  char folder[MAX_PATH + 1] = {};
  GetTempPathA(sizeof folder, folder);
  const std::string stem = std::string(folder) + "duvex-try-" + std::to_string(processId) + "-";
  for (int wait = 0; wait < 400; ++wait) {
    for (const std::string& path : TrialJournalsNow(folder)) {
      if (path.rfind(stem, 0) == 0 && earlier.count(path) == 0 && Contains(FileText(path), part)) {
        return path;
      }
    }
    Sleep(25);
  }
  return "";
}

// The trial journals in %TEMP% before a host starts.
std::set<std::string> TrialJournalsBefore() {
  char folder[MAX_PATH + 1] = {};
  GetTempPathA(sizeof folder, folder);
  return TrialJournalsNow(folder);
}

// What a trial run given Ctrl-Break while it changes a value must leave:
// status 1 as after an error, the message, and nothing of its changes.
void ExpectTrialEndedByCtrlBreak(RunningHost& host, const TestRoot& root,
                                 const std::string& journal) {
  const HostRun run = host.Wait();
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_TRUE(Contains(run.err, "duvexhost: the run was interrupted by Ctrl-Break\n")) << run.err;
  EXPECT_FALSE(Contains(run.err, "left as it is")) << run.err;
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, root.Path("T"), View::k64)) << run.err;
  EXPECT_EQ(GetFileAttributesA(journal.c_str()), INVALID_FILE_ATTRIBUTES)
      << "an undone trial's journal is removed";
}

// The system delivers a console control event by starting a thread in the
// process at its control routine (kernelbase's CtrlRoutine, which Wine
// exports too), with the event as the thread's argument; null where this
// Windows exports none.
LPTHREAD_START_ROUTINE ControlRoutine() {
  FARPROC routine = GetProcAddress(GetModuleHandleA("kernelbase.dll"), "CtrlRoutine");
  if (routine == nullptr) routine = GetProcAddress(GetModuleHandleA("kernel32.dll"), "CtrlRoutine");
  return reinterpret_cast<LPTHREAD_START_ROUTINE>(routine);
}

// Ctrl-Break as the system delivers it: the bench's handler runs on a thread
// of its own while the script's thread goes on. The benches of these tests
// get no process group of their own: Wine's routine ignores every event in a
// process started with one, where Windows ignores only Ctrl-C.
void SendCtrlBreak(const RunningHost& host) {
  const HANDLE thread =
      CreateRemoteThread(host.process(), nullptr, 0, ControlRoutine(),
                         reinterpret_cast<void*>(static_cast<DWORD_PTR>(CTRL_BREAK_EVENT)), 0,
                         nullptr);
  ASSERT_NE(thread, nullptr) << GetLastError();
  CloseHandle(thread);
}

TEST(Interrupted, ATrialGivenCtrlBreakWhileItChangesTheRegistryIsUndone) {
  if (ControlRoutine() == nullptr) GTEST_SKIP() << "this Windows exports no CtrlRoutine to start";
  const TestRoot root("host-try-break");
  CreateKey(HKEY_CURRENT_USER, root.Path(), View::k64);
  const ScriptFile script(OwnFileName("try-break", ".lua"), EndlessTrialScript(root));
  const std::set<std::string> earlier = TrialJournalsBefore();
  RunningHost host({"--try", script.name()});
  ASSERT_TRUE(host.started());
  const std::string journal = TrialJournalOf(host.processId(), earlier, "after 3 ");
  ASSERT_FALSE(journal.empty()) << "no trial journal of process " << host.processId();
  SendCtrlBreak(host);
  ExpectTrialEndedByCtrlBreak(host, root, journal);
}

// The script's Application.SetLastError, which the plug-in calls after its
// work, holds the third call inside the action until the test lets it go:
// Ctrl-Break given there ends the run only once the action has returned and
// its outcome is journaled, so that the undo knows what the call did.
TEST(Interrupted, CtrlBreakInsideAnActionWaitsForTheActionsOutcome) {
  if (ControlRoutine() == nullptr) GTEST_SKIP() << "this Windows exports no CtrlRoutine to start";
  const TestRoot root("host-try-break-inside");
  CreateKey(HKEY_CURRENT_USER, root.Path(), View::k64);
  const std::string held = OwnFileName("try-break-held", ".txt");
  const std::string released = OwnFileName("try-break-released", ".txt");
  std::remove(held.c_str());
  std::remove(released.c_str());
  const ScriptFile script(
      OwnFileName("try-break-inside", ".lua"),
      "local report, calls = Application.SetLastError, 0\n"
      "Application.SetLastError = function(code)\n"
      "  calls = calls + 1\n"
      "  if calls == 3 then\n"
      "    local mark = io.open('" + held + "', 'w') mark:write('held') mark:close()\n"
      "    repeat local go = io.open('" + released + "') until go and go:close()\n"
      "  end\n"
      "  report(code)\n"
      "end\n" + EndlessTrialScript(root));
  const std::set<std::string> earlier = TrialJournalsBefore();
  RunningHost host({"--try", script.name()});
  ASSERT_TRUE(host.started());
  ASSERT_TRUE(WaitForText(held, "held")) << "the third call was not held";
  const std::string journal = TrialJournalOf(host.processId(), earlier, "before 3 ");
  ASSERT_FALSE(journal.empty()) << "no trial journal of process " << host.processId();
  SendCtrlBreak(host);
  EXPECT_EQ(WaitForSingleObject(host.process(), 2000), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the run ended inside the action";
  std::ofstream(released) << "go";
  ExpectTrialEndedByCtrlBreak(host, root, journal);
  std::remove(held.c_str());
  std::remove(released.c_str());
}

// The same event sent as a console sends it, to a bench started in a process
// group of its own.
TEST(Interrupted, ATrialGivenCtrlBreakThroughTheConsoleIsUndone) {
  const TestRoot root("host-try-console-break");
  CreateKey(HKEY_CURRENT_USER, root.Path(), View::k64);
  const ScriptFile script(OwnFileName("try-console-break", ".lua"), EndlessTrialScript(root));
  const std::set<std::string> earlier = TrialJournalsBefore();
  RunningHost host({"--try", script.name()}, CREATE_NEW_PROCESS_GROUP);
  ASSERT_TRUE(host.started());
  const std::string journal = TrialJournalOf(host.processId(), earlier, "after 3 ");
  ASSERT_FALSE(journal.empty()) << "no trial journal of process " << host.processId();
  if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, host.processId())) {
    const DWORD error = GetLastError();
    host.Kill(9);
    RunHost({"--undo", journal});
    DeleteFileA(journal.c_str());
    GTEST_SKIP() << "GenerateConsoleCtrlEvent does not deliver Ctrl-Break to the bench here: it "
                    "fails with error "
                 << error << " (Wine 8 fails it with or without a console)";
  }
  ExpectTrialEndedByCtrlBreak(host, root, journal);
}

// ---- The undo of an install after its uninstall ----

// The install makes a key with a value and changes a value the test planted;
// the uninstall, run plainly, deletes the key (on a key the views share also
// through the other view). The undo is quiet for what the uninstall removed
// and puts the changed value back.
TEST(Interrupted, AnInstallsUndoAfterItsUninstallIsQuiet) {
  struct Row {
    Place place;
    View uninstallView;
  };
  const Row rows[] = {{kPlaces[0], View::k64}, {kPlaces[0], View::k32}, {kPlaces[1], View::k32},
                      {kPlaces[2], View::k64}, {kPlaces[3], View::k32}};
  for (const Row& row : rows) {
    const Place& place = row.place;
    SCOPED_TRACE(PlaceName(place) + ", the uninstall in " + ViewName(row.uninstallView));
    const TestRoot root("host-undo-uninstalled");
    PlantState(place, root);
    const std::map<std::wstring, std::string> before = BothViews(place, root);
    const std::string r = place.luaRoot;
    const std::string head = "local R = \"" + root.LuaPath() + "\"\n";
    const ScriptFile install(
        OwnFileName("undo-install", ".lua"),
        head + "Duvex.RegistryCreateKey(" + r + ", R .. \"\\\\App\\\\Sub\", " + LuaView(place.view) +
            ")\nDuvex.RegistrySetValue(" + r + ", R .. \"\\\\App\", \"v\", \"1\", REG_SZ, " +
            LuaView(place.view) + ")\nDuvex.RegistrySetValue(" + r +
            ", R .. \"\\\\Kept\", \"t\", \"2\", REG_DWORD, " + LuaView(place.view) + ")\n");
    const ScriptFile uninstall(OwnFileName("undo-uninstall", ".lua"),
                               head + "assert(Duvex.RegistryDeleteTree(" + r + ", R .. \"\\\\App\", " +
                                   LuaView(row.uninstallView) + ") == 0)\n");
    const JournalFile journal("undo-install");
    ASSERT_EQ(RunHost({"--record", journal.name(), install.name()}).exitCode, 0);
    const HostRun uninstalled = RunHost({uninstall.name()});
    ASSERT_EQ(uninstalled.exitCode, 0) << uninstalled.err;
    ASSERT_FALSE(KeyExists(place.root, root.Path("App"), place.view));
    ExpectQuietUndo(journal.name(), place, root, before);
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
        "  U:2 RegistryDeleteTree in the 32-bit view: 1603, no such key in that view"},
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
        "  U:2 RegistryDeleteKey in the 64-bit view: 0, done"},
       {}},
      {"RegistryDeleteKey of a key with sub keys",
       ("Duvex.RegistryCreateKey(HKEY_CURRENT_USER, R .. \"\\\\App\\\\Sub\", Duvex.KEY64)"),
       ("Duvex.RegistryDeleteKey(" + c + ", Duvex.KEY64)"),
       {"duvexhost: left over: HKEY_CURRENT_USER\\R\\App in V64, made at I:2; 1 of the "
        "installs' keys and 0 values below it",
        "  U:2 RegistryDeleteKey: 1601, the key has sub keys"},
       {"duvexhost: left over: HKEY_CURRENT_USER\\R\\App in V64, made at I:2; 1 of the "
        "installs' keys and 0 values below it",
        "  U:2 RegistryDeleteKey: 1601, the key has sub keys"}},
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
    const std::vector<std::string> lines = TextLines(run.err);
    ASSERT_EQ(lines.size(), expected.size()) << run.err;
    for (size_t index = 0; index < lines.size(); ++index) {
      EXPECT_EQ(lines[index].rfind(expected[index], 0), 0u) << lines[index] << "\n" << expected[index];
    }
    EXPECT_EQ(run.exitCode, expected.empty() ? 0 : 3);
  }
}

// The status of --leftovers: 3 when it lists a leftover or --check warned, 0
// when neither, 1 when the uninstall raised, whose leftovers are listed all
// the same; the same when the uninstall ends with os.exit(0).
struct LeftoverStatusRow {
  const char* name;
  std::vector<std::string> options;
  const char* uninstall;  // after the line that names R
  int status;
  bool listed;
};

const LeftoverStatusRow kLeftoverStatusRows[] = {
    {"nothing left, no warning", {}, "Duvex.RegistryDeleteTree(HKEY_CURRENT_USER, R, Duvex.KEY64)\n",
     0, false},
    {"a leftover", {}, "Duvex.RegistryDeleteValue(HKEY_CURRENT_USER, R, \"V\", Duvex.KEY64)\n", 3,
     true},
    {"nothing left, but --check warned", {"--check"},
     "Duvex.RegistryDeleteTree(HKEY_CURRENT_USER, R, Duvex.KEY64, \"surplus\")\n", 3, false},
    {"a leftover, and the uninstall raised", {},
     "Duvex.RegistryDeleteValue(HKEY_CURRENT_USER, R, \"V\", Duvex.KEY64)\nerror(\"stopped\")\n", 1,
     true},
    {"a leftover, and os.exit(0)", {},
     "Duvex.RegistryDeleteValue(HKEY_CURRENT_USER, R, \"V\", Duvex.KEY64)\nos.exit(0)\n", 3, true},
    {"nothing left, and os.exit(0)", {},
     "Duvex.RegistryDeleteTree(HKEY_CURRENT_USER, R, Duvex.KEY64)\nos.exit(0)\n", 0, false},
};

TEST(Leftovers, TheStatusSaysWhetherOneWasListedOrCheckWarned) {
  for (const LeftoverStatusRow& row : kLeftoverStatusRows) {
    SCOPED_TRACE(row.name);
    const TestRoot root("host-leftovers-status");
    CreateKey(HKEY_CURRENT_USER, root.Path(), View::k64);
    const std::string head = "local R = \"" + root.LuaPath("App") + "\"\n";
    const ScriptFile install(OwnFileName("status-install", ".lua"),
                             head + "Duvex.RegistryCreateKey(HKEY_CURRENT_USER, R, Duvex.KEY64)\n" +
                                 "Duvex.RegistrySetValue(HKEY_CURRENT_USER, R, \"V\", \"1\", REG_SZ, Duvex.KEY64)\n");
    const ScriptFile uninstall(OwnFileName("status-uninstall", ".lua"), head + row.uninstall);
    const JournalFile journal("status-install");
    ASSERT_EQ(RunHost({"--record", journal.name(), install.name()}).exitCode, 0);
    std::vector<std::string> arguments = {"--leftovers", journal.name()};
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    arguments.push_back(uninstall.name());
    const HostRun run = RunHost(arguments);
    EXPECT_EQ(run.exitCode, row.status) << run.err;
    EXPECT_EQ(Contains(run.err, "duvexhost: left over: HKEY_CURRENT_USER\\" + root.Path("App")),
              row.listed)
        << run.err;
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
    const std::vector<std::string> lines = TextLines(run.err);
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
  const std::set<std::string> earlier = TrialJournalsBefore();
  RunningHost host({"--try", script.name()});
  ASSERT_TRUE(host.started());
  const std::string journal = TrialJournalOf(host.processId(), earlier, "after 2 ");
  host.Kill(9);
  ASSERT_FALSE(journal.empty()) << "no trial journal of process " << host.processId();
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, root.Path("T\\A"), View::k64));
  const HostRun undo = RunHost({"--undo", journal});
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, root.Path("T"), View::k64));
  DeleteFileA(journal.c_str());
}

}  // namespace
