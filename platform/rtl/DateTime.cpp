/*
 * Converts between calendar fields, TDateTime values, Unix time and packed MS-DOS dates, and
 * supplies the current time. Dates go through a day count from 1970-01-01, shifted by kEpochOffset
 * to the 1899-12-30 base. Encoding checks the fields and joins day and time in Compose;
 * DecodeDateTime reverses this and feeds the Unix, MS-DOS and text conversions. Now asks the
 * replaceable clock held in ClockSeam and falls back to the system time when none is set.
 */
#include "rtl/DateTime.h"

#include <cmath>
#include <ctime>
#include <limits>
#include <mutex>
#include <sys/time.h>

#include "rtl/Exceptions.h"
#include "rtl/Extended.h"
#include "rtl/Format.h"
#include "seam/Seam.h"

namespace lumo {

namespace {

// Days from 1970-01-01 to a proleptic Gregorian civil date.
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so the leap day falls at the end of a year. For 1970-01-01, y
    // becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 gives 0.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to get the floor; yoe
    // then stays in 0 .. 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same March-based years and 400-year eras of 146097 days.
// Day 0 gives era 4, yoe 369, doy 306 and mp 10, which is 1 January; the final month test moves
// the year from 1969 to 1970.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2));
}

constexpr int64_t kEpochOffset = DaysFromCivil(1899, 12, 30);  // 1970-01-01 is day 25569
// Day numbers of 0001-01-01 and of the day after 9999-12-31.
constexpr int64_t kFirstDay = DaysFromCivil(1, 1, 1) - kEpochOffset;
constexpr int64_t kEndDay = DaysFromCivil(10000, 1, 1) - kEpochOffset;

// A day number and a time of day put together by the rule for negative values.
TDateTime Compose(double date, double time) { return date < 0 ? date - time : date + time; }

TDateTime SystemNow() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    const time_t seconds = tv.tv_sec;
    tm local{};
    localtime_r(&seconds, &local);
    // A leap second can show as 60, which the time encoder would reject, so it is held at 59.
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                          static_cast<int>(tv.tv_usec / 1000));
}

station::Seam<ClockFunction>& ClockSeam() {
    // The spectrometer library's unload may still read or restore it at process exit.
    static station::NeverDestroyed<station::Seam<ClockFunction>> S;
    return S.Get();
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInAMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The 0 also makes TryEncodeDate fail for a bad month, since no day from 1 up fits in it.
    if (month < 1 || month > 12) return 0;
    return kDays[month - 1] + (month == 2 && IsLeapYear(year));
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
    if (year < 1 || year > 9999 || day < 1 || day > DaysInAMonth(year, month)) return false;
    date = static_cast<double>(DaysFromCivil(year, month, day) - kEpochOffset);
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime date;
    if (!TryEncodeDate(year, month, day, date)) throw EConvertError("Invalid argument to date encode");
    return date;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& time) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        msec < 0 || msec > 999)
        return false;
    // Milliseconds since midnight over those in a day: 06:00 is 21600000 / 86400000 = 0.25. The
    // result stays below 1, so it cannot spill into the day number.
    time = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    TDateTime time;
    if (!TryEncodeTime(hour, minute, second, msec, time))
        throw EConvertError("Invalid argument to time encode");
    return time;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
    // Before the base date the time must be subtracted: noon on 1899-12-28 is -2 and 0.5, giving
    // -2.5. Plain addition would give -1.5, which is noon on the next day.
    return Compose(EncodeDate(year, month, day), EncodeTime(hour, minute, second, msec));
}

DateTimeParts DecodeDateTime(TDateTime dateTime) {
    DateTimeParts p{};
    // The lower bound lies one day below kFirstDay because times on that negative day extend
    // downward from it. The test is written as a negated range so that NaN, which fails both
    // comparisons, is turned away too.
    if (!(dateTime > kFirstDay - 1 && dateTime < kEndDay)) return p;  // NaN or beyond 1 .. 9999
    const double whole = std::trunc(dateTime);
    // The magnitude of the fraction is the time for either sign, so -1.25 yields day -1 and
    // 21600000 ms.
    int64_t msOfDay = Round(std::fabs(dateTime - whole) * MSecsPerDay);
    int64_t day = Trunc(whole);
    if (msOfDay >= static_cast<int64_t>(MSecsPerDay)) {  // rounded up to midnight
        msOfDay -= static_cast<int64_t>(MSecsPerDay);
        // Midnight is the start of the following day for negative values as well: a time on day -1
        // that rounds up becomes day 0 at 00:00.
        ++day;
    }
    CivilFromDays(day + kEpochOffset, p.year, p.month, p.day);
    p.msec = static_cast<int>(msOfDay % 1000);
    p.second = static_cast<int>(msOfDay / 1000 % 60);
    p.minute = static_cast<int>(msOfDay / 60000 % 60);
    p.hour = static_cast<int>(msOfDay / 3600000);
    return p;
}

TDateTime UnixToDateTime(int64_t unixTime) {
    const auto seconds = static_cast<time_t>(unixTime);
    tm local{};
    // localtime_r returns null when the year does not fit its field; years outside 1 .. 9999 that
    // do fit are refused by EncodeDateTime.
    if (!localtime_r(&seconds, &local)) throw EConvertError("Invalid argument to date encode");
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec, 0);
}

int64_t DateTimeToUnix(TDateTime dateTime) {
    const DateTimeParts p = DecodeDateTime(dateTime);
    tm local{};
    local.tm_year = p.year - 1900;
    local.tm_mon = p.month - 1;
    local.tm_mday = p.day;
    local.tm_hour = p.hour;
    local.tm_min = p.minute;
    local.tm_sec = p.second;
    // A negative value lets mktime decide whether daylight saving time applies on that date.
    // Milliseconds are dropped, as tm has no field for them.
    local.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&local));
}

uint32_t DateTimeToFileDate(TDateTime dateTime) {
    const DateTimeParts p = DecodeDateTime(dateTime);
    if (p.year < 1980 || p.year > 2107) return 0;
    // Seven bits of year, four of month and five of day; the largest year field, 127, gives the
    // limit of 2107. Since month and day are at least 1, a valid date never packs to 0.
    const uint32_t date = static_cast<uint32_t>((p.year - 1980) << 9 | p.month << 5 | p.day);
    // Five bits of hour, six of minute and five of half seconds. 10:20:31 packs as 10, 20 and 15,
    // or 0x528F, and reads back as 10:20:30.
    const uint32_t time = static_cast<uint32_t>(p.hour << 11 | p.minute << 5 | p.second / 2);
    return date << 16 | time;
}

bool TryFileDateToDateTime(uint32_t fileDate, TDateTime& dateTime) {
    const uint32_t date = fileDate >> 16, time = fileDate & 0xFFFF;
    TDateTime d, t;
    // The bit fields can hold more than a calendar allows, such as month 0 or 15, hour 31, or 31
    // half-second units giving 62; the Try encoders reject these, and dateTime is left unchanged.
    if (!TryEncodeDate(static_cast<int>(date >> 9) + 1980, static_cast<int>(date >> 5 & 15),
                       static_cast<int>(date & 31), d) ||
        !TryEncodeTime(static_cast<int>(time >> 11), static_cast<int>(time >> 5 & 63),
                       static_cast<int>(time & 31) * 2, 0, t))
        return false;
    // Plain addition is enough because days from 1980 on are positive.
    dateTime = d + t;
    return true;
}

TDateTime FileDateToDateTime(uint32_t fileDate) {
    TDateTime dateTime;
    if (!TryFileDateToDateTime(fileDate, dateTime)) throw EConvertError("Invalid MS-DOS date-time");
    return dateTime;
}

std::string DateTimeToStr(TDateTime dateTime) {
    const DateTimeParts p = DecodeDateTime(dateTime);
    // Milliseconds are cut off, so 12:00:00.999 shows 12:00:00. A value DecodeDateTime cannot
    // represent prints as zeros.
    return Format("%.4d-%.2d-%.2d %.2d:%.2d:%.2d",
                  {p.year, p.month, p.day, p.hour, p.minute, p.second});
}

int64_t MillisecondsBetween(TDateTime a, TDateTime b) {
    constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
    const Extended micros = std::fabs(static_cast<Extended>(a) - b) * MSecsPerDay * 1000;
    // 9.2e18 us is still exactly below the int64 limit in 80-bit precision.
    if (!std::isfinite(micros) || micros >= static_cast<Extended>(kLargest)) return kLargest;
    // Times one millisecond apart may differ by 999.9996 microseconds as stored; rounding to 1000
    // first makes the integer division give 1, not 0.
    return Round(micros) / 1000;
}

TDateTime Now() {
    // Holds the function in a local, so the emptiness test and the call use the same clock even if
    // SetClock runs in between.
    const ClockFunction clock = ClockSeam().Get();
    return clock ? clock() : SystemNow();
}

ClockFunction SetClock(ClockFunction clock) { return ClockSeam().Set(std::move(clock)); }

}  // namespace lumo
