#include "plugin/help_viewer.h"

#include <cstring>

namespace {

using HtmlHelpFunction = HWND(WINAPI*)(HWND owner, LPCSTR file, UINT command, DWORD_PTR data);

// The control's machine-wide registration. The plug-in runs code from the
// location it reads, so neither a per-user registration (which the merged
// classes root would prefer) nor the host's folder may steer it.
constexpr char kControlRegistration[] =
    "Software\\Classes\\CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32";
constexpr DWORD kLocationBytes = 260;
constexpr char kControlFile[] = "\\hhctrl.ocx";
// Room for either place of the control: a registered location, or the
// system folder and the file name.
constexpr size_t kControlPathBytes = MAX_PATH + sizeof kControlFile;
static_assert(kControlPathBytes >= kLocationBytes, "a registered location fits the same buffer");
constexpr WORD kHtmlHelpOrdinal = 14;  // HtmlHelpA

// The binding, process-wide and never released.
HMODULE viewerLibrary = nullptr;
HtmlHelpFunction htmlHelp = nullptr;
bool bindingFailed = false;

// The registered location of the control, into `location` (kLocationBytes),
// or false when none is obtained. A REG_EXPAND_SZ location counts only if its
// expansion fits the same size.
bool RegisteredControlLocation(char* location) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kControlRegistration, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  char stored[kLocationBytes] = {};
  DWORD type = REG_NONE;
  DWORD size = sizeof stored;
  const LONG status =
      RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(stored), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return false;
  stored[kLocationBytes - 1] = '\0';
  if (type != REG_EXPAND_SZ) {
    std::memcpy(location, stored, kLocationBytes);
    return true;
  }
  const DWORD needed = ExpandEnvironmentStringsA(stored, location, kLocationBytes);
  return needed != 0 && needed <= kLocationBytes;
}

// The control in the system folder, by its full path, never by a bare name
// that the library search could find in the host's folder first. Written
// into `path` (kControlPathBytes).
bool SystemFolderControl(char* path) {
  const UINT length = GetSystemDirectoryA(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  std::memcpy(path + length, kControlFile, sizeof kControlFile);
  return true;
}

HMODULE LoadFrom(bool found, const char* location) {
  return found && *location != '\0' ? LoadLibraryA(location) : nullptr;
}

// Loads the control and finds its entry point, once; remembers a failure.
void BindViewer() {
  char location[kControlPathBytes];
  viewerLibrary = LoadFrom(RegisteredControlLocation(location), location);
  if (viewerLibrary == nullptr) viewerLibrary = LoadFrom(SystemFolderControl(location), location);
  if (viewerLibrary == nullptr) {
    bindingFailed = true;
    return;
  }
  htmlHelp = reinterpret_cast<HtmlHelpFunction>(reinterpret_cast<void*>(
      GetProcAddress(viewerLibrary, MAKEINTRESOURCEA(kHtmlHelpOrdinal))));
  if (htmlHelp == nullptr) bindingFailed = true;
}

}  // namespace

void ShowInHelpViewer(HWND owner, const char* helpFile, UINT command, DWORD_PTR data) {
  if (htmlHelp == nullptr && !bindingFailed) BindViewer();
  if (htmlHelp != nullptr) htmlHelp(owner, helpFile, command, data);
}
