// The help requests. Plain C calling convention, undecorated names. Both
// answer true whether or not the viewer could show anything.
#include <windows.h>

#include "plugin/help_topics.h"
#include "plugin/help_viewer.h"

extern "C" {

bool __cdecl irPlg_ShowHelpForAction(const char* actionName, const char* folder, HWND owner) {
  ShowInHelpViewer(owner, HelpFilePath(folder), kHelpContext,
                   static_cast<DWORD_PTR>(HelpTopicFor(actionName)));
  return true;
}

bool __cdecl irPlg_ShowHelpForPlugin(const char* folder, HWND owner) {
  ShowInHelpViewer(owner, HelpFilePath(folder), kDisplayTopic, 0);
  return true;
}

}  // extern "C"
