// The peak refined from the derivative's zero crossing, and the widths at a relative level.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "colour/Fmc7PeakWidth.h"
#include "colour/tests/ColourTestSupport.h"

namespace lumo {
namespace {

constexpr Extended NaN = std::numeric_limits<Extended>::quiet_NaN();
using test::NoPixels;

// Pixels 0 .. Count - 1 at Start + Step × p nm with the values of Shape(wavelength).
struct Spectrum {
    TFloatArray Wavelengths{};
    TFloatArray Values{};
    int Count;

    Spectrum(int Count, double Start, double Step, const std::function<double(double)>& Shape) : Count(Count) {
        for (int p = 0; p < Count; ++p) {
            Wavelengths[p] = static_cast<float>(Start + Step * p);
            Values[p] = static_cast<float>(Shape(Wavelengths[p]));
        }
    }
};

std::function<double(double)> Gaussian(double Centre, double Sigma, double Height = 1) {
    return [=](double nm) { return Height * std::exp(-(nm - Centre) * (nm - Centre) / (2 * Sigma * Sigma)); };
}

TFMCRec PeakAt(int32_t Pixel, double Wavelength = -1, double Value = -1) {
    TFMCRec Rec{};
    Rec.Peak = {Wavelength, Value, Pixel};
    return Rec;
}

// ---- InterpolateDifferential ----

TEST(DerivativeTest, HalfWindowFollowsTheStep) {
    const std::pair<Extended, int32_t> Cases[] = {
        {1, 8}, {0.5L, 14}, {1.2L, 6}, {2, 6}, {0, 6}, {-1, 6}, {NaN, 6}, {1e-6L, 4096},
    };
    for (auto [Step, N] : Cases) EXPECT_EQ(DerivativeHalfWindow(Step), N) << Step;
}

TEST(DerivativeTest, HalfSpanShrinksAtTheWindowEdges) {
    // On a straight line Values[i] = i the derivative is the sum of 2 j^2 for j = 1 .. h.
    TFloatArray Ramp{};
    for (int i = 0; i < MaxPixels; ++i) Ramp[i] = static_cast<float>(i);
    const std::pair<int32_t, Extended> Cases[] = {
        {50, 60},   // h = N / 2 = 4
        {12, 10},   // h = 2: two pixels above First
        {11, 2},    // h = 1
        {10, NaN},  // at First
        {98, 10},   // two pixels below Last
        {100, NaN}, // at Last
        {5, NaN},   // outside the window
    };
    for (auto [i, Expected] : Cases) {
        Extended d = CalcDiff(Ramp, 10, 100, 8, i);
        if (std::isnan(Expected))
            EXPECT_TRUE(std::isnan(d)) << i;
        else
            EXPECT_EQ(d, Expected) << i;
    }
}

TEST(InterpolateDifferentialTest, ASymmetricPeakRefinesBetweenTheTwoPixels) {
    // Centred half-way between 500 and 501 nm: the derivative changes sign between them.
    Spectrum s(400, 350, 1, Gaussian(500.5, 6));
    TFMCRec Rec = PeakAt(150);
    ASSERT_TRUE(InterpolateDifferential(s.Wavelengths, s.Values, 0, 399, Rec));
    EXPECT_NEAR(Rec.Peak.Wavelength, 500.5, 1e-6);
    EXPECT_NEAR(Rec.Peak.Value, s.Values[150], 1e-6);
    EXPECT_EQ(Rec.Peak.Pixel, 150);

    // From the neighbouring pixel the same crossing is found on the other side.
    Rec = PeakAt(151);
    ASSERT_TRUE(InterpolateDifferential(s.Wavelengths, s.Values, 0, 399, Rec));
    EXPECT_NEAR(Rec.Peak.Wavelength, 500.5, 1e-6);
    EXPECT_EQ(Rec.Peak.Pixel, 151);
}

TEST(InterpolateDifferentialTest, AnOffCentrePeakLandsOnItsCentre) {
    Spectrum s(400, 350, 1, Gaussian(500.3, 6));
    TFMCRec Rec = PeakAt(150);
    ASSERT_TRUE(InterpolateDifferential(s.Wavelengths, s.Values, 0, 399, Rec));
    EXPECT_NEAR(Rec.Peak.Wavelength, 500.3, 0.01);
}

TEST(InterpolateDifferentialTest, AZeroDerivativeGivesThePixelItself) {
    Spectrum s(400, 350, 1, Gaussian(500, 6));
    TFMCRec Rec = PeakAt(150);
    ASSERT_TRUE(InterpolateDifferential(s.Wavelengths, s.Values, 0, 399, Rec));
    EXPECT_EQ(Rec.Peak.Wavelength, 500);
    EXPECT_EQ(Rec.Peak.Value, s.Values[150]);
}

// Five pixels 500 .. 504 nm around the peak pixel 502, so h is 2 there and 1 beside it:
// D[N - 1] = V2 - V0 = 1, D[N] = (V3 - V1) + 2 (V4 - V0) = -6, D[N + 1] = V4 - V2 = 1.
// The sign changes on both sides of N at the same distance.
struct FivePixels : Spectrum {
    FivePixels() : Spectrum(5, 500, 1, [](double) { return 0; }) {
        const float v[] = {0, 10, 1, 0, 2};
        for (int p = 0; p < 5; ++p) Values[p] = v[p];
    }
};

TEST(InterpolateDifferentialTest, EqualDistancesTakeTheLeftCrossing) {
    FivePixels s;
    TFMCRec Rec = PeakAt(2);
    ASSERT_TRUE(InterpolateDifferential(s.Wavelengths, s.Values, 0, 4, Rec));
    // Between 501 and 502 nm at t = -D[N - 1] / (D[N] - D[N - 1]) = 1/7 (the right one: 502 6/7).
    EXPECT_NEAR(Rec.Peak.Wavelength, 501 + 1.0 / 7, 1e-6);
    EXPECT_NEAR(Rec.Peak.Value, 10 - 9.0 / 7, 1e-6);
}

TEST(InterpolateDifferentialTest, RefusalsLeaveTheRecordUnchanged) {
    FivePixels s;
    Spectrum Ramp(5, 500, 1, [](double nm) { return nm - 500; });
    struct Case {
        const char* Name;
        const Spectrum& Curve;
        uint16_t First, Last;
        int32_t Pixel;
    };
    const Case Cases[] = {
        {"three pixel steps", s, 0, 3, 2},
        {"no crossing before a NaN", Ramp, 0, 4, 2},
        {"single pixel", s, 2, 2, 2},
        {"First past the arrays", s, NoPixels, 4, 2},
        {"Last past the arrays", s, 0, NoPixels, 2},
        {"First after Last", s, 4, 0, 2},
        {"peak pixel negative", s, 0, 4, -1},
        {"peak pixel past the arrays", s, 0, 4, MaxPixels},
    };
    for (const Case& c : Cases) {
        TFMCRec Rec = PeakAt(c.Pixel, 123, 456);
        EXPECT_FALSE(InterpolateDifferential(c.Curve.Wavelengths, c.Curve.Values, c.First, c.Last, Rec)) << c.Name;
        EXPECT_EQ(Rec.Peak.Wavelength, 123) << c.Name;
        EXPECT_EQ(Rec.Peak.Value, 456) << c.Name;
        EXPECT_EQ(Rec.Peak.Pixel, c.Pixel) << c.Name;
    }
}

TEST(InterpolateDifferentialTest, HalfNanometreStepsWidenTheWindow) {
    // N = 14: a peak pixel 0.1 nm off the centre still finds the crossing just before it.
    Spectrum s(100, 450, 0.5, Gaussian(474.9, 3));
    TFMCRec Rec = PeakAt(50);
    ASSERT_TRUE(InterpolateDifferential(s.Wavelengths, s.Values, 0, 99, Rec));
    EXPECT_NEAR(Rec.Peak.Wavelength, 474.9, 0.01);

    // At the last pixel of the window the derivative cannot be formed.
    Rec = PeakAt(50);
    EXPECT_FALSE(InterpolateDifferential(s.Wavelengths, s.Values, 0, 50, Rec));
}

// ---- GetWidth and GetWidthOuter ----

struct Width {
    double Full = -1, Left = -2, Right = -3;
};

Width Measure(decltype(&GetWidth) Routine, const Spectrum& s, Extended XMin = 0, Extended XMax = 0,
              int32_t First = 0, int32_t Last = -1) {
    Width w;
    Routine(s.Wavelengths, s.Values, First, Last < 0 ? s.Count - 1 : Last, XMin, XMax, 0.5L, w.Full, w.Left, w.Right);
    return w;
}

TEST(WidthTest, AGaussianGivesItsFullWidthAtHalfMaximum) {
    // The level is half the highest sample, so a peak between pixels comes out a little wider.
    for (double Sigma : {5.0, 8.0, 12.0, 20.0}) {
        for (double Centre : {550.0, 550.5}) {
            Spectrum s(401, 350, 1, Gaussian(Centre, Sigma));
            for (auto Routine : {&GetWidth, &GetWidthOuter}) {
                Width w = Measure(Routine, s);
                EXPECT_NEAR(w.Full / (2.3548 * Sigma), 1, 0.01) << "sigma " << Sigma << " centre " << Centre;
                EXPECT_NEAR((w.Left + w.Right) / 2, Centre, 0.01);
                EXPECT_NEAR(w.Full, w.Right - w.Left, 1e-9);
            }
        }
    }
    Spectrum s(401, 350, 1, Gaussian(550.5, 5));
    EXPECT_NEAR(Measure(&GetWidth, s).Full / (2.3548 * 5), 1.005, 0.001);
}

TEST(WidthTest, ADoublePeakCountsOnlyTheHigherOneUnlessMeasuredFromOutside) {
    Spectrum s(401, 350, 1, [](double nm) { return Gaussian(450, 8)(nm) + Gaussian(550, 8, 0.8)(nm); });
    Width Inner = Measure(&GetWidth, s), Outer = Measure(&GetWidthOuter, s);
    EXPECT_NEAR(Inner.Full, 2.3548 * 8, 0.2);
    EXPECT_NEAR(Inner.Left, 450 - 1.1774 * 8, 0.1);
    // The second peak, 0.8 high, crosses the first's half level at 0.625 of its height.
    EXPECT_NEAR(Outer.Left, Inner.Left, 1e-9);
    EXPECT_NEAR(Outer.Right, 550 + 8 * std::sqrt(2 * std::log(1.6)), 0.1);
}

TEST(WidthTest, ZeroLimitsMeanTheWholePixelRange) {
    Spectrum s(401, 350, 1, Gaussian(520, 10));
    for (auto Routine : {&GetWidth, &GetWidthOuter}) {
        Width Open = Measure(Routine, s), Explicit = Measure(Routine, s, 350, 750);
        EXPECT_EQ(Open.Full, Explicit.Full);
        EXPECT_EQ(Open.Left, Explicit.Left);
        EXPECT_EQ(Open.Right, Explicit.Right);
    }
}

TEST(WidthTest, WithoutACrossingPairTheWidthIsTheWindowAndTheEdgesStay) {
    Spectrum Peak(401, 350, 1, Gaussian(520, 10));
    // Falls below half first at 350 nm, the first pixel of the window.
    Spectrum AtStart(401, 350, 1, Gaussian(362, 10));
    struct Case {
        const char* Name;
        const Spectrum& Curve;
        Extended XMin, XMax;
        int32_t First, Last;
        double Full;
    };
    const Case Cases[] = {
        {"only XMax zero", Peak, 400, 0, 0, 400, -400},
        {"crossings outside the window", Peak, 515, 525, 0, 400, 10},
        {"crossing at the first pixel", AtStart, 0, 0, 0, 400, 400},
        {"First past the arrays", Peak, 400, 600, NoPixels, 400, 200},
        {"Last past the arrays", Peak, 400, 600, 0, NoPixels, 200},
        {"negative First", Peak, 0, 0, -1, 400, 0},
        {"First after Last", Peak, 0, 0, 400, 0, -400},
    };
    for (const Case& c : Cases) {
        for (auto Routine : {&GetWidth, &GetWidthOuter}) {
            Width w = Measure(Routine, c.Curve, c.XMin, c.XMax, c.First, c.Last);
            EXPECT_EQ(w.Full, c.Full) << c.Name;
            EXPECT_EQ(w.Left, -2) << c.Name;
            EXPECT_EQ(w.Right, -3) << c.Name;
        }
    }
}

TEST(WidthTest, TheWindowSelectsThePeak) {
    Spectrum s(401, 350, 1, [](double nm) { return Gaussian(450, 8)(nm) + Gaussian(600, 8, 0.5)(nm); });
    for (auto Routine : {&GetWidth, &GetWidthOuter}) {
        Width w = Measure(Routine, s, 520, 700);
        EXPECT_NEAR((w.Left + w.Right) / 2, 600, 0.01);
        EXPECT_NEAR(w.Full, 2.3548 * 8, 0.2);
    }
}

}  // namespace
}  // namespace lumo
