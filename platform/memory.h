// The program's free-memory figure.  The executable counts the bytes its
// allocations hold (it replaces the global operator new and delete and
// reports every change here); the figure falls as the count rises, so a
// difference between two readings is memory still held.
#pragma once

#include <cstdint>

namespace varkit::platform {

void CountAllocated(int64_t bytes);
void CountReleased(int64_t bytes);
int64_t HeldBytes();
// A fixed ceiling minus the bytes held.
int32_t FreeMemory();

}  // namespace varkit::platform
