// The two help exports against a stand-in HTML Help control
// (test_viewer.ocx), registered in the prefix as the control's machine-wide
// location for the 32-bit view the plug-in reads: the topic of every name,
// the help file's path, and how the viewer is bound: once, from the
// machine-wide registration only, from the system folder's full path when
// none is registered, and never again after a failure, also when the
// platform's calls on the way fail. The binding lives in the module, so
// every case starts with a freshly loaded plug-in.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/plugin_exports.h"
#include "tests/fixtures/test_viewer.h"
#include "tests/support/import_patch.h"
#include "tests/support/library_calls.h"
#include "tests/support/plugin_session.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/test_registry.h"

namespace {

using ActionHelpFunction = bool(__cdecl*)(const char* actionName, const char* folder, HWND owner);
using PluginHelpFunction = bool(__cdecl*)(const char* folder, HWND owner);

// A recognisable handle value, not one obtained from a window. The tests hand it to the exports
// and compare it in ExpectRequest, so it shows that the owner reaches the viewer unchanged.
const HWND kOwner = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));
// Command numbers as the viewer receives them. Plug-in help is expected to send kDisplayTopic with
// data 0, action help kHelpContext with the topic number as data.
constexpr UINT kDisplayTopic = 0;
constexpr UINT kHelpContext = 15;
// Relative to a root, because the tests write it under HKEY_LOCAL_MACHINE and also under
// HKEY_CURRENT_USER. The control's path is the key's unnamed value.
const char kRegistrationKey[] =
    "Software\\Classes\\CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32";
const char kViewerVariable[] = "DUVEX_TEST_VIEWER";

std::string ViewerPath() { return PluginSession::BesideTests("test_viewer.ocx"); }

// Asks the platform for the folder instead of spelling it out: load names are compared as whole
// strings, and the plug-in builds its own from the same GetSystemDirectoryA call.
std::string SystemFolderControl() {
  char folder[MAX_PATH];
  GetSystemDirectoryA(folder, MAX_PATH);
  return std::string(folder) + "\\hhctrl.ocx";
}

// What the stand-in control recorded, read through its own exports. The test
// holds it loaded for the whole program, so the records outlive each plug-in.
class Viewer {
 public:
  // Throws when the control does not load, so that no test goes on to call through pointers looked
  // up in a null module. The module is not freed again, which keeps the three function pointers
  // valid.
  Viewer() : module_(LoadLibraryA(ViewerPath().c_str())) {
    if (module_ == nullptr) throw std::runtime_error("test_viewer.ocx does not load");
    count_ = Export<ViewerRequestCountFunction>(module_, "TestViewer_RequestCount");
    request_ = Export<ViewerRequestFunction>(module_, "TestViewer_Request");
    clear_ = Export<ViewerClearFunction>(module_, "TestViewer_Clear");
  }
  HMODULE module() const { return module_; }
  // Copies the records by value in index order. A test that sends two requests reads the earlier
  // one at index 0, counted from the last Clear.
  std::vector<ViewerRequest> Requests() const {
    std::vector<ViewerRequest> requests;
    for (int i = 0; i < count_(); ++i) requests.push_back(*request_(i));
    return requests;
  }
  void Clear() const { clear_(); }

 private:
  HMODULE module_;
  ViewerRequestCountFunction count_;
  ViewerRequestFunction request_;
  ViewerClearFunction clear_;
};

// Built on the first call, not at program start. If the constructor throws, the static counts as
// not built and the next call tries again, so each test that needs the control reports the failure
// itself.
const Viewer& TheViewer() {
  static const Viewer viewer;
  return viewer;
}

// The first key of `path` that does not exist yet, or "" when all do.
std::string FirstMissingKey(HKEY root, const std::string& path, View view) {
  // Tries "Software", then "Software\Classes", and so on down. After the last backslash find gives
  // npos, and substr(0, npos) is the whole path, so the full key is checked too before the npos
  // test ends the loop.
  for (size_t end = path.find('\\');; end = path.find('\\', end + 1)) {
    const std::string prefix = path.substr(0, end);
    if (!KeyExists(root, prefix, view)) return prefix;
    if (end == std::string::npos) return "";
  }
}

// The unnamed value of the registration key in one root and view, put back
// as it was when the object goes: rewritten or deleted, and keys that did not
// exist before removed.
class SavedRegistration {
 public:
  // Records the state before anything is written: the topmost key that is absent, and the raw type
  // and bytes of the unnamed value. Construct it before changing the registration, or the change
  // is saved as the original.
  SavedRegistration(HKEY root, View view)
      : root_(root),
        view_(view),
        firstMissing_(FirstMissingKey(root, kRegistrationKey, view)),
        saved_(ReadRawValue(root, kRegistrationKey, "", view)) {}
  ~SavedRegistration() {
    // A missing key comes first, since then no value can have been saved either. If, say, CLSID
    // existed but the control's own key did not, firstMissing_ ends at the control's key, and
    // deleting that tree takes InprocServer32 with it. If the whole path existed without an
    // unnamed value, just the value goes and the key stays.
    if (!firstMissing_.empty()) {
      DeleteTreeInView(root_, firstMissing_, view_);
    } else if (saved_.found) {
      WriteRawValue(root_, kRegistrationKey, "", saved_.type, saved_.bytes, view_);
    } else {
      Remove();
    }
  }
  // A copy would restore the registry a second time when it goes, possibly over a state that
  // another test has arranged by then.
  SavedRegistration(const SavedRegistration&) = delete;
  SavedRegistration& operator=(const SavedRegistration&) = delete;

  // Stores exactly the given bytes and adds no terminating zero, which lets a case register text
  // that lacks one.
  void Set(DWORD type, const std::string& bytes) const {
    WriteRawValue(root_, kRegistrationKey, "", type,
                  std::vector<unsigned char>(bytes.begin(), bytes.end()), view_);
  }
  // The added zero counts towards the stored size: a text of 259 characters becomes a value of 260
  // bytes.
  void SetText(DWORD type, const std::string& text) const { Set(type, text + '\0'); }
  void Remove() const {
    HKEY key;
    // A key that does not open is passed over silently, as there is then no value to delete. The
    // null name given to RegDeleteValueA means the unnamed value; the key itself remains.
    if (RegOpenKeyExA(root_, kRegistrationKey, 0, KEY_SET_VALUE | ViewFlag(view_), &key) ==
        ERROR_SUCCESS) {
      RegDeleteValueA(key, nullptr);
      RegCloseKey(key);
    }
  }

 private:
  HKEY root_;
  View view_;
  std::string firstMissing_;
  RawValue saved_;
};

// The viewer's entry point, the export with ordinal 14, as the plug-in's
// lookups name it.
const char kEntryPoint[] = "#14";

class Help : public ::testing::Test {
 protected:
  void SetUp() override {
    // The system folder's control is answered with the stand-in, so that no
    // test opens the platform's own viewer.
    libraries.AnswerLoadOf(SystemFolderControl(), TheViewer().module());
    // The control stays loaded between cases, so requests recorded by the case before would
    // otherwise be counted in this one.
    TheViewer().Clear();
    // The plug-in is already loaded at this point. That is early enough, because it reads the
    // registration at the first help request, not when it loads; a test may therefore still change
    // it in its body.
    registration.SetText(REG_SZ, ViewerPath());
  }

  bool ActionHelp(const char* name, const char* folder = "C:\\Help") {
    return actionHelp(name, folder, kOwner);
  }
  bool PluginHelp(const char* folder = "C:\\Help") { return pluginHelp(folder, kOwner); }

  // The registration key's opens by the plug-in.
  int RegistrationOpens() const {
    // Counts by subkey alone, whatever the root, so an open of the same path under
    // HKEY_CURRENT_USER would raise the count as well.
    int opens = 0;
    for (const RecordedOpen& open : registryCalls.opens()) {
      if (open.subKey == kRegistrationKey) ++opens;
    }
    return opens;
  }

  // The member order matters. The session must exist before the exports are looked up in its
  // module and before the two call logs attach to it. Destruction runs the other way, so the logs
  // go while the plug-in is still there, and the registration is put back last but for the
  // variable.
  const ScopedVariable viewerVariable{kViewerVariable, ViewerPath()};
  SavedRegistration registration{HKEY_LOCAL_MACHINE, View::k32};
  PluginSession session;
  ActionHelpFunction actionHelp =
      Export<ActionHelpFunction>(session.module(), "irPlg_ShowHelpForAction");
  PluginHelpFunction pluginHelp =
      Export<PluginHelpFunction>(session.module(), "irPlg_ShowHelpForPlugin");
  LibraryCalls libraries{session.module()};
  RegistryCallLog registryCalls{session.module()};
};

void ExpectRequest(const ViewerRequest& request, const std::string& file, UINT command,
                   DWORD_PTR data) {
  EXPECT_EQ(request.owner, kOwner);
  EXPECT_EQ(std::string(request.file), file);
  EXPECT_EQ(request.command, command);
  EXPECT_EQ(request.data, data);
  EXPECT_FALSE(request.byName) << "the entry point is the export with ordinal 14";
}

struct TopicCase {
  const char* name;
  DWORD_PTR topic;
};

// Sixteen action names have the topics 100 to 115, each its own; whatever matches none of them,
// the empty name included, gets topic 10. A new action with its own topic needs a row here.
const TopicCase kTopics[] = {
    {"Duvex.RegistryCreateKey", 100},
    {"Duvex.RegistryDeleteKey", 101},
    {"Duvex.RegistryDeleteValue", 102},
    {"Duvex.DisableFsRedirection", 103},
    {"Duvex.RegistryDoesKeyExist", 104},
    {"Duvex.RegistryGetKeyNames", 105},
    {"Duvex.RegistryGetValue", 106},
    {"Duvex.RegistryGetValueNames", 107},
    {"Duvex.RegistryGetValueType", 108},
    {"Duvex.RegistrySetValue", 109},
    {"Duvex.RevertFsRedirection", 110},
    {"Duvex.RegistryDisableReflectionKey", 111},
    {"Duvex.RegistryEnableReflectionKey", 112},
    {"Duvex.RegistryQueryReflectionKey", 113},
    {"Duvex.RegistryDeleteTree", 114},
    {"Duvex.RegistryGetAccess", 115},
    // Only the whole name, in its own case, matches.
    {"duvex.registrygetkeynames", 10},
    {"DUVEX.REGISTRYGETKEYNAMES", 10},
    {"RegistryGetKeyNames", 10},
    {"Duvex.RegistryGetKeyNames ", 10},
    {" Duvex.RegistryGetKeyNames", 10},
    {"Duvex.RegistryGetKeyNamesX", 10},
    {"Duvex.RegistryGetValu", 10},
    {"Duvex.", 10},
    {"Duvex.KEY64", 10},
    {"", 10},
};

TEST_F(Help, EveryActionNameOpensItsTopic) {
  for (const TopicCase& topic : kTopics) {
    SCOPED_TRACE(std::string("action name \"") + topic.name + "\"");
    // Clearing for each row makes the size check below count this row's request alone. The plug-in
    // is not reloaded between rows, so from the second row on the viewer is already bound.
    TheViewer().Clear();
    EXPECT_TRUE(ActionHelp(topic.name));
    const std::vector<ViewerRequest> requests = TheViewer().Requests();
    // Fatal on purpose: with no request recorded, requests[0] would read past the end of the
    // vector.
    ASSERT_EQ(requests.size(), 1u);
    ExpectRequest(requests[0], "C:\\Help\\Duvex.chm", kHelpContext, topic.topic);
  }
}

TEST_F(Help, ANullActionNameOpensTheOverviewsTopic) {
  EXPECT_TRUE(ActionHelp(nullptr));
  const std::vector<ViewerRequest> requests = TheViewer().Requests();
  ASSERT_EQ(requests.size(), 1u);
  ExpectRequest(requests[0], "C:\\Help\\Duvex.chm", kHelpContext, 10);
}

// A path relative to the current folder would open a file the host did not
// choose: a null folder shows nothing, binds no viewer and answers true; a
// later request with a folder binds and shows as the first would.
TEST_F(Help, ANullFolderShowsNothingAndBindsNoViewer) {
  EXPECT_TRUE(ActionHelp("Duvex.RegistryGetValue", nullptr));
  EXPECT_TRUE(pluginHelp(nullptr, kOwner));
  EXPECT_TRUE(actionHelp(nullptr, nullptr, kOwner));
  EXPECT_TRUE(TheViewer().Requests().empty());
  EXPECT_TRUE(libraries.LoadNames().empty()) << "a viewer was loaded";
  EXPECT_EQ(RegistrationOpens(), 0) << "the viewer's registration was read";
  EXPECT_TRUE(PluginHelp());
  const std::vector<ViewerRequest> requests = TheViewer().Requests();
  ASSERT_EQ(requests.size(), 1u);
  ExpectRequest(requests[0], "C:\\Help\\Duvex.chm", kDisplayTopic, 0);
}

void* __cdecl RefusingMalloc(size_t) {
  errno = ENOMEM;
  return nullptr;
}

// The help path has no bound, so it comes from the plug-in's heap; when the
// heap refuses it, nothing is shown, the answer is still true, and the next
// request shows.
TEST_F(Help, AHelpPathTheHeapRefusesShowsNothing) {
  {
    ImportPatch refusing(session.module(), "msvcrt.dll", "malloc",
                         AsImportAddress(RefusingMalloc));
    EXPECT_TRUE(ActionHelp("Duvex.RegistryGetValue", "C:\\Help"));
    EXPECT_TRUE(PluginHelp("C:\\Help"));
  }
  EXPECT_TRUE(TheViewer().Requests().empty());
  EXPECT_TRUE(PluginHelp());
  EXPECT_EQ(TheViewer().Requests().size(), 1u);
}

TEST_F(Help, PluginHelpOpensTheDefaultTopic) {
  EXPECT_TRUE(PluginHelp());
  const std::vector<ViewerRequest> requests = TheViewer().Requests();
  ASSERT_EQ(requests.size(), 1u);
  ExpectRequest(requests[0], "C:\\Help\\Duvex.chm", kDisplayTopic, 0);
}

struct PathCase {
  const char* name;
  std::string folder;
  std::string file;
};

// The file is always folder, backslash, "Duvex.chm", with nothing tidied: "C:\Help\" gives two
// backslashes, and an empty folder gives "\Duvex.chm". The last row is far longer than MAX_PATH,
// so a fixed buffer of that size would show up.
const PathCase kPaths[] = {
    {"plain folder", "C:\\Help", "C:\\Help\\Duvex.chm"},
    {"trailing backslash kept", "C:\\Help\\", "C:\\Help\\\\Duvex.chm"},
    {"empty folder", "", "\\Duvex.chm"},
    {"blanks and slashes unchanged", "D:/My Help /x", "D:/My Help /x\\Duvex.chm"},
    {"no length limit", "C:\\" + std::string(1000, 'h'), "C:\\" + std::string(1000, 'h') + "\\Duvex.chm"},
};

TEST_F(Help, TheHelpFileIsTheFolderABackslashAndDuvexChm) {
  for (const PathCase& path : kPaths) {
    SCOPED_TRACE(path.name);
    TheViewer().Clear();
    EXPECT_TRUE(ActionHelp("Duvex.RegistryGetKeyNames", path.folder.c_str()));
    EXPECT_TRUE(PluginHelp(path.folder.c_str()));
    const std::vector<ViewerRequest> requests = TheViewer().Requests();
    // One request from each export, in the order of the calls; 105 is the topic of
    // Duvex.RegistryGetKeyNames in kTopics.
    ASSERT_EQ(requests.size(), 2u);
    ExpectRequest(requests[0], path.file, kHelpContext, 105);
    ExpectRequest(requests[1], path.file, kDisplayTopic, 0);
  }
}

TEST_F(Help, TheViewerIsBoundOnceFromTheMachineWideRegistration) {
  EXPECT_TRUE(ActionHelp("Duvex.RegistryGetValue"));
  EXPECT_EQ(libraries.LoadNames(), std::vector<std::string>{ViewerPath()});
  ASSERT_EQ(registryCalls.opens().size(), 1u);
  const RecordedOpen& open = registryCalls.opens()[0];
  EXPECT_EQ(open.function, "RegOpenKeyExA");
  EXPECT_EQ(open.root, HKEY_LOCAL_MACHINE);
  EXPECT_EQ(open.subKey, kRegistrationKey);
  // Exactly KEY_READ, with no flag for a registry view. The key is thus opened in the plug-in's
  // own default view, which has to be the 32-bit one that the fixture writes.
  EXPECT_EQ(open.access, static_cast<REGSAM>(KEY_READ));
  // Taken as a baseline after the first request, so the test does not depend on how many lookups
  // binding takes, just on there being none afterwards.
  const size_t lookupsWhenBound = libraries.LookupCount();

  EXPECT_TRUE(PluginHelp());
  EXPECT_TRUE(ActionHelp("Duvex.RegistrySetValue"));
  EXPECT_EQ(libraries.LoadNames().size(), 1u) << "no second load";
  EXPECT_EQ(RegistrationOpens(), 1) << "no second registry read";
  EXPECT_EQ(libraries.LookupCount(), lookupsWhenBound) << "no second entry-point lookup";
  EXPECT_EQ(TheViewer().Requests().size(), 3u) << "every request reaches the viewer";
}

TEST_F(Help, AnExpandableRegistrationIsExpanded) {
  // The value holds the variable's name between percent signs, and viewerVariable holds the real
  // path. A load of ViewerPath() therefore proves that the text was expanded first.
  registration.SetText(REG_EXPAND_SZ, std::string("%") + kViewerVariable + "%");
  EXPECT_TRUE(PluginHelp());
  EXPECT_EQ(libraries.LoadNames(), std::vector<std::string>{ViewerPath()});
  EXPECT_EQ(TheViewer().Requests().size(), 1u);
}

// Registrations from which no location is obtained, or whose location is
// used only up to its size limit of 260 bytes with the terminating zero.
struct RegistrationCase {
  const char* name;
  void (*arrange)(const SavedRegistration& registration);
  std::vector<std::string> expectedLoads;  // with the library refused each time
};

// Lengths around the limit. With its zero, k259 takes 260 bytes and just fits, while k260 would
// take 261. These strings must stay above the table, which copies them while it is initialised;
// objects in one source file are initialised from top to bottom.
const std::string k259(259, 'a');
const std::string k260(260, 'a');
const std::string k300(300, 'a');

const RegistrationCase kRegistrationCases[] = {
    {"value absent", [](const SavedRegistration& r) { r.Remove(); }, {SystemFolderControl()}},
    {"empty text", [](const SavedRegistration& r) { r.SetText(REG_SZ, ""); }, {SystemFolderControl()}},
    {"259 characters, the longest that fits",
     [](const SavedRegistration& r) { r.SetText(REG_SZ, k259); }, {k259, SystemFolderControl()}},
    {"260 bytes without a terminating zero: the last one is cut",
     [](const SavedRegistration& r) { r.Set(REG_SZ, k260); }, {k259, SystemFolderControl()}},
    {"300 characters, too long to read",
     [](const SavedRegistration& r) { r.SetText(REG_SZ, k300); }, {SystemFolderControl()}},
    {"expands to 259 characters",
     [](const SavedRegistration& r) {
       // Overwrites the value set by the ScopedVariable of the running case. The next case
       // constructs its own, so the long text is not what that case starts with.
       SetEnvironmentVariableA(kViewerVariable, k259.c_str());
       r.SetText(REG_EXPAND_SZ, std::string("%") + kViewerVariable + "%");
     },
     {k259, SystemFolderControl()}},
    {"expands to 260 characters, too long to use",
     [](const SavedRegistration& r) {
       SetEnvironmentVariableA(kViewerVariable, k260.c_str());
       r.SetText(REG_EXPAND_SZ, std::string("%") + kViewerVariable + "%");
     },
     {SystemFolderControl()}},
    {"unexpandable text is loaded as it is",
     [](const SavedRegistration& r) {
       // The variable is set although it must not be used: if the plug-in expanded a plain REG_SZ,
       // the first load would be k259 instead of the text with its percent signs.
       SetEnvironmentVariableA(kViewerVariable, k259.c_str());
       r.SetText(REG_SZ, std::string("%") + kViewerVariable + "%");
     },
     {std::string("%") + kViewerVariable + "%", SystemFolderControl()}},
};

// Uses no fixture, because each row needs a plug-in that has not bound its viewer yet. Refusing
// every load makes the plug-in go through all the locations it would try, so LoadNames shows the
// full order. The export still answers true, though nothing was shown.
TEST(HelpBinding, LocationsFromTheRegistration) {
  for (const RegistrationCase& registrationCase : kRegistrationCases) {
    SCOPED_TRACE(registrationCase.name);
    const ScopedVariable viewerVariable(kViewerVariable, ViewerPath());
    SavedRegistration registration(HKEY_LOCAL_MACHINE, View::k32);
    registrationCase.arrange(registration);
    PluginSession session;
    LibraryCalls libraries(session.module());
    libraries.FailEveryLoad();
    EXPECT_TRUE(Export<PluginHelpFunction>(session.module(), "irPlg_ShowHelpForPlugin")(
        "C:\\Help", kOwner));
    EXPECT_EQ(libraries.LoadNames(), registrationCase.expectedLoads);
  }
}

// ---- Platform calls on the way to the viewer that fail, through stand-ins
// in the plug-in's import table: the registration key that does not open,
// an expansion that fails, and a system folder that cannot be named.

// How the stand-ins answer in one case, and what the plug-in asked of them.
struct HelpPlatform {
  bool refuseRegistrationOpen = false;  // RegOpenKeyExA on the registration key
  bool failExpansion = false;           // ExpandEnvironmentStringsA
  UINT(WINAPI* systemFolder)(LPSTR folder, UINT size) = GetSystemDirectoryA;
  int reads = 0;   // RegQueryValueExA
  int closes = 0;  // RegCloseKey
};
HelpPlatform helpPlatform;

LONG WINAPI StandInOpen(HKEY root, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  // Refuses just the registration key and passes other opens on. The null check comes first, since
  // a std::string must not be built from a null pointer and the platform accepts a null subkey.
  if (helpPlatform.refuseRegistrationOpen && subKey != nullptr &&
      std::string(subKey) == kRegistrationKey) {
    return ERROR_ACCESS_DENIED;
  }
  return RegOpenKeyExA(root, subKey, options, access, result);
}

LONG WINAPI StandInQuery(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD size) {
  // Counts calls, not values: asking for the size first and the data afterwards would count as
  // two, whereas the cases expect a single read.
  ++helpPlatform.reads;
  return RegQueryValueExA(key, name, reserved, type, data, size);
}

LONG WINAPI StandInClose(HKEY key) {
  ++helpPlatform.closes;
  return RegCloseKey(key);
}

// A failed expansion may leave part of a text behind; it is not to be used.
DWORD WINAPI StandInExpand(LPCSTR text, LPSTR expanded, DWORD size) {
  if (!helpPlatform.failExpansion) return ExpandEnvironmentStringsA(text, expanded, size);
  // Leaves a plausible, terminated path in the buffer. A plug-in that ignored the result 0 would
  // try to load it, and the name would turn up in LoadNames.
  lstrcpynA(expanded, "C:\\partly\\expanded.ocx", static_cast<int>(size));
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return 0;
}

// The import is patched with this one address for all cases; the pointer in helpPlatform selects
// the real function or a failing one.
UINT WINAPI StandInSystemFolder(LPSTR folder, UINT size) {
  return helpPlatform.systemFolder(folder, size);
}

UINT WINAPI FailingSystemFolder(LPSTR, UINT) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return 0;
}

// A folder too long for the buffer: the platform answers the size it needs
// and leaves the buffer's content unspecified.
UINT WINAPI TooLongSystemFolder(LPSTR folder, UINT size) {
  // Fills the whole buffer and writes no terminating zero. With MAX_PATH at 260 the answer is 300,
  // so comparing the result with the buffer size is the way to notice the failure; a check for 0
  // alone would miss it.
  for (UINT i = 0; i < size; ++i) folder[i] = 'x';
  return MAX_PATH + 40;
}

struct PlatformCase {
  const char* name;
  void (*arrange)(const SavedRegistration& registration, HelpPlatform& platform);
  std::vector<std::string> expectedLoads;
  bool registrationRead;  // the key opened, so its value was read and the key closed
  bool shown;
};

// Must stay above kPlatformCases, which copies it during initialisation.
const std::string kMissingControl = "C:\\nowhere\\missing.ocx";

// The two flags at the end of a row are registrationRead and shown. In the first row the open is
// refused, so neither a read nor a close may follow, yet the system folder's control still shows
// the help.
const PlatformCase kPlatformCases[] = {
    {"the registration key does not open: the system folder's control",
     [](const SavedRegistration&, HelpPlatform& p) { p.refuseRegistrationOpen = true; },
     {SystemFolderControl()}, false, true},
    {"the expansion fails: the system folder's control",
     [](const SavedRegistration& r, HelpPlatform& p) {
       r.SetText(REG_EXPAND_SZ, std::string("%") + kViewerVariable + "%");
       p.failExpansion = true;
     },
     {SystemFolderControl()}, true, true},
    {"no registration and the system folder unnamed: nothing shown",
     [](const SavedRegistration& r, HelpPlatform& p) {
       r.Remove();
       p.systemFolder = FailingSystemFolder;
     },
     {}, true, false},
    {"no registration and the system folder longer than MAX_PATH: nothing shown",
     [](const SavedRegistration& r, HelpPlatform& p) {
       r.Remove();
       p.systemFolder = TooLongSystemFolder;
     },
     {}, true, false},
    {"a registration that does not load and the system folder unnamed: nothing shown",
     [](const SavedRegistration& r, HelpPlatform& p) {
       r.SetText(REG_SZ, kMissingControl);
       p.systemFolder = FailingSystemFolder;
     },
     {kMissingControl}, true, false},
};

TEST(HelpBinding, PlatformCallsThatFailOnTheWayToTheViewer) {
  for (const PlatformCase& platformCase : kPlatformCases) {
    SCOPED_TRACE(platformCase.name);
    const ScopedVariable viewerVariable(kViewerVariable, ViewerPath());
    SavedRegistration registration(HKEY_LOCAL_MACHINE, View::k32);
    // Starts each case from a registration that works, so a fallback is caused by what the row
    // arranges. The reset of helpPlatform must also come before arrange, or it would wipe the
    // row's settings.
    registration.SetText(REG_SZ, ViewerPath());
    helpPlatform = HelpPlatform();
    platformCase.arrange(registration, helpPlatform);
    TheViewer().Clear();
    PluginSession session;
    const HMODULE plugin = session.module();
    LibraryCalls libraries(plugin);
    libraries.AnswerLoadOf(SystemFolderControl(), TheViewer().module());
    // Declared after the session, so the patches are undone before the plug-in's module goes at
    // the end of each pass.
    const ImportPatch open(plugin, "advapi32.dll", "RegOpenKeyExA", AsImportAddress(StandInOpen));
    const ImportPatch query(plugin, "advapi32.dll", "RegQueryValueExA", AsImportAddress(StandInQuery));
    const ImportPatch close(plugin, "advapi32.dll", "RegCloseKey", AsImportAddress(StandInClose));
    const ImportPatch expand(plugin, "kernel32.dll", "ExpandEnvironmentStringsA",
                             AsImportAddress(StandInExpand));
    const ImportPatch systemFolder(plugin, "kernel32.dll", "GetSystemDirectoryA",
                                   AsImportAddress(StandInSystemFolder));
    EXPECT_TRUE(Export<PluginHelpFunction>(plugin, "irPlg_ShowHelpForPlugin")("C:\\Help", kOwner));
    EXPECT_EQ(libraries.LoadNames(), platformCase.expectedLoads);
    // One number serves both checks: a key that was opened is read once and closed once, also when
    // the value is absent or its expansion fails.
    const int expectedReads = platformCase.registrationRead ? 1 : 0;
    EXPECT_EQ(helpPlatform.reads, expectedReads) << "reads of the registration";
    EXPECT_EQ(helpPlatform.closes, expectedReads) << "closes of the registration key";
    EXPECT_EQ(TheViewer().Requests().size(), platformCase.shown ? 1u : 0u);
  }
  // Puts the defaults back, so the last row's failing system folder does not stay behind in the
  // global.
  helpPlatform = HelpPlatform();
}

TEST_F(Help, WithoutARegistrationTheSystemFolderControlIsLoadedByItsFullPath) {
  registration.Remove();
  EXPECT_TRUE(ActionHelp("Duvex.RegistryDeleteTree"));
  EXPECT_EQ(libraries.LoadNames(), std::vector<std::string>{SystemFolderControl()});
  const std::vector<ViewerRequest> requests = TheViewer().Requests();
  ASSERT_EQ(requests.size(), 1u);
  ExpectRequest(requests[0], "C:\\Help\\Duvex.chm", kHelpContext, 114);
}

TEST_F(Help, ARegistrationThatDoesNotLoadFallsBackToTheSystemFolder) {
  registration.SetText(REG_SZ, "C:\\nowhere\\missing.ocx");
  EXPECT_TRUE(PluginHelp());
  EXPECT_EQ(libraries.LoadNames(),
            (std::vector<std::string>{"C:\\nowhere\\missing.ocx", SystemFolderControl()}));
  EXPECT_EQ(TheViewer().Requests().size(), 1u);
}

TEST_F(Help, AUserLevelRegistrationIsIgnored) {
  // Both objects record their state before either one writes. Where the two views are the same
  // key, constructing the second after the first SetText would save the test's own text as the
  // original.
  SavedRegistration user64(HKEY_CURRENT_USER, View::k64);
  SavedRegistration user32(HKEY_CURRENT_USER, View::k32);
  user64.SetText(REG_SZ, ViewerPath());
  user32.SetText(REG_SZ, ViewerPath());
  // With no machine-wide value left, a plug-in that looked at the user's registration would load
  // ViewerPath(); the expected load is the system folder's control instead.
  registration.Remove();
  EXPECT_TRUE(PluginHelp());
  EXPECT_EQ(libraries.LoadNames(), std::vector<std::string>{SystemFolderControl()});
  for (const RecordedOpen& open : registryCalls.opens()) {
    EXPECT_EQ(open.root, HKEY_LOCAL_MACHINE) << open.subKey;
  }
  EXPECT_EQ(TheViewer().Requests().size(), 1u);
}

TEST_F(Help, AfterAFailedLoadNoRequestTriesAgain) {
  registration.SetText(REG_SZ, "C:\\nowhere\\missing.ocx");
  // Needed besides the bad path, because SetUp arranged for the system folder's control to load
  // and the fallback would otherwise succeed.
  libraries.FailEveryLoad();
  EXPECT_TRUE(ActionHelp("Duvex.RegistryGetValue"));
  EXPECT_EQ(libraries.LoadNames(),
            (std::vector<std::string>{"C:\\nowhere\\missing.ocx", SystemFolderControl()}));
  EXPECT_EQ(RegistrationOpens(), 1);

  libraries.FailEveryLoad(false);  // would succeed now, but is not tried
  // Now both the registration and the loads would work, so the unchanged counts below show that
  // the plug-in remembers the failure and does not look again.
  registration.SetText(REG_SZ, ViewerPath());
  EXPECT_TRUE(ActionHelp("Duvex.RegistryGetValue"));
  EXPECT_TRUE(PluginHelp());
  EXPECT_EQ(libraries.LoadNames().size(), 2u) << "no further load";
  EXPECT_EQ(RegistrationOpens(), 1) << "no further registry read";
  EXPECT_TRUE(TheViewer().Requests().empty()) << "nothing is shown";
}

TEST_F(Help, AfterAMissingEntryPointNoRequestTriesAgain) {
  libraries.HideFunction(kEntryPoint);
  EXPECT_TRUE(PluginHelp());
  // The library loaded but lacked the entry point. That too ends the binding: the system folder's
  // control is not tried as a second choice.
  EXPECT_EQ(libraries.LoadNames(), std::vector<std::string>{ViewerPath()});
  EXPECT_EQ(libraries.LookupCount(), 1u);

  // Makes the entry point available again, so a repeated lookup would succeed and the request
  // would reach the viewer.
  libraries.HideFunction(kEntryPoint, false);
  EXPECT_TRUE(PluginHelp());
  EXPECT_TRUE(ActionHelp("Duvex.RegistryGetAccess"));
  EXPECT_EQ(libraries.LoadNames().size(), 1u) << "no further load";
  EXPECT_EQ(libraries.LookupCount(), 1u) << "no further lookup";
  EXPECT_EQ(RegistrationOpens(), 1) << "no further registry read";
  EXPECT_TRUE(TheViewer().Requests().empty()) << "nothing is shown";
}

}  // namespace
