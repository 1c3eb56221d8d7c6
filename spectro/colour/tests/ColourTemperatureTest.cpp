// Correlated colour temperature with the distance from the Planckian locus, and the dominant
// wavelength with the excitation purity.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "colour/Fmc7.h"
#include "colour/Fmc7ColourTemperature.h"
#include "colour/zkColTabs.h"

namespace lumo {
namespace {

class ObserverTest : public testing::Test {
protected:
    void SetUp() override { Observer = 0; }
    void TearDown() override { Observer = 0; }
};

// ---- XYToCCT ----

using XYToCCTTest = ObserverTest;

TEST_F(XYToCCTTest, EveryInnerTableRowGivesItsOwnTemperatureOnTheLocus) {
    for (uint8_t o : {0, 1}) {
        Observer = o;
        for (int i = 1; i < 400; ++i) {
            Extended Distance;
            Extended T = XYToCCT(PlankXY[i].XY[o].x, PlankXY[i].XY[o].y, Distance);
            EXPECT_NEAR(T / PlankXY[i].T, 1, 1e-4) << "observer " << int(o) << " row " << i;
            EXPECT_LT(std::fabs(Distance), 1e-5) << "observer " << int(o) << " row " << i;
        }
    }
}

TEST_F(XYToCCTTest, StandardIlluminants) {
    struct Case {
        const char* Name;
        uint8_t Obs;
        Extended x, y;
        double CCT, Distance, DistanceTolerance;
    };
    // The chord rule and the factor 0.999908 put D65 at 6506 K, not at its nominal 6504 K.
    const Case Cases[] = {
        {"A", 0, 0.44757L, 0.40745L, 2855.6, 0, 1e-4},
        {"D65", 0, 0.31271L, 0.32902L, 6506.3, 0.0032, 1e-4},
        {"D65 10 degrees", 1, 0.31382L, 0.33100L, 6481.6, 0.0034, 1e-4},
    };
    for (const Case& c : Cases) {
        Observer = c.Obs;
        Extended Distance;
        EXPECT_NEAR(XYToCCT(c.x, c.y, Distance), c.CCT, 0.5) << c.Name;
        EXPECT_NEAR(Distance, c.Distance, c.DistanceTolerance) << c.Name;
    }
}

TEST_F(XYToCCTTest, DistanceIsPositiveAboveTheLocusAndNegativeBelow) {
    const TPlankXY& Row = PlankXY[200].XY[0];
    Extended Above, Below;
    Extended TAbove = XYToCCT(Row.x, Row.y + 0.002L, Above);
    Extended TBelow = XYToCCT(Row.x, Row.y - 0.002L, Below);
    EXPECT_GT(Above, 0.0005);
    EXPECT_LT(Below, -0.0005);
    EXPECT_NEAR(TAbove, PlankXY[200].T, 100);
    EXPECT_NEAR(TBelow, PlankXY[200].T, 100);
}

TEST_F(XYToCCTTest, PointsNearestTheFirstOrLastRowGiveZero) {
    const Extended Points[][2] = {
        {PlankXY[0].XY[0].x, PlankXY[0].XY[0].y},
        {PlankXY[400].XY[0].x, PlankXY[400].XY[0].y},
        {0.72L, 0.28L},  // deep red, beyond 950 K
        {0.2L, 0.2L},    // deep blue, beyond 50848 K
        {std::numeric_limits<Extended>::quiet_NaN(), 0.3L},
    };
    for (const auto& p : Points) {
        Extended Distance = 99;
        EXPECT_EQ(XYToCCT(p[0], p[1], Distance), 0) << p[0] << ", " << p[1];
        EXPECT_EQ(Distance, 0);
    }
}

// ---- Hue angles ----

TEST(HueAngleTest, QuadrantsAndTheVerticalAxis) {
    struct Case {
        Extended x, y, Angle;
    };
    // About (0.5, 0.5); a vertical offset of zero counts as positive.
    const Case Cases[] = {
        {0.6L, 0.6L, 45},  {0.4L, 0.6L, 135}, {0.4L, 0.4L, 225}, {0.6L, 0.4L, -45},
        {0.5L, 0.6L, 90},  {0.5L, 0.4L, -90}, {0.5L, 0.5L, 90},  {0.4L, 0.5L, 180},
    };
    for (const Case& c : Cases) EXPECT_NEAR(XY2Degree(c.x, c.y, 0.5L, 0.5L), c.Angle, 1e-12) << c.x << ", " << c.y;
}

// ---- XYToDominantWavelength ----

using DominantWavelengthTest = ObserverTest;

constexpr Extended Third = 1.0L / 3;
constexpr Extended D65x = 0.31271L, D65y = 0.32902L;

TEST_F(DominantWavelengthTest, LocusPointsGiveTheirOwnWavelengthAtFullPurity) {
    // Above these limits neighbouring locus points share their hue and the locus folds back.
    const int LastDistinct[] = {698, 690};
    for (uint8_t o : {0, 1}) {
        Observer = o;
        for (int nm = 360; nm <= LastDistinct[o]; ++nm) {
            for (auto [xw, yw] : {std::pair{Extended(0), Extended(0)}, std::pair{D65x, D65y}}) {
                Extended Wavelength, Purity;
                EXPECT_EQ(XYToDominantWavelength(Nm2X(nm), Nm2Y(nm), xw, yw, Wavelength, Purity), 0);
                EXPECT_NEAR(Wavelength, nm, 1e-6) << "observer " << int(o) << " white " << xw;
                EXPECT_NEAR(Purity, 1, 1e-9) << "observer " << int(o) << " " << nm << " nm";
            }
        }
    }
}

TEST_F(DominantWavelengthTest, AZeroWhiteCoordinateStandsForOneThird) {
    struct Case {
        Extended xw, yw, xAs, yAs;
    };
    const Case Cases[] = {{0, 0, Third, Third}, {0, 0.3L, Third, 0.3L}, {0.3L, 0, 0.3L, Third}};
    for (const Case& c : Cases) {
        for (auto [x, y] : {std::pair{0.5L, 0.4L}, std::pair{0.2L, 0.5L}, std::pair{0.4L, 0.25L}}) {
            Extended W1, P1, W2, P2;
            XYToDominantWavelength(x, y, c.xw, c.yw, W1, P1);
            XYToDominantWavelength(x, y, c.xAs, c.yAs, W2, P2);
            EXPECT_EQ(W1, W2) << c.xw << ", " << c.yw;
            EXPECT_EQ(P1, P2) << c.xw << ", " << c.yw;
        }
    }
}

TEST_F(DominantWavelengthTest, TheWhitePointItselfHasPurityZero) {
    Extended Wavelength, Purity;
    XYToDominantWavelength(D65x, D65y, D65x, D65y, Wavelength, Purity);
    EXPECT_EQ(Purity, 0);
    EXPECT_GT(Wavelength, 360);  // the hue of +90 degrees, a green
    EXPECT_LT(Wavelength, 830);
}

// The point where the line from the white point through (x, y) meets the segment A-B.
std::pair<Extended, Extended> Intersect(Extended xw, Extended yw, Extended x, Extended y, Extended ax, Extended ay,
                                        Extended bx, Extended by) {
    Extended dx = x - xw, dy = y - yw, ex = bx - ax, ey = by - ay;
    Extended s = ((ax - xw) * ey - (ay - yw) * ex) / (dx * ey - dy * ex);
    return {xw + s * dx, yw + s * dy};
}

TEST_F(DominantWavelengthTest, APurpleGivesTheNegatedComplementaryWavelength) {
    Extended Wavelength, Purity;
    XYToDominantWavelength(0.40L, 0.25L, Third, Third, Wavelength, Purity);
    EXPECT_NEAR(Wavelength, -509.16, 0.01);
    // Measured against the purple line between the locus points of 360 and 830 nm.
    auto [xp, yp] = Intersect(Third, Third, 0.40L, 0.25L, Nm2X(360), Nm2Y(360), Nm2X(830), Nm2Y(830));
    EXPECT_NEAR(Purity, std::hypot(0.40L - Third, 0.25L - Third) / std::hypot(xp - Third, yp - Third), 1e-12);
}

TEST_F(DominantWavelengthTest, PurityIsTheDistanceRatioToTheLocusOnBothBranches) {
    // A sample level with the white point takes the x branch, any other the y branch.
    for (auto [x, y] : {std::pair{0.5L, Third}, std::pair{0.2L, Third}, std::pair{0.3L, 0.6L}, std::pair{0.2L, 0.2L}}) {
        Extended Wavelength, Purity;
        XYToDominantWavelength(x, y, Third, Third, Wavelength, Purity);
        ASSERT_GT(Wavelength, 0);
        int L = static_cast<int>(std::floor(Wavelength));
        auto [xl, yl] = Intersect(Third, Third, x, y, Nm2X(L), Nm2Y(L), Nm2X(L + 1), Nm2Y(L + 1));
        Extended Expected = std::hypot(x - Third, y - Third) / std::hypot(xl - Third, yl - Third);
        EXPECT_NEAR(Purity, Expected, 1e-4) << x << ", " << y;

        // Halfway to the white point on the same hue: the same wavelength, half the purity.
        Extended HalfWavelength, HalfPurity;
        XYToDominantWavelength((x + Third) / 2, (y + Third) / 2, Third, Third, HalfWavelength, HalfPurity);
        EXPECT_NEAR(HalfWavelength, Wavelength, 1e-9);
        EXPECT_NEAR(HalfPurity, Purity / 2, 1e-9);
    }
}

TEST_F(DominantWavelengthTest, TheBisectionRoundsTiesToEven) {
    // The first move reaches 712.5 nm, which the bisection compares with the hue of 712 nm. The
    // 10-degree locus folds back above 700 nm, so the hue of 713 nm lies beyond that of 712 nm and
    // sends the search down; comparing with 713 nm (half up) would send it up to about 743 nm.
    Observer = 1;
    Extended Wavelength, Purity;
    XYToDominantWavelength(Nm2X(713), Nm2Y(713), Third, Third, Wavelength, Purity);
    EXPECT_NEAR(Wavelength, 689.498, 0.001);
}

TEST_F(DominantWavelengthTest, DeepRedLocusPointsGiveFiniteValues) {
    for (uint8_t o : {0, 1}) {
        Observer = o;
        for (int nm = 700; nm <= 830; ++nm) {
            for (auto [xw, yw] : {std::pair{Extended(0), Extended(0)}, std::pair{D65x, D65y}}) {
                Extended Wavelength, Purity;
                XYToDominantWavelength(Nm2X(nm), Nm2Y(nm), xw, yw, Wavelength, Purity);
                ASSERT_TRUE(std::isfinite(Wavelength)) << "observer " << int(o) << " " << nm << " nm";
                EXPECT_TRUE((645 <= Wavelength && Wavelength <= 790) || (-495 <= Wavelength && Wavelength <= -485))
                    << "observer " << int(o) << " " << nm << " nm: " << Wavelength;
                EXPECT_GE(Purity, 0);
                EXPECT_LE(Purity, 1);
            }
        }
    }
}

TEST_F(DominantWavelengthTest, LocusChromaticityFollowsTheObserver) {
    // 555 nm: 0.5120501, 1.0, 0.00575 (2 degrees); 0.616053, 0.99911, 0.001091 (10 degrees).
    EXPECT_NEAR(Nm2X(555), 0.5120501 / 1.5178001, 1e-6);
    Observer = 1;
    EXPECT_NEAR(Nm2Y(555), 0.99911 / 1.616254, 1e-6);
    // Wavelengths outside the table are clamped to its ends.
    EXPECT_EQ(Nm2X(1000), Nm2X(830));
    EXPECT_EQ(Nm2Y(-5), Nm2Y(360));
}

}  // namespace
}  // namespace lumo
