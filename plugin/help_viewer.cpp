#include "plugin/help_viewer.h"

namespace {

using HtmlHelpFunction = HWND(WINAPI*)(HWND owner, LPCSTR file, UINT command, DWORD_PTR data);

// The control's machine-wide registration. The plug-in runs code from the
// location it reads, so neither a per-user registration (which the merged
// classes root would prefer) nor the host's folder may steer it.
constexpr char kControlRegistration[] =
    "Software\\Classes\\CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32";
constexpr DWORD kLocationBytes = 260;
constexpr WORD kHtmlHelpOrdinal = 14;  // HtmlHelpA

// The binding, process-wide and never released.
HMODULE viewerLibrary = nullptr;
HtmlHelpFunction htmlHelp = nullptr;
bool bindingFailed = false;

// The registered location of the control, or "" when none is obtained. A
// REG_EXPAND_SZ location counts only if its expansion fits the same size.
std::string RegisteredControlLocation() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kControlRegistration, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return "";
  }
  char location[kLocationBytes] = {};
  DWORD type = REG_NONE;
  DWORD size = sizeof location;
  const LONG status = RegQueryValueExA(key, nullptr, nullptr, &type,
                                       reinterpret_cast<BYTE*>(location), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return "";
  location[kLocationBytes - 1] = '\0';
  if (type != REG_EXPAND_SZ) return location;
  char expanded[kLocationBytes];
  const DWORD needed = ExpandEnvironmentStringsA(location, expanded, kLocationBytes);
  return needed != 0 && needed <= kLocationBytes ? expanded : "";
}

// The control in the system folder, by its full path, never by a bare name
// that the library search could find in the host's folder first.
std::string SystemFolderControl() {
  char folder[MAX_PATH];
  const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return "";
  return std::string(folder, length) + "\\hhctrl.ocx";
}

HMODULE LoadFrom(const std::string& location) {
  return location.empty() ? nullptr : LoadLibraryA(location.c_str());
}

// Loads the control and finds its entry point, once; remembers a failure.
void BindViewer() {
  if (viewerLibrary == nullptr) viewerLibrary = LoadFrom(RegisteredControlLocation());
  if (viewerLibrary == nullptr) viewerLibrary = LoadFrom(SystemFolderControl());
  if (viewerLibrary == nullptr) {
    bindingFailed = true;
    return;
  }
  htmlHelp = reinterpret_cast<HtmlHelpFunction>(reinterpret_cast<void*>(
      GetProcAddress(viewerLibrary, MAKEINTRESOURCEA(kHtmlHelpOrdinal))));
  if (htmlHelp == nullptr) bindingFailed = true;
}

}  // namespace

void ShowInHelpViewer(HWND owner, const std::string& helpFile, UINT command, DWORD_PTR data) {
  if (htmlHelp == nullptr && !bindingFailed) BindViewer();
  if (htmlHelp != nullptr) htmlHelp(owner, helpFile.c_str(), command, data);
}
