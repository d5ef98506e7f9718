#include "host/same_item.h"

#include <vector>

namespace {

// ntdll's own functions, looked up at run time: the headers of the oldest
// Windows the bench runs on declare neither.
constexpr ULONG kKeyNameInformation = 3;  // KEY_INFORMATION_CLASS
using NtQueryKeyFunction = LONG(WINAPI*)(HANDLE key, ULONG informationClass, void* information,
                                         ULONG length, ULONG* resultLength);
using RtlUpcaseUnicodeCharFunction = wchar_t(WINAPI*)(wchar_t character);

FARPROC NtdllFunction(const char* name) {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr ? GetProcAddress(ntdll, name) : nullptr;
}

// The registry's upper case of a character; without ntdll's function the
// character itself, so that names then compare exactly.
wchar_t RegistryUpperCase(wchar_t character) {
  static const auto upcase =
      reinterpret_cast<RtlUpcaseUnicodeCharFunction>(NtdllFunction("RtlUpcaseUnicodeChar"));
  return upcase != nullptr ? upcase(character) : character;
}

// KEY_NAME_INFORMATION: the name's length in bytes, then its characters.
std::wstring NameOfInformation(const std::vector<ULONG>& buffer) {
  const ULONG bytes = buffer[0];
  const auto* characters = reinterpret_cast<const wchar_t*>(&buffer[1]);
  const size_t capacity = (buffer.size() - 1) * sizeof(ULONG);
  return std::wstring(characters, (bytes < capacity ? bytes : capacity) / sizeof(wchar_t));
}

}  // namespace

std::wstring NativeKeyName(HKEY key) {
  static const auto query = reinterpret_cast<NtQueryKeyFunction>(NtdllFunction("NtQueryKey"));
  if (query == nullptr || key == nullptr) return L"";
  ULONG needed = 256;
  for (int round = 0; round < 4; ++round) {
    std::vector<ULONG> buffer(needed / sizeof(ULONG) + 2);
    const ULONG length = static_cast<ULONG>(buffer.size() * sizeof(ULONG));
    const LONG status = query(key, kKeyNameInformation, buffer.data(), length, &needed);
    if (status >= 0) return NameOfInformation(buffer);
    if (needed <= length) return L"";  // a failure other than a short buffer
  }
  return L"";
}

bool SameRegistryName(const std::wstring& first, const std::wstring& second) {
  if (first.size() != second.size()) return false;
  for (size_t index = 0; index < first.size(); ++index) {
    if (RegistryUpperCase(first[index]) != RegistryUpperCase(second[index])) return false;
  }
  return true;
}

std::wstring RegistryUpperCased(const std::wstring& name) {
  std::wstring upper = name;
  for (wchar_t& unit : upper) unit = RegistryUpperCase(unit);
  return upper;
}

bool SameKey(const RegistryItem& first, const RegistryItem& second) {
  return !first.keyName.empty() && SameRegistryName(first.keyName, second.keyName);
}

bool SameValue(const RegistryItem& first, const RegistryItem& second) {
  return SameKey(first, second) && SameRegistryName(first.valueName, second.valueName);
}
