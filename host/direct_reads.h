#pragma once
// The bench's own reads of the registry, beside a script's calls: where a
// check needs a fact the call did not return, it asks the registry itself.
// Every read uses the wide functions (no code page between the bench and
// the stored names and text), opens with the view flag it is given, and
// opens a link key itself rather than the key it links to. Nothing here
// creates, writes or deletes anything.
#include <windows.h>

#include <string>

// A key the bench opened for its own reads, closed when it goes.
class DirectKey {
 public:
  DirectKey() = default;
  ~DirectKey();
  DirectKey(const DirectKey&) = delete;
  DirectKey& operator=(const DirectKey&) = delete;

  // Opens `subKey` (wide; empty for the root itself) below the predefined
  // `root` for reading in the view `viewFlag` (KEY_WOW64_64KEY or
  // KEY_WOW64_32KEY; 0 for the process's own). False when it does not open.
  bool Open(HKEY root, const std::wstring& subKey, REGSAM viewFlag);
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// A text of the system's ANSI code page, as the plug-in's ANSI calls pass it
// to the registry, in UTF-16. Converted up to its first NUL, as those calls
// read it.
std::wstring WideFromAnsi(const char* text);

// What the registry holds for one value of an open key.
struct DirectValue {
  bool exists = false;
  DWORD type = REG_NONE;
  DWORD size = 0;     // bytes of its data
  std::wstring text;  // its data as text, for REG_SZ and REG_EXPAND_SZ when asked for
};

// The value's type and size, without its data.
DirectValue QueryValueSize(HKEY key, const std::wstring& name);
// The value's type and size, and for REG_SZ and REG_EXPAND_SZ its stored
// text (unexpanded), whatever its length.
DirectValue ReadValueText(HKEY key, const std::wstring& name);
