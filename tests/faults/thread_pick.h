// Which thread's write a fault plan picks, for runs that walk an area on
// several threads: each thread's writes come in an order of their own, so
// the n-th write of one thread is a point that can be named again, where
// the n-th write of the whole process is not.
//
//   .../main     the n-th write of the thread the program started on
//   .../worker   the n-th write of any other thread (the first to make it)
//   .../head     (system writes only) the n-th write at the start of a
//                file, whichever thread makes it: a base's own header
//
// A write at the start of a file (a base's own header) is not counted for
// its thread: whichever share changes the area first stores that header, so
// counting it would make a thread's count depend on which one won.  At the
// end the programs write how many writes the main thread made and the most
// that any other thread made, so that a test knows the points.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "faults/shared_count.h"

namespace faults {

enum class ThreadPick { kAny, kMain, kWorker, kHead };

// Takes a "/main", "/worker" or "/head" from the end of `text`.
inline ThreadPick TakeThreadPick(std::string& text) {
  for (const auto& [suffix, pick] : {std::pair<const char*, ThreadPick>{"/main", ThreadPick::kMain},
                                     {"/worker", ThreadPick::kWorker},
                                     {"/head", ThreadPick::kHead}}) {
    const std::string s = suffix;
    if (text.size() >= s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0) {
      text.erase(text.size() - s.size());
      return pick;
    }
  }
  return ThreadPick::kAny;
}

inline bool OnMainThread() { return syscall(SYS_gettid) == getpid(); }

// The writes of one kind that each thread made.
struct ThreadCounts {
  SharedCount main = 0;    // of the main thread
  SharedCount worker = 0;  // the most of any other thread

  // Counts one write of this thread, whose own count is `mine`; the count
  // it made (0: a write at the start of a file, not counted).
  int64_t Count(int64_t& mine, bool at_start) {
    if (at_start) return 0;
    const int64_t n = ++mine;
    if (OnMainThread()) {
      main = n;
    } else {
      worker.RaiseTo(n);
    }
    return n;
  }
};

// Whether the write counted `any` of the process and `own` of its thread
// is the one `pick` names by `at`.
inline bool Picked(ThreadPick pick, int64_t at, int64_t any, int64_t own) {
  switch (pick) {
    case ThreadPick::kAny:
    case ThreadPick::kHead:
      return any == at;
    case ThreadPick::kMain:
      return own == at && OnMainThread();
    case ThreadPick::kWorker:
      return own == at && !OnMainThread();
  }
  return false;
}

}  // namespace faults
