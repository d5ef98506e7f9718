#pragma once
// The plug-in's heap, counted from its import table while the object lives:
// malloc, calloc, realloc and free of msvcrt.dll go through stand-ins that
// keep the size of every block they handed out and have not seen freed. The
// plug-in links the C++ runtime statically, so operator new and delete and
// its strings and vectors allocate through these four too; the Lua state's
// memory is Lua's own and not counted here.
//
// The counter can also fail requests, as the platform's heap answers when
// memory is short: null, with errno ENOMEM. A request is a malloc, a calloc
// or a realloc that grows a block (or makes one from null); a realloc that
// shrinks a block never fails.
#include <windows.h>

#include <cstddef>

#include "tests/support/import_patch.h"

// How an armed failure goes on after its first refused request.
enum class AllocationFailure {
  kOnce,          // only that request fails; those after it are granted
  kFromThenOn,    // that request and every one after it fail
};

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

  // Arms a failure: the `request`-th request from now (1: the next) is
  // refused, and as `failure` says those after it. Arming again replaces
  // the failure before; Disarm grants every request again.
  void FailRequest(size_t request, AllocationFailure failure);
  void Disarm();
  // Whether the request the last FailRequest named was made, so refused.
  bool failureReached() const;
  // The bytes of the first request the failure refused (0 before one was).
  size_t firstRefusedBytes() const;

 private:
  ImportPatch malloc_;
  ImportPatch calloc_;
  ImportPatch realloc_;
  ImportPatch free_;
};
