// The help requests.
#include "plugin/exports.h"

#include "plugin/help_topics.h"
#include "plugin/help_viewer.h"

bool __cdecl irPlg_ShowHelpForAction(const char* actionName, const char* folder, HWND owner) {
  // The topic number travels in the viewer's data argument; an unlisted action opens the default
  // topic.
  ShowInHelpViewer(owner, HelpFilePath(folder), kHelpContext,
                   static_cast<DWORD_PTR>(HelpTopicFor(actionName)));
  return true;
}

bool __cdecl irPlg_ShowHelpForPlugin(const char* folder, HWND owner) {
  // No topic number is needed here, so the data is 0.
  ShowInHelpViewer(owner, HelpFilePath(folder), kDisplayTopic, 0);
  return true;
}
