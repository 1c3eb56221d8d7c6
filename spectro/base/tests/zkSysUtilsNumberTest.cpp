/*
 * Checks number parsing, prefix scaling, step rounding and range helpers against tables of inputs
 * and expected results. Most tests walk such a table and call the function once or twice per row,
 * with the input streamed into the failure message. Output arguments often start from a value that
 * no row expects, so a result the function failed to write shows up. Exact comparison is used
 * where the result must be exact, and a small tolerance where scaling leaves rounding error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/zkSysUtils.h"
#include "rtl/DateTime.h"
#include "testing/Numbers.h"

namespace lumo {
namespace {

using station::test::kInf;
using station::test::kNaN;

// Comma and point both work as decimal separator, but a text holding both is refused. Blanks and
// tabs may lead but not trail, and an exponent needs digits.
TEST(NumberTexts, StrFloatGrammar) {
    struct Case {
        const char* text;
        bool ok;
        Extended value;
    };
    const Case cases[] = {
        {"1,5", true, 1.5L},
        {"1.5", true, 1.5L},
        {"1.234,5", false, 0},
        {" 2.5", true, 2.5L},
        {"\t-2.5e1", true, -25},
        {"2.5 ", false, 0},
        {"", false, 0},
        {"1,5E-3", true, 0.0015L},
        {"12.5e3", true, 12500},
        {"1e", false, 0},
        {"3 V", false, 0},
    };
    for (const Case& c : cases) {
        // The value 99 occurs in no row, so the failing rows prove that StrFloat writes 0 on
        // failure instead of leaving the variable alone.
        Extended v = 99;
        EXPECT_EQ(StrFloat(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    EXPECT_EQ(StrFloatDef("x", 7), 7);
    EXPECT_EQ(StrFloatDef("0,25", 7), 0.25L);
}

// The names are found inside longer texts and only in upper case: "xNANx" is NaN and "INFO" is
// infinity, while "nan" raises an error.
TEST(NumberTexts, Str2FloatNames) {
    EXPECT_EQ(Str2Float("1,5"), 1.5L);
    EXPECT_TRUE(std::isnan(Str2Float("xNANx")));
    EXPECT_EQ(Str2Float("-INF"), -kInf);
    EXPECT_EQ(Str2Float("INFO"), kInf);
    EXPECT_TRUE(std::isnan(Str2Float("-INF NAN")));  // NAN is looked for first
    try {
        Str2Float("nan");
        // Without this line the test would pass silently if no exception came.
        ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Str2Float failed for \"nan\"");
    }
}

// Text around the number is dropped here, where StrFloat would refuse it. The price is the
// lower-case exponent: "12.5e3 V" gives 12.5, although StrFloat reads "12.5e3" as 12500.
TEST(NumberTexts, StrFloatTrim) {
    struct Case {
        const char* text;
        bool ok;
        Extended value;
    };
    const Case cases[] = {
        {"abc12.5V", true, 12.5L},
        {"12.5e3 V", true, 12.5L},  // a lower-case exponent is cut off
        {"12.5E3 V", true, 12500},
        {"U=-3,5 V", true, -3.5L},
        {"", false, 0},
        {"volts", false, 0},
        {"V+", false, 0},
        {"-INF dB", true, -kInf},
    };
    for (const Case& c : cases) {
        Extended v = 99;
        EXPECT_EQ(StrFloatTrim(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        // The form without an output argument cannot report failure; it returns 0 for a text
        // without a number.
        EXPECT_EQ(StrFloatTrim(c.text), c.value) << c.text;
    }
    int32_t i = 0;
    EXPECT_TRUE(StrInt(" -12", i));
    EXPECT_EQ(i, -12);
    EXPECT_FALSE(StrInt("12a", i));
}

// The default replaces only an empty variant. A variant holding text that is no number raises an
// error even though a default was passed.
TEST(NumberTexts, VariantsAndMilliseconds) {
    EXPECT_EQ(VarToFloat(Variant(), 3), 3);
    EXPECT_EQ(VarToFloat(Variant("1.5"), 3), 1.5L);
    EXPECT_EQ(VarToInt(Variant(), -1), -1);
    EXPECT_EQ(VarToInt(Variant(42), -1), 42);
    EXPECT_THROW(VarToFloat(Variant("abc"), 0), EConvertError);
    EXPECT_THROW(VarToInt(Variant("abc"), 0), EConvertError);

    // The largest unit that divides the value without remainder is chosen: 120000 gives 2 min,
    // 5000 gives 5 s, and 1500 stays in ms. Zero divides by all of them and so ends up in minutes.
    const std::pair<int32_t, const char*> cases[] = {
        {0, "0 min"}, {1500, "1500 ms"}, {120000, "2 min"}, {5000, "5 s"}, {-3000, "-3 s"}, {1, "1 ms"}};
    for (const auto& [ms, text] : cases) EXPECT_EQ(MillisecondsToString(ms), text) << ms;
}

// The rows fit a decimal logarithm rounded to a whole number and then taken down to a multiple of
// three. For 316.3 it is 2.5001, which rounds to 3 and gives "k"; for 316.2 it is 2.49996, which
// rounds to 2 and gives no prefix. Beyond the largest and smallest prefix the scaled number grows
// or shrinks instead, as 1e20 becomes 1e8 T.
TEST(Prefixes, ExponentsAndUnits) {
    struct Case {
        Extended x;
        Extended scaled;
        const char* prefix;
    };
    const Case cases[] = {
        {500, 0.5L, "k"},
        {316.3L, 0.3163L, "k"},
        {316.2L, 316.2L, ""},
        {0.00003L, 30, "\xB5"},
        {0, 0, ""},
        {1e20L, 1e8L, "T"},
        {1e-20L, 1e-5L, "f"},
        {-2500, -2.5L, "k"},
    };
    for (const Case& c : cases) {
        // The old content must be replaced even where the result has no prefix.
        std::string prefix = "stale";
        const Extended scaled = FloatToUnit(c.x, prefix);
        // The tolerance is relative to the expected value, so the row for zero has to match
        // exactly.
        EXPECT_NEAR(static_cast<double>(scaled), static_cast<double>(c.scaled),
                    std::fabs(static_cast<double>(c.scaled)) * 1e-15)
            << static_cast<double>(c.x);
        EXPECT_EQ(prefix, c.prefix) << static_cast<double>(c.x);
    }
    int32_t e = 99;
    EXPECT_EQ(GetExp(316.3L, e), 1000);
    EXPECT_EQ(e, 3);
    // Zero has no logarithm and is given factor 1 and exponent 0.
    EXPECT_EQ(GetExp(0, e), 1);
    EXPECT_EQ(e, 0);
    std::string prefix;
    EXPECT_NEAR(static_cast<double>(GetExpAndPrefix(0.05L, e, prefix)), 1e-3, 1e-18);
    EXPECT_EQ(e, -3);
    EXPECT_EQ(prefix, "m");
    // FloatToEng truncates towards zero where GetExpAndPrefix goes down, so the same 0.05 yields
    // exponent 0 here and -3 above.
    EXPECT_EQ(FloatToEng(0.05L, e), 1);  // -1 div 3 is 0
    EXPECT_EQ(e, 0);
    EXPECT_EQ(FloatToEng(5e7L, e), 1e6L);  // log10 rounds to 8, 8 div 3 = 2
    EXPECT_EQ(e, 6);
    EXPECT_EQ(NUnits(-2).Exponent, -6);
    EXPECT_THROW(NUnits(5), ERangeError);
    // NaN passes through, and the "m" left in prefix by the earlier call must be cleared.
    EXPECT_TRUE(std::isnan(FloatToUnit(kNaN, prefix)));
    EXPECT_EQ(prefix, "");
}

// Halves go away from zero. The second argument is the power of ten to round to: -2 means
// hundredths, 2 means hundreds, so 250 becomes 300.
TEST(Prefixes, RoundTo) {
    EXPECT_EQ(ZkRoundTo(2.5L, 0), 3);
    EXPECT_EQ(ZkRoundTo(-2.5L, 0), -3);
    EXPECT_EQ(ZkRoundTo(2.375L, -2), 2.38L);
    EXPECT_EQ(ZkRoundTo(250, 2), 300);
    EXPECT_EQ(ZkRoundTo(1.005, -2), 1.0L);  // the extended allowance does not reach a double's error
    // Here the second argument counts the digits after the leading one: 2.375e3 becomes 2.38e3.
    EXPECT_NEAR(static_cast<double>(ZkRoundToScientific(2375, 2)), 2380, 1e-12);
    EXPECT_THROW(ZkRoundTo(1, 28), Exception);
}

// Steps are 1, 2 or 5 times a power of ten and grow with the span: 150 gives 20, or 7.5 steps.
// Reversed limits give the same step as ordered ones, and an empty span still gets a positive step
// of 0.1.
TEST(Steps, GetSteps) {
    struct Case {
        Extended min, max, step;
    };
    const Case cases[] = {{0, 90, 10}, {0, 150, 20}, {0, 300, 50}, {0, 400, 100}, {0, 0.4L, 0.05L},
                          {400, 0, 100}, {5, 5, 0.1L}};
    for (const Case& c : cases) {
        Extended step, decade;
        GetSteps(c.min, c.max, step, decade);
        EXPECT_NEAR(static_cast<double>(step), static_cast<double>(c.step), 1e-15)
            << static_cast<double>(c.max - c.min);
    }
}

// The limits move outwards to whole steps, the smaller one down and the larger one up, whichever
// argument holds it: -2.5 and 7.2 become -3 and 8. A step that is zero, negative, infinite or NaN
// leaves both untouched.
TEST(Steps, RoundToSteps) {
    struct Case {
        Extended a, b, step, a2, b2;
    };
    const Case cases[] = {
        {-2.5L, 7.2L, 1, -3, 8},
        {7.2L, -2.5L, 1, 8, -3},
        {0.1L, 0.9L, 0.25L, 0, 1},
        {-3.000000000001L, 2, 1, -3, 2},      // within the tolerance of a whole step
        {0.9999999999999L, 2.0000000000001L, 1, 0, 2},  // a positive value below a step floors
        {1, 2, 0, 1, 2},
        {1, 2, -1, 1, 2},
        {1, 2, kInf, 1, 2},
        {1, 2, kNaN, 1, 2},
    };
    for (const Case& c : cases) {
        Extended a = c.a, b = c.b;
        RoundToSteps(a, b, c.step);
        EXPECT_EQ(a, c.a2) << static_cast<double>(c.a) << " step " << static_cast<double>(c.step);
        EXPECT_EQ(b, c.b2) << static_cast<double>(c.b) << " step " << static_cast<double>(c.step);
    }
}

// The lower limit goes to the start of its interval and the upper one to the last millisecond of
// its own. For months this needs the real month length, hence 29 February in 2024.
TEST(Steps, DateTimeIntervals) {
    const TDateTime lo = EncodeDateTime(2023, 2, 14, 13, 27, 45, 500);
    const TDateTime hi = EncodeDateTime(2024, 2, 10, 8, 5, 9, 250);
    struct Case {
        TzkDateTimeInterval interval;
        const char* min;
        const char* max;
    };
    const Case cases[] = {
        {dtiSeconds, "2023-02-14 13:27:45.000", "2024-02-10 08:05:09.999"},
        {dtiMinutes, "2023-02-14 13:27:00.000", "2024-02-10 08:05:59.999"},
        {dtiHours, "2023-02-14 13:00:00.000", "2024-02-10 08:59:59.999"},
        {dtiDays, "2023-02-14 00:00:00.000", "2024-02-10 23:59:59.999"},
        {dtiMonths, "2023-02-01 00:00:00.000", "2024-02-29 23:59:59.999"},
        {dtiYears, "2023-01-01 00:00:00.000", "2024-12-31 23:59:59.999"},
    };
    auto text = [](Extended t) {
        const DateTimeParts p = DecodeDateTime(static_cast<double>(t));
        return Format("%.4d-%.2d-%.2d %.2d:%.2d:%.2d.%.3d",
                      {p.year, p.month, p.day, p.hour, p.minute, p.second, p.msec});
    };
    for (const Case& c : cases) {
        Extended min = lo, max = hi;
        RoundToStepsDateTime(min, max, 0, c.interval);
        EXPECT_EQ(text(min), c.min) << c.interval;
        EXPECT_EQ(text(max), c.max) << c.interval;
    }
    // One NaN limit is enough to leave the other as it was.
    Extended bad = kNaN, max = hi;
    RoundToStepsDateTime(bad, max, 0, dtiDays);
    EXPECT_EQ(max, static_cast<Extended>(hi));

    EXPECT_EQ(DateTimeToStr(ZkEndOfTheDay(lo)), "2023-02-14 23:59:59");
    // The end of the day is the last whole second here, unlike the .999 that rounding to days
    // gives. DateTimeToStr shows no milliseconds, so they are checked separately.
    EXPECT_EQ(DecodeDateTime(ZkEndOfTheDay(lo)).msec, 0);

    // A unit is taken only when the span exceeds two of it, with the limit itself going to the
    // next finer unit: 7201 seconds give hours, 7200 give minutes. Years start above 730 days and
    // months above 60.
    const std::pair<double, TzkDateTimeInterval> spans[] = {
        {731, dtiYears}, {730, dtiMonths}, {61, dtiMonths}, {60, dtiDays}, {3, dtiDays},
        {2, dtiHours},  {7201 / SecsPerDay, dtiHours}, {7200 / SecsPerDay, dtiMinutes},
        {121 / SecsPerDay, dtiMinutes}, {120 / SecsPerDay, dtiSeconds}};
    for (const auto& [days, expected] : spans) {
        TzkDateTimeInterval interval = dtiSeconds;
        GetDateTimeStepInterval(lo + days, lo, interval);
        EXPECT_EQ(interval, expected) << days;
    }
    Extended steps = 0;
    GetDateTimeSteps(0, 1000, dtiYears, steps);
    EXPECT_EQ(steps, 1);
}

// Match clamps to the limits, IsInRange includes both of them, and Normalize swaps its arguments
// into ascending order.
TEST(Ranges, MatchIsInRangeNormalize) {
    EXPECT_EQ(Match(Extended{5}, 0, 3), 3);
    EXPECT_EQ(Match(Extended{-1}, 0, 3), 0);
    EXPECT_EQ(Match(Extended{5}, 6, 3), 3);  // Max is tested first
    EXPECT_EQ(Match(int64_t{-9}, int64_t{0}, int64_t{3}), 0);
    EXPECT_TRUE(IsInRange(Extended{3}, 3.0L, 4.0L));
    // Comparisons with NaN are false, so even an unlimited range does not contain it.
    EXPECT_FALSE(IsInRange(kNaN, -kInf, kInf));
    EXPECT_TRUE(IsInRange(int32_t{4}, 3, 4));
    Extended a = 2, b = 1;
    Normalize(a, b);
    EXPECT_EQ(a, 1);
    uint8_t x = 9, y = 3;
    Normalize(x, y);
    EXPECT_EQ(x, 3);
}

// The tolerance is relative, about one part in ten thousand: at 100 a difference of 0.005 passes
// and 0.02 does not. Near zero an absolute limit takes over, between 0.0001 and 0.0002. Infinities
// match whatever their sign, and 1e4000, being beyond the range of a double, counts as one.
TEST(Ranges, SafeSameValue) {
    struct Case {
        Extended a, b;
        bool same;
    };
    const Case cases[] = {
        {100, 100.005L, true},   {100, 100.02L, false},  {kInf, -kInf, true},  {kNaN, kNaN, true},
        {kNaN, 1, false},        {1, kNaN, false},       {1, kInf, false},     {kInf, 1, false},
        {0, 0.0001L, true},      {0, 0.0002L, false},    {1e4000L, kInf, true},
        {1e39L, 1e39L, true},    // beyond the single range
        {1e39L, 2e39L, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SafeSameValue(c.a, c.b), c.same) << static_cast<double>(c.a) << " " << static_cast<double>(c.b);
}

}  // namespace
}  // namespace lumo
