/*
 * Gives the base class an empty routing table that ends the chain.
 */
#include "plugin/winapp.h"

namespace {
const MessageMapEntry kNoEntries[] = {{0}};
const MessageMap kBaseMessageMap = {nullptr, kNoEntries};
}  // namespace

const MessageMap* CWinApp::GetMessageMap() const { return &kBaseMessageMap; }
