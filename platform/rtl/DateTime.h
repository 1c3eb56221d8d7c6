#pragma once
// TDateTime: days since 1899-12-30 as a double, local time; the fraction is the time of day.
// For a negative value the whole part counts the days back and the fraction, taken as a
// magnitude, is still the time of that day (-1.25 is 1899-12-29 06:00).

#include <cstdint>
#include <functional>
#include <string>

namespace lumo {

using TDateTime = double;

inline constexpr double HoursPerDay = 24;
inline constexpr double MinsPerDay = 24 * 60;
inline constexpr double SecsPerDay = 24 * 60 * 60;
inline constexpr double MSecsPerDay = SecsPerDay * 1000;

bool IsLeapYear(int year);
// 28 .. 31; 0 for a month outside 1 .. 12.
int DaysInAMonth(int year, int month);

// Years 1 .. 9999. The Try forms return false for an invalid date or time; the others raise
// EConvertError "Invalid argument to date encode" / "Invalid argument to time encode".
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& time);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);

struct DateTimeParts {
    int year, month, day, hour, minute, second, msec;
};
// Rounded to the nearest millisecond; all zero for NaN or a value outside the years 1 .. 9999.
DateTimeParts DecodeDateTime(TDateTime dateTime);

// Unix time (seconds since 1970-01-01 UTC) to and from local date-time, by the process's zone.
TDateTime UnixToDateTime(int64_t unixTime);
int64_t DateTimeToUnix(TDateTime dateTime);

// The MS-DOS date-time (date in the high word, time in the low word, two-second steps, years
// 1980 .. 2107). DateTimeToFileDate gives 0 outside those years; an invalid packed value gives
// false, or EConvertError from FileDateToDateTime.
uint32_t DateTimeToFileDate(TDateTime dateTime);
bool TryFileDateToDateTime(uint32_t fileDate, TDateTime& dateTime);
TDateTime FileDateToDateTime(uint32_t fileDate);

// The fixed locale-free form "yyyy-mm-dd hh:nn:ss".
std::string DateTimeToStr(TDateTime dateTime);

// Whole milliseconds between two date-times: the absolute difference, truncated. The difference
// is first rounded to the microsecond, so that the representation error of date-time values
// (about a microsecond near today's dates) never drops a whole millisecond. NaN, an infinity or
// a span beyond the int64 range gives the largest int64 value.
int64_t MillisecondsBetween(TDateTime a, TDateTime b);

// The current local date-time from the replaceable clock.
TDateTime Now();
using ClockFunction = std::function<TDateTime()>;
// Replaces the clock (an empty function restores the system clock); returns the previous one.
ClockFunction SetClock(ClockFunction clock);

}  // namespace lumo
