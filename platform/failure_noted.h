// Whether the thread's record of the system's refusals holds one: the walk
// asks before and after every operation on every message, so the answer is
// a flag read in place rather than a call.  It is true exactly while
// LastFailure() holds a refusal (an errno or a lock), from the Note... call
// that made it to the next ForgetFailure.
#pragma once

#include <varkit/platform/failure.h>

namespace varkit::platform {

extern constinit thread_local bool failure_noted;

// ForgetFailure, only where there is something to forget.
inline void ForgetNotedFailure() {
  if (failure_noted) ForgetFailure();
}

}  // namespace varkit::platform
