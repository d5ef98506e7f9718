#include "plugin/duvex_app.h"

namespace {
// The application object routes no commands of its own.
const MessageMapEntry kNoEntries[] = {{0}};
}  // namespace

CDuvexApp::~CDuvexApp() = default;

const MessageMap* CDuvexApp::GetMessageMap() const {
  static const MessageMap map = {CWinApp::GetMessageMap(), kNoEntries};
  return &map;
}

// Constructed while the module is loaded, destroyed when it is unloaded.
CDuvexApp theApp;
