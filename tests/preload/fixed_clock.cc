// Loaded into the program under test (LD_PRELOAD) so that its runs can be
// compared byte for byte: the wall clock stands still at one moment.  The
// other clocks (monotonic, the process's) go on.
#include <dlfcn.h>
#include <time.h>

namespace {

constexpr time_t kFixedSecond = 1766000000;  // 2025-12-17 19:33:20 UTC
constexpr long kFixedNanoseconds = 500000000;

using ClockGettime = int (*)(clockid_t, timespec*);

}  // namespace

extern "C" int clock_gettime(clockid_t id, timespec* ts) {
  if (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE) {
    ts->tv_sec = kFixedSecond;
    ts->tv_nsec = kFixedNanoseconds;
    return 0;
  }
  static const ClockGettime real = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
  return real(id, ts);
}

extern "C" time_t time(time_t* t) {
  if (t != nullptr) *t = kFixedSecond;
  return kFixedSecond;
}
