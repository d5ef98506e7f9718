#pragma once
#include "plugin/winapp.h"

// The module's one application object. It has nothing to set up and handles
// no commands: the plug-in's work is all in its exports and actions.
class CDuvexApp : public CWinApp {
 public:
  CDuvexApp() = default;
  ~CDuvexApp() override;

 protected:
  const MessageMap* GetMessageMap() const override;
};
