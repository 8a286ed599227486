// The library's small values built, and shown, in one call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <varkit/address.h>
#include <varkit/datetime.h>

namespace testing_support {

inline varkit::MsgDateTime DateTime(int year, int month, int day, int hour = 0, int minute = 0,
                                    int second = 0) {
  varkit::MsgDateTime dt;
  dt.Year = static_cast<uint16_t>(year);
  dt.Month = static_cast<uint16_t>(month);
  dt.Day = static_cast<uint16_t>(day);
  dt.Hour = static_cast<uint16_t>(hour);
  dt.Minute = static_cast<uint16_t>(minute);
  dt.Second = static_cast<uint16_t>(second);
  return dt;
}

// "YYYY-MM-DD HH:MM:SS", as the listings of the fixture bases show dates.
inline std::string IsoDateTime(const varkit::MsgDateTime& dt) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", dt.Year, dt.Month, dt.Day,
                dt.Hour, dt.Minute, dt.Second);
  return text;
}

inline varkit::FtnAddress Addr(int16_t zone, int16_t net, int16_t node, int16_t point) {
  varkit::FtnAddress a;
  a.zone = zone;
  a.net = net;
  a.node = node;
  a.point = point;
  return a;
}

}  // namespace testing_support
