// How many threads walk an area: decided here and nowhere else.
//
// Automatically, one thread walks unless the area is large enough for the
// cost of starting threads to pay: then as many as the processors the
// process may run on, up to a few (more spend much more processor time on
// the file system's one-writer-a-file lock for little gain).  MENDREL_THREADS
// in the environment sets the count instead (tests and benchmarks: 1 is one
// thread), still no more than kMostThreads.  A dry run walks on one thread.
#pragma once

#include <cstdint>

namespace mendrel {

// Below this many messages an area is walked on one thread.
inline constexpr int32_t kLeastMessagesForThreads = 50000;
// The most threads chosen by themselves, and the most MENDREL_THREADS gives.
inline constexpr int kMostAutomaticThreads = 4;
inline constexpr int kMostThreads = 64;
// The fewest messages one thread's run holds: shorter runs cost more to
// start than they save.
inline constexpr int32_t kLeastRunMessages = 2048;

// The number of threads for a walk of an area of `messages` messages.
int WalkThreads(int32_t messages, bool dry_run);

// The count MENDREL_THREADS gives (its text), or 0 when it gives none: not
// set, or not a whole number from 1 to kMostThreads.
int ThreadsAsked(const char* text);

}  // namespace mendrel
