#pragma once
// The tree deletion of platforms without RegDeleteTreeA (Windows XP x64,
// Server 2003 x64, 32-bit Windows XP). The shell's SHDeleteKeyA, once the
// substitute there, opens the sub keys relative to the key's handle without
// the view flag, and XP x64 does not carry a handle's view to such opens: in
// the 64-bit view it enumerated and deleted the 32-bit view's keys. This
// walk opens every sub key with the view flag itself.
#include <windows.h>

using DeleteKeyExFunction = LONG(WINAPI*)(HKEY root, LPCSTR subKey, REGSAM access, DWORD reserved);

// How an emptied key is deleted: by name from its parent through
// RegDeleteKeyExA with `access`, which carries the view flag; where the
// platform lacks that function (it then has one registry), through the
// key's own handle, which removes the very key that was opened.
struct KeyDeletion {
  DeleteKeyExFunction deleteKeyEx;
  REGSAM access;
};

LONG DeleteEmptiedKey(HKEY parent, const char* name, HKEY key, const KeyDeletion& deletion);

enum class TreeWalk { kEmptied, kFailed, kOutOfMemory };

// Deletes every key below `key` (open with full access), deepest first, each
// opened with `deletion.access` and deleted as `deletion` says. The key
// itself stays. The first call that fails ends the walk (what is left stays
// as it was), so a key that refuses deletion is never met again; the open
// keys of the path walked are held in a block of the heap, and kOutOfMemory
// says the heap refused it. Every key the walk opened is closed on every path.
TreeWalk EmptyKeyInView(HKEY key, const KeyDeletion& deletion);
