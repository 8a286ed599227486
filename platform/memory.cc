#include "platform/memory.h"

namespace varkit::platform {
namespace {
// Single-threaded program: a plain counter is enough.
int64_t held_bytes = 0;
constexpr int64_t kCeiling = 0x7FFFFFFF;
}  // namespace

void CountAllocated(int64_t bytes) { held_bytes += bytes; }
void CountReleased(int64_t bytes) { held_bytes -= bytes; }
int64_t HeldBytes() { return held_bytes; }

int32_t FreeMemory() {
  int64_t free_bytes = kCeiling - held_bytes;
  if (free_bytes < 0) free_bytes = 0;
  return static_cast<int32_t>(free_bytes);
}

}  // namespace varkit::platform
