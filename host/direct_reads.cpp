/*
 * Opens registry keys and reads their values through the wide API, and converts names between
 * UTF-16 and a code page. A DirectKey holds the open handle, and the read functions borrow it
 * without closing it. ReadValueText builds on ReadValueBytes, which in turn asks QueryValueSize
 * how large a buffer to take.
 */
#include "host/direct_reads.h"

#include <vector>

DirectKey::~DirectKey() {
  if (key_ != nullptr) RegCloseKey(key_);
}

bool DirectKey::Open(HKEY root, const std::wstring& subKey, REGSAM viewFlag) {
  return Open(root, subKey, viewFlag, KEY_QUERY_VALUE);
}

bool DirectKey::Open(HKEY root, const std::wstring& subKey, REGSAM viewFlag, REGSAM access) {
  // An object can be opened again: the earlier handle is closed and cleared first, so after a
  // failed open get() returns null rather than a closed handle.
  if (key_ != nullptr) RegCloseKey(key_);
  key_ = nullptr;
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, subKey.c_str(), REG_OPTION_OPEN_LINK, access | viewFlag,
                    &opened) != ERROR_SUCCESS) {
    return false;
  }
  key_ = opened;
  return true;
}

std::wstring WideFromAnsi(const char* text) {
  const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  // The length counts the closing NUL, so 1 means an empty text and 0 a failed conversion; both
  // give an empty string.
  if (length <= 1) return L"";
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], length);
  wide.resize(static_cast<size_t>(length) - 1);  // without the closing NUL
  return wide;
}

std::string CodePageFromWide(const std::wstring& text, unsigned codePage) {
  // Passing the length instead of -1 converts inner NULs too and adds no closing one, so nothing
  // is trimmed afterwards.
  const int wideLength = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(codePage, 0, text.c_str(), wideLength, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return "";
  std::string bytes(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, text.c_str(), wideLength, &bytes[0], length, nullptr, nullptr);
  return bytes;
}

DirectValue QueryValueSize(HKEY key, const std::wstring& name) {
  DirectValue value;
  value.exists = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, nullptr, &value.size) ==
                 ERROR_SUCCESS;
  return value;
}

namespace {

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// The stored characters up to the first NUL: a text need not end in one.
std::wstring TextOf(const std::vector<BYTE>& data, DWORD size) {
  // An odd last byte is dropped by the division: 7 bytes give 3 characters.
  const auto* characters = reinterpret_cast<const wchar_t*>(data.data());
  std::wstring text(characters, size / sizeof(wchar_t));
  return text.substr(0, text.find(L'\0'));
}

}  // namespace

DirectValue ReadValueBytes(HKEY key, const std::wstring& name, std::vector<BYTE>& data) {
  // The value may change between the size query and the read: a few rounds
  // then take the new size.
  for (int round = 0; round < 4; ++round) {
    DirectValue value = QueryValueSize(key, name);
    data.assign(value.exists ? value.size : 0, 0);
    if (!value.exists || value.size == 0) return value;
    DWORD size = value.size;
    const LONG status =
        RegQueryValueExW(key, name.c_str(), nullptr, &value.type, data.data(), &size);
    if (status == ERROR_MORE_DATA) continue;
    value.exists = status == ERROR_SUCCESS;
    value.size = value.exists ? size : 0;
    // The value may have shrunk since the size query, so the buffer is cut to the bytes actually
    // read.
    data.resize(value.size);
    return value;
  }
  // Four rounds that each found the data grown end as a value that does not exist, with no bytes.
  data.clear();
  return DirectValue{};
}

DirectValue ReadValueText(HKEY key, const std::wstring& name) {
  std::vector<BYTE> data;
  DirectValue value = ReadValueBytes(key, name, data);
  if (value.exists && IsText(value.type)) value.text = TextOf(data, value.size);
  return value;
}
