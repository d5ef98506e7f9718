#pragma once
#include "plugin/winapp.h"

// The module's one application object. It has nothing to set up and handles
// no commands: the plug-in's work is all in its exports and actions. It stays
// all the same, since the application object is what makes the module's
// start-up and shut-down its own (constructed at load, destroyed at unload).
class CDuvexApp : public CWinApp {
 public:
  CDuvexApp() = default;
  ~CDuvexApp() override;

 protected:
  const MessageMap* GetMessageMap() const override;
};
