/*
 * Checks the rounding functions, the ten-byte storage form and the integer division of the
 * run-time. The rounding functions share one marker, kIntegerIndefinite, for results that do not
 * fit, so the tests probe both ends of the int64_t range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "rtl/Exceptions.h"
#include "rtl/Extended.h"
#include "testing/Numbers.h"

namespace lumo {
namespace {

using station::test::kInf;
using station::test::kNaN;

TEST(Extended, RoundingHelpers) {
    struct Case {
        Extended x;
        int64_t round, trunc, floor, ceil;
    };
    // Round takes ties to the even neighbour (2.5 to 2, 3.5 to 4) and Trunc cuts towards zero. The
    // last row needs a 64-bit mantissa; as a double it would become 2^63 and be out of range.
    const Case cases[] = {
        {2.5L, 2, 2, 2, 3},
        {3.5L, 4, 3, 3, 4},
        {-2.5L, -2, -2, -3, -2},
        {-3.5L, -4, -3, -4, -3},
        {2.4999999L, 2, 2, 2, 3},
        {-0.5L, 0, 0, -1, 0},
        {7.0L, 7, 7, 7, 7},
        {-9223372036854775808.0L, INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN},
        {9223372036854775807.0L, INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Round(c.x), c.round) << static_cast<double>(c.x);
        EXPECT_EQ(Trunc(c.x), c.trunc) << static_cast<double>(c.x);
        EXPECT_EQ(Floor(c.x), c.floor) << static_cast<double>(c.x);
        EXPECT_EQ(Ceil(c.x), c.ceil) << static_cast<double>(c.x);
    }
}

TEST(Extended, NonFiniteAndOutOfRangeGiveIntegerIndefinite) {
    // 2^63 is the first whole number above the range; the negative value is the nearest double
    // below -2^63.
    for (Extended x : {kNaN, kInf, -kInf, 9223372036854775808.0L, -9223372036854777856.0L, 1e30L}) {
        EXPECT_EQ(Round(x), kIntegerIndefinite);
        EXPECT_EQ(Trunc(x), kIntegerIndefinite);
        EXPECT_EQ(Floor(x), kIntegerIndefinite);
        EXPECT_EQ(Ceil(x), kIntegerIndefinite);
    }
    // Rounding up past the range is out of range too.
    EXPECT_EQ(Ceil(9223372036854775807.5L), kIntegerIndefinite);
}

TEST(Extended, PacksTheTenByteImage) {
    uint8_t bytes[10];
    PackExtended(1.0L, bytes);
    const uint8_t one[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
    EXPECT_EQ(std::memcmp(bytes, one, 10), 0);
    // Includes a value too small for a normal extended and one close to the largest, so the round
    // trip covers both ends.
    for (Extended x : {0.0L, -1.5L, 1e-4940L, 1.18e4932L, kInf, -kInf}) {
        PackExtended(x, bytes);
        EXPECT_EQ(UnpackExtended(bytes), x);
    }
    PackExtended(kNaN, bytes);
    // NaN never equals itself, so it cannot join the comparison loop above.
    EXPECT_TRUE(std::isnan(UnpackExtended(bytes)));
}

TEST(Extended, UnnormalBytesReadAsNaN) {
    // Exponent of 1.0 but the mantissa's integer bit clear.
    const uint8_t unnormal[10] = {0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x3F};
    EXPECT_TRUE(std::isnan(UnpackExtended(unnormal)));
}

TEST(Extended, DivAndMod) {
    // The quotient is cut towards zero and the remainder takes the sign of the dividend: -7 = -3 *
    // 2 - 1.
    EXPECT_EQ(Div(7, 2), 3);
    EXPECT_EQ(Div(-7, 2), -3);
    EXPECT_EQ(Mod(-7, 2), -1);
    EXPECT_EQ(Mod(7, -2), 1);
    // The true quotient, 2^63, does not fit. C++ leaves this division undefined, so the wrapped
    // result and the remainder 0 are pinned here.
    EXPECT_EQ(Div(INT64_MIN, -1), INT64_MIN);
    EXPECT_EQ(Mod(INT64_MIN, -1), 0);
    EXPECT_THROW(Div(1, 0), EDivByZero);
    EXPECT_THROW(Mod(1, 0), EDivByZero);
}

}  // namespace
}  // namespace lumo
