#pragma once
// The plug-in's heap, counted from its import table while the object lives:
// malloc, calloc, realloc and free of msvcrt.dll go through stand-ins that
// keep the size of every block they handed out and have not seen freed. The
// plug-in links the C++ runtime statically, so operator new and delete and
// its strings and vectors allocate through these four too; the Lua state's
// memory is Lua's own and not counted here.
#include <windows.h>

#include <cstddef>

#include "tests/support/import_patch.h"

class AllocationCounter {
 public:
  explicit AllocationCounter(HMODULE plugin);
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

  // The blocks allocated since the counter began and not freed since, and
  // the bytes they were asked for. A block allocated before is not counted
  // when it is freed.
  size_t outstandingBlocks() const;
  size_t outstandingBytes() const;
  // Every block handed out since the counter began, freed or not.
  size_t allocations() const;

 private:
  ImportPatch malloc_;
  ImportPatch calloc_;
  ImportPatch realloc_;
  ImportPatch free_;
};
