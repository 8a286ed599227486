#include "platform/clock.h"

#include <cstring>
#include <ctime>

namespace varkit::platform {

LocalTime Now() {
  // The local time of the second read last is kept: a walk reads the clock
  // for every message it changes, and one second's local time cannot differ
  // (a zone's offsets change on whole seconds, and the zone is read once).
  static thread_local time_t last_second = -1;
  static thread_local LocalTime last_local;
  // The coarse clock: dates are stored to the second (to two seconds on
  // Squish), so a clock tick of resolution is plenty, and it is read for a
  // few nanoseconds instead of tens.
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME_COARSE, &ts) != 0) clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec != last_second) {
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    last_local.year = static_cast<uint16_t>(local.tm_year + 1900);
    last_local.month = static_cast<uint16_t>(local.tm_mon + 1);
    last_local.day = static_cast<uint16_t>(local.tm_mday);
    last_local.hour = static_cast<uint16_t>(local.tm_hour);
    last_local.minute = static_cast<uint16_t>(local.tm_min);
    last_local.second = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);  // leap second
    last_second = ts.tv_sec;
  }
  LocalTime t;
  std::memcpy(&t, &last_local, sizeof t);  // as one piece, not field by field
  t.hundredths = static_cast<uint16_t>(ts.tv_nsec / 10000000);
  return t;
}

}  // namespace varkit::platform
