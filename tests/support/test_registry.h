#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/import_patch.h"

// The two registry views as the plug-in's RegistryView argument numbers them.
enum class View { k64 = 0, k32 = 1 };
REGSAM ViewFlag(View view);
const char* ViewName(View view);  // "KEY64" / "KEY32", for messages
const View kBothViews[] = {View::k64, View::k32};
// The view the script's other constant names.
View Other(View view);

// Whether what one view writes below the test root of `root` is what the
// other view reads. HKEY_CURRENT_USER\Software is one key for both views
// everywhere; HKEY_LOCAL_MACHINE\Software is kept apart per view on 64-bit
// Windows and is one key on 32-bit Windows, whose single registry both view
// flags name.
bool ViewsShare(HKEY root);

// A key of the tests' own, "Software\DuvexTest\<name>-<process id>", below
// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, deleted in both views before and
// after.
class TestRoot {
 public:
  explicit TestRoot(const std::string& name);
  ~TestRoot();
  TestRoot(const TestRoot&) = delete;
  TestRoot& operator=(const TestRoot&) = delete;

  // The root's path, or a path below it ("a\\b"), as a script or reg.exe takes it.
  std::string Path(const std::string& below = "") const;
  // The same for a Lua string literal: backslashes doubled.
  std::string LuaPath(const std::string& below = "") const;

  void Remove() const;

 private:
  std::string path_;
};

// A test root's hive in one view, as the platform, a script (Lua) and
// reg.exe name the hive; a script's name of the hive is also the one
// `reg export` writes in its section headers.
struct Place {
  HKEY root;
  const char* luaRoot;
  const char* regRoot;
  View view;
};
// Both hives in both views, HKEY_CURRENT_USER first.
inline const Place kPlaces[] = {
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER", "HKCU", View::k64},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER", "HKCU", View::k32},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", "HKLM", View::k64},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", "HKLM", View::k32},
};
// "HKCU KEY64", for messages.
std::string PlaceName(const Place& place);

// Direct registry calls of the test itself, in one view.
bool KeyExists(HKEY root, const std::string& path, View view);
void CreateKey(HKEY root, const std::string& path, View view);
struct RawValue {
  bool found = false;
  DWORD type = 0;
  std::vector<unsigned char> bytes;
};
RawValue ReadRawValue(HKEY root, const std::string& path, const std::string& name, View view);
void WriteRawValue(HKEY root, const std::string& path, const std::string& name, DWORD type,
                   const std::vector<unsigned char>& bytes, View view);
void DeleteTreeInView(HKEY root, const std::string& path, View view);
// The names of a key's direct sub keys, or of its values, in the platform's
// order, through the wide functions with room for the longest names; empty
// when the key does not open.
std::vector<std::string> SubKeyNames(HKEY root, const std::string& path, View view);
std::vector<std::string> ValueNames(HKEY root, const std::string& path, View view);
// The same through the wide functions alone, the path included, names as
// the platform stores them: for texts outside ASCII.
std::vector<std::wstring> WideSubKeyNames(HKEY root, const std::wstring& path, View view);
std::vector<std::wstring> WideValueNames(HKEY root, const std::wstring& path, View view);
// A value as RegQueryValueExW gives it: string data in UTF-16.
RawValue ReadWideValue(HKEY root, const std::wstring& path, const std::wstring& name, View view);
// The full registry path of an open key ("\REGISTRY\MACHINE\..."), as the
// kernel names it (NtQueryKey), empty when it cannot be told.
std::wstring RegistryPathOf(HKEY key);
// The same of the key `path` opens for reading in the view; empty when it
// does not open.
std::wstring RegistryPathOf(HKEY root, const std::string& path, View view);

// Wine's reg.exe as an independent reader: the output of
// `reg query "<rootName>\<path>" [/v name | /ve] /reg:64|32`, and its exit code.
// In a 32-bit prefix Wine's reg.exe takes /reg:64 as well as /reg:32, and
// both read the one registry there is.
struct RegOutput {
  int exitCode = -1;
  std::string text;
};
RegOutput RegQuery(const std::string& rootName, const std::string& path, View view,
                   const std::string* valueName = nullptr);
// The data column reg.exe prints for one value ("" when it printed none),
// and its type column ("REG_SZ", ...).
struct RegValueLine {
  bool found = false;
  std::string type;
  std::string data;
};
RegValueLine RegQueryValue(const std::string& rootName, const std::string& path,
                           const std::string& valueName, View view);
// Every value of one key as `reg query` lists it, by name; the default value
// under "".
std::map<std::string, RegValueLine> RegQueryValues(const std::string& rootName,
                                                   const std::string& path, View view);
// Every value of one key as `reg export` writes it, by name ("" for the
// default value): the text after "name"=, continuation lines joined, such as
// "text" (quoted), dword:0000002a, hex:01,ab or hex(b):05,00,00,00,00,00,00,00.
// The hex forms are the stored bytes, strings in UTF-16.
std::map<std::string, std::string> RegExportValues(const std::string& rootName,
                                                   const std::string& path, View view);
// The whole of `reg export "<rootName>\<path>"`, the key and every key below
// it, as the wide text reg.exe writes (UTF-16), in logical lines: a line
// ending in a backslash joined with the next. Empty when the export fails.
std::vector<std::wstring> RegExportLines(const std::string& rootName, const std::string& path,
                                         View view);

// The registry calls that open or create keys, recorded from the plug-in's
// import table while the object lives; each call goes through to the platform.
struct RecordedOpen {
  std::string function;  // "RegOpenKeyExA", "RegCreateKeyExA"
  HKEY root;
  bool subKeyIsNull;
  std::string subKey;
  REGSAM access;
  HKEY opened;  // the key the call handed out, null when it failed
};
class RegistryCallLog {
 public:
  explicit RegistryCallLog(HMODULE plugin);
  ~RegistryCallLog();
  const std::vector<RecordedOpen>& opens() const;
  void Clear();

 private:
  ImportPatch open_;
  ImportPatch create_;
};
