/*
 * Pins the conversions between broken-down dates and their text, packed, day-number and Unix-time
 * forms, and checks new serials and the clock reading. Tables of dates or texts go through a
 * conversion and are compared with literals; where the result is a date, Show turns both sides
 * into text, so a failure prints the whole date. Fields out of range are covered too, and the
 * exact cut or wrapped values are part of what is expected.
 */
#include <varkit/datetime.h>

#include <gtest/gtest.h>

#include <set>

#include "support/values.h"

namespace varkit {
namespace {

using testing_support::DateTime;

std::string Show(const MsgDateTime& dt) {
  char buf[64];
  snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%02u", dt.Year, dt.Month, dt.Day,
           dt.Hour, dt.Minute, dt.Second, dt.Hundredths);
  return buf;
}

TEST(DateTimeTest, FormatFtsDate) {
  struct Case {
    MsgDateTime dt;
    const char* text;
  };
  const Case cases[] = {
      {DateTime(2001, 3, 5, 14, 3, 9), "05 Mar 01  14:03:09"},
      {DateTime(1999, 12, 31, 23, 59, 59), "31 Dec 99  23:59:59"},
      {DateTime(2000, 1, 1, 0, 0, 0), "01 Jan 00  00:00:00"},
      {DateTime(2001, 13, 5, 14, 3, 9), "05 ??? 01  14:03:09"},
      {DateTime(2001, 0, 5, 14, 3, 9), "05 ??? 01  14:03:09"},
      {DateTime(2123, 3, 5, 100, 3, 9), "05 Mar 12  10:03:09"},  // first two digits only
      {DateTime(1899, 3, 5, 14, 3, 9), "05 Mar 65  14:03:09"},   // -1 as 16 bits: 65535
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFtsDate(c.dt), c.text) << Show(c.dt);
  // Values below 10 get a leading zero; longer ones keep their first two digits, not the last, so
  // 65535 gives "65".
  EXPECT_EQ(TwoDigits(5), "05");
  EXPECT_EQ(TwoDigits(12), "12");
  EXPECT_EQ(TwoDigits(100), "10");
  EXPECT_EQ(TwoDigits(0), "00");
  EXPECT_EQ(TwoDigits(9), "09");
  EXPECT_EQ(TwoDigits(10), "10");
  EXPECT_EQ(TwoDigits(65535), "65");
}

// A part that cannot be read becomes 0 and the other parts are still taken. Year 0 then expands to
// 2000, which is why even an empty text yields the year 2000 with month and day 0.
TEST(DateTimeTest, ParseFtsDateLayouts) {
  struct Case {
    const char* text;
    MsgDateTime want;
  };
  const Case cases[] = {
      {"05 Mar 01  14:03:09", DateTime(2001, 3, 5, 14, 3, 9)},
      {"05 Mar 01 14:03:09", DateTime(2001, 3, 5, 14, 3, 9)},
      {"Mon  5 Mar 01 14:03", DateTime(2001, 3, 5, 14, 3, 0)},
      {"Mon 15 Mar 01 14:03", DateTime(2001, 3, 15, 14, 3, 0)},
      {"05-03-01 14:03:09", DateTime(2001, 3, 5, 14, 3, 9)},
      {"05 Mar 99  14:03:09", DateTime(1999, 3, 5, 14, 3, 9)},
      {"05 Mar 70  14:03:09", DateTime(2070, 3, 5, 14, 3, 9)},
      {"05 Mar 71  14:03:09", DateTime(1971, 3, 5, 14, 3, 9)},
      {"05 mar 01  14:03:09", DateTime(2001, 3, 5, 14, 3, 9)},
      {"05 Xyz 01  14:03:09", DateTime(2001, 0, 5, 14, 3, 9)},
      {"05 Marc 01  14:03:09", DateTime(2001, 0, 5, 14, 3, 9)},
      {"05 Mar 01  1x:03:09", DateTime(2001, 3, 5, 0, 3, 9)},  // bad word reads as 0
      {"", DateTime(2000, 0, 0, 0, 0, 0)},
      {"garbage", DateTime(2000, 0, 0, 0, 0, 0)},
      {"05 M", DateTime(2000, 0, 5, 0, 0, 0)},  // short text: layout B, missing words are 0
      {"05-", DateTime(2000, 0, 5, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Show(ParseFtsDate(c.text)), Show(c.want)) << '"' << c.text << '"';
  }
}

// Seconds are stored halved: 9 becomes 4 and comes back as 8.
TEST(DateTimeTest, PackedFormsDropOddSecond) {
  const MsgDateTime dt = DateTime(2001, 3, 5, 14, 3, 9);
  MsgDateTime back;
  back.Hundredths = 42;  // left as it was
  UnpackDosTime(PackDosTime(dt), back);
  EXPECT_EQ(Show(back), "2001-03-05 14:03:08.42");
  // Cleared so that fields left by the first unpacking cannot pass for results of the second.
  back = MsgDateTime{};
  UnpackMsgStamp(PackMsgStamp(dt), back);
  EXPECT_EQ(Show(back), "2001-03-05 14:03:08.00");

  // Fixed layouts: DOS time has the time word low, the *.MSG stamp the date.
  const uint32_t time_word = 14 * 2048 + 3 * 32 + 4;
  // Years count from 1980, so 2001 is stored as 21; the month starts at bit 5 and the year at bit
  // 9.
  const uint32_t date_word = 21 * 512 + 3 * 32 + 5;
  EXPECT_EQ(PackDosTime(dt), date_word << 16 | time_word);
  EXPECT_EQ(PackMsgStamp(dt), time_word << 16 | date_word);
}

TEST(DateTimeTest, PackedFormsOutOfRangeFields) {
  // DOS packing does not mask: second 64 carries into the minute.
  EXPECT_EQ(PackDosTime(DateTime(1980, 1, 1, 0, 0, 64)) & 0xFFFF, 32u);
  // A year before 1980 wraps in 16 bits.
  EXPECT_EQ(PackDosTime(DateTime(1979, 1, 1, 0, 0, 0)) >> 16, (0x10000u - 512 + 32 + 1) & 0xFFFF);
  // The stamp masks everything but the month.
  EXPECT_EQ(PackMsgStamp(DateTime(1980, 1, 33, 0, 0, 0)) & 0xFFFF, 32u + 1);
  // Month 16 is 16 * 32 = 512, which spills into the lowest bit of the year.
  EXPECT_EQ(PackMsgStamp(DateTime(1980, 16, 1, 0, 0, 0)) & 0xFFFF, 512u + 1);
  // Year 2108 is 128 past 1980; masked to seven bits it becomes 0, so the stamp equals that of
  // 1980.
  EXPECT_EQ(PackMsgStamp(DateTime(2108, 1, 1, 0, 0, 0)) & 0xFFFF, 32u + 1);
}

TEST(DateTimeTest, DayNumbersAndUnixTime) {
  EXPECT_EQ(JulianDay(DateTime(2000, 3, 1, 0, 0, 0)), 2451605u);
  EXPECT_EQ(JulianDay(DateTime(1970, 1, 1, 0, 0, 0)), 2440588u);
  struct Case {
    int32_t unix_time;
    MsgDateTime dt;
  };
  const Case cases[] = {
      {0, DateTime(1970, 1, 1, 0, 0, 0)},
      {86399, DateTime(1970, 1, 1, 23, 59, 59)},
      {86400, DateTime(1970, 1, 2, 0, 0, 0)},
      {951782400, DateTime(2000, 2, 29, 0, 0, 0)},
      {951868800, DateTime(2000, 3, 1, 0, 0, 0)},
      {983801589, DateTime(2001, 3, 5, 14, 13, 9)},
      {2147483647, DateTime(2038, 1, 19, 3, 14, 7)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateTimeToUnix(c.dt), c.unix_time) << Show(c.dt);
    MsgDateTime dt;
    // A marker value: UnixToDateTime must leave the hundredths alone, so 7 is expected back.
    dt.Hundredths = 7;
    UnixToDateTime(c.unix_time, dt);
    MsgDateTime want = c.dt;
    want.Hundredths = 7;
    EXPECT_EQ(Show(dt), Show(want)) << c.unix_time;
  }
  // Every day of the 400-year cycle survives the day-number round trip.
  uint32_t first = JulianDay(DateTime(1900, 1, 1, 0, 0, 0));
  uint16_t y = 0, m = 0, d = 0;
  JulianToDate(first, y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 19000101);
  // 146097 is 400 * 365 days plus 97 leap days, so the walk runs from 1900-01-01 through
  // 2299-12-31.
  for (uint32_t j = first; j < first + 146097; ++j) {
    JulianToDate(j, y, m, d);
    // Fatal, so that a broken conversion stops at the first bad day and does not report thousands.
    ASSERT_EQ(JulianDay(DateTime(y, m, d, 0, 0, 0)), j);
  }
  // Out-of-range values wrap without faults.
  DateTimeToUnix(DateTime(65535, 65535, 65535, 65535, 65535, 65535));
  JulianToDate(0xFFFFFFFF, y, m, d);
  JulianToDate(0, y, m, d);
}

// Converted one after another, dates that differ in one field alone each
// get their own day: a walk converts the same day again and again.
TEST(DateTimeTest, UnixTimeOfDatesOneFieldApart) {
  // Neighbouring entries change the year, the month, the day and then the second; the last returns
  // to the first date. Reusing a day number after comparing too few fields would show up at one of
  // these steps.
  const MsgDateTime dates[] = {
      DateTime(2025, 11, 1, 10, 30, 10), DateTime(2026, 11, 1, 10, 30, 10),
      DateTime(2026, 12, 1, 10, 30, 10), DateTime(2026, 12, 2, 10, 30, 10),
      DateTime(2026, 12, 2, 10, 30, 11), DateTime(2025, 11, 1, 10, 30, 10),
  };
  for (const MsgDateTime& dt : dates) {
    // 2440588 is the day number of 1970-01-01. Widening to 64 bits first keeps the subtraction and
    // the product below from wrapping.
    const int64_t days = int64_t{JulianDay(dt)} - 2440588;
    EXPECT_EQ(DateTimeToUnix(dt), days * 86400 + dt.Hour * 3600 + dt.Minute * 60 + dt.Second)
        << Show(dt);
  }
}

// Two-digit years 0 to 70 fall in the 2000s; other values are added to 1900, so 100 gives 2000 and
// -5 gives 1995. Month names match in either letter case but need all three letters.
TEST(DateTimeTest, YearsAndMonths) {
  EXPECT_EQ(TwoDigitYear(2001), 1);
  EXPECT_EQ(TwoDigitYear(1999), 99);
  EXPECT_EQ(TwoDigitYear(1850), -50);
  EXPECT_EQ(FourDigitYear(70), 2070);
  EXPECT_EQ(FourDigitYear(71), 1971);
  EXPECT_EQ(FourDigitYear(100), 2000);
  EXPECT_EQ(FourDigitYear(-5), 1995);
  EXPECT_EQ(MonthFromName("jan"), 1);
  EXPECT_EQ(MonthFromName("DEC"), 12);
  EXPECT_EQ(MonthFromName("De"), 0);
  EXPECT_EQ(MonthFromName(""), 0);
  EXPECT_EQ(MonthName(1), "Jan");
  EXPECT_EQ(MonthName(12), "Dec");
  EXPECT_EQ(MonthName(0), "???");
  EXPECT_EQ(MonthName(13), "???");
}

// Many serials within one hundredth of a second: each is one above the one
// before at least (the clock is not waited for), never the same twice.
TEST(DateTimeTest, NewSerialNeverRepeatsAndNeverWaits) {
  // Holds each serial so far, so a repeat is caught even when it is not next to its twin.
  std::set<std::string> seen;
  uint32_t last = 0;
  for (int i = 0; i < 5000; ++i) {
    std::string s = NewSerial();
    ASSERT_EQ(s.size(), 8u);
    ASSERT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos) << s;
    ASSERT_TRUE(seen.insert(s).second) << "repeated " << s;
    const uint32_t v = static_cast<uint32_t>(std::stoul(s, nullptr, 16));
    if (i > 0) {
      // The signed difference allows the counter to wrap: from ffffffff to 00000000 is still a
      // step of 1, where a plain comparison would fail.
      ASSERT_GT(static_cast<int32_t>(v - last), 0) << s;
    }
    last = v;
  }
}

// The real time is unknown here, so only bounds are tested; a machine whose clock is set before
// 2020 fails.
TEST(DateTimeTest, GetNowIsPlausible) {
  MsgDateTime now;
  GetNow(now);
  EXPECT_GE(now.Year, 2020);
  EXPECT_GE(now.Month, 1);
  EXPECT_LE(now.Month, 12);
  EXPECT_LE(now.Hundredths, 99);
}

}  // namespace
}  // namespace varkit
