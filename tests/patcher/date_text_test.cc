// The dates of the verbose lines and of the keys that find a split
// message's copies: what a formatted print gives, for every width a field
// may have.
#include "patcher/walk.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace mendrel {
namespace {

varkit::MsgDateTime Date(uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
                         uint16_t minute, uint16_t second) {
  varkit::MsgDateTime date;
  date.Year = year;
  date.Month = month;
  date.Day = day;
  date.Hour = hour;
  date.Minute = minute;
  date.Second = second;
  return date;
}

TEST(DateTextTest, PadsEachFieldAndCutsNone) {
  EXPECT_EQ(DateText(Date(2025, 11, 1, 10, 30, 10)), "2025-11-01 10:30:10");
  EXPECT_EQ(DateText(Date(0, 0, 0, 0, 0, 0)), "0000-00-00 00:00:00");
  const varkit::MsgDateTime dates[] = {
      Date(1980, 1, 9, 0, 5, 59),
      Date(7, 12, 31, 23, 59, 9),
      Date(10000, 10, 10, 10, 10, 10),
      Date(65535, 65535, 100, 999, 1000, 65535),  // read from a damaged base
  };
  for (const varkit::MsgDateTime& d : dates) {
    char printed[80];
    std::snprintf(printed, sizeof printed, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{d.Year},
                  unsigned{d.Month}, unsigned{d.Day}, unsigned{d.Hour}, unsigned{d.Minute},
                  unsigned{d.Second});
    EXPECT_EQ(DateText(d), printed);
  }
}

}  // namespace
}  // namespace mendrel
