// Colour results of synthetic spectra, the chromaticity conversions and the settings.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "colour/Fmc7.h"
#include "colour/tests/ColourTestSupport.h"

namespace lumo {
namespace {

using test::NoThreshold;
// Feeds Calculate a spectrum of eight pixels, small enough to work out every expected sum by hand,
// and varies one input at a time: observer, wavelength window, threshold, values or pixel range.
// The fixture's Rec is input as well as output: a test puts the window limits into it, calls Run
// and reads the results from the same record. Observer is a global that Calculate reads, so the
// fixture resets it around each test. The tests at the end need no spectrum and check the
// chromaticity conversions, Sign and the initial settings.
constexpr double K = 683.002;

// Eight pixels on 250, 280, 300, 315, 380, 500, 780 and 800 nm; forward steps 30, 20, 15, 65,
// 120, 280, 20 and, for the last pixel, its backward step 20. Every pixel carries the weights
// X 0.5, Y 0.25, Z 0.125 (2 degrees), 0.25, 0.5, 1 (10 degrees) and 0.5 (scotopic), so only the
// 380 .. 780 nm rule decides which pixels count in the colour sums.
class CalculateTest : public testing::Test {
protected:
    void SetUp() override {
        const float Nm[] = {250, 280, 300, 315, 380, 500, 780, 800};
        for (int p = 0; p < 8; ++p) {
            Wavelengths[p] = Nm[p];
            Values[p] = static_cast<float>(p + 1);
        }
        for (auto& w : Weights) w = {{{0.5f, 0.25f, 0.125f}, {0.25f, 0.5f, 1.0f}}};
        Scotopic.fill(0.5f);
        Observer = 0;
    }
    // Without this reset the 10-degree setting of one test would reach tests outside the fixture,
    // such as the one that expects Observer to start at 0.
    void TearDown() override { Observer = 0; }

    // Rec is not cleared between calls, so window limits set before one Run still hold in the
    // next, and a loop over cases must set each input it depends on.
    TFMCRec Run(uint16_t First = 0, uint16_t Last = 7, double Threshold = NoThreshold) {
        EXPECT_EQ(Calculate(Wavelengths, Values, Weights, Scotopic, First, Last, Threshold, Rec), 0);
        return Rec;
    }

    TFloatArray Wavelengths{};
    TFloatArray Values{};
    TCIE Weights{};
    TScotopicVLambda Scotopic{};
    TFMCRec Rec{};
};

TEST_F(CalculateTest, BandSumsAndTheRadiometricIntegralUseTheForwardStep) {
    Run();
    // e = value × step: 30, 40, 45, 260, 600, 1680, 140, 160.
    EXPECT_DOUBLE_EQ(Rec.UVC, 30 + 40);         // 250, 280
    // Bands include both of their ends, so a pixel on a shared edge counts twice: 280 nm adds its
    // 40 to UVC and UVB, and 315 nm its 260 to UVB and UVA. The bands therefore add up to 3695,
    // more than the integral of 2955.
    EXPECT_DOUBLE_EQ(Rec.UVB, 40 + 45 + 260);   // 280, 300, 315
    EXPECT_DOUBLE_EQ(Rec.UVA, 260 + 600);       // 315, 380
    EXPECT_DOUBLE_EQ(Rec.VIS, 600 + 1680 + 140);  // 380, 500, 780
    EXPECT_DOUBLE_EQ(Rec.RadInt, 2955);
    // The numerator is the sum of e × wavelength, from 30 × 250 = 7500 up to 160 × 800 = 128000,
    // which puts the centroid near 480.3 nm.
    EXPECT_DOUBLE_EQ(Rec.Centroid, 1419300.0 / 2955);
    EXPECT_EQ(Rec.Peak.Pixel, 7);
    EXPECT_EQ(Rec.Peak.Value, 8);
    EXPECT_EQ(Rec.Peak.Wavelength, 800);
}

TEST_F(CalculateTest, ColourSumsTakeTheVisiblePixelsTimesTheirWeights) {
    Rec.Width = {1, 2, 3};
    Rec.CCT = 4000;
    Run();
    // Pixels 380, 500 and 780 nm with values 5, 6, 7: 18 × the weights.
    const double X = 9, Y = 4.5, Z = 2.25, D = X + 15 * Y + 3 * Z;
    // No step appears in these products, because the weights are expected to contain it already;
    // multiplying by the forward step here would count it twice.
    EXPECT_DOUBLE_EQ(Rec.TriStimulus.X, X * K);
    EXPECT_DOUBLE_EQ(Rec.TriStimulus.Y, Y * K);
    EXPECT_DOUBLE_EQ(Rec.TriStimulus.Z, Z * K);
    EXPECT_DOUBLE_EQ(Rec.ColorCoordinates.x, X / 15.75);
    EXPECT_DOUBLE_EQ(Rec.ColorCoordinates.y, Y / 15.75);
    EXPECT_DOUBLE_EQ(Rec.ColorCoordinates.z, 1 - X / 15.75 - Y / 15.75);
    EXPECT_DOUBLE_EQ(Rec.ColorCoordinates.u, 4 * X / D);
    EXPECT_DOUBLE_EQ(Rec.ColorCoordinates.vPrime, 9 * Y / D);
    EXPECT_DOUBLE_EQ(Rec.ColorCoordinates.v, 6 * Y / D);
    EXPECT_DOUBLE_EQ(Rec.PhotInt, Y * K);
    EXPECT_DOUBLE_EQ(Rec.ScotInt, 9 * 1700.05);
    EXPECT_DOUBLE_EQ(Rec.VisRatio, 100 * Y / 2420);  // unscaled Y
    EXPECT_EQ(Rec.Spare, 0);
    // Fields of other routines stay as they were.
    EXPECT_EQ(Rec.Width.FullWidth, 3);
    EXPECT_EQ(Rec.CCT, 4000);
}

TEST_F(CalculateTest, TheTenDegreeObserverChangesTheTristimulusValuesButNotThePhotometricIntegral) {
    Observer = 1;
    Run();
    EXPECT_DOUBLE_EQ(Rec.TriStimulus.X, 4.5 * K);
    EXPECT_DOUBLE_EQ(Rec.TriStimulus.Y, 9 * K);
    EXPECT_DOUBLE_EQ(Rec.TriStimulus.Z, 18 * K);
    EXPECT_DOUBLE_EQ(Rec.ColorCoordinates.x, 4.5 / 31.5);
    EXPECT_DOUBLE_EQ(Rec.ColorCoordinates.y, 9 / 31.5);
    // PhotInt keeps using the 2-degree Y weight, 18 × 0.25 = 4.5, while TriStimulus.Y doubles to
    // 18 × 0.5 = 9.
    EXPECT_DOUBLE_EQ(Rec.PhotInt, 4.5 * K);
}

TEST_F(CalculateTest, TheWindow) {
    struct Case {
        const char* Name;
        double Start, Stop;
        double RadInt, Centroid, X;
        int PeakPixel;
    };
    // A stop of 0 means no upper limit, as the rows starting at 100 and 801 show. Both limits are
    // inclusive: 300 .. 500 nm keeps pixels 2 to 5, of which only 380 and 500 nm are visible,
    // giving 5 + 6 = 11 for the colour sum.
    const Case Cases[] = {
        {"open", 0, 0, 2955, 1419300.0 / 2955, 18 * 0.5 * K, 7},
        {"300 .. 500 nm", 300, 500, 45 + 260 + 600 + 1680, (13500 + 81900 + 228000 + 840000.0) / 2585,
         11 * 0.5 * K, 5},
        {"stop above the last pixel", 0, 900, 2955, 1419300.0 / 2955, 18 * 0.5 * K, 7},
        {"start below the first pixel", 100, 0, 2955, 1419300.0 / 2955, 18 * 0.5 * K, 7},
        {"empty", 801, 0, 0, -1, 0, 0},
        {"stop below start", 600, 400, 0, -1, 0, 0},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        Rec.ColormetricStart = c.Start;
        Rec.ColormetricStop = c.Stop;
        Run();
        EXPECT_DOUBLE_EQ(Rec.RadInt, c.RadInt);
        EXPECT_DOUBLE_EQ(Rec.Centroid, c.Centroid);
        EXPECT_DOUBLE_EQ(Rec.TriStimulus.X, c.X);
        EXPECT_EQ(Rec.Peak.Pixel, c.PeakPixel);
        // An empty window reports pixel 0 with its real wavelength of 250 nm but a peak value of
        // 0, so the value and the centroid of -1 tell it from a true peak there.
        EXPECT_EQ(Rec.Peak.Wavelength, Wavelengths[c.PeakPixel]);
        EXPECT_EQ(Rec.Peak.Value, c.PeakPixel == 0 ? 0 : Values[c.PeakPixel]);
        EXPECT_DOUBLE_EQ(Rec.VIS, 2420);  // the bands ignore the window
    }
}

// A value equal to the threshold is left out of the colour sums only.
TEST_F(CalculateTest, ThresholdIsStrictlyGreater) {
    // The pixel at 380 nm already has the value 5, so now two of the three visible pixels equal
    // the threshold and only the 6 at 500 nm is left.
    Values[6] = 5;  // 780 nm, and the peak once pixel 7 is out of the window
    Rec.ColormetricStop = 780;
    Run(0, 7, 5);
    EXPECT_DOUBLE_EQ(Rec.TriStimulus.X, 6 * 0.5 * K);  // only pixel 5
    EXPECT_DOUBLE_EQ(Rec.PhotInt, 6 * 0.25 * K);
    EXPECT_DOUBLE_EQ(Rec.ScotInt, 6 * 0.5 * 1700.05);
    EXPECT_DOUBLE_EQ(Rec.RadInt, 30 + 40 + 45 + 260 + 600 + 1680 + 5 * 20);
    EXPECT_DOUBLE_EQ(Rec.VIS, 600 + 1680 + 100);
    EXPECT_DOUBLE_EQ(Rec.Centroid, (7500 + 11200 + 13500 + 81900 + 228000 + 840000 + 78000.0) / 2755);
    EXPECT_EQ(Rec.Peak.Pixel, 5);

    // The stop of 780 nm is still in Rec, but pixel 0 lies inside that window and wins the tie.
    Values.fill(5);
    Run(0, 7, 5);
    EXPECT_EQ(Rec.TriStimulus.X, 0);
    EXPECT_EQ(Rec.Peak.Pixel, 0);  // the first of equal maxima
    EXPECT_EQ(Rec.Peak.Value, 5);
}

TEST_F(CalculateTest, WithoutPositiveTristimulusValuesTheSumsStayUnscaled) {
    // The three visible values add up to -3, so X is -3 × 0.5 = -1.5 with neither 683.002 nor
    // 1700.05 applied, and the ratios are set to 0 instead of being formed from negative sums.
    for (int p = 4; p <= 6; ++p) Values[p] = -1;
    Run();
    EXPECT_DOUBLE_EQ(Rec.TriStimulus.X, -1.5);
    EXPECT_DOUBLE_EQ(Rec.TriStimulus.Y, -0.75);
    EXPECT_DOUBLE_EQ(Rec.TriStimulus.Z, -0.375);
    EXPECT_DOUBLE_EQ(Rec.ScotInt, -1.5);
    EXPECT_EQ(Rec.PhotInt, 0);
    EXPECT_EQ(Rec.VisRatio, 0);
    EXPECT_EQ(Rec.ColorCoordinates.x, 0);
    EXPECT_EQ(Rec.ColorCoordinates.u, 0);
}

TEST_F(CalculateTest, ZeroSpectrumPutsThePeakOnPixelZero) {
    Values.fill(0);
    // Starting at pixel 2 shows that the fallback is pixel 0 of the array, not the first pixel of
    // the range.
    Run(2, 7);
    EXPECT_EQ(Rec.Centroid, -1);
    EXPECT_EQ(Rec.Peak.Pixel, 0);
    EXPECT_EQ(Rec.Peak.Wavelength, 250);
    EXPECT_EQ(Rec.Peak.Value, 0);
}

TEST_F(CalculateTest, PixelRanges) {
    struct Case {
        const char* Name;
        uint16_t First, Last;
        double RadInt, VIS, X;
        int PeakPixel;
    };
    // A single pixel has no neighbour to take a step from, so its radiometric sums are 0 while its
    // colour sum survives through the weights. Ranges reaching past the arrays give zeros and are
    // not cut to fit. As Rec is reused, the X of the first row also shows that the second call
    // really writes its 0.
    const Case Cases[] = {
        {"one pixel has no step", 5, 5, 0, 0, 6 * 0.5 * K, 5},
        {"first above last", 6, 5, 0, 0, 0, 0},
        {"no visible pixels at pixel 0 (last wraps to 65535)", 0, 65535, 0, 0, 0, 0},
        {"first and last beyond the arrays", 65535, 65535, 0, 0, 0, 0},
        {"last just beyond the arrays", 0, 4096, 0, 0, 0, 0},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        Run(c.First, c.Last);
        EXPECT_EQ(Rec.RadInt, c.RadInt);
        EXPECT_EQ(Rec.UVA + Rec.UVB + Rec.UVC, 0);
        EXPECT_EQ(Rec.VIS, c.VIS);
        EXPECT_DOUBLE_EQ(Rec.TriStimulus.X, c.X);
        EXPECT_EQ(Rec.Centroid, -1);
        EXPECT_EQ(Rec.Peak.Pixel, c.PeakPixel);
        EXPECT_EQ(Rec.Peak.Wavelength, Wavelengths[c.PeakPixel]);
    }
}

// The whole array is a valid range: nothing is read past its last entry.
TEST_F(CalculateTest, TheLastPixelOfTheArrays) {
    for (int p = 0; p < MaxPixels; ++p) {
        // Steps of 1/8 nm are exact in float, so the sum can be compared exactly: the last pixel
        // falls back to its backward step, and 4096 × 0.125 = 512.
        Wavelengths[p] = 300 + p * 0.125f;
        Values[p] = 1;
    }
    Run(0, MaxPixels - 1);
    EXPECT_DOUBLE_EQ(Rec.RadInt, MaxPixels * 0.125);
    EXPECT_EQ(Rec.Peak.Pixel, 0);
}

TEST(ChromaticityConversions, Table) {
    struct Case {
        Extended x, y;
    };
    // Each point goes through both conversions and back. The two systems share u, and the v of
    // 1960 is two thirds of the v of 1976.
    for (Case c : {Case{1.0L / 3, 1.0L / 3}, Case{0.31271L, 0.32902L}, Case{0.44757L, 0.40745L}, Case{0.7L, 0.25L}}) {
        Extended u1960, v1960, u1976, v1976, x, y;
        XY2UV1960(c.x, c.y, u1960, v1960);
        EXPECT_EQ(XYToUV1976(c.x, c.y, u1976, v1976), 0);
        EXPECT_NEAR(u1960, u1976, 1e-18L);
        EXPECT_NEAR(v1960, v1976 * 2 / 3, 1e-18L);
        UV19762XY(u1976, v1976, x, y);
        EXPECT_NEAR(x, c.x, 1e-18L);
        EXPECT_NEAR(y, c.y, 1e-18L);
    }
    Extended u, v;
    // With x = y = 1/3 the denominator -2x + 12y + 3 is 19/3, which gives u = (4/3) / (19/3) =
    // 4/19.
    XY2UV1960(1.0L / 3, 1.0L / 3, u, v);  // equal energy
    EXPECT_NEAR(u, 4.0L / 19, 1e-18L);
    EXPECT_NEAR(v, 6.0L / 19, 1e-18L);
    XY2UV1976(1.0L / 3, 1.0L / 3, u, v);
    EXPECT_NEAR(v, 9.0L / 19, 1e-18L);
}

TEST(Sign, ZeroCountsAsPositiveAndNaNAsNegative) {
    // The value 1e-4000 is far below the smallest double, so the argument must stay Extended:
    // narrowed to double, -1e-4000 would turn into -0 and count as positive. NaN fails every
    // ordered comparison, hence its place with the negatives.
    const std::pair<Extended, int> Cases[] = {
        {0.0L, 1}, {-0.0L, 1}, {1e-4000L, 1}, {5, 1}, {-1e-4000L, -1}, {-3, -1},
        {std::numeric_limits<Extended>::quiet_NaN(), -1}, {std::numeric_limits<Extended>::infinity(), 1}};
    for (auto [x, s] : Cases) EXPECT_EQ(Sign(x), s) << x;
}

TEST(ColourSettings, StartWithTheTwoDegreeObserverAndDin6169) {
    EXPECT_EQ(Observer, 0);
    EXPECT_EQ(CRIMode, criDIN6169);
}

}  // namespace
}  // namespace lumo
