#include "platform/memory.h"

#include <atomic>

namespace varkit::platform {
namespace {
// A walk on several threads allocates on each of them.  Relaxed: the count
// is only compared once every thread but the first has ended.
std::atomic<int64_t> held_bytes{0};
constexpr int64_t kCeiling = 0x7FFFFFFF;
}  // namespace

void CountAllocated(int64_t bytes) { held_bytes.fetch_add(bytes, std::memory_order_relaxed); }
void CountReleased(int64_t bytes) { held_bytes.fetch_sub(bytes, std::memory_order_relaxed); }
int64_t HeldBytes() { return held_bytes.load(std::memory_order_relaxed); }

int32_t FreeMemory() {
  int64_t free_bytes = kCeiling - HeldBytes();
  if (free_bytes < 0) free_bytes = 0;
  return static_cast<int32_t>(free_bytes);
}

}  // namespace varkit::platform
