/*
 * Gives tests their own view of the registry by three routes: direct platform calls, the printed
 * output and export files of reg.exe, and a record of the plug-in's open and create calls. The
 * direct readers open a key in one view and pass the handle to a helper that reads and closes it,
 * so a key that does not open gives an empty result. The reg.exe readers run a command through a
 * pipe and parse its text into values by name. The recorder writes to one list shared by the whole
 * process, so only one log should live at a time.
 */
#include "tests/support/test_registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "tests/support/windows_platform.h"

REGSAM ViewFlag(View view) { return view == View::k64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

const char* ViewName(View view) { return view == View::k64 ? "KEY64" : "KEY32"; }

View Other(View view) { return view == View::k64 ? View::k32 : View::k64; }

// Only HKEY_LOCAL_MACHINE under WOW64 gives false. The platform is asked for that hive alone, and
// the question throws when it gets no answer.
bool ViewsShare(HKEY root) { return root != HKEY_LOCAL_MACHINE || !RunsUnderWow64(); }

std::string PlaceName(const Place& place) {
  return std::string(place.regRoot) + " " + ViewName(place.view);
}

// The process id keeps test programs that run at the same time apart: "sweep" in process 1234
// gives Software\DuvexTest\sweep-1234. The removal clears what an earlier process with the same id
// may have left.
TestRoot::TestRoot(const std::string& name)
    : path_("Software\\DuvexTest\\" + name + "-" + std::to_string(GetCurrentProcessId())) {
  Remove();
}

TestRoot::~TestRoot() { Remove(); }

std::string TestRoot::Path(const std::string& below) const {
  return below.empty() ? path_ : path_ + "\\" + below;
}

std::string TestRoot::LuaPath(const std::string& below) const {
  std::string doubled;
  for (char c : Path(below)) {
    doubled += c;
    if (c == '\\') doubled += '\\';
  }
  return doubled;
}

// Four deletions, one for each hive and view. Where both views name one key, the second deletion
// finds nothing and returns quietly.
void TestRoot::Remove() const {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    for (View view : kBothViews) DeleteTreeInView(root, path_, view);
  }
}

namespace {

// The key opened for reading in one view, or null when it does not open.
HKEY OpenForReading(HKEY root, const std::string& path, View view) {
  HKEY key;
  const LONG status = RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | ViewFlag(view), &key);
  // The handle is set only by a successful open, so it must not be read before the status is
  // checked.
  return status == ERROR_SUCCESS ? key : nullptr;
}

HKEY OpenForReading(HKEY root, const std::wstring& path, View view) {
  HKEY key;
  const LONG status = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | ViewFlag(view), &key);
  return status == ERROR_SUCCESS ? key : nullptr;
}

// One value of an opened key, through RegQueryValueExA or RegQueryValueExW;
// the key is closed.
template <typename Char, typename QueryFunction>
RawValue QueryValue(HKEY key, const Char* name, QueryFunction query) {
  // Asks twice: without a buffer for the type and size, then with a buffer of that size. If the
  // second query fails, for instance because the value grew in between, `found` stays false. An
  // empty value is found with no bytes.
  RawValue value;
  // Takes the null of a failed open, so callers can pass the result of OpenForReading straight in.
  if (key == nullptr) return value;
  DWORD size = 0;
  if (query(key, name, nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
    value.bytes.resize(size);
    value.found =
        query(key, name, nullptr, &value.type, value.bytes.data(), &size) == ERROR_SUCCESS;
    value.bytes.resize(size);
  }
  RegCloseKey(key);
  return value;
}

}  // namespace

bool KeyExists(HKEY root, const std::string& path, View view) {
  const HKEY key = OpenForReading(root, path, view);
  if (key == nullptr) return false;
  RegCloseKey(key);
  return true;
}

void CreateKey(HKEY root, const std::string& path, View view) {
  HKEY key;
  // ASSERT_EQ leaves only this helper, not the calling test, which goes on with a fatal failure
  // recorded. A key that already exists is simply opened.
  ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE | ViewFlag(view),
                            nullptr, &key, nullptr),
            ERROR_SUCCESS)
      << path;
  RegCloseKey(key);
}

RawValue ReadRawValue(HKEY root, const std::string& path, const std::string& name, View view) {
  return QueryValue(OpenForReading(root, path, view), name.c_str(), RegQueryValueExA);
}

RawValue ReadWideValue(HKEY root, const std::wstring& path, const std::wstring& name, View view) {
  return QueryValue(OpenForReading(root, path, view), name.c_str(), RegQueryValueExW);
}

std::wstring RegistryPathOf(HKEY key) {
  using QueryKeyFunction = LONG(WINAPI*)(HANDLE key, int informationClass, void* information,
                                         ULONG length, ULONG* resultLength);
  // Looked up at run time in the loaded ntdll; a missing export leads to the empty result below.
  const auto queryKey = reinterpret_cast<QueryKeyFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryKey")));
  const int kKeyNameInformation = 3;
  // An array of ULONG keeps the length field aligned. The name starts at the second element and
  // need not end in a zero, so its length comes from the first: 34 bytes make the 17 characters of
  // \REGISTRY\MACHINE. A name too long for the buffer makes the query fail and gives an empty
  // string.
  ULONG buffer[1024] = {};  // the name's length in bytes, then the name
  ULONG length = 0;
  if (queryKey == nullptr ||
      queryKey(key, kKeyNameInformation, buffer, sizeof buffer - sizeof(WCHAR), &length) != 0) {
    return L"";
  }
  return std::wstring(reinterpret_cast<const wchar_t*>(buffer + 1), buffer[0] / sizeof(WCHAR));
}

std::wstring RegistryPathOf(HKEY root, const std::string& path, View view) {
  const HKEY key = OpenForReading(root, path, view);
  if (key == nullptr) return L"";
  const std::wstring name = RegistryPathOf(key);
  RegCloseKey(key);
  return name;
}

void WriteRawValue(HKEY root, const std::string& path, const std::string& name, DWORD type,
                   const std::vector<unsigned char>& bytes, View view) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE | ViewFlag(view),
                            nullptr, &key, nullptr),
            ERROR_SUCCESS)
      << path;
  // Wine's RegSetValueExA stores one byte more than asked for a string type
  // whose last byte is not zero when the byte after the data is zero, so the
  // data is followed by a byte that is not: exactly `bytes` land.
  std::vector<unsigned char> data(bytes);
  data.push_back(0xFF);
  // The size passed is that of `bytes`, not of `data`, so the extra byte is never part of the
  // value. With empty `bytes` the pointer is still valid and the size is 0.
  EXPECT_EQ(RegSetValueExA(key, name.c_str(), 0, type, data.data(),
                           static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS)
      << name;
  RegCloseKey(key);
}

// A key that does not open counts as already gone, and the later statuses are not checked, so this
// can run before and after a test whatever is there.
void DeleteTreeInView(HKEY root, const std::string& path, View view) {
  HKEY key;
  const REGSAM access = KEY_ALL_ACCESS | ViewFlag(view);
  if (RegOpenKeyExA(root, path.c_str(), 0, access, &key) != ERROR_SUCCESS) return;
  // With a null sub key this empties the opened key but leaves the key itself, which
  // RegDeleteKeyExA then removes in the same view once the handle is closed.
  RegDeleteTreeA(key, nullptr);
  RegCloseKey(key);
  RegDeleteKeyExA(root, path.c_str(), access, 0);
}

namespace {

// The names of an opened key's entries, in the platform's order; the key is
// closed. A null key has none.
using NameAtIndexFunction = LONG (*)(HKEY key, DWORD index, wchar_t* name, DWORD* length);

std::vector<std::wstring> EnumerateNames(HKEY key, NameAtIndexFunction nameAtIndex) {
  std::vector<std::wstring> names;
  if (key == nullptr) return names;
  // Value names can reach 16,383 characters, the longest the registry allows, so one buffer serves
  // all names.
  std::vector<wchar_t> name(32768);
  for (DWORD index = 0;; ++index) {
    // The call overwrites the length with that of the name it found, so it is set to the full
    // buffer size each round. Otherwise a long name after a short one would not fit, and the list
    // would end early.
    DWORD length = static_cast<DWORD>(name.size());
    if (nameAtIndex(key, index, name.data(), &length) != ERROR_SUCCESS) break;
    names.emplace_back(name.data(), length);
  }
  RegCloseKey(key);
  return names;
}

// This and ValueNameAtIndex give the two platform calls one signature, so that EnumerateNames can
// walk either kind of entry.
LONG SubKeyNameAtIndex(HKEY key, DWORD index, wchar_t* name, DWORD* length) {
  return RegEnumKeyExW(key, index, name, length, nullptr, nullptr, nullptr, nullptr);
}

LONG ValueNameAtIndex(HKEY key, DWORD index, wchar_t* name, DWORD* length) {
  return RegEnumValueW(key, index, name, length, nullptr, nullptr, nullptr, nullptr);
}

// Test names read through SubKeyNames and ValueNames are plain ASCII, so the
// wide names narrow character by character.
std::vector<std::string> Narrowed(const std::vector<std::wstring>& wideNames) {
  std::vector<std::string> names;
  for (const std::wstring& name : wideNames) names.emplace_back(name.begin(), name.end());
  return names;
}

}  // namespace

std::vector<std::string> SubKeyNames(HKEY root, const std::string& path, View view) {
  return Narrowed(EnumerateNames(OpenForReading(root, path, view), SubKeyNameAtIndex));
}

std::vector<std::string> ValueNames(HKEY root, const std::string& path, View view) {
  return Narrowed(EnumerateNames(OpenForReading(root, path, view), ValueNameAtIndex));
}

std::vector<std::wstring> WideSubKeyNames(HKEY root, const std::wstring& path, View view) {
  return EnumerateNames(OpenForReading(root, path, view), SubKeyNameAtIndex);
}

std::vector<std::wstring> WideValueNames(HKEY root, const std::wstring& path, View view) {
  return EnumerateNames(OpenForReading(root, path, view), ValueNameAtIndex);
}

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Runs a command line and captures what it prints.
RegOutput Capture(const std::string& commandLine) {
  RegOutput output;
  // Binary mode leaves the line ends as reg.exe prints them, which is why the parsers strip a
  // carriage return. If the pipe does not open, the exit code stays -1 and callers see a failure.
  FILE* pipe = _popen(commandLine.c_str(), "rb");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t read;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.text.append(buffer, read);
  // Waits for the command to end and gives its status; the output has been read to its end by
  // then.
  output.exitCode = _pclose(pipe);
  return output;
}

}  // namespace

// A null `valueName` lists the whole key, an empty one asks for the default value with /ve, and
// any other is passed with /v.
RegOutput RegQuery(const std::string& rootName, const std::string& path, View view,
                   const std::string* valueName) {
  std::string command = "reg query " + Quoted(rootName + "\\" + path);
  if (valueName != nullptr) {
    command += valueName->empty() ? " /ve" : " /v " + Quoted(*valueName);
  }
  command += view == View::k64 ? " /reg:64" : " /reg:32";
  return Capture(command + " 2>nul");
}

// reg.exe prints a value as "    <name>    <type>    <data>".
RegValueLine RegQueryValue(const std::string& rootName, const std::string& path,
                           const std::string& valueName, View view) {
  RegValueLine line;
  const RegOutput output = RegQuery(rootName, path, view, &valueName);
  if (output.exitCode != 0) return line;
  std::istringstream lines(output.text);
  std::string text;
  const std::string shownName = valueName.empty() ? "(Default)" : valueName;
  // The four spaces after the name are part of the match, so looking for "a" does not stop at a
  // line for "ab".
  const std::string prefix = "    " + shownName + "    ";
  while (std::getline(lines, text)) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = text.substr(prefix.size());
    // The first gap ends the type, and later gaps belong to the data: "REG_SZ    a    b" gives the
    // type REG_SZ and the data "a    b".
    const size_t gap = rest.find("    ");
    line.found = true;
    line.type = rest.substr(0, gap);
    line.data = gap == std::string::npos ? "" : rest.substr(gap + 4);
    break;
  }
  return line;
}

std::map<std::string, RegValueLine> RegQueryValues(const std::string& rootName,
                                                   const std::string& path, View view) {
  std::map<std::string, RegValueLine> values;
  const RegOutput output = RegQuery(rootName, path, view);
  if (output.exitCode != 0) return values;
  std::istringstream lines(output.text);
  std::string text;
  while (std::getline(lines, text)) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // Every type column begins with REG_; the name is what stands before it.
    const size_t typeColumn = text.find("    REG_");
    // Skips the line naming the key, which is not indented, and blank lines.
    if (text.compare(0, 4, "    ") != 0 || typeColumn == std::string::npos) continue;
    // In "    size    REG_DWORD    0x2a" the type column is found at 8, so the name is the 4
    // characters from 4 and the rest starts at 12.
    std::string name = text.substr(4, typeColumn - 4);
    if (name == "(Default)") name.clear();
    const std::string rest = text.substr(typeColumn + 4);
    const size_t gap = rest.find("    ");
    RegValueLine& line = values[name];
    line.found = true;
    line.type = rest.substr(0, gap);
    line.data = gap == std::string::npos ? "" : rest.substr(gap + 4);
  }
  return values;
}

namespace {

// A file as reg.exe writes it, UTF-16 with a byte-order mark, without the mark.
std::wstring ReadUtf16File(const std::string& fileName) {
  std::string bytes;
  if (FILE* file = std::fopen(fileName.c_str(), "rb")) {
    char buffer[4096];
    size_t read;
    while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, read);
    std::fclose(file);
  }
  // A missing file gives an empty text, and an odd last byte is dropped: 5 bytes make 2
  // characters.
  std::wstring wide(bytes.size() / 2, L'\0');
  if (!wide.empty()) std::memcpy(&wide[0], bytes.data(), wide.size() * 2);
  if (!wide.empty() && wide[0] == 0xFEFF) wide.erase(0, 1);
  return wide;
}

std::string Ansi(const std::wstring& wide) {
  if (wide.empty()) return "";
  const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string text(length, '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &text[0], length,
                      nullptr, nullptr);
  return text;
}

// The logical lines of an export: a line ending in a backslash goes on in the
// next one, after its two-space indent.
std::vector<std::wstring> ExportLines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  std::wistringstream stream(text);
  std::wstring line;
  bool continues = false;
  while (std::getline(stream, line)) {
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    // A continued line is added to the last entry, which exists because only an earlier line can
    // set the flag. The joined entry is tested again, so any number of lines chain: "hex:01,\" and
    // "  02" become "hex:01,02".
    if (continues) {
      lines.back() += line.compare(0, 2, L"  ") == 0 ? line.substr(2) : line;
    } else {
      lines.push_back(line);
    }
    continues = !lines.back().empty() && lines.back().back() == L'\\';
    if (continues) lines.back().pop_back();
  }
  return lines;
}

// `"name"=data` or `@=data`: the unescaped name and the data, or false.
bool SplitExportedValue(const std::string& line, std::string& name, std::string& data) {
  name.clear();
  size_t next = 0;
  if (line.compare(0, 2, "@=") == 0) {
    // Stands on the equals sign, as the quoted branch does when it ends; the name stays empty for
    // the default value.
    next = 1;
  } else if (!line.empty() && line[0] == '"') {
    for (next = 1; next < line.size() && line[next] != '"'; ++next) {
      // Steps over the backslash so that the next character is taken as it is: an escaped
      // quotation mark joins the name instead of ending it.
      if (line[next] == '\\' && next + 1 < line.size()) ++next;
      name += line[next];
    }
    ++next;
  } else {
    return false;
  }
  // A name without its closing quotation mark leaves `next` past the end, so the bounds test must
  // come first.
  if (next >= line.size() || line[next] != '=') return false;
  data = line.substr(next + 1);
  return true;
}

}  // namespace

std::vector<std::wstring> RegExportLines(const std::string& rootName, const std::string& path,
                                         View view) {
  char folder[MAX_PATH];
  char fileName[MAX_PATH];
  // GetTempFileNameA creates the file when its number is 0. The export therefore needs /y to
  // overwrite it without asking, and the file is deleted below even when the export failed.
  if (GetTempPathA(MAX_PATH, folder) == 0 || GetTempFileNameA(folder, "dvx", 0, fileName) == 0) {
    return {};
  }
  const RegOutput output =
      Capture("reg export " + Quoted(rootName + "\\" + path) + " " + Quoted(fileName) + " /y" +
              (view == View::k64 ? " /reg:64" : " /reg:32") + " 2>nul");
  const std::wstring text = output.exitCode == 0 ? ReadUtf16File(fileName) : L"";
  DeleteFileA(fileName);
  return ExportLines(text);
}

std::map<std::string, std::string> RegExportValues(const std::string& rootName,
                                                   const std::string& path, View view) {
  std::map<std::string, std::string> values;
  // Only the key's own section: the sections of its sub keys follow it.
  int sections = 0;
  for (const std::wstring& wideLine : RegExportLines(rootName, path, view)) {
    const std::string line = Ansi(wideLine);
    // Lines before the first header are passed over at count 0, the key's own values are taken at
    // 1, and the second header ends the loop.
    if (!line.empty() && line[0] == '[' && ++sections > 1) break;
    std::string name, data;
    if (sections == 1 && SplitExportedValue(line, name, data)) values[name] = data;
  }
  return values;
}

namespace {

using OpenFunction = LONG(WINAPI*)(HKEY, LPCSTR, DWORD, REGSAM, PHKEY);
using CreateFunction = LONG(WINAPI*)(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM,
                                     const LPSECURITY_ATTRIBUTES, PHKEY, LPDWORD);

// Outside the log object because the replacement functions have the platform's signatures and get
// no pointer to it.
std::vector<RecordedOpen> recordedOpens;

// The call is recorded as it is made; Opened adds the key it handed out.
void Record(const char* function, HKEY root, LPCSTR subKey, REGSAM access) {
  recordedOpens.push_back(
      {function, root, subKey == nullptr, subKey ? subKey : "", access, nullptr});
}

// Fills in the newest entry, so Record must have run for the same call just before. The result is
// read only on success; a failed call keeps its null key.
LONG Opened(LONG status, PHKEY result) {
  if (status == ERROR_SUCCESS) recordedOpens.back().opened = *result;
  return status;
}

// Stands in for the platform function in the plug-in's import table, so signature and calling
// convention must match. The patch is made for the plug-in's module, so the call below goes out
// through the test program's own import and does not come back here.
LONG WINAPI RecordOpen(HKEY root, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  Record("RegOpenKeyExA", root, subKey, access);
  return Opened(RegOpenKeyExA(root, subKey, options, access, result), result);
}

LONG WINAPI RecordCreate(HKEY root, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                         REGSAM access, const LPSECURITY_ATTRIBUTES security, PHKEY result,
                         LPDWORD disposition) {
  Record("RegCreateKeyExA", root, subKey, access);
  return Opened(RegCreateKeyExA(root, subKey, reserved, keyClass, options, access, security,
                                result, disposition),
                result);
}

}  // namespace

// Both patches are in place before the body runs, so clearing the list here also drops anything an
// earlier log left.
RegistryCallLog::RegistryCallLog(HMODULE plugin)
    : open_(plugin, "advapi32.dll", "RegOpenKeyExA", reinterpret_cast<const void*>(RecordOpen)),
      create_(plugin, "advapi32.dll", "RegCreateKeyExA",
              reinterpret_cast<const void*>(RecordCreate)) {
  recordedOpens.clear();
}

RegistryCallLog::~RegistryCallLog() { recordedOpens.clear(); }

// Refers to the live list: later plug-in calls add to it and may move its entries, and Clear
// empties it, so copy an entry that must outlast them.
const std::vector<RecordedOpen>& RegistryCallLog::opens() const { return recordedOpens; }

void RegistryCallLog::Clear() { recordedOpens.clear(); }
