#include <varkit/datetime.h>

#include <mutex>
#include <cstring>

#include <varkit/strings.h>
#include "platform/clock.h"

namespace varkit {

namespace {

// Unix day 0, 1970-01-01, as a day number.
constexpr int32_t kUnixEpochDay = 2440588;
// Day number of 0000-03-01 minus one: the base of the day-number formulas.
constexpr int64_t kJulianBase = 1721119;

constexpr const char* kUpperMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr const char* kMixedMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// 32-bit signed wrap-around without undefined behaviour.
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

uint16_t Low16(int64_t v) { return static_cast<uint16_t>(static_cast<uint64_t>(v)); }

// The last serial issued, once one was.  Serials are unique in the process,
// whichever thread asks: the one piece of state all handles share.
std::mutex serial_lock;
uint32_t last_serial = 0;
bool serial_issued = false;

}  // namespace

void GetNow(MsgDateTime& dt) {
  const platform::LocalTime t = platform::Now();
  dt.Hour = t.hour;
  dt.Minute = t.minute;
  dt.Second = t.second;
  dt.Hundredths = t.hundredths;
  dt.Day = t.day;
  dt.Month = t.month;
  dt.Year = t.year;
}

// DOS words: date = day | month << 5 | (year - 1980) << 9,
//            time = second / 2 | minute << 5 | hour << 11.
// Packing adds without masking (16-bit), so an out-of-range field carries
// into its neighbour, as the DOS services do.
uint32_t PackDosTime(const MsgDateTime& dt) {
  const uint16_t time = Low16(uint32_t{dt.Hour} * 2048 + uint32_t{dt.Minute} * 32 + dt.Second / 2);
  const uint16_t date =
      Low16((static_cast<int64_t>(dt.Year) - 1980) * 512 + int64_t{dt.Month} * 32 + dt.Day);
  return static_cast<uint32_t>(time) | (static_cast<uint32_t>(date) << 16);
}

void UnpackDosTime(uint32_t v, MsgDateTime& dt) {
  const uint32_t time = v & 0xFFFF;
  const uint32_t date = v >> 16;
  dt.Year = static_cast<uint16_t>((date >> 9) + 1980);
  dt.Month = static_cast<uint16_t>((date >> 5) & 15);
  dt.Day = static_cast<uint16_t>(date & 31);
  dt.Hour = static_cast<uint16_t>(time >> 11);
  dt.Minute = static_cast<uint16_t>((time >> 5) & 63);
  dt.Second = static_cast<uint16_t>((time & 31) * 2);
}

// The *.MSG stamp holds the same two words the other way round: date low.
uint32_t PackMsgStamp(const MsgDateTime& dt) {
  const uint16_t time = Low16(((dt.Second / 2) & 31) + uint32_t{dt.Minute & 63u} * 32 +
                              uint32_t{dt.Hour & 31u} * 2048);
  // The month is not masked: a month above 15 runs into the year bits.
  const uint16_t date = Low16(uint32_t{dt.Day & 31u} + uint32_t{dt.Month} * 32 +
                              static_cast<uint32_t>((int32_t{dt.Year} - 1980) & 127) * 512);
  return (static_cast<uint32_t>(time) << 16) | date;
}

void UnpackMsgStamp(uint32_t v, MsgDateTime& dt) {
  dt.Second = static_cast<uint16_t>(((v >> 16) & 31) * 2);
  dt.Minute = static_cast<uint16_t>((v >> 21) & 63);
  dt.Hour = static_cast<uint16_t>((v >> 27) & 31);
  dt.Day = static_cast<uint16_t>(v & 31);
  dt.Month = static_cast<uint16_t>((v >> 5) & 15);
  dt.Year = static_cast<uint16_t>(((v >> 9) & 127) + 1980);
}

uint32_t JulianDay(const MsgDateTime& dt) {
  uint32_t m = dt.Month;
  uint16_t y = dt.Year;
  if (m <= 2) {
    y = static_cast<uint16_t>(y - 1);  // year 0 wraps to 65535, as in 16 bits
    m += 12;
  }
  m -= 3;  // March is month 0, so the leap day ends the year
  const uint32_t c = y / 100;
  const uint32_t a = y % 100;
  return dt.Day + (153 * m + 2) / 5 + static_cast<uint32_t>(kJulianBase) + (1461 * a) / 4 +
         (146097 * c) / 4;
}

void JulianToDate(uint32_t j, uint16_t& year, uint16_t& month, uint16_t& day) {
  // The day number is taken as a 32-bit signed value and the first step wraps
  // like 32-bit arithmetic; after it every value is small.
  const int32_t k = Wrap32(4 * (static_cast<int64_t>(static_cast<int32_t>(j)) - kJulianBase) - 1);
  const int32_t c = k / 146097;
  int32_t d = (k % 146097) / 4 * 4 + 3;
  int32_t y = d / 1461;
  d = ((d % 1461) + 4) / 4;
  const int32_t t = 5 * d - 3;
  int32_t m = t / 153;
  if (m >= 10) {
    y += 1;
    m -= 12;
  }
  m += 3;
  day = Low16(((t % 153) + 5) / 5);
  month = Low16(m);
  year = Low16(int64_t{100} * c + y);
}

int32_t DateTimeToUnix(const MsgDateTime& dt) {
  // The day of the last call is kept: a walk stamps message after message
  // with the same day.
  static thread_local uint64_t last_date = ~uint64_t{0};
  static thread_local int64_t last_days = 0;
  const uint64_t date = uint64_t{dt.Year} << 32 | uint64_t{dt.Month} << 16 | dt.Day;
  if (date != last_date) {
    last_days = static_cast<int64_t>(static_cast<int32_t>(JulianDay(dt))) - kUnixEpochDay;
    last_date = date;
  }
  const int64_t days = last_days;
  return Wrap32(static_cast<int64_t>(Wrap32(days * 86400)) + int64_t{dt.Hour} * 3600 +
                int64_t{dt.Minute} * 60 + dt.Second);
}

void UnixToDateTime(int32_t t, MsgDateTime& dt) {
  const int32_t days = t / 86400;
  JulianToDate(static_cast<uint32_t>(days + kUnixEpochDay), dt.Year, dt.Month, dt.Day);
  const int32_t r = t % 86400;  // negative for t < 0, which has no meaning here
  dt.Hour = Low16(r / 3600);
  dt.Minute = Low16((r % 3600) / 60);
  dt.Second = Low16(r % 60);
}

int32_t TwoDigitYear(int32_t year) {
  return Wrap32(static_cast<int64_t>(year) - (year >= 2000 ? 2000 : 1900));
}

int32_t FourDigitYear(int32_t two_digit_year) {
  return Wrap32(static_cast<int64_t>(two_digit_year) + (two_digit_year <= 70 ? 2000 : 1900));
}

int MonthFromName(const std::string& text) {
  std::string upper = text;
  for (char& ch : upper) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  for (int i = 0; i < 12; ++i) {
    if (upper == kUpperMonths[i]) return i + 1;
  }
  return 0;
}

std::string MonthName(uint16_t month) {
  if (month >= 1 && month <= 12) return kMixedMonths[month - 1];
  return "???";
}

namespace {

// The decimal text of value cut to its first two characters, a single digit
// with a '0' in front, put at `to`.
void PutTwoDigits(char* to, uint16_t value) {
  char reversed[5];
  int n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + value % 10);
    value = static_cast<uint16_t>(value / 10);
  } while (value != 0);
  to[0] = n == 1 ? '0' : reversed[n - 1];
  to[1] = n == 1 ? reversed[0] : reversed[n - 2];
}

}  // namespace

std::string TwoDigits(uint16_t value) {
  char text[2];
  PutTwoDigits(text, value);
  return std::string(text, 2);
}

// Made in place: a walk writes one date for every message it changes.
std::string FormatFtsDate(const MsgDateTime& dt) {
  char text[] = "DD Mon YY  HH:MM:SS";
  PutTwoDigits(text, dt.Day);
  const char* month = dt.Month >= 1 && dt.Month <= 12 ? kMixedMonths[dt.Month - 1] : "???";
  std::memcpy(text + 3, month, 3);
  PutTwoDigits(text + 7, Low16(TwoDigitYear(dt.Year)));
  PutTwoDigits(text + 11, dt.Hour);
  PutTwoDigits(text + 14, dt.Minute);
  PutTwoDigits(text + 17, dt.Second);
  return std::string(text, sizeof text - 1);
}

namespace {

// Character at 1-based position; a position past the end is neither a blank
// nor '-'.
char At(const std::string& text, size_t position) {
  return position <= text.size() ? text[position - 1] : '\0';
}

int16_t Number(const std::string& word) {
  int16_t v = 0;
  StrToInt(word, v);
  return v;
}

}  // namespace

MsgDateTime ParseFtsDate(const std::string& input) {
  MsgDateTime dt;
  const DelimiterSet blank = Delimiters(" ");
  const DelimiterSet colon = Delimiters(":");
  // The year as read, signed, until it is widened to four digits.
  int16_t year = 0;
  std::string text = input;
  const char c3 = At(text, 3);
  const char c4 = At(text, 4);
  if (c3 == ' ') {
    // '05 Mar 01  14:03:09' (FTS-0001) or '05 Mar 01 14:03:09'.
    const size_t date_width = At(text, 11) == ' ' ? 11 : 10;
    dt.Day = static_cast<uint16_t>(Number(ExtractWord(1, text, blank)));
    dt.Month = static_cast<uint16_t>(MonthFromName(ExtractWord(2, text, blank)));
    year = Number(ExtractWord(3, text, blank));
    text.erase(0, date_width);
    dt.Hour = static_cast<uint16_t>(Number(ExtractWord(1, text, colon)));
    dt.Minute = static_cast<uint16_t>(Number(ExtractWord(2, text, colon)));
    dt.Second = static_cast<uint16_t>(Number(ExtractWord(3, text, Delimiters(" :"))));
  } else if (c4 == ' ') {
    // 'Mon  5 Mar 01 14:03': weekday first, no seconds.
    text.erase(0, 4);
    dt.Month = static_cast<uint16_t>(MonthFromName(ExtractWord(2, text, blank)));
    dt.Day = static_cast<uint16_t>(Number(ExtractWord(1, text, blank)));
    year = Number(ExtractWord(3, text, blank));
    text.erase(0, 10);
    dt.Hour = static_cast<uint16_t>(Number(ExtractWord(1, text, colon)));
    dt.Minute = static_cast<uint16_t>(Number(ExtractWord(2, text, colon)));
    dt.Second = 0;
  } else if (c3 == '-') {
    // '05-03-01 14:03:09': all numbers.
    for (char& ch : text) {
      if (ch == '-' || ch == ':') ch = ' ';
    }
    dt.Day = static_cast<uint16_t>(Number(ExtractWord(1, text, blank)));
    dt.Month = static_cast<uint16_t>(Number(ExtractWord(2, text, blank)));
    year = Number(ExtractWord(3, text, blank));
    dt.Hour = static_cast<uint16_t>(Number(ExtractWord(4, text, blank)));
    dt.Minute = static_cast<uint16_t>(Number(ExtractWord(5, text, blank)));
    dt.Second = static_cast<uint16_t>(Number(ExtractWord(6, text, blank)));
  }
  dt.Year = Low16(FourDigitYear(year));
  return dt;
}

// Serials grow with the clock, so they stay apart from those of earlier runs;
// within a run each is one above the last at least, so they are unique in the
// process without waiting for the clock to move on (or back, when it is set
// back).  The comparison is on the 32-bit circle the values wrap around.
std::string NewSerial() {
  const platform::LocalTime t = platform::Now();
  // Seconds on a rough calendar of 355-day years and 30-day months; only
  // its change from one call to the next matters.
  const uint32_t s = (static_cast<uint32_t>(t.year) + 10) * 355u * 86400u +
                     static_cast<uint32_t>(t.month) * 30u * 86400u +
                     static_cast<uint32_t>(t.day) * 86400u + static_cast<uint32_t>(t.hour) * 3600u +
                     static_cast<uint32_t>(t.minute) * 60u + static_cast<uint32_t>(t.second);
  uint32_t v = s * 128u + (static_cast<uint32_t>(t.hundredths) & 127u);
  const std::lock_guard<std::mutex> hold(serial_lock);
  if (serial_issued && static_cast<int32_t>(v - last_serial) <= 0) v = last_serial + 1;
  last_serial = v;
  serial_issued = true;
  return HexLong(v);
}

}  // namespace varkit
