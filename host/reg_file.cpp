#include "host/reg_file.h"

#include <cstdio>

namespace {

constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;
// Bytes of hex data go on while a line is shorter than this, as regedit
// folds them, so that no line is much longer than 80 characters.
constexpr size_t kFoldColumn = 76;

std::wstring Widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Inside quotes a backslash and a double quote are escaped with a backslash.
std::wstring Quoted(const std::wstring& text) {
  std::wstring quoted = L"\"";
  for (const wchar_t unit : text) {
    if (unit == L'\\' || unit == L'"') quoted += L'\\';
    quoted += unit;
  }
  return quoted + L"\"";
}

std::wstring NamePart(const std::wstring& name) { return name.empty() ? L"@" : Quoted(name); }

// The data's UTF-16 units, when they are whole.
std::wstring Units(const std::vector<unsigned char>& data) {
  std::wstring units;
  for (size_t at = 0; at + 1 < data.size(); at += 2) {
    units += static_cast<wchar_t>(data[at] | (data[at + 1] << 8));
  }
  return units;
}

// REG_SZ text that a quoted string gives back byte for byte: even-length,
// one NUL at its end and no other, no line break.
bool QuotableText(const std::vector<unsigned char>& data) {
  if (data.size() < 2 || data.size() % 2 != 0) return false;
  const std::wstring units = Units(data);
  return units.back() == L'\0' && units.find_first_of(std::wstring(L"\0\r\n", 3)) == units.size() - 1;
}

std::wstring HexPrefix(uint32_t type) {
  if (type == kRegBinary) return L"hex:";
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(type));
  return Widened(prefix);
}

// The bytes as two hexadecimal digits each, separated by commas; a line
// that reaches the fold column goes on in the next after a backslash,
// indented by two spaces.
std::wstring HexData(std::wstring line, const std::vector<unsigned char>& data) {
  size_t lineStart = 0;
  for (size_t at = 0; at < data.size(); ++at) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02x", data[at]);
    line += Widened(digits);
    if (at + 1 == data.size()) break;
    line += L',';
    if (line.size() - lineStart >= kFoldColumn) {
      line += L"\\\r\n  ";
      lineStart = line.size() - 2;
    }
  }
  return line;
}

}  // namespace

bool FitsRegFile(const std::wstring& name) {
  return name.find_first_of(std::wstring(L"\0\r\n", 3)) == std::wstring::npos;
}

std::wstring RegValueLine(const std::wstring& name, uint32_t type,
                          const std::vector<unsigned char>& data) {
  const std::wstring start = NamePart(name) + L"=";
  if (type == kRegSz && QuotableText(data)) {
    std::wstring text = Units(data);
    text.pop_back();
    return start + Quoted(text);
  }
  if (type == kRegDword && data.size() == 4) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "dword:%08lx",
                  static_cast<unsigned long>(data[0] | data[1] << 8 | data[2] << 16 |
                                             static_cast<unsigned long>(data[3]) << 24));
    return start + Widened(digits);
  }
  return HexData(start + HexPrefix(type), data);
}

std::wstring RegDeletedValueLine(const std::wstring& name) { return NamePart(name) + L"=-"; }

std::string RegFileBytes(const std::vector<RegSection>& sections) {
  std::wstring text = L"Windows Registry Editor Version 5.00\r\n\r\n";
  for (const RegSection& section : sections) {
    text += (section.deleted ? L"[-" : L"[") + section.key + L"]\r\n";
    for (const std::wstring& value : section.values) text += value + L"\r\n";
    text += L"\r\n";
  }
  std::string bytes = "\xFF\xFE";
  for (const wchar_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>((unit >> 8) & 0xFF);
  }
  return bytes;
}
