// Dates and times as the message bases exchange them, and every conversion
// between that record and the stored forms of the three formats.
#pragma once

#include <cstdint>
#include <string>
#include <varkit/export.h>

VARKIT_PUBLIC_BEGIN
namespace varkit {

struct MsgDateTime {
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  uint16_t Hundredths = 0;
  uint16_t Day = 0;
  uint16_t Month = 0;
  uint16_t Year = 0;  // four digits
};

// The current local date and time.
void GetNow(MsgDateTime& dt);

// DOS time: time word low, date word high.
uint32_t PackDosTime(const MsgDateTime& dt);
// The date and time of a DOS time (PackDosTime's form).
void UnpackDosTime(uint32_t v, MsgDateTime& dt);
// *.MSG stamp: date word low, time word high.
uint32_t PackMsgStamp(const MsgDateTime& dt);
// The date and time of a *.MSG stamp (PackMsgStamp's form).
void UnpackMsgStamp(uint32_t v, MsgDateTime& dt);

// The day number of the date (days counted from a fixed day in the past).
uint32_t JulianDay(const MsgDateTime& dt);
// The date of a day number from JulianDay.
void JulianToDate(uint32_t j, uint16_t& year, uint16_t& month, uint16_t& day);
// Seconds since 1970-01-01 00:00:00 of the date and time (no time zone applied).
int32_t DateTimeToUnix(const MsgDateTime& dt);
// The date and time of seconds since 1970-01-01 00:00:00.
void UnixToDateTime(int32_t t, MsgDateTime& dt);

// The last two digits of a four-digit year.
int32_t TwoDigitYear(int32_t year);
// The four-digit year of a two-digit one: up to 70 in the 2000s, above in the 1900s.
int32_t FourDigitYear(int32_t two_digit_year);
// 1-12, or 0 when the text names no month.
int MonthFromName(const std::string& text);
// "Jan" ... "Dec" for 1-12.
std::string MonthName(uint16_t month);
// The value with two digits, a leading zero where needed.
std::string TwoDigits(uint16_t value);

// '05 Mar 01  14:03:09'
std::string FormatFtsDate(const MsgDateTime& dt);
// The date and time of an FTS date text; zeros where it is none.
MsgDateTime ParseFtsDate(const std::string& text);

// Eight lower-case hexadecimal digits, never the same twice in a process.
std::string NewSerial();

}  // namespace varkit
VARKIT_PUBLIC_END
