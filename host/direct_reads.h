#pragma once
// The bench's own reads of the registry, beside a script's calls: where a
// check needs a fact the call did not return, it asks the registry itself.
// Every read uses the wide functions (no code page between the bench and
// the stored names and text), opens with the view flag it is given, and
// opens a link key itself rather than the key it links to. The self-test
// reads through here too, and writes its values of REG_NONE and of a type
// without a conversion on a key opened here with write access; nothing here
// creates or deletes anything.
#include <windows.h>

#include <string>
#include <vector>

// A key the bench opened for its own reads (or the self-test's direct
// writes), closed when it goes.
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
  // The same open with the access `access` (KEY_READ to list names,
  // KEY_SET_VALUE for a direct write) in place of KEY_QUERY_VALUE.
  bool Open(HKEY root, const std::wstring& subKey, REGSAM viewFlag, REGSAM access);
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// A text of the system's ANSI code page, as the plug-in's ANSI calls pass it
// to the registry, in UTF-16. Converted up to its first NUL, as those calls
// read it.
std::wstring WideFromAnsi(const char* text);
// The reverse, into code page `codePage` (the system's ANSI one by default),
// NULs included; a character the code page lacks becomes its default one.
std::string CodePageFromWide(const std::wstring& text, unsigned codePage = CP_ACP);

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
// The value's type and size and its stored bytes in `data`, whatever its
// type and length (texts as the registry holds them, in UTF-16).
DirectValue ReadValueBytes(HKEY key, const std::wstring& name, std::vector<BYTE>& data);
