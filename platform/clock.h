// The system clock: local date and time with hundredths of a second.
#pragma once

namespace varkit::platform {

struct LocalTime {
  int year = 0;  // four digits
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

LocalTime Now();

}  // namespace varkit::platform
