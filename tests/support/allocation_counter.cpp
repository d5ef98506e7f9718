#include "tests/support/allocation_counter.h"

#include <cerrno>
#include <mutex>
#include <unordered_map>

namespace {

using MallocFunction = void*(__cdecl*)(size_t size);
using CallocFunction = void*(__cdecl*)(size_t count, size_t size);
using ReallocFunction = void*(__cdecl*)(void* block, size_t size);
using FreeFunction = void(__cdecl*)(void* block);

// The stand-ins are plain functions in the import table, so what they count
// lives here, for the one counter alive at a time. The map allocates through
// the test program's own imports, which are not patched. The lock is there
// because the plug-in's runtime may run on threads the platform starts.
struct Counts {
  MallocFunction malloc = nullptr;
  CallocFunction calloc = nullptr;
  ReallocFunction realloc = nullptr;
  FreeFunction free = nullptr;
  std::unordered_map<void*, size_t> blocks;
  size_t bytes = 0;
  size_t allocations = 0;
  // The failure last armed: the request that is refused first, how it goes
  // on, and the requests counted since it was armed.
  bool armed = false;
  size_t failingRequest = 0;
  AllocationFailure failure = AllocationFailure::kOnce;
  size_t requests = 0;
  size_t firstRefusedBytes = 0;
};
Counts counts;
std::mutex countsLock;

// An address handed out again replaces the block it named, which was freed
// by some way the counter did not see.
void Add(void* block, size_t size) {
  if (block == nullptr) return;
  ++counts.allocations;
  const auto entry = counts.blocks.emplace(block, size);
  if (!entry.second) {
    counts.bytes -= entry.first->second;
    entry.first->second = size;
  }
  counts.bytes += size;
}

void Remove(void* block) {
  const auto found = counts.blocks.find(block);
  if (found == counts.blocks.end()) return;
  counts.bytes -= found->second;
  counts.blocks.erase(found);
}

// Counts one request and tells whether the armed failure refuses it.
bool RequestRefused(size_t bytes) {
  if (!counts.armed) return false;
  ++counts.requests;
  if (counts.requests < counts.failingRequest) return false;
  if (counts.requests == counts.failingRequest) {
    counts.firstRefusedBytes = bytes;
    return true;
  }
  return counts.failure == AllocationFailure::kFromThenOn;
}

void* Refused() {
  errno = ENOMEM;
  return nullptr;
}

void* __cdecl CountedMalloc(size_t size) {
  std::lock_guard<std::mutex> hold(countsLock);
  if (RequestRefused(size)) return Refused();
  void* block = counts.malloc(size);
  Add(block, size);
  return block;
}

void* __cdecl CountedCalloc(size_t count, size_t size) {
  std::lock_guard<std::mutex> hold(countsLock);
  if (RequestRefused(count * size)) return Refused();
  void* block = counts.calloc(count, size);
  Add(block, count * size);
  return block;
}

// Only growth is a request that can be refused: a block of unknown size (one
// allocated before the counter began) counts as growing. A block that moved
// or shrank to nothing is gone; one that failed to grow stays as it was.
bool Grows(void* block, size_t size) {
  if (block == nullptr) return true;
  const auto found = counts.blocks.find(block);
  return found == counts.blocks.end() || size > found->second;
}

void* __cdecl CountedRealloc(void* block, size_t size) {
  std::lock_guard<std::mutex> hold(countsLock);
  if (Grows(block, size) && size != 0 && RequestRefused(size)) return Refused();
  void* moved = counts.realloc(block, size);
  if (moved != nullptr || size == 0) {
    Remove(block);
    Add(moved, size);
  }
  return moved;
}

void __cdecl CountedFree(void* block) {
  std::lock_guard<std::mutex> hold(countsLock);
  Remove(block);
  counts.free(block);
}

}  // namespace

AllocationCounter::AllocationCounter(HMODULE plugin)
    : malloc_(plugin, "msvcrt.dll", "malloc", reinterpret_cast<const void*>(CountedMalloc)),
      calloc_(plugin, "msvcrt.dll", "calloc", reinterpret_cast<const void*>(CountedCalloc)),
      realloc_(plugin, "msvcrt.dll", "realloc", reinterpret_cast<const void*>(CountedRealloc)),
      free_(plugin, "msvcrt.dll", "free", reinterpret_cast<const void*>(CountedFree)) {
  std::lock_guard<std::mutex> hold(countsLock);
  counts = Counts();
  counts.malloc = malloc_.original<MallocFunction>();
  counts.calloc = calloc_.original<CallocFunction>();
  counts.realloc = realloc_.original<ReallocFunction>();
  counts.free = free_.original<FreeFunction>();
}

AllocationCounter::~AllocationCounter() {
  std::lock_guard<std::mutex> hold(countsLock);
  counts.blocks.clear();
  counts.bytes = 0;
}

size_t AllocationCounter::outstandingBlocks() const {
  std::lock_guard<std::mutex> hold(countsLock);
  return counts.blocks.size();
}

size_t AllocationCounter::allocations() const {
  std::lock_guard<std::mutex> hold(countsLock);
  return counts.allocations;
}

size_t AllocationCounter::outstandingBytes() const {
  std::lock_guard<std::mutex> hold(countsLock);
  return counts.bytes;
}

void AllocationCounter::FailRequest(size_t request, AllocationFailure failure) {
  std::lock_guard<std::mutex> hold(countsLock);
  counts.armed = request != 0;
  counts.failingRequest = request;
  counts.failure = failure;
  counts.requests = 0;
  counts.firstRefusedBytes = 0;
}

void AllocationCounter::Disarm() {
  std::lock_guard<std::mutex> hold(countsLock);
  counts.armed = false;
}

bool AllocationCounter::failureReached() const {
  std::lock_guard<std::mutex> hold(countsLock);
  return counts.failingRequest != 0 && counts.requests >= counts.failingRequest;
}

size_t AllocationCounter::firstRefusedBytes() const {
  std::lock_guard<std::mutex> hold(countsLock);
  return counts.firstRefusedBytes;
}
