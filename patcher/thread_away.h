// Starting a thread that runs beside this one, not after it.
//
// A new thread is put on the processor of the thread that starts it, and a
// short walk (a few milliseconds) is over before the scheduler moves either:
// the two take turns on one processor and the walk gains nothing.  So the
// new thread is started on the processors this process may use other than
// the one the starting thread is on; once running, it may use them all again.
#pragma once

#include <pthread.h>

namespace mendrel {

// Starts `run(arg)` on a new thread, `thread` its handle; false when no
// thread could be started (nothing then runs).
bool StartThreadAway(pthread_t& thread, void* (*run)(void*), void* arg);

}  // namespace mendrel
