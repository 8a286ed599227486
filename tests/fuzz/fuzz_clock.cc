// The fuzz programs' clock: one hundredth of a second later at every call.
// Linked before the library, it takes the place of the system clock, so that
// every run of an input gives the same dates and serials.
#include "platform/clock.h"

namespace varkit::platform {

LocalTime Now() {
  static long ticks = 0;
  const long t = ticks++;
  LocalTime now;
  now.year = 2024;
  now.month = 5;
  now.day = 1 + static_cast<int>((t / 8640000) % 28);
  now.hour = static_cast<int>((t / 360000) % 24);
  now.minute = static_cast<int>((t / 6000) % 60);
  now.second = static_cast<int>((t / 100) % 60);
  now.hundredths = static_cast<int>(t % 100);
  return now;
}

}  // namespace varkit::platform
