#include "plugin/catalogue.h"

#include <windows.h>

#include <cstring>

namespace {

constexpr WORD kCatalogueId = 2000;
constexpr char kCatalogueType[] = "TEXTFILE";
constexpr size_t kStagingBytes = 26500;

char stagingBuffer[kStagingBytes];

// The module this code is linked into (the plug-in, not the host's program).
HMODULE OwnModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&stagingBuffer), &module);
  return module;
}

// Copies the resource's bytes into the zeroed staging buffer if they fit with
// the terminating zero after them; otherwise leaves the buffer empty.
void CopyCatalogueResource(HMODULE module) {
  HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(kCatalogueId), kCatalogueType);
  if (resource == nullptr) return;
  HGLOBAL loaded = LoadResource(module, resource);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) return;
  const DWORD length = SizeofResource(module, resource);
  if (length >= kStagingBytes) return;
  std::memcpy(stagingBuffer, data, length);
}

}  // namespace

const char* StageCatalogue() {
  std::memset(stagingBuffer, 0, sizeof stagingBuffer);
  // Without its own handle the lookup would search the host's program instead.
  if (HMODULE module = OwnModule()) CopyCatalogueResource(module);
  return stagingBuffer;
}
