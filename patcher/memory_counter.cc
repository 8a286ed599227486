// Counts the bytes that the program's allocations hold, so that the run can
// report memory still held by message objects, streams and buffers after
// both bases are gone.  Replaces the global allocation functions of the
// executable only; the library and the tests use the default ones.
#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "common/run_error.h"
#include "platform/memory.h"

namespace {

// The run-time's out-of-memory error.
constexpr int kRunErrorHeapOverflow = 203;

void* CountedAlloc(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) return nullptr;
  varkit::platform::CountAllocated(static_cast<int64_t>(malloc_usable_size(p)));
  return p;
}

void* CountedAllocOrDie(std::size_t size) {
  void* p = CountedAlloc(size);
  if (p == nullptr) varkit::RunError(kRunErrorHeapOverflow);
  return p;
}

void* CountedAlignedAlloc(std::size_t size, std::align_val_t align) {
  std::size_t a = static_cast<std::size_t>(align);
  std::size_t rounded = ((size == 0 ? 1 : size) + a - 1) / a * a;
  void* p = std::aligned_alloc(a, rounded);
  if (p == nullptr) varkit::RunError(kRunErrorHeapOverflow);
  varkit::platform::CountAllocated(static_cast<int64_t>(malloc_usable_size(p)));
  return p;
}

void CountedFree(void* p) {
  if (p == nullptr) return;
  varkit::platform::CountReleased(static_cast<int64_t>(malloc_usable_size(p)));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return CountedAllocOrDie(size); }
void* operator new[](std::size_t size) { return CountedAllocOrDie(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return CountedAlloc(size);
}
void* operator new(std::size_t size, std::align_val_t a) { return CountedAlignedAlloc(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return CountedAlignedAlloc(size, a); }

void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete(void* p, std::align_val_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { CountedFree(p); }
