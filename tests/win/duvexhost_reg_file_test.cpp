// duvexhost --undo JOURNAL --reg FOLDER: the .reg files of the state before
// a run, read as bytes on a small fixture, then imported with the system's
// reg.exe in each view and held to what --undo gives, as the tests' own wide
// readers see both views, in a place the views share
// (HKEY_CURRENT_USER\Software) and one they split (HKEY_LOCAL_MACHINE\Software
// on 64-bit Windows); an item changed since the run; the refusals, which
// write nothing; the files' DACL.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/host_process.h"
#include "tests/support/journal_files.h"
#include "tests/support/test_registry.h"
#include "tests/support/windows_platform.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A file the bench writes, and the view reg import takes it in: one per
// view under WOW64, one without a view on 32-bit Windows.
struct RegFileName {
  const char* name;
  const char* importView;  // null: no /reg: option
};

std::vector<RegFileName> ExpectedFiles() {
  if (RunsUnderWow64()) return {{"undo-64.reg", "/reg:64"}, {"undo-32.reg", "/reg:32"}};
  return {{"undo.reg", nullptr}};
}

const char* const kEveryFileName[] = {"undo-64.reg", "undo-32.reg", "undo.reg"};

// A folder of the test's own for the files, removed with them before and after.
class RegFolder {
 public:
  explicit RegFolder(const std::string& stem, bool create = true)
      : name_(OwnFileName(stem, "")) {
    Remove();
    if (create) CreateDirectoryA(name_.c_str(), nullptr);
  }
  ~RegFolder() { Remove(); }
  const std::string& name() const { return name_; }
  std::string File(const char* file) const { return name_ + "\\" + file; }
  bool Holds(const char* file) const {
    return GetFileAttributesA(File(file).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

 private:
  void Remove() const {
    for (const char* file : kEveryFileName) DeleteFileA(File(file).c_str());
    RemoveDirectoryA(name_.c_str());
  }
  std::string name_;
};

// The file's text after its byte-order mark, every UTF-16 unit outside
// ASCII as '?' (the tests' names are ASCII); "no mark" when the file does
// not begin with FF FE.
std::string RegText(const std::string& path) {
  const std::string bytes = FileText(path);
  if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0) return "no mark";
  std::string text;
  for (size_t at = 2; at + 1 < bytes.size(); at += 2) {
    const unsigned unit = static_cast<unsigned char>(bytes[at]) |
                          static_cast<unsigned char>(bytes[at + 1]) << 8;
    text += unit < 0x80 ? static_cast<char>(unit) : '?';
  }
  return text;
}

// A section of a file: its bracketed line and its values, a line folded
// with a backslash joined with the next one after its two-space indent.
struct Section {
  std::string header;
  std::vector<std::string> values;
};

std::vector<Section> Sections(const std::string& text) {
  std::vector<Section> sections;
  std::string logical;
  size_t from = text.find("\r\n\r\n") + 4;  // after the header line and its empty line
  for (size_t end = text.find("\r\n", from); end != std::string::npos;
       from = end + 2, end = text.find("\r\n", from)) {
    std::string line = text.substr(from, end - from);
    if (!logical.empty()) line = logical + line.substr(2);
    logical.clear();
    if (!line.empty() && line.back() == '\\') {
      logical = line.substr(0, line.size() - 1);
    } else if (!line.empty() && line[0] == '[') {
      sections.push_back({line, {}});
    } else if (!line.empty() && !sections.empty()) {
      sections.back().values.push_back(line);
    }
  }
  return sections;
}

// ---- A value of every type, and its line in the file ----

struct FormatRow {
  const char* why;
  std::wstring name;
  DWORD type;
  std::vector<unsigned char> bytes;
  const char* line;
  // Wine's import appends a NUL to string data that is not even-length and
  // NUL-terminated, so after an import such a value is compared by its type.
  bool setAsideAfterImport;
};

std::vector<unsigned char> Counting(size_t count) {
  std::vector<unsigned char> bytes(count);
  for (size_t at = 0; at < count; ++at) bytes[at] = static_cast<unsigned char>(at);
  return bytes;
}

const std::vector<FormatRow>& FormatRows() {
  static const std::vector<FormatRow> rows = {
      {"REG_SZ ending in its one NUL, quoted with its escapes", L"sz", REG_SZ,
       {'a', 0, '"', 0, '\\', 0, 0, 0}, "\"sz\"=\"a\\\"\\\\\"", false},
      {"odd-length REG_SZ", L"odd", REG_SZ, {'o', 0, 'd'}, "\"odd\"=hex(1):6f,00,64", true},
      {"odd-length REG_SZ whose whole units end in a NUL", L"odd after nul", REG_SZ,
       {'a', 0, 0, 0, 7}, "\"odd after nul\"=hex(1):61,00,00,00,07", true},
      {"REG_SZ with a NUL inside", L"nul inside", REG_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0},
       "\"nul inside\"=hex(1):61,00,00,00,62,00,00,00", false},
      {"REG_SZ without its NUL", L"unended", REG_SZ, {'a', 0}, "\"unended\"=hex(1):61,00", true},
      {"REG_SZ with a line feed", L"lf", REG_SZ, {'a', 0, '\n', 0, 0, 0},
       "\"lf\"=hex(1):61,00,0a,00,00,00", false},
      // Wine keeps empty data as it is.
      {"empty REG_SZ", L"empty", REG_SZ, {}, "\"empty\"=hex(1):", false},
      {"REG_EXPAND_SZ", L"expand", REG_EXPAND_SZ, {'%', 0, 'x', 0, '%', 0, 0, 0},
       "\"expand\"=hex(2):25,00,78,00,25,00,00,00", false},
      {"REG_MULTI_SZ", L"multi", REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0},
       "\"multi\"=hex(7):61,00,00,00,62,00,00,00,00,00", false},
      {"REG_DWORD of four bytes", L"dword", REG_DWORD, {0x2a, 0, 0, 0x80},
       "\"dword\"=dword:8000002a", false},
      {"REG_DWORD of three bytes", L"short dword", REG_DWORD, {1, 2, 3},
       "\"short dword\"=hex(4):01,02,03", false},
      {"REG_QWORD", L"qword", REG_QWORD, {5, 0, 0, 0, 0, 0, 0, 1},
       "\"qword\"=hex(b):05,00,00,00,00,00,00,01", false},
      {"REG_BINARY", L"binary", REG_BINARY, {1, 0xff}, "\"binary\"=hex:01,ff", false},
      {"REG_NONE", L"none", REG_NONE, {1}, "\"none\"=hex(0):01", false},
      {"a type without a conversion", L"type 0x20", 0x20, {5, 6},
       "\"type 0x20\"=hex(20):05,06", false},
      {"the default value", L"", REG_SZ, {'d', 0, 0, 0}, "@=\"d\"", false},
      {"a name with a quote and a backslash", L"say \"hi\"\\now", REG_DWORD, {1, 0, 0, 0},
       "\"say \\\"hi\\\"\\\\now\"=dword:00000001", false},
      {"bytes over several lines", L"long", REG_BINARY, Counting(40),
       "\"long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,"
       "17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27",
       false},
  };
  return rows;
}

void PlantEveryType(HKEY root, const std::string& path, View view) {
  for (const FormatRow& row : FormatRows()) {
    WriteWideValue(root, Wide(path), row.name, row.type, row.bytes, view);
  }
}

// An ASCII name as a Lua string literal.
std::string LuaText(const std::wstring& name) {
  std::string literal = "\"";
  for (const wchar_t unit : name) {
    if (unit == L'"' || unit == L'\\') literal += '\\';
    literal += static_cast<char>(unit);
  }
  return literal + "\"";
}

std::string LuaView(View view) { return view == View::k64 ? "Duvex.KEY64" : "Duvex.KEY32"; }

// The bench's run of --undo JOURNAL --reg FOLDER.
HostRun WriteRegFiles(const JournalFile& journal, const RegFolder& folder) {
  return RunHost({"--undo", journal.name(), "--reg", folder.name()});
}

// The fixture: a tree of every type, deleted; a key path made; a value
// added to a key that was there.
TEST(RegFile, TheBytesOfTheFileAreTheFormatsOfEachType) {
  const TestRoot root("host-reg-bytes");
  PlantEveryType(HKEY_CURRENT_USER, root.Path("Tree"), View::k64);
  const std::string r = "HKEY_CURRENT_USER, \"" + root.LuaPath();
  const ScriptFile script(OwnFileName("reg-bytes", ".lua"),
                          "Duvex.RegistryDeleteTree(" + r + "\\\\Tree\", Duvex.KEY64)\n"
                          "Duvex.RegistryCreateKey(" + r + "\\\\New\\\\Sub\", Duvex.KEY64)\n"
                          "Duvex.RegistrySetValue(" + r + "\\\\New\", \"s\", \"x\", REG_SZ, Duvex.KEY64)\n"
                          "Duvex.RegistrySetValue(" + r + "\", \"added\", \"1\", REG_SZ, Duvex.KEY64)\n");
  const JournalFile journal("reg-bytes");
  ASSERT_EQ(RunHost({"--record", journal.name(), script.name()}).exitCode, 0);
  const RegFolder folder("reg-bytes");
  const HostRun run = WriteRegFiles(journal, folder);
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.exitCode, 0);

  const std::vector<RegFileName> files = ExpectedFiles();
  const std::string text = RegText(folder.File(files[0].name));
  const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
  ASSERT_EQ(text.compare(0, header.size(), header), 0) << text;
  // Every line ends in CR LF, and no line is longer than 80 characters.
  size_t lineStart = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\n') {
      EXPECT_TRUE(at > 0 && text[at - 1] == '\r') << "a line feed without its CR at " << at;
      EXPECT_LE(at - lineStart - 1, 80u) << text.substr(lineStart, at - lineStart);
      lineStart = at + 1;
    } else if (text[at] == '\r') {
      EXPECT_TRUE(at + 1 < text.size() && text[at + 1] == '\n') << "a CR alone at " << at;
    }
  }
  EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n") << "the last section ends with an empty line";

  const std::string key = "HKEY_CURRENT_USER\\" + root.Path();
  const std::vector<Section> sections = Sections(text);
  ASSERT_EQ(sections.size(), 3u) << text;
  // Only the topmost key the script made is deleted, and first; its value
  // and the key below it go with it.
  EXPECT_EQ(sections[0].header, "[-" + key + "\\New]");
  EXPECT_TRUE(sections[0].values.empty());
  EXPECT_EQ(sections[1].header, "[" + key + "\\Tree]");
  EXPECT_EQ(sections[2].header, "[" + key + "]");
  EXPECT_EQ(sections[2].values, std::vector<std::string>{"\"added\"=-"});
  for (const FormatRow& row : FormatRows()) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(std::count(sections[1].values.begin(), sections[1].values.end(), row.line), 1)
        << text;
  }
  EXPECT_EQ(sections[1].values.size(), FormatRows().size()) << text;
  EXPECT_TRUE(Contains(text, "\\\r\n  ")) << "long hex data is folded";
  // A key the views share is in the file of the view the script named, alone.
  for (size_t other = 1; other < files.size(); ++other) {
    EXPECT_EQ(RegText(folder.File(files[other].name)), header);
  }
}

// ---- Imported, the files give what --undo gives ----

// Lines of a script that changes, in one view, every value of A\Values to
// another type, deletes two values of A\Gone and the tree A\Tree, makes
// A\New\Sub with a value and adds a value to A\Values. `turn` picks other
// data for a second round through the other view.
std::string ChangesInView(const Place& place, const TestRoot& root, View view, int turn) {
  static const char* const kWrites[] = {"\"x\", REG_SZ",     "\"7\", REG_DWORD",
                                        "\"0102\", REG_BINARY", "\"%y%\", REG_EXPAND_SZ",
                                        "\"a|b\", REG_MULTI_SZ", "\"9\", 11"};
  const std::string r = std::string(place.luaRoot) + ", \"" + root.LuaPath("A");
  const std::string v = ", " + LuaView(view) + ")\n";
  std::string lines;
  int index = turn;
  for (const FormatRow& row : FormatRows()) {
    lines += "Duvex.RegistrySetValue(" + r + "\\\\Values\", " + LuaText(row.name) + ", " +
             kWrites[index++ % 6] + v;
  }
  return lines + "Duvex.RegistryDeleteValue(" + r + "\\\\Gone\", \"g1\"" + v +
         "Duvex.RegistryDeleteValue(" + r + "\\\\Gone\", \"g2\"" + v +
         "Duvex.RegistryDeleteTree(" + r + "\\\\Tree\"" + v +
         "Duvex.RegistryCreateKey(" + r + "\\\\New\\\\Sub\"" + v +
         "Duvex.RegistrySetValue(" + r + "\\\\New\\\\Sub\", \"made\", \"1\", REG_SZ" + v +
         "Duvex.RegistrySetValue(" + r + "\\\\Values\", \"added\", \"" + std::to_string(turn) +
         "\", REG_DWORD" + v;
}

// The views a hive keeps apart: one where they share it.
std::vector<View> DistinctViews(HKEY hive) {
  if (ViewsShare(hive)) return {View::k64};
  return {View::k64, View::k32};
}

void PlantPlace(const Place& place, const TestRoot& root) {
  for (const View view : DistinctViews(place.root)) {
    PlantEveryType(place.root, root.Path("A\\Values"), view);
    PlantEveryType(place.root, root.Path("A\\Tree\\Deep"), view);
    WriteRawValue(place.root, root.Path("A\\Tree"), "t", REG_BINARY, {7}, view);
    WriteRawValue(place.root, root.Path("A\\Gone"), "g1", REG_DWORD, {1, 0, 0, 0}, view);
    WriteRawValue(place.root, root.Path("A\\Gone"), "g2", REG_BINARY, {2}, view);
    WriteRawValue(place.root, root.Path("A\\Gone"), "kept", REG_BINARY, {3}, view);
  }
}

// Both views with the data of the values set aside after an import
// replaced by their type alone.
std::map<std::wstring, std::string> SetAside(std::map<std::wstring, std::string> items) {
  for (auto& item : items) {
    for (const FormatRow& row : FormatRows()) {
      const std::wstring suffix = L"|" + row.name;
      const std::wstring& name = item.first;
      if (row.setAsideAfterImport && name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        item.second = item.second.substr(0, item.second.find(':')) + ": set aside";
      }
    }
  }
  return items;
}

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (const wchar_t unit : text) narrow += unit < 0x80 ? static_cast<char>(unit) : '?';
  return narrow;
}

// The items in which two states differ, named; empty when they are equal.
std::string Differences(const std::map<std::wstring, std::string>& got,
                        const std::map<std::wstring, std::string>& expected) {
  std::string differences;
  for (const auto& item : got) {
    const auto other = expected.find(item.first);
    if (other == expected.end()) differences += Narrow(item.first) + " is there too\n";
    else if (other->second != item.second) differences += Narrow(item.first) + " differs\n";
  }
  for (const auto& item : expected) {
    if (got.count(item.first) == 0) differences += Narrow(item.first) + " is missing\n";
  }
  return differences;
}

// Wine's reg import deletes the key of a [-KEY] section in the 32-bit view
// whatever view it imports in (/reg:64, and a 64-bit reg.exe, too), so under
// Wine the 64-bit view of a split key keeps the key A\New that its file
// deletes: that key alone is set aside here, every other item compared.
std::map<std::wstring, std::string> WithoutWinesUndeletedKey(
    std::map<std::wstring, std::string> items, const Place& place) {
  if (!RunsUnderWine() || ViewsShare(place.root)) return items;
  const std::wstring kept = L"64\\A\\New\\";
  for (auto item = items.begin(); item != items.end();) {
    const bool below = item->first.compare(0, kept.size(), kept) == 0 ||
                       item->first.compare(0, kept.size(), L"64\\A\\New|") == 0;
    item = below ? items.erase(item) : std::next(item);
  }
  return items;
}

void Import(const RegFolder& folder) {
  for (const RegFileName& file : ExpectedFiles()) {
    SCOPED_TRACE(file.name);
    std::vector<std::string> arguments = {"import", folder.File(file.name)};
    if (file.importView != nullptr) arguments.push_back(file.importView);
    const HostRun run = RunProgram("reg", arguments);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  }
}

TEST(RegFile, ImportedInEachViewTheFilesGiveTheStateUndoGives) {
  for (const Place& place : {kPlaces[0], kPlaces[2]}) {
    SCOPED_TRACE(PlaceName(place));
    const TestRoot root("host-reg-import");
    PlantPlace(place, root);
    const std::map<std::wstring, std::string> before = BothViews(place, root);
    const ScriptFile script(OwnFileName("reg-import", ".lua"),
                            ChangesInView(place, root, View::k64, 0) +
                                ChangesInView(place, root, View::k32, 1));
    const JournalFile undone("reg-import-undone");
    ASSERT_EQ(RunHost({"--record", undone.name(), script.name()}).exitCode, 0);
    ASSERT_NE(BothViews(place, root), before);
    const HostRun undo = RunHost({"--undo", undone.name()});
    ASSERT_EQ(undo.exitCode, 0) << undo.err;
    const std::map<std::wstring, std::string> byUndo = BothViews(place, root);
    EXPECT_EQ(byUndo, before);

    const JournalFile imported("reg-import");
    ASSERT_EQ(RunHost({"--record", imported.name(), script.name()}).exitCode, 0);
    const RegFolder folder("reg-import");
    const HostRun write = WriteRegFiles(imported, folder);
    EXPECT_EQ(write.err, "");
    ASSERT_EQ(write.exitCode, 0);
    const std::vector<RegFileName> files = ExpectedFiles();
    for (const char* file : kEveryFileName) {
      const bool expected = std::any_of(files.begin(), files.end(), [file](const RegFileName& name) {
        return std::string(name.name) == file;
      });
      EXPECT_EQ(folder.Holds(file), expected) << file;
    }
    if (RunsUnderWow64()) {
      // A shared item stands in the file of its first change's view only;
      // a split key's changes in each view's own file.
      const std::string ofThe32BitView = RegText(folder.File("undo-32.reg"));
      EXPECT_EQ(Contains(ofThe32BitView, "\\A\\New]"), !ViewsShare(place.root)) << ofThe32BitView;
      EXPECT_EQ(Contains(ofThe32BitView, "\"added\"=-"), !ViewsShare(place.root));
    }
    Import(folder);
    EXPECT_EQ(Differences(SetAside(WithoutWinesUndeletedKey(BothViews(place, root), place)),
                          SetAside(byUndo)),
              "");
  }
}

// ---- An item changed since the run ----

// The line of ChangesInView that writes the row's value.
size_t RowLine(const std::wstring& name) {
  const std::vector<FormatRow>& rows = FormatRows();
  return std::find_if(rows.begin(), rows.end(), [&name](const FormatRow& row) {
           return row.name == name;
         }) - rows.begin() + 1;
}

// A .reg file describes the state before the run: an item changed since is
// put back all the same, and named on standard error.
TEST(RegFile, AnItemChangedSinceTheRunIsNamedAndPutBackByTheFile) {
  const Place& place = kPlaces[0];
  const TestRoot root("host-reg-later");
  PlantPlace(place, root);
  const std::map<std::wstring, std::string> before = BothViews(place, root);
  const ScriptFile script(OwnFileName("reg-later", ".lua"), ChangesInView(place, root, View::k64, 0));
  const JournalFile journal("reg-later");
  ASSERT_EQ(RunHost({"--record", journal.name(), script.name()}).exitCode, 0);
  WriteRawValue(place.root, root.Path("A\\Values"), "binary", REG_BINARY, {9}, place.view);
  WriteRawValue(place.root, root.Path("A\\New"), "foreign", REG_BINARY, {9}, place.view);
  const RegFolder folder("reg-later");
  const HostRun run = WriteRegFiles(journal, folder);
  EXPECT_EQ(run.exitCode, 0);
  const std::string file = folder.File(ExpectedFiles()[0].name);
  const std::string view = RunsUnderWow64() ? "64-bit view" : "the one registry";
  const std::string key = "HKEY_CURRENT_USER\\" + root.Path("A");
  EXPECT_TRUE(Contains(run.err, "duvexhost: " + file + " puts back " + key +
                                    "\\Values value binary [" + view +
                                    "], changed by RegistrySetValue at " + script.name() +
                                    ":" + std::to_string(RowLine(L"binary")) +
                                    ", over a later change: its state is not the one the "
                                    "run left\n"))
      << run.err;
  EXPECT_TRUE(Contains(run.err, " puts back " + key + "\\New [" + view +
                                    "], changed by RegistryCreateKey at " + script.name() +
                                    ":" + std::to_string(FormatRows().size() + 4) +
                                    ", over a later change: it holds values or keys the run "
                                    "did not leave there\n"))
      << run.err;
  EXPECT_TRUE(Contains(RegText(file), "\"binary\"=hex:01,ff\r\n"));
  Import(folder);
  EXPECT_EQ(Differences(SetAside(BothViews(place, root)), SetAside(before)), "");
}

// ---- Refusals: nothing written ----

struct RefusalRow {
  const char* name;
  bool folderExists;
  bool fileExists;
  std::string (*editJournal)(const std::string& journal);  // null: as recorded
  const char* message;  // a part of standard error
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

const RefusalRow kRefusals[] = {
    {"a file that exists", true, true, nullptr, " exists; it is not overwritten, and nothing was written\n"},
    {"a folder that does not exist", false, false, nullptr, " is not a folder; nothing was written\n"},
    {"a journal of another computer", true, false,
     [](const std::string& j) { return Replaced(j, " computer=", " computer=ELSEWHERE"); },
     " was recorded with computer=ELSEWHERE"},
    {"a malformed journal", true, false,
     [](const std::string& j) { return Replaced(j, "after 2 state=", "after 2 stat="); },
     ": not a record of a change journal; nothing was changed\n"},
};

TEST(RegFile, RefusalsWriteNothing) {
  const Place& place = kPlaces[2];
  for (const RefusalRow& row : kRefusals) {
    SCOPED_TRACE(row.name);
    const TestRoot root("host-reg-refused");
    PlantPlace(place, root);
    const ScriptFile script(OwnFileName("reg-refused", ".lua"),
                            ChangesInView(place, root, View::k64, 0));
    const JournalFile journal("reg-refused");
    ASSERT_EQ(RunHost({"--record", journal.name(), script.name()}).exitCode, 0);
    if (row.editJournal != nullptr) {
      const std::string edited = row.editJournal(FileText(journal.name()));
      std::ofstream(journal.name(), std::ios::binary | std::ios::trunc) << edited;
    }
    const RegFolder folder("reg-refused", row.folderExists);
    // The last file the bench would write exists: the others must not be written first.
    const char* existing = ExpectedFiles().back().name;
    if (row.fileExists) std::ofstream(folder.File(existing), std::ios::binary) << "mine";
    const HostRun run = WriteRegFiles(journal, folder);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(Contains(run.err, row.message)) << run.err;
    for (const char* file : kEveryFileName) {
      if (row.fileExists && std::string(file) == existing) {
        EXPECT_EQ(FileText(folder.File(file)), "mine");
      } else {
        EXPECT_FALSE(folder.Holds(file)) << file;
      }
    }
  }
}

// A name with a line break cannot stand in a .reg file: the item is named
// and left out, the rest written, status 1.
TEST(RegFile, ANameWithALineBreakIsLeftOutAndNamed) {
  const TestRoot root("host-reg-line-break");
  WriteWideValue(HKEY_CURRENT_USER, Wide(root.Path("Tree")), L"two\nlines", REG_BINARY, {1},
                 View::k64);
  WriteWideValue(HKEY_CURRENT_USER, Wide(root.Path("Tree")), L"plain", REG_BINARY, {2}, View::k64);
  const ScriptFile script(OwnFileName("reg-line-break", ".lua"),
                          "Duvex.RegistryDeleteTree(HKEY_CURRENT_USER, \"" + root.LuaPath("Tree") +
                              "\", Duvex.KEY64)\n");
  const JournalFile journal("reg-line-break");
  ASSERT_EQ(RunHost({"--record", journal.name(), script.name()}).exitCode, 0);
  const RegFolder folder("reg-line-break");
  const HostRun run = WriteRegFiles(journal, folder);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.err, "\\Tree value two<000A>lines [")) << run.err;
  EXPECT_TRUE(Contains(run.err, ": a line break in its name would end its line\n")) << run.err;
  const std::string text = RegText(folder.File(ExpectedFiles()[0].name));
  EXPECT_TRUE(Contains(text, "\"plain\"=hex:02\r\n")) << text;
  EXPECT_FALSE(Contains(text, "two")) << text;
}

// The SIDs the files must grant nothing to: Everyone, Users, Authenticated
// Users, Guests.
const char* const kOthers[] = {"S-1-1-0", "S-1-5-32-545", "S-1-5-11", "S-1-5-32-546"};

TEST(RegFile, TheFilesGrantOthersNothing) {
  const TestRoot root("host-reg-dacl");
  WriteRawValue(HKEY_CURRENT_USER, root.Path(), "licence", REG_SZ, {'k', 0}, View::k64);
  const ScriptFile script(OwnFileName("reg-dacl", ".lua"),
                          "Duvex.RegistryDeleteValue(HKEY_CURRENT_USER, \"" + root.LuaPath() +
                              "\", \"licence\", Duvex.KEY64)\n");
  const JournalFile journal("reg-dacl");
  ASSERT_EQ(RunHost({"--record", journal.name(), script.name()}).exitCode, 0);
  const RegFolder folder("reg-dacl");
  ASSERT_EQ(WriteRegFiles(journal, folder).exitCode, 0);
  for (const RegFileName& file : ExpectedFiles()) {
    SCOPED_TRACE(file.name);
    std::vector<std::string> sids;
    ASSERT_TRUE(DaclSids(folder.File(file.name), sids));
    EXPECT_GE(sids.size(), 1u);
    for (const std::string& sid : sids) {
      for (const char* other : kOthers) EXPECT_NE(sid, other);
    }
  }
}

}  // namespace
