// Colour-rendering indices by the CIE 13.3 and the DIN 6169 method.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "colour/Fmc7.h"
#include "colour/Fmc7ColourRendering.h"
#include "colour/Fmc7ColourTemperature.h"
#include "colour/zkColTabs.h"
#include "colour/tests/ColourTestSupport.h"

namespace lumo {
namespace {

using test::NoPixels;
using test::NoThreshold;

// A device with one pixel per nanometre from 360 to 830 nm whose weights are the colour-matching
// functions times the pixel's step (pixel 0 has none), over the window 380 .. 780 nm.
class ColourRenderingTest : public testing::Test {
protected:
    // Pixel p stands for 360 + p nm, so 380 nm is pixel 20 and 780 nm is pixel 420. The tests
    // below use these indices directly.
    static constexpr uint16_t First = 0, Last = 470;

    void SetUp() override {
        // Observer and CRIMode are globals that the tested code reads. They are set here and put
        // back in TearDown so that no test inherits another's choice.
        Observer = 0;
        CRIMode = criDIN6169;
        for (int p = First; p <= Last; ++p) {
            Wavelengths[p] = static_cast<float>(360 + p);
            // The step is 1 nm, so the table value serves as the weight without scaling.
            if (p > 0) Weights[p] = CIE[360 + p];
        }
        Rec.ColormetricStart = 380;
        Rec.ColormetricStop = 780;
    }
    void TearDown() override {
        Observer = 0;
        CRIMode = criDIN6169;
    }

    void Blackbody(Extended T) { GenerateBlackbody(Wavelengths, First, Last, T, Values); }
    // Pixels outside 380 to 780 nm stay 0, unlike with Blackbody. The indices do not change by
    // this, because their window is cut to the same range.
    void Daylight(Extended T) { GenerateDaylight(Wavelengths, First, Last, 380, 780, T, Values); }

    // What the caller does before asking for the indices: the colour values, then the CCT.
    void Measure() {
        TScotopicVLambda Scotopic{};
        // Calculate has to come first: it fills the chromaticity that XYToCCT takes below, and the
        // tristimulus values without which CalculateCRI refuses.
        Calculate(Wavelengths, Values, Weights, Scotopic, First, Last, NoThreshold, Rec);
        Extended Distance;
        Rec.CCT = static_cast<double>(XYToCCT(Rec.ColorCoordinates.x, Rec.ColorCoordinates.y, Distance));
    }

    bool Run(TCRIMode Mode, uint16_t F = First, uint16_t L = Last) {
        // The mode stays set after the call, until the next Run or TearDown.
        CRIMode = Mode;
        return CalculateCRI(Wavelengths, Values, Weights, F, L, Rec);
    }

    // A failed run must leave no index or sum of an earlier run behind, so every entry is compared
    // with exact zeros. The reference temperature and the gamut index are not part of this, since
    // a refusal leaves them as they were.
    static bool AllCleared(const TFMCRec& Rec) {
        for (const TCRI& c : Rec.CRIs)
            if (c.Index != 0 || c.RefX != 0 || c.RefY != 0 || c.RefZ != 0 || c.TestX != 0 || c.TestY != 0 ||
                c.TestZ != 0)
                return false;
        return true;
    }

    TFloatArray Wavelengths{};
    TFloatArray Values{};
    // The second index picks the observer: 0 for 2 degrees, 1 for 10 degrees.
    TCIE Weights{};
    TFMCRec Rec{};
};

constexpr TCRIMode BothModes[] = {criCIE13_3_95, criDIN6169};

const char* Name(TCRIMode Mode) { return Mode == criDIN6169 ? "DIN 6169" : "CIE 13.3"; }

std::pair<Extended, Extended> Chromaticity(Extended X, Extended Y, Extended Z) {
    return {X / (X + Y + Z), Y / (X + Y + Z)};
}

// ---- Refusals and failures ----

TEST_F(ColourRenderingTest, TheCCTMustLieIn1800To25000K) {
    Blackbody(4000);
    Measure();
    // Both limits are inclusive. NaN compares false with everything, so a check written as "below
    // 1800 or above 25000" would let it through; it must be refused as well.
    const std::pair<double, bool> Cases[] = {
        {1800, true},     {25000, true},   {1799.99, false},
        {25000.01, false}, {30000, false}, {0, false}, {std::numeric_limits<double>::quiet_NaN(), false},
        {std::numeric_limits<double>::infinity(), false},
    };
    for (TCRIMode Mode : BothModes) {
        for (auto [CCT, Accepted] : Cases) {
            Rec.CCT = CCT;
            // Marker values: after a refusal 1234 and 5.5 must still be there, while the 77 must
            // have been cleared.
            Rec.CRIRefTemp = 1234;
            Rec.GamutIndex = 5.5;
            Rec.CRIs[3].Index = 77;
            // The spectrum stays that of 4000 K throughout, so only the CCT stored in Rec can
            // decide the outcome.
            EXPECT_EQ(Run(Mode), Accepted) << Name(Mode) << " " << CCT;
            if (!Accepted) {
                EXPECT_TRUE(AllCleared(Rec)) << Name(Mode) << " " << CCT;
                EXPECT_EQ(Rec.CRIRefTemp, 1234);
                EXPECT_EQ(Rec.GamutIndex, 5.5);
            }
        }
    }
}

TEST_F(ColourRenderingTest, RefusedWithoutTristimulusValuesOrPixels) {
    Blackbody(4000);
    Measure();
    // A copy is needed because each case overwrites the values in Rec.
    const TTriStimulus Measured = Rec.TriStimulus;
    struct Case {
        const char* Name;
        double X, Y;
        uint16_t First, Last;
    };
    // Each case spoils one input and keeps the measured values for the rest, so a refusal can be
    // traced to that input.
    const Case Cases[] = {
        {"X zero", 0, Measured.Y, First, Last},
        {"Y zero", Measured.X, 0, First, Last},
        {"First past the arrays", Measured.X, Measured.Y, NoPixels, Last},
        {"Last past the arrays", Measured.X, Measured.Y, First, NoPixels},
    };
    for (TCRIMode Mode : BothModes) {
        for (const Case& c : Cases) {
            Rec.TriStimulus = {c.X, c.Y, Measured.Z};
            Rec.CRIRefTemp = 1234;
            Rec.GamutIndex = 5.5;
            Rec.CRIs[0].Index = 77;
            EXPECT_FALSE(Run(Mode, c.First, c.Last)) << Name(Mode) << " " << c.Name;
            EXPECT_TRUE(AllCleared(Rec)) << Name(Mode) << " " << c.Name;
            EXPECT_EQ(Rec.CRIRefTemp, 1234);
            EXPECT_EQ(Rec.GamutIndex, 5.5);
        }
    }
}

TEST_F(ColourRenderingTest, ASourceWithoutEnergyInTheWindowFails) {
    Blackbody(4000);
    Measure();
    // The CCT and the tristimulus values of the full spectrum remain in Rec, so the entry checks
    // still pass and the failure comes from the sums. Light outside the window is left on and must
    // not count.
    for (int p = 20; p <= 420; ++p) Values[p] = 0;  // 380 .. 780 nm
    for (TCRIMode Mode : BothModes) {
        Rec.CRIs[5].Index = 77;
        EXPECT_FALSE(Run(Mode)) << Name(Mode);
        EXPECT_TRUE(AllCleared(Rec)) << Name(Mode);
    }
}

TEST_F(ColourRenderingTest, ANegativeLightnessRatioFails) {
    // Flat weights, light at 400 nm and negative light at 700 nm, where colour 9 (red) reflects
    // far more: the source's sum stays positive while the colour's turns negative, and the cube
    // root of the negative ratio is undefined.
    for (auto& w : Weights) w = {{{1, 1, 1}, {1, 1, 1}}};
    const double Ratio = double(TestFarbe[9][700]) / TestFarbe[9][400];
    // The signs need a ratio above 1; asking for 2 keeps both sums well away from zero.
    ASSERT_GT(Ratio, 2);
    Values.fill(0);
    // With a ratio of 3 the light is 2 at 400 nm and -1 at 700 nm. The source's sum is 2 - 1 = 1,
    // and with reflectances R and 3R the colour's is 2R - 3R = -R.
    Values[40] = static_cast<float>((1 + Ratio) / 2);
    Values[340] = -1;
    // This spectrum is not measured, so the CCT and the tristimulus values are set by hand to
    // values that pass the entry checks.
    Rec.CCT = 4000;
    Rec.TriStimulus = {1, 1, 1};
    for (TCRIMode Mode : BothModes) {
        EXPECT_FALSE(Run(Mode)) << Name(Mode);
        EXPECT_TRUE(AllCleared(Rec)) << Name(Mode);
    }
}

// ---- The window ----

TEST_F(ColourRenderingTest, TheWindowIsCutTo380To780nm) {
    Blackbody(3000);
    Measure();
    for (TCRIMode Mode : BothModes) {
        // The previous mode's pass ends with a narrowed window, so the limits are set again before
        // the values to compare with are taken.
        Rec.ColormetricStart = 380;
        Rec.ColormetricStop = 780;
        ASSERT_TRUE(Run(Mode));
        const TCRIs Visible = Rec.CRIs;
        // Limits of 0 open the window to the pixels 360 .. 830 nm, which is then cut again.
        for (auto [Start, Stop] : {std::pair{0.0, 0.0}, std::pair{1e-13, -1e-13}, std::pair{300.0, 900.0}}) {
            // Limits within 1e-12 of zero, of either sign, count as not set, which is why 1e-13
            // and -1e-13 behave like 0.
            Rec.ColormetricStart = Start;
            Rec.ColormetricStop = Stop;
            ASSERT_TRUE(Run(Mode)) << Start << " " << Stop;
            for (int c = 0; c <= 16; ++c) {
                // Exact equality is meant: the same pixels must enter the sums. A single pixel
                // beyond 380 or 780 nm would change them.
                EXPECT_EQ(Rec.CRIs[c].Index, Visible[c].Index) << Name(Mode) << " " << Start << " colour " << c;
                EXPECT_EQ(Rec.CRIs[c].TestY, Visible[c].TestY) << Name(Mode) << " " << Start << " colour " << c;
            }
        }
        // A stop beyond 1e-12 is a limit: no pixel lies below it.
        Rec.ColormetricStart = 0;
        Rec.ColormetricStop = 2e-12;
        EXPECT_FALSE(Run(Mode)) << Name(Mode);
        // A narrower window leaves pixels out.
        Rec.ColormetricStop = 700;
        // The start is still 0 and therefore open, so only the pixels from 701 to 780 nm drop out
        // and the source's Y must fall.
        ASSERT_TRUE(Run(Mode));
        EXPECT_LT(Rec.CRIs[0].TestY, Visible[0].TestY);
    }
}

// ---- What the sums hold ----

TEST_F(ColourRenderingTest, ReflectanceIsTheStoredValueOverTenInterpolatedBetweenNanometres) {
    // Flat weights and light at one pixel: each colour's sum is the source's times R.
    for (auto& w : Weights) w = {{{1, 1, 1}, {1, 1, 1}}};
    Rec.CCT = 4000;
    Rec.TriStimulus = {1, 1, 1};
    struct Case {
        float Nm;
        double R1, R15;
    };
    // At 500.25 nm the reflectance lies a quarter of the way from the 500 nm entry to the 501 nm
    // entry; the fraction is exact in a float. The 780 nm case shows that the last wavelength of
    // the window still counts.
    const Case Cases[] = {
        {500, TestFarbe[1][500] / 10.0, TestFarbe[15][500] / 10.0},
        {500.25f, (TestFarbe[1][500] + 0.25 * (TestFarbe[1][501] - TestFarbe[1][500])) / 10,
         (TestFarbe[15][500] + 0.25 * (TestFarbe[15][501] - TestFarbe[15][500])) / 10},
        {780, TestFarbe[1][780] / 10.0, TestFarbe[15][780] / 10.0},
    };
    for (const Case& c : Cases) {
        Values.fill(0);
        Wavelengths.fill(0);
        // The outer pixels at 370 and 790 nm are cut from the window and carry no light, so the
        // middle pixel alone makes the sums.
        const float Nm[] = {370, c.Nm, 790};
        for (int p = 0; p < 3; ++p) Wavelengths[p] = Nm[p];
        Values[1] = 2;
        Rec.ColormetricStart = Rec.ColormetricStop = 0;
        ASSERT_TRUE(Run(criCIE13_3_95, 0, 2)) << c.Nm;
        // Entry 0 is the source itself: 2 times a weight of 1, without a reflectance. The sums are
        // therefore not normalised.
        EXPECT_EQ(Rec.CRIs[0].TestY, 2);
        EXPECT_NEAR(Rec.CRIs[1].TestY, 2 * c.R1, 1e-9) << c.Nm;
        EXPECT_NEAR(Rec.CRIs[15].TestY, 2 * c.R15, 1e-9) << c.Nm;
    }
}

TEST_F(ColourRenderingTest, TestColour16TakesThe10DegreeWeights) {
    Blackbody(3000);
    Measure();
    for (TCRIMode Mode : BothModes) {
        // Giving both observers the same weights provides the baseline. Starting at 1 leaves out
        // pixel 0, which has no weight.
        for (int p = 1; p <= Last; ++p) Weights[p][1] = Weights[p][0];
        ASSERT_TRUE(Run(Mode));
        const TCRIs Same = Rec.CRIs;
        // Doubling the 10-degree weights doubles colour 16's sums only and leaves every index.
        for (int p = 1; p <= Last; ++p)
            Weights[p][1] = {2 * Weights[p][0].X, 2 * Weights[p][0].Y, 2 * Weights[p][0].Z};
        Observer = 0;
        ASSERT_TRUE(Run(Mode));
        // Doubling is exact in binary floating point, so the sums can be compared without a
        // tolerance.
        EXPECT_EQ(Rec.CRIs[16].TestY, 2 * Same[16].TestY) << Name(Mode);
        EXPECT_EQ(Rec.CRIs[15].TestY, Same[15].TestY) << Name(Mode);
        EXPECT_EQ(Rec.CRIs[0].TestY, Same[0].TestY) << Name(Mode);
        // Colour 16 keeps its index although its sums doubled, so it must be set against a white
        // summed with the same 10-degree weights. Against entry 0, which did not change, its
        // lightness would shift.
        for (int c = 0; c <= 16; ++c) EXPECT_NEAR(Rec.CRIs[c].Index, Same[c].Index, 1e-9) << Name(Mode) << " " << c;
        // The observer setting plays no part.
        Observer = 1;
        ASSERT_TRUE(Run(Mode));
        EXPECT_EQ(Rec.CRIs[16].TestY, 2 * Same[16].TestY) << Name(Mode);
        Observer = 0;
        for (int p = 1; p <= Last; ++p) Weights[p][1] = CIE[360 + p][1];
    }
}

TEST_F(ColourRenderingTest, GamutIndexIsTheSignedAreaOfColours1To8) {
    Blackbody(3000);
    Measure();
    for (TCRIMode Mode : BothModes) {
        ASSERT_TRUE(Run(Mode));
        // Shoelace over the CIE 1960 chromaticities of the stored sums.
        Extended u[8], v[8], Area = 0;
        // Colours 1 to 8 go to places 0 to 7, so that the modulo below can close the polygon from
        // colour 8 back to colour 1.
        for (int c = 1; c <= 8; ++c) {
            const TCRI& e = Rec.CRIs[c];
            Extended D = e.TestX + 15 * e.TestY + 3 * e.TestZ;
            u[c - 1] = 4 * e.TestX / D;
            v[c - 1] = 6 * e.TestY / D;
        }
        for (int i = 0; i < 8; ++i) Area += (u[i] * v[(i + 1) % 8] - u[(i + 1) % 8] * v[i]) / 2;
        // An area of 0.005 counts as 100, so an area of 0.004 would give 80. Absolute areas are
        // not taken: a clockwise order would give a negative index.
        EXPECT_NEAR(Rec.GamutIndex, Area * 100 / 0.005, 1e-9) << Name(Mode);
        // The test colours run counter-clockwise through the hues.
        EXPECT_GT(Rec.GamutIndex, 0) << Name(Mode);
        // The general index in entry 0 is the plain mean of the first eight colours; colours 9 to
        // 16 do not enter it.
        Extended Ra = 0;
        for (int c = 1; c <= 8; ++c) Ra += Rec.CRIs[c].Index / 8;
        EXPECT_NEAR(Rec.CRIs[0].Index, Ra, 1e-12) << Name(Mode);
    }
}

// ---- CIE 13.3 ----

TEST_F(ColourRenderingTest, Cie133ReferenceTemperatureRoundsTiesToEven) {
    Blackbody(5000);
    Measure();
    struct Case {
        double CCT;
        int32_t RefTemp;
        double WhiteY;  // chromaticity y of the reference white
    };
    // Daylight of 5000 K lies above the Planckian locus: y 0.3585 against 0.3516.
    const Case Cases[] = {
        {4999.5, 5000, 0.3585}, {4999.4, 4999, 0.3516}, {4998.5, 4998, 0.3516}, {5000.5, 5000, 0.3585},
    };
    // The spectrum does not change, so the white's y shows which kind of reference was chosen; the
    // two values lie 0.007 apart against a tolerance of 0.0005. 4999.5 already gets daylight, so
    // the choice is made after rounding. 4998.5 goes to 4998, where rounding half up would give
    // 4999.
    for (const Case& c : Cases) {
        Rec.CCT = c.CCT;
        ASSERT_TRUE(Run(criCIE13_3_95));
        EXPECT_EQ(Rec.CRIRefTemp, c.RefTemp) << c.CCT;
        auto [x, y] = Chromaticity(Rec.CRIs[0].RefX, Rec.CRIs[0].RefY, Rec.CRIs[0].RefZ);
        EXPECT_NEAR(y, c.WhiteY, 0.0005) << c.CCT;
    }
}

TEST_F(ColourRenderingTest, Cie133StoresTheSumsUnderBothIlluminants) {
    Blackbody(2856);
    Measure();
    ASSERT_TRUE(Run(criCIE13_3_95));
    // The measured source is its own reference, within the CCT's rounding.
    EXPECT_EQ(Rec.CRIRefTemp, static_cast<int32_t>(std::nearbyint(Rec.CCT)));
    for (int c = 0; c <= 16; ++c) {
        const TCRI& e = Rec.CRIs[c];
        // Ratios are compared because the size of the sums differs from colour to colour. Being
        // close to 1 also shows that both illuminants are on the same scale.
        EXPECT_NEAR(e.RefY / e.TestY, 1, 0.002) << c;
        EXPECT_NEAR(e.RefX / e.TestX, 1, 0.002) << c;
    }
    // Entry 0 holds the source itself (2 degrees): its chromaticity is Calculate's.
    auto [x, y] = Chromaticity(Rec.CRIs[0].TestX, Rec.CRIs[0].TestY, Rec.CRIs[0].TestZ);
    // This holds because Calculate ran with the same weights and the same window of 380 to 780 nm.
    EXPECT_NEAR(x, Rec.ColorCoordinates.x, 1e-12);
    EXPECT_NEAR(y, Rec.ColorCoordinates.y, 1e-12);
}

TEST(DaylightTest, InterpolationIsTheQuadraticThroughThreePoints) {
    // y = x^2 + x + 1
    const TFPointArray Points{{{0, 1}, {1, 3}, {2, 7}}};
    // At 1.5 the value is 2.25 + 1.5 + 1 = 4.75. The point -1 lies outside the three nodes, so the
    // polynomial must also extrapolate.
    for (Extended x : {0.0L, 1.0L, 1.5L, 2.0L, -1.0L}) EXPECT_NEAR(Interpolation(Points, x), x * x + x + 1, 1e-15L);
}

TEST(DaylightTest, GeneratedDaylightHasTheChromaticityOfTheDaylightLocus) {
    TFloatArray Wavelengths{}, Spectrum{};
    for (int p = 0; p <= 400; ++p) Wavelengths[p] = static_cast<float>(380 + p);
    struct Case {
        Extended T;
        double x, y;
    };
    // These are the temperatures and chromaticities of D65, D50 and D75, which lie a few kelvin
    // off their nominal values.
    const Case Cases[] = {{6504, 0.31271, 0.32902}, {5003, 0.34567, 0.35850}, {7504, 0.29902, 0.31485}};
    for (const Case& c : Cases) {
        GenerateDaylight(Wavelengths, 0, 400, 380, 780, c.T, Spectrum);
        // S0 alone at 560 nm, where S1 and S2 are 0.
        EXPECT_NEAR(Spectrum[180], 100, 1e-4);
        Extended X = 0, Y = 0, Z = 0;
        // The pixels are 1 nm apart, so no step width is needed; a constant one would cancel in
        // the chromaticity anyway.
        for (int p = 0; p <= 400; ++p) {
            const TColorMatchTriple& w = CIE[380 + p][0];
            X += w.X * Spectrum[p];
            Y += w.Y * Spectrum[p];
            Z += w.Z * Spectrum[p];
        }
        auto [x, y] = Chromaticity(X, Y, Z);
        EXPECT_NEAR(x, c.x, 2e-4) << c.T;
        EXPECT_NEAR(y, c.y, 2e-4) << c.T;
    }
    // Pixels outside the limits stay 0.
    GenerateDaylight(Wavelengths, 0, 400, 400, 700, 6504, Spectrum);
    // Pixel 19 is 399 nm, pixel 20 is 400 nm and pixel 321 is 701 nm: the lower limit itself is
    // filled and its neighbour below is not.
    EXPECT_EQ(Spectrum[19], 0);
    EXPECT_NE(Spectrum[20], 0);
    EXPECT_EQ(Spectrum[321], 0);
}

TEST(DaylightTest, ComponentsComeFromTheThreeRowsAroundTheRoundedWavelength) {
    // 564.5 nm: 264.5 rounds to 264 (ties to even), 264 div 5 = 52, so rows 51 .. 53 (555, 560,
    // 565 nm); rounding half up would take rows 52 .. 54.
    TFloatArray Wavelengths{}, Spectrum{};
    // Table row j stands for 300 + 5j nm, so 555 and 570 nm fall on rows 51 and 54, and only the
    // middle pixel needs interpolation.
    const float Nm[] = {555, 564.5f, 570};
    for (int p = 0; p < 3; ++p) Wavelengths[p] = Nm[p];
    GenerateDaylight(Wavelengths, 0, 2, 380, 780, 6504, Spectrum);

    // The factors M1, M2 from the two pixels on table rows, where the quadratic is exact.
    const TDaylightComponents &a = DaylightComponents[51], &b = DaylightComponents[54];
    // Each outer pixel gives one equation, S0 + M1 * S1 + M2 * S2 = value. With S0 taken off,
    // Cramer's rule solves the two for M1 and M2.
    Extended A = Spectrum[0] - a.S0, B = Spectrum[2] - b.S0, Det = a.S1 * b.S2 - a.S2 * b.S1;
    Extended M1 = (A * b.S2 - a.S2 * B) / Det, M2 = (a.S1 * B - A * b.S1) / Det;
    // j is the middle one of the three rows; j = 52 takes the nodes 555, 560 and 565 nm.
    auto Quadratic = [](int j, float TDaylightComponents::*Field) {
        TFPointArray Points;
        for (int r = 0; r < 3; ++r) Points[r] = {300 + 5.0L * (j - 1 + r), DaylightComponents[j - 1 + r].*Field};
        return Interpolation(Points, 564.5L);
    };
    auto Expected = [&](int j) {
        return Quadratic(j, &TDaylightComponents::S0) + M1 * Quadratic(j, &TDaylightComponents::S1) +
               M2 * Quadratic(j, &TDaylightComponents::S2);
    };
    EXPECT_NEAR(Spectrum[1], Expected(52), 1e-4);
    // Shows that the two choices of rows differ measurably here; otherwise the check above would
    // hold for either rounding.
    EXPECT_GT(std::fabs(Spectrum[1] - Expected(53)), 1e-3);
}

TEST_F(ColourRenderingTest, Cie133ReferenceIlluminantsRenderThemselvesPerfectly) {
    struct Case {
        const char* Name;
        bool Daylight;
        Extended T;
        double Minimum;  // every Ri
    };
    // D65 has the lower limit because its spectrum is made for 6504 K but measures as 6506 K, so
    // its reference is not quite the same daylight.
    const Case Cases[] = {
        {"blackbody 2856 K", false, 2856, 99.995}, {"blackbody 3000 K", false, 3000, 99.995},
        {"blackbody 4000 K", false, 4000, 99.995}, {"daylight 5000 K", true, 5000, 99.995},
        {"D65 (6506 K)", true, 6504, 99.9},
    };
    for (const Case& c : Cases) {
        c.Daylight ? Daylight(c.T) : Blackbody(c.T);
        // The spectrum has just changed, so the CCT and the tristimulus values must be measured
        // again before the indices.
        Measure();
        ASSERT_TRUE(Run(criCIE13_3_95)) << c.Name;
        for (int i = 0; i <= 16; ++i) EXPECT_GE(Rec.CRIs[i].Index, c.Minimum) << c.Name << " R" << i;
    }
}

// ---- DIN 6169 ----

TEST_F(ColourRenderingTest, Din6169TakesTheNearestTabulatedTemperature) {
    Blackbody(4000);
    Measure();
    // A tie goes to the higher row: 1825 lies midway between 1800 and 1850. Distances are taken in
    // kelvin: the midpoint of 6250 and 6500 is 6375, whereas by reciprocal temperature it would be
    // about 6373 and 6374 would go to 6500.
    const std::pair<double, int32_t> Cases[] = {
        {1825, 1850}, {1824, 1800}, {1800, 1800}, {6374, 6250}, {6376, 6500}, {25000, 25000}, {24000, 25000},
    };
    for (auto [CCT, Row] : Cases) {
        Rec.CCT = CCT;
        ASSERT_TRUE(Run(criDIN6169)) << CCT;
        EXPECT_EQ(Rec.CRIRefTemp, Row) << CCT;
    }
}

TEST_F(ColourRenderingTest, Din6169StoresTheDifferencesToTheReference) {
    Blackbody(3000);
    Measure();
    ASSERT_TRUE(Run(criDIN6169));
    // In this mode the Ref fields hold differences to the reference instead of sums. The source
    // has none, so its entry stays 0.
    EXPECT_EQ(Rec.CRIs[0].RefX, 0);
    EXPECT_EQ(Rec.CRIs[0].RefY, 0);
    EXPECT_EQ(Rec.CRIs[0].RefZ, 0);
    for (int c = 1; c <= 16; ++c) {
        const TCRI& e = Rec.CRIs[c];
        // The index falls by 4.6 for each unit of the length of the three differences, so a length
        // of 1 gives 95.4.
        EXPECT_NEAR(e.Index, 100 - 4.6 * std::sqrt(e.RefX * e.RefX + e.RefY * e.RefY + e.RefZ * e.RefZ), 1e-9) << c;
        // The source matches the 3000 K row closely.
        EXPECT_LT(std::fabs(e.RefZ), 0.2) << c;
    }
    auto [x, y] = Chromaticity(Rec.CRIs[0].TestX, Rec.CRIs[0].TestY, Rec.CRIs[0].TestZ);
    EXPECT_NEAR(x, Rec.ColorCoordinates.x, 1e-12);
    EXPECT_NEAR(y, Rec.ColorCoordinates.y, 1e-12);
}

TEST_F(ColourRenderingTest, Din6169ReferenceIlluminantsRenderThemselvesNearlyPerfectly) {
    struct Case {
        const char* Name;
        bool Daylight;
        Extended T;
    };
    const Case Cases[] = {
        {"blackbody 2856 K", false, 2856}, {"blackbody 3000 K", false, 3000}, {"blackbody 4000 K", false, 4000},
        {"daylight 5000 K", true, 5000},   {"D65", true, 6504},
    };
    for (const Case& c : Cases) {
        c.Daylight ? Daylight(c.T) : Blackbody(c.T);
        Measure();
        ASSERT_TRUE(Run(criDIN6169)) << c.Name;
        // The limits are looser than for CIE 13.3 because the reference is the nearest tabulated
        // temperature and not one computed for the source.
        EXPECT_GE(Rec.CRIs[0].Index, 99.5) << c.Name;
        for (int i = 1; i <= 15; ++i) EXPECT_GE(Rec.CRIs[i].Index, 99) << c.Name << " R" << i;
        // Colour 16 on the 10-degree observer against the tables' 2-degree white.
        EXPECT_GE(Rec.CRIs[16].Index, 98.5) << c.Name;
    }
}

TEST_F(ColourRenderingTest, ABlackbodyJustBelow5000KIsComparedWithDaylight) {
    Blackbody(4999.6L);
    Measure();
    // The CCT leads both methods to 5000 K, where the reference is daylight. The source is still a
    // blackbody, so the general index settles near 98.6 instead of close to 100.
    for (TCRIMode Mode : BothModes) {
        ASSERT_TRUE(Run(Mode)) << Name(Mode);
        EXPECT_EQ(Rec.CRIRefTemp, 5000) << Name(Mode);
        EXPECT_NEAR(Rec.CRIs[0].Index, 98.6, 0.3) << Name(Mode);
    }
}

}  // namespace
}  // namespace lumo
