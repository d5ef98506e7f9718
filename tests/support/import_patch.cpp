/*
 * Swaps one entry of a loaded module's import address table and puts the old pointer back on
 * destruction. The constructor walks the PE import descriptors in memory to find the slot, saves
 * its pointer and writes the replacement; a module whose imports hold no such entry makes it
 * throw, so the destructor's write has a valid slot.
 */
#include "tests/support/import_patch.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

template <typename T>
T* At(HMODULE module, DWORD offset) {
  return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + offset);
}

void** FindImportSlot(HMODULE module, const char* library, const char* function) {
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(module);
  auto* nt = At<IMAGE_NT_HEADERS>(module, dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return nullptr;
  for (auto* import = At<IMAGE_IMPORT_DESCRIPTOR>(module, directory.VirtualAddress);
       import->Name != 0; ++import) {
    if (_stricmp(At<char>(module, import->Name), library) != 0) continue;
    // OriginalFirstThunk still holds the names, while the loader has overwritten FirstThunk with
    // addresses. Both arrays run in the same order, so stepping them together leads from a name to
    // its slot.
    auto* names = At<IMAGE_THUNK_DATA>(module, import->OriginalFirstThunk);
    auto* slots = At<IMAGE_THUNK_DATA>(module, import->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      // An import by ordinal has no name record to follow.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = At<IMAGE_IMPORT_BY_NAME>(module, names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<char*>(byName->Name), function) == 0) {
        return reinterpret_cast<void**>(&slots->u1.Function);
      }
    }
  }
  return nullptr;
}

}  // namespace

ImportPatch::ImportPatch(HMODULE module, const char* library, const char* function,
                         const void* replacement)
    : slot_(FindImportSlot(module, library, function)) {
  if (slot_ == nullptr) {
    throw std::runtime_error(std::string("the module imports no ") + library + "!" + function);
  }
  original_ = *slot_;
  Write(replacement);
}

ImportPatch::~ImportPatch() { Write(original_); }

void ImportPatch::Write(const void* value) {
  DWORD protection;
  // The table's pages may be read-only, so they are opened for this one store and then given back
  // the protection saved here.
  VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &protection);
  *slot_ = const_cast<void*>(value);
  VirtualProtect(slot_, sizeof *slot_, protection, &protection);
}
