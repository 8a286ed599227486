#include "patcher/walk_threads.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>

namespace mendrel {
namespace {

// The processors this process may run on (its affinity mask, which a
// container or taskset narrows), at least 1.
int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

}  // namespace

int ThreadsAsked(const char* text) {
  if (text == nullptr || *text < '0' || *text > '9') return 0;
  char* end = nullptr;
  const long count = std::strtol(text, &end, 10);
  if (*end != '\0' || count < 1 || count > kMostThreads) return 0;
  return static_cast<int>(count);
}

int WalkThreads(int32_t messages, bool dry_run) {
  // The dry run's layer over the files keeps its changes for one thread.
  if (dry_run) return 1;
  if (const int asked = ThreadsAsked(std::getenv("MENDREL_THREADS")); asked != 0) return asked;
  if (messages < kLeastMessagesForThreads) return 1;
  return std::min(kMostAutomaticThreads, UsableProcessors());
}

}  // namespace mendrel
