/*
 * Checks date-times, which count days from 1899-12-30 with the time as a fraction, against
 * calendar parts, text, Unix seconds and packed file dates. Two tests touch state shared by the
 * whole process, the time zone and the clock, and put it back when done. The last test measures
 * spans between two date-times.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <cmath>
#include <limits>

#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"

namespace lumo {
namespace {

TEST(DateTime, EncodesDaysSince1899) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
    EXPECT_EQ(EncodeDate(1970, 1, 1), 25569);
    EXPECT_EQ(EncodeDate(2000, 2, 29), 36585);
    EXPECT_EQ(EncodeDate(1899, 12, 29), -1);
    // Before day zero the time still counts away from zero: day -1 at 06:00 is -1 - 0.25 = -1.25,
    // not -0.75.
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
    EXPECT_DOUBLE_EQ(EncodeTime(12, 0, 0, 0), 0.5);
    EXPECT_THROW(EncodeDate(2001, 2, 29), EConvertError);
    EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    // 1900 is divisible by 100 but not by 400, so it is no leap year, while 2000 is. A month out
    // of range gives 0 days and does not raise.
    EXPECT_EQ(DaysInAMonth(1900, 2), 28);
    EXPECT_EQ(DaysInAMonth(2000, 2), 29);
    EXPECT_EQ(DaysInAMonth(2000, 13), 0);
}

TEST(DateTime, DecodesBackToTheMillisecond) {
    struct Case {
        TDateTime value;
        DateTimeParts parts;
    };
    // 1e-10 of a day is about 0.009 ms, too little to keep the value on the old day. A value far
    // beyond the calendar, such as 1e300, decodes to all zeros.
    const Case cases[] = {
        {EncodeDateTime(2024, 3, 15, 13, 45, 30, 250), {2024, 3, 15, 13, 45, 30, 250}},
        {-1.25, {1899, 12, 29, 6, 0, 0, 0}},
        {EncodeDateTime(1, 1, 1, 0, 0, 0, 0), {1, 1, 1, 0, 0, 0, 0}},
        {EncodeDateTime(9999, 12, 31, 23, 59, 59, 999), {9999, 12, 31, 23, 59, 59, 999}},
        {1.0 - 1e-10, {1899, 12, 31, 0, 0, 0, 0}},  // rounds up to the next midnight
        {1e300, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const DateTimeParts p = DecodeDateTime(c.value);
        EXPECT_EQ(p.year, c.parts.year) << c.value;
        EXPECT_EQ(p.month, c.parts.month) << c.value;
        EXPECT_EQ(p.day, c.parts.day) << c.value;
        EXPECT_EQ(p.hour, c.parts.hour) << c.value;
        EXPECT_EQ(p.minute, c.parts.minute) << c.value;
        EXPECT_EQ(p.second, c.parts.second) << c.value;
        EXPECT_EQ(p.msec, c.parts.msec) << c.value;
    }
}

TEST(DateTime, StandardText) {
    // The 600 ms are cut off, not rounded up to second 10.
    EXPECT_EQ(DateTimeToStr(EncodeDateTime(2024, 3, 5, 7, 8, 9, 600)), "2024-03-05 07:08:09");
    EXPECT_EQ(DateTimeToStr(EncodeDate(1999, 12, 31)), "1999-12-31 00:00:00");
}

// Runs with a fixed zone so that local time is known.
class DateTimeInZone : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Copied before setenv, which may invalidate the pointer from getenv.
        saved_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
        // In this POSIX notation -1 means one hour ahead of UTC. Summer time runs from the last
        // Sunday in March to the last Sunday in October.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    void TearDown() override {
        // An empty TZ and an unset one mean different things to the C library, hence the separate
        // flag.
        if (hadTz_) setenv("TZ", saved_.c_str(), 1); else unsetenv("TZ");
        tzset();
    }
    std::string saved_;
    bool hadTz_ = false;
};

TEST_F(DateTimeInZone, UnixTimeIsLocal) {
    EXPECT_EQ(DateTimeToStr(UnixToDateTime(0)), "1970-01-01 01:00:00");
    // This is 09:46:40 UTC, plus two hours in summer.
    EXPECT_EQ(DateTimeToStr(UnixToDateTime(1720000000)), "2024-07-03 11:46:40");  // summer time
    EXPECT_EQ(DateTimeToUnix(EncodeDateTime(1970, 1, 1, 1, 0, 0, 0)), 0);
    EXPECT_EQ(DateTimeToUnix(UnixToDateTime(1720000000)), 1720000000);
}

TEST(DateTime, MsDosDateTime) {
    const TDateTime t = EncodeDateTime(2010, 6, 15, 10, 20, 31, 0);
    const uint32_t packed = DateTimeToFileDate(t);
    // The year counts from 1980 and seconds are stored in twos, so 31 becomes 15 and reads back as
    // 30.
    EXPECT_EQ(packed, (30u << 25 | 6u << 21 | 15u << 16 | 10u << 11 | 20u << 5 | 15u));
    EXPECT_EQ(DateTimeToStr(FileDateToDateTime(packed)), "2010-06-15 10:20:30");
    EXPECT_EQ(DateTimeToFileDate(EncodeDate(1979, 12, 31)), 0u);
    TDateTime out = 7;
    // A failed try must leave out as it was, which the preset 7 shows.
    EXPECT_FALSE(TryFileDateToDateTime(0, out));  // month 0
    EXPECT_EQ(out, 7);
    // The date bits are a valid January 1, so the hour alone causes the error.
    EXPECT_THROW(FileDateToDateTime(0x00210000u | 31u << 11), EConvertError);  // hour 31
}

TEST(DateTime, ReplaceableClock) {
    // The old clock is kept because the replacement would otherwise stay in force for later tests.
    auto previous = SetClock([] { return 45000.5; });
    EXPECT_EQ(Now(), 45000.5);
    SetClock(previous);
    EXPECT_GT(Now(), 45000.0);  // the system clock is past 2023
}

TEST(DateTime, MillisecondsBetweenIsTheTruncatedAbsoluteSpan) {
    const TDateTime t0 = EncodeDateTime(2024, 3, 15, 13, 45, 30, 250);
    const double ms = 1 / MSecsPerDay;
    const double inf = std::numeric_limits<double>::infinity();
    const int64_t largest = std::numeric_limits<int64_t>::max();
    struct Case {
        TDateTime a, b;
        int64_t expected;
    };
    // Part milliseconds are dropped, so 1.5 gives 1. NaN, infinity and spans too large for the
    // result give the largest int64_t.
    const Case cases[] = {
        {t0, t0, 0},
        {t0 + 30001 * ms, t0, 30001},  // sums of date-times must not lose the last millisecond
        {t0, t0 + 30001 * ms, 30001},  // order does not matter
        {t0 - 31000 * ms, t0, 31000},
        {t0 + 1.5 * ms, t0, 1},
        {t0 + 1, t0, 86400000},
        {std::nan(""), t0, largest},
        {inf, t0, largest},
        {1e300, -1e300, largest},
    };
    for (const Case& c : cases) EXPECT_EQ(MillisecondsBetween(c.a, c.b), c.expected) << c.a << " " << c.b;
    // Near this date a double resolves about 0.0006 ms, so a sum can land just below a whole
    // millisecond; plain truncation would then give i - 1.
    for (int i = 0; i < 100000; i += 997)
        EXPECT_EQ(MillisecondsBetween(t0 + i * ms, t0), i) << i;
}

}  // namespace
}  // namespace lumo
