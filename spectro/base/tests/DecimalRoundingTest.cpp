/*
 * Checks decimal rounding through tables of value, rule and expected result, then through single
 * calls. DecimalRound does the work under test, and RoundDblTo, RoundExtTo and RoundSglTo are
 * tried beside it with an error allowance as their last argument. Results are mostly compared
 * exactly, so an expected value must be the very number the division back from the scaled integer
 * gives.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/DecimalRounding.h"
#include "rtl/Exceptions.h"
#include "testing/Numbers.h"

namespace lumo {
namespace {

using station::test::kInf;
using station::test::kNaN;

TEST(DecimalRound, RulesAtZeroDigits) {
    struct Case {
        Extended value;
        tDecimalRoundingCtrl ctrl;
        Extended expected;
    };
    // Negative ties tell the rules apart: -2.5 goes to -2 toward positive or toward zero, and to
    // -3 toward negative or away from zero. 2.4 is no tie, so half-up still takes the nearer 2.
    const Case cases[] = {
        {2.5L, drHalfEven, 2}, {3.5L, drHalfEven, 4}, {-2.5L, drHalfEven, -2},
        {2.5L, drHalfOdd, 3},  {3.5L, drHalfOdd, 3},
        {-2.5L, drHalfPos, -2}, {-2.5L, drHalfNeg, -3}, {-2.5L, drHalfDown, -2}, {-2.5L, drHalfUp, -3},
        {2.5L, drHalfDown, 2},  {2.5L, drHalfUp, 3},   {2.4L, drHalfUp, 2},
        {-2.1L, drRndNeg, -3},  {2.1L, drRndPos, 3},   {-2.9L, drRndDown, -2}, {-2.1L, drRndUp, -3},
        {2.0L, drRndUp, 2},     {2.7L, drNone, 2.7L},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecimalRound(c.value, 0, 0, c.ctrl), c.expected)
            << static_cast<double>(c.value) << " rule " << DecimalRoundingCtrlStrs[c.ctrl].Abbr;
}

TEST(DecimalRound, DigitsOnBothSides) {
    // 2.375 is exact in binary, so 237.5 is a true tie and goes up to 238.
    EXPECT_EQ(DecimalRound(2.375L, 2, 0, drHalfUp), 2.38L);
    EXPECT_EQ(DecimalRound(250, -2, 0, drHalfEven), 200);
    EXPECT_EQ(DecimalRound(250, -2, 0, drHalfUp), 300);
    EXPECT_EQ(DecimalRound(-1234, -1, 0, drRndUp), -1240);
}

TEST(DecimalRound, RepresentationAllowance) {
    // The double 1.005 lies below the tie: exact rounding goes down, one unit of allowance up.
    EXPECT_EQ(DecimalRound(1.005, 2, 0, drHalfUp), 1.0L);
    // The digit argument has the opposite sign here: -2 means hundredths, where DecimalRound takes
    // 2.
    EXPECT_EQ(RoundDblTo(1.005, -2, drHalfUp, 1), 1.01L);
    // 0.1 + 0.2 lies above 0.3: a ceiling counts it as 0.3 with the allowance only.
    EXPECT_EQ(DecimalRound(0.30000000000000004, 1, 0, drRndPos), 0.4L);
    EXPECT_EQ(RoundDblTo(0.30000000000000004, -1, drRndPos, 1), 0.3L);
    // The value is one step below 3, so truncation gives 3 only when the allowance covers that
    // step.
    EXPECT_EQ(RoundExtTo(std::nextafter(3.0L, 0.0L), 0, drRndDown, 2), 3);
    EXPECT_EQ(RoundExtTo(std::nextafter(3.0L, 0.0L), 0, drRndDown, 0), 2);
    EXPECT_EQ(RoundSglTo(2.5f, 0, drHalfEven, 0), 2);
}

TEST(DecimalRound, ErrorsInTheirOrder) {
    struct Case {
        Extended value;
        int32_t digits;
        double maxRelErr;
        const char* message;
    };
    // Several cases break more than one rule, and the message shows which test comes first:
    // allowance, then digits, then size. In the last, 1e17 scaled by 100 is 1e19, above the limit
    // of about 9.22e18.
    const Case cases[] = {
        {1e30L, 99, -1, "DecimalRound: MaxRelErr must be >= 0."},
        {1, 0, std::nan(""), "DecimalRound: MaxRelErr must be >= 0."},
        {1e30L, 28, 0, "DecimalRound: Digits must be in -27 to +27 range."},
        {1, -28, 0, "DecimalRound: Digits must be in -27 to +27 range."},
        {1, INT32_MIN, 0, "DecimalRound: Digits must be in -27 to +27 range."},
        {1e17L, 2, 0, "DecimalRound: Scaled value is too large to round."},
    };
    for (const Case& c : cases) {
        try {
            DecimalRound(c.value, c.digits, c.maxRelErr, drHalfUp);
            ADD_FAILURE() << c.message << ": no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_EQ(e.HelpContext(), 0);
        }
    }
    // INT32_MIN has no positive counterpart in 32 bits, so a digit count with its sign turned must
    // still end in the range error.
    EXPECT_THROW(RoundExtTo(1, INT32_MIN, drHalfUp, 0), Exception);
}

TEST(DecimalRound, NonFiniteAndNoneComeBackBeforeAnyTest) {
    // The loop relies on the rules being numbered without gaps from drNone to drRndUp. Digits of
    // 99 and an allowance of -1 would raise for a finite value under a rounding rule.
    for (int ctrl = drNone; ctrl <= drRndUp; ++ctrl) {
        const auto rule = static_cast<tDecimalRoundingCtrl>(ctrl);
        EXPECT_EQ(DecimalRound(kInf, 99, -1, rule), kInf);
        EXPECT_EQ(DecimalRound(-kInf, 99, -1, rule), -kInf);
        EXPECT_TRUE(std::isnan(DecimalRound(kNaN, 99, -1, rule)));
    }
    EXPECT_EQ(DecimalRound(1e30L, 99, -1, drNone), 1e30L);
}

TEST(DecimalRound, Helpers) {
    // RoundUp64 goes away from zero, whereas Ceil64 below takes -2.1 to -2.
    EXPECT_EQ(RoundUp64(-2.1L), -3);
    EXPECT_EQ(RoundUp64(2.0L), 2);
    EXPECT_EQ(RoundUp64(2.1L), 3);
    EXPECT_EQ(Floor64(-2.5L), -3);
    EXPECT_EQ(Floor64(2.5L), 2);
    EXPECT_EQ(Ceil64(2.1L), 3);
    EXPECT_EQ(Ceil64(-2.1L), -2);
    EXPECT_EQ(MaxRoundableValue(2), MaxScaledValue / 100);
    EXPECT_EQ(MaxRoundableValue(-2), MaxRoundableValue(2));
    EXPECT_NEAR(static_cast<double>(MaxRoundableValue(2)), 92233720368547758.05, 1);
    EXPECT_TRUE(IsNaN(kNaN));
    // Infinities count as NaN here, so the function really separates finite values from the rest.
    EXPECT_TRUE(IsNaN(kInf));
    EXPECT_TRUE(IsNaN(-kInf));
    EXPECT_FALSE(IsNaN(std::numeric_limits<Extended>::max()));
    EXPECT_FALSE(IsNaN(0));
    EXPECT_EQ(PowersOfTen[27], 1e27L);
    EXPECT_EQ(std::string(DecimalRoundingCtrlStrs[drRndNeg].Dscr), "Round toward negative. (a.k.a. Floor)");
}

}  // namespace
}  // namespace lumo
