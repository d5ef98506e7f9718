#pragma once
// The text of a registry file as reg import and regedit read it: the line
// "Windows Registry Editor Version 5.00", then sections of a key path in
// brackets and its values, in UTF-16LE with its byte-order mark and CR LF
// line ends. Only bytes and text here: neither windows.h nor Lua.
#include <cstdint>
#include <string>
#include <vector>

// A section: "[KEY]" with its value lines, or "[-KEY]", which deletes the
// key and everything below it.
struct RegSection {
  std::wstring key;  // "HKEY_CURRENT_USER\Software\Acme"
  bool deleted = false;
  std::vector<std::wstring> values;
};

// Whether a key or value name can stand in the file: a line break or a NUL
// would end or cut its line.
bool FitsRegFile(const std::wstring& name);

// "NAME"=DATA, @= for the default value: "…" only for REG_SZ data of whole
// UTF-16 units that ends in its one NUL and holds no CR or LF, dword: only
// for REG_DWORD data of four bytes, hex: for REG_BINARY, hex(N): for every
// other type and data, its lines of bytes folded with a backslash.
std::wstring RegValueLine(const std::wstring& name, uint32_t type,
                          const std::vector<unsigned char>& data);
// "NAME"=-, which deletes the value.
std::wstring RegDeletedValueLine(const std::wstring& name);

// The whole file: the mark, the header and the sections, each followed by
// an empty line.
std::string RegFileBytes(const std::vector<RegSection>& sections);
