// The help requests.
#include "plugin/exports.h"

#include <cstdlib>

#include "plugin/help_topics.h"
#include "plugin/help_viewer.h"

namespace {

// A null folder shows nothing and binds no viewer: a path relative to the
// current folder would open a file the host did not choose. A path the heap
// cannot hold shows nothing either.
void ShowHelpFile(const char* folder, HWND owner, UINT command, DWORD_PTR data) {
  if (folder == nullptr) return;
  char* path = HelpFilePath(folder);
  if (path != nullptr) ShowInHelpViewer(owner, path, command, data);
  std::free(path);
}

}  // namespace

bool __cdecl irPlg_ShowHelpForAction(const char* actionName, const char* folder, HWND owner) {
  ShowHelpFile(folder, owner, kHelpContext, static_cast<DWORD_PTR>(HelpTopicFor(actionName)));
  return true;
}

bool __cdecl irPlg_ShowHelpForPlugin(const char* folder, HWND owner) {
  ShowHelpFile(folder, owner, kDisplayTopic, 0);
  return true;
}
