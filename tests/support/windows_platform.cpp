/*
 * Tells WOW64 and Wine from plain Windows by asking the running system on each call; an unanswered
 * WOW64 query throws.
 */
#include "tests/support/windows_platform.h"

#include <windows.h>

#include <stdexcept>

bool RunsUnderWow64() {
  BOOL wow64 = FALSE;
  if (!IsWow64Process(GetCurrentProcess(), &wow64)) {
    throw std::runtime_error("IsWow64Process does not answer");
  }
  return wow64 != FALSE;
}

bool RunsUnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
