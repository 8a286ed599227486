// The system clock: local date and time with hundredths of a second.
#pragma once

#include <cstdint>

namespace varkit::platform {

// In the order and widths of MsgDateTime, which GetNow fills from it as it
// is.
struct LocalTime {
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t hundredths = 0;
  uint16_t day = 0;
  uint16_t month = 0;
  uint16_t year = 0;  // four digits
};

LocalTime Now();

}  // namespace varkit::platform
