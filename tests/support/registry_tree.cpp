#include "tests/support/registry_tree.h"

#include <vector>

namespace {

void AddTree(HKEY root, const std::wstring& path, View view, const std::wstring& below,
             TreeItems& items) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | ViewFlag(view), &key) != ERROR_SUCCESS) {
    return;
  }
  RegCloseKey(key);
  items[below + L"\\"] = "key";
  for (const std::wstring& name : WideValueNames(root, path, view)) {
    const RawValue value = ReadWideValue(root, path, name, view);
    items[below + L"|" + name] =
        std::to_string(value.type) + ":" + std::string(value.bytes.begin(), value.bytes.end());
  }
  for (const std::wstring& sub : WideSubKeyNames(root, path, view)) {
    AddTree(root, path + L"\\" + sub, view, below + L"\\" + sub, items);
  }
}

}  // namespace

TreeItems ReadTree(HKEY root, const std::wstring& path, View view, const std::wstring& label) {
  TreeItems items;
  AddTree(root, path, view, label, items);
  return items;
}

TreeItems ReadBothViews(HKEY root, const std::wstring& path) {
  TreeItems items = ReadTree(root, path, View::k64, L"64");
  const TreeItems view32 = ReadTree(root, path, View::k32, L"32");
  items.insert(view32.begin(), view32.end());
  return items;
}

TreeItems ReadBothViews(HKEY root, const std::string& path) {
  return ReadBothViews(root, std::wstring(path.begin(), path.end()));
}

std::wstring RegistryPathOf(HKEY key) {
  using QueryKeyFunction = LONG(WINAPI*)(HANDLE key, int informationClass, void* information,
                                         ULONG length, ULONG* resultLength);
  const auto queryKey = reinterpret_cast<QueryKeyFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryKey")));
  const int kKeyNameInformation = 3;
  ULONG buffer[1024] = {};  // the name's length in bytes, then the name
  ULONG length = 0;
  if (queryKey == nullptr ||
      queryKey(key, kKeyNameInformation, buffer, sizeof buffer - sizeof(WCHAR), &length) != 0) {
    return L"";
  }
  return std::wstring(reinterpret_cast<const wchar_t*>(buffer + 1), buffer[0] / sizeof(WCHAR));
}

std::wstring RegistryPathOf(HKEY root, const std::string& path, View view) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | ViewFlag(view), &key) != ERROR_SUCCESS) {
    return L"";
  }
  const std::wstring name = RegistryPathOf(key);
  RegCloseKey(key);
  return name;
}

std::wstring FirstDifference(const TreeItems& expected, const TreeItems& actual) {
  for (const auto& item : expected) {
    const auto found = actual.find(item.first);
    if (found == actual.end()) return L"missing: " + item.first;
    if (found->second != item.second) return L"changed: " + item.first;
  }
  for (const auto& item : actual) {
    if (expected.count(item.first) == 0) return L"added: " + item.first;
  }
  return L"";
}
