#pragma once
// The net state of a change journal: each key and value the run changed,
// once however many calls changed it and through whichever view of a key the
// views share, in its state before the run's first change of it and the
// state its last change left. A tree deletion changes every key and value
// of its snapshot.
#include <windows.h>

#include <string>
#include <vector>

#include "host/change_undo.h"
#include "host/registry_state.h"

struct NetItem {
  HKEY root = nullptr;
  REGSAM view = 0;       // the view of the first change
  std::wstring path;     // as the first change named it
  bool isValue = false;
  std::wstring valueName;
  std::wstring identity;  // the native key name upper-cased, and the value's name
  std::wstring keyIdentity;  // the native name of the key, or of the value's key
  const RecordedChange* last = nullptr;  // the last change of it
  bool keyBefore = false;  // a key: whether it was there before the run
  ValueState valueBefore;
  bool leftKnown = true;  // false when a change of it did not return
  bool keyLeft = false;
  ValueState valueLeft;
};

// The items in the order of their first change; items whose state the run
// left as it found it are left out.
std::vector<NetItem> NetState(const RecordedJournal& journal);

// Whether `identity` is a key's identity below `key`'s.
bool IsBelowKey(const std::wstring& identity, const std::wstring& keyIdentity);
