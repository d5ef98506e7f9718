#pragma once
// A key and everything below it as the test itself reads it through the
// wide functions alone, the path included: names as the platform stores
// them, and each value's type and bytes, for comparing a registry before and
// after, byte for byte, in both views.
#include <windows.h>

#include <map>
#include <string>

#include "tests/support/test_registry.h"

// "LABEL\\sub\\key\\" to "key" for each key, "LABEL\\sub\\key|name" to
// "TYPE:BYTES" for each value; nothing when the key does not open.
using TreeItems = std::map<std::wstring, std::string>;
TreeItems ReadTree(HKEY root, const std::wstring& path, View view, const std::wstring& label);

// Both views of a key, labelled "64" and "32".
TreeItems ReadBothViews(HKEY root, const std::wstring& path);
// The same for an ASCII path, such as a test root's.
TreeItems ReadBothViews(HKEY root, const std::string& path);

// The full registry path of an open key ("\REGISTRY\MACHINE\..."), empty
// when it cannot be told.
std::wstring RegistryPathOf(HKEY key);
// The same of the key `path` opens for reading in the view; empty when it
// does not open.
std::wstring RegistryPathOf(HKEY root, const std::string& path, View view);

// The first item where two readings differ, for a failure's message.
std::wstring FirstDifference(const TreeItems& expected, const TreeItems& actual);
