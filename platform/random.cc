/*
 * Asks the kernel for eight random bytes without blocking and, unless all of them arrive, hashes
 * clock, process id and a call counter instead.
 */
#include "platform/random.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace varkit::platform {

uint64_t UnpredictableNumber() {
  // Threads may ask at once.
  static std::atomic<uint64_t> counter{0};
  // Each call gets its own number, so two threads reading the same clock value still get different
  // results from the fallback.
  const uint64_t call = ++counter;
  uint64_t value = 0;
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) {
    return value;
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // splitmix64 of what differs between calls and processes.
  uint64_t z = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
               (static_cast<uint64_t>(getpid()) << 40) ^ (call * 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace varkit::platform
