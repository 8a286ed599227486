/*
 * Starts a thread with an affinity mask that leaves out the caller's processor, handing it a heap
 * record from which it restores the full mask before calling the given function.
 */
#include "patcher/thread_away.h"

#include <sched.h>

#include <memory>

namespace mendrel {
namespace {

struct Start {
  void* (*run)(void*);
  void* arg;
  cpu_set_t usable;  // the process's processors, given back once running
  bool narrowed;
};

void* RunStarted(void* start) {
  const std::unique_ptr<Start> s(static_cast<Start*>(start));
  if (s->narrowed) sched_setaffinity(0, sizeof s->usable, &s->usable);
  return s->run(s->arg);
}

}  // namespace

bool StartThreadAway(pthread_t& thread, void* (*run)(void*), void* arg) {
  auto start = std::make_unique<Start>();
  start->run = run;
  start->arg = arg;
  start->narrowed = false;
  CPU_ZERO(&start->usable);
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  const int here = sched_getcpu();
  // With one usable processor, clearing it would leave an empty mask, so the thread then starts
  // unpinned. With 0 to 3 usable and the caller on 2, it starts on 0, 1 or 3.
  if (here >= 0 && here < CPU_SETSIZE &&
      sched_getaffinity(0, sizeof start->usable, &start->usable) == 0 &&
      CPU_ISSET(here, &start->usable) && CPU_COUNT(&start->usable) > 1) {
    cpu_set_t elsewhere = start->usable;
    CPU_CLR(here, &elsewhere);
    start->narrowed = pthread_attr_setaffinity_np(&attr, sizeof elsewhere, &elsewhere) == 0;
  }
  const bool started = pthread_create(&thread, &attr, RunStarted, start.get()) == 0;
  pthread_attr_destroy(&attr);
  // After a failed create, `start` still owns the record and frees it on return.
  if (started) start.release();  // the new thread's to free
  return started;
}

}  // namespace mendrel
