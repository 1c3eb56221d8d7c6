// The compiled-in colour tables against their data files, the published check values and the
// rules the computed tables follow.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "colour/gen/ColourFiles.h"
#include "colour/gen/ColourRules.h"
#include "colour/zkColTabs.h"

namespace lumo {
namespace zk_col_tabs_test {
namespace {

using namespace colourdata;

// Each caller pairs a file name with the layout that belongs to it. The directory comes from the
// build as COLOUR_DATA_DIR, and the separating slash is added here.
TCsvTable LoadData(const char* File, const TCsvLayout& Layout) {
    return TCsvTable::Load(std::string(COLOUR_DATA_DIR) + "/" + File, Layout);
}

// Within half a unit of the last printed digit of a published value.
void ExpectPublished(long double Actual, long double Published) {
    // The allowance is relative: a published 0.5120501 may be missed by about 1.02e-5, and
    // 3.917e-6 by about 7.8e-11. A published 0 leaves no allowance, so the table entry must then
    // be exactly zero. Taking the magnitude keeps the bound positive for negative values such as
    // S1 at 700 nm.
    EXPECT_LE(std::fabs(Actual - Published), 2e-5L * std::fabs(Published)) << Actual << " vs " << Published;
}

// Compares with EXPECT_EQ and no tolerance, because both sides should be the same decimal text
// converted to the same type: float for the CIE and daylight tables, Extended for the scotopic
// one. Widening the comparison type on one side only would make equal values differ.
TEST(ColourTables, HoldEveryDataFileValueInTheirType) {
    TCsvTable Cie2 = LoadData(Cie1931File, Cie1931Layout), Cie10 = LoadData(Cie1964File, Cie1964Layout);
    // One Row index serves both observer files, and the wavelength is read from the 1931 file
    // alone, so the two files must list the same wavelengths in the same order.
    for (int Row = 0; Row < Cie2.Rows(); ++Row) {
        int Nm = Cie2.Wavelength(Row);
        const auto& t = CIE[Nm];
        EXPECT_EQ(t[0].X, Cie2.AsFloat(Row, 0)) << Nm;
        EXPECT_EQ(t[0].Y, Cie2.AsFloat(Row, 1)) << Nm;
        EXPECT_EQ(t[0].Z, Cie2.AsFloat(Row, 2)) << Nm;
        EXPECT_EQ(t[1].X, Cie10.AsFloat(Row, 0)) << Nm;
        EXPECT_EQ(t[1].Y, Cie10.AsFloat(Row, 1)) << Nm;
        EXPECT_EQ(t[1].Z, Cie10.AsFloat(Row, 2)) << Nm;
    }
    TCsvTable Scotopic = LoadData(ScotopicFile, ScotopicLayout);
    for (int Row = 0; Row < Scotopic.Rows(); ++Row)
        EXPECT_EQ(VLambdaScotopic[Scotopic.Wavelength(Row)], Scotopic.AsExtended(Row, 0));
    TCsvTable Daylight = LoadData(DaylightFile, DaylightLayout);
    // The daylight table is addressed by position rather than by wavelength, so the file's rows
    // must stand in table order, with 300 nm as row 0 and 5 nm between rows.
    for (int Row = 0; Row < Daylight.Rows(); ++Row) {
        EXPECT_EQ(DaylightComponents[Row].S0, Daylight.AsFloat(Row, 0)) << Row;
        EXPECT_EQ(DaylightComponents[Row].S1, Daylight.AsFloat(Row, 1)) << Row;
        EXPECT_EQ(DaylightComponents[Row].S2, Daylight.AsFloat(Row, 2)) << Row;
    }
}

TEST(ColourTables, MatchThePublishedCheckRows) {
    struct CieRow {
        int Nm;
        long double X2, Y2, Z2, X10, Y10, Z10;
    };
    // The zeros in the 700 and 830 nm rows are exact demands, since ExpectPublished allows no
    // deviation from 0. The 830 nm row is also the last entry of CIE, so it exercises the upper
    // end of the range.
    const CieRow CieRows[] = {
        {360, 0.0001299L, 3.917e-6L, 0.0006061L, 1.222e-7L, 1.3398e-8L, 5.35027e-7L},
        {555, 0.5120501L, 1.0L, 0.00575L, 0.616053L, 0.99911L, 0.001091L},
        {700, 0.0113592L, 0.004102L, 0, 0.0095769L, 0.0037177L, 0},
        {830, 1.251141e-6L, 4.5181e-7L, 0, 1.55314e-6L, 6.297e-7L, 0},
    };
    for (const CieRow& r : CieRows) {
        SCOPED_TRACE(r.Nm);
        const auto& t = CIE[r.Nm];
        ExpectPublished(t[0].X, r.X2);
        ExpectPublished(t[0].Y, r.Y2);
        ExpectPublished(t[0].Z, r.Z2);
        ExpectPublished(t[1].X, r.X10);
        ExpectPublished(t[1].Y, r.Y10);
        ExpectPublished(t[1].Z, r.Z10);
    }
    // The tables keep the published digits, not the rounded check values.
    EXPECT_EQ(CIE[555][0].Z, 0.005749999f);
    // 0.00371774 lies 4e-8 from the printed 0.0037177, inside the 7.4e-8 that ExpectPublished
    // allows, so only an exact comparison can tell the two apart.
    EXPECT_EQ(CIE[700][1].Y, 0.00371774f);

    // The first and last wavelengths here are the two ends of VLambdaScotopic, and 507 nm is where
    // the curve reaches 1.
    const std::pair<int, long double> Scotopic[] = {{380, 0.000589L}, {450, 0.455L},    {500, 0.982L},
                                                    {507, 1.0L},      {600, 0.03315L},  {700, 0.0000178L},
                                                    {780, 1.39e-7L}};
    for (auto [Nm, Value] : Scotopic) {
        SCOPED_TRACE(Nm);
        ExpectPublished(VLambdaScotopic[Nm], Value);
    }

    struct DaylightRow {
        int Nm;
        long double S0, S1, S2;
    };
    const DaylightRow DaylightRows[] = {
        {300, 0.04L, 0.02L, 0}, {305, 3.02L, 2.26L, 1.0L}, {560, 100.0L, 0, 0}, {700, 74.3L, -13.3L, 9.6L}};
    for (const DaylightRow& r : DaylightRows) {
        SCOPED_TRACE(r.Nm);
        // Turns a wavelength into a position: 305 nm gives 1, 560 nm gives 52 and 700 nm gives 80.
        // The division is an integer one, so a wavelength off the 5 nm grid would silently select
        // the row below it.
        const TDaylightComponents& d = DaylightComponents[(r.Nm - 300) / 5];
        ExpectPublished(d.S0, r.S0);
        ExpectPublished(d.S1, r.S1);
        ExpectPublished(d.S2, r.S2);
    }
}

// "0.285" is 2850 units of 10^-4, read from the digits (no floating-point step to round wrongly).
int UnitsFromDigits(const std::string& Text) {
    // Text must contain a decimal point, because both the whole part and the fraction are cut out
    // relative to it.
    size_t Point = Text.find('.');
    // Padding before cutting gives exactly four digits: "285" becomes "2850000" and then "2850".
    // Digits beyond the fourth are dropped, not rounded.
    std::string Fraction = (Text.substr(Point + 1) + "0000").substr(0, 4);
    return std::stoi(Text.substr(0, Point)) * 10000 + std::stoi(Fraction);
}

// Reflectance × 10^4 every 5 nm, so index k stands for 380 + 5k nm: 1310 at 380 nm and 6110 at 780
// nm.
const int TestColour15[81] = {
    1310, 1390, 1470, 1530, 1580, 1620, 1640, 1670, 1700, 1750, 1820, 1920, 2030, 2120, 2210, 2290, 2360,
    2430, 2490, 2540, 2590, 2640, 2690, 2760, 2840, 2910, 2960, 2980, 2960, 2890, 2820, 2760, 2740, 2760,
    2810, 2860, 2910, 2890, 2860, 2800, 2850, 3140, 3540, 3980, 4400, 4700, 4940, 5110, 5240, 5350, 5440,
    5520, 5590, 5650, 5710, 5760, 5810, 5860, 5900, 5940, 5990, 6030, 6060, 6100, 6120, 6140, 6160, 6160,
    6160, 6160, 6150, 6130, 6120, 6100, 6090, 6080, 6070, 6070, 6090, 6100, 6110};
// The same 5 nm grid, but the 69 values end at 720 nm (k = 68). FiveNm repeats the last one, 7773,
// from 725 to 780 nm.
const int TestColour16[69] = {
    1099, 1066, 1036, 1000, 988,  1030, 1122, 1274, 1470, 1706, 1960, 2214, 2446, 2617, 2753, 2869, 2956, 3009,
    3038, 3044, 3051, 3085, 3135, 3209, 3279, 3316, 3327, 3308, 3270, 3220, 3166, 3119, 3075, 3034, 3003, 2995,
    2991, 2963, 2946, 2957, 3025, 3187, 3435, 3790, 4198, 4624, 5037, 5387, 5699, 5881, 6229, 6441, 6621, 6774,
    6902, 7004, 7087, 7149, 7211, 7298, 7391, 7482, 7563, 7619, 7662, 7701, 7732, 7756, 7773};

TEST(ColourTables, TestColoursAreTheirFiveNanometreValuesJoinedByRoundedLines) {
    // These ten values, 380 to 400 nm for colours 1 and 9, are written out here, so they check the
    // table independently of the data file that the rest of the test reads.
    const int Row1[] = {2190, 2390, 2520, 2560, 2560}, Row9[] = {660, 620, 580, 550, 520};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(TestFarbe[1][380 + 5 * k], Row1[k]);
        EXPECT_EQ(TestFarbe[9][380 + 5 * k], Row9[k]);
    }

    TCsvTable Samples = LoadData(TestColoursFile, TestColoursLayout);
    // Gives the expected grid value in units of 10^-4. Colours 1 to 14 come from the data file,
    // where colour 1 is column 0; colours 15 and 16 come from the arrays above.
    auto FiveNm = [&](int Colour, int k) {
        if (Colour <= 14) return UnitsFromDigits(Samples.Text(Samples.RowOf(380 + 5 * k), Colour - 1));
        if (Colour == 15) return TestColour15[k];
        return k < 69 ? TestColour16[k] : 7773;
    };
    for (int Colour = 1; Colour <= TestColourCount; ++Colour)
        for (int k = 0; k <= 80; ++k) {
            SCOPED_TRACE(testing::Message() << "colour " << Colour << " at " << 380 + 5 * k << " nm");
            int Here = FiveNm(Colour, k);
            EXPECT_EQ(TestFarbe[Colour][380 + 5 * k], Here);
            // The k < 80 condition keeps the last grid point, 780 nm, from asking for a neighbour
            // at 785 nm.
            for (int m = 1; k < 80 && m < 5; ++m) {
                // Colour 16 falls from 1099 at 380 nm to 1066 at 385 nm, so at 381 nm the line is
                // at 1092.4 and only 1092 passes. Fifths of a whole-number difference never end in
                // one half, so the strict bound of 0.5 admits exactly one integer and no tie rule
                // is needed.
                double Line = Here + (FiveNm(Colour, k + 1) - Here) * m / 5.0;
                EXPECT_LT(std::fabs(TestFarbe[Colour][380 + 5 * k + m] - Line), 0.5) << "+" << m << " nm";
            }
        }
}

TEST(ColourTables, PlanckianLocusRows) {
    struct Row {
        int Index;
        double T, x2, y2, x10, y10;
    };
    // The temperatures grow by 1 % per row from 950 K: row 100 is 950 × 1.01^100 = 2569.57 K. Row
    // 400 is the last entry of PlankXY.
    const Row Rows[] = {
        {0, 950, 0.659811, 0.338119, 0.653437, 0.344996},
        {100, 2569.57, 0.470864, 0.412761, 0.474656, 0.411223},
        {200, 6950.22, 0.307059, 0.317243, 0.307286, 0.318320},
        {400, 50847.91, 0.245519, 0.242373, 0.244254, 0.246537},
    };
    for (const Row& r : Rows) {
        SCOPED_TRACE(r.Index);
        const TPlankCXY& p = PlankXY[r.Index];
        // T is a float, and near 50848 K neighbouring floats are about 0.004 apart. A much tighter
        // bound would fail on storage rounding alone.
        EXPECT_NEAR(p.T, r.T, 0.005);
        EXPECT_NEAR(p.XY[0].x, r.x2, 1e-6);
        EXPECT_NEAR(p.XY[0].y, r.y2, 1e-6);
        EXPECT_NEAR(p.XY[1].x, r.x10, 1e-6);
        EXPECT_NEAR(p.XY[1].y, r.y10, 1e-6);
    }
    // Checks the 1 % step between every pair of neighbours, which covers the temperatures of the
    // rows not listed above.
    for (int i = 1; i < static_cast<int>(PlankXY.size()); ++i)
        EXPECT_NEAR(PlankXY[i].T / PlankXY[i - 1].T, 1.01, 1e-5) << i;
}

// Temperatures in kelvin for table rows 1 to 84, held from index 0, so row r is entry r - 1. The
// steps are 50 K up to 3600 K, 100 K up to 6100 K and wider beyond.
const int DinTemperatures[DinRowCount] = {
    1800, 1850, 1900, 1950, 2000, 2050, 2100, 2150, 2200, 2250, 2300, 2350, 2400, 2450,
    2500, 2550, 2600, 2650, 2700, 2750, 2800, 2850, 2900, 2950, 3000, 3050, 3100, 3150,
    3200, 3250, 3300, 3350, 3400, 3450, 3500, 3550, 3600, 3700, 3800, 3900, 4000, 4100,
    4200, 4300, 4400, 4500, 4600, 4700, 4800, 4900, 5000, 5100, 5200, 5300, 5400, 5500,
    5600, 5700, 5800, 5900, 6000, 6100, 6250, 6500, 6750, 7000, 7250, 7500, 7750, 8000,
    8250, 8500, 9000, 9500, 10000, 10500, 11000, 12000, 13000, 14000, 15000, 17000, 20000, 25000};

// Row counts from 1 as in the DIN tables. T is in kelvin and the other values are × 10^4, so c =
// 38899 stands for 3.8899.
struct PublishedWhite {
    int Row, T, u, v, c, d;
};
const PublishedWhite PublishedWhites[] = {
    {1, 1800, 3231, 3602, 2084, 15012},
    {41, 4000, 2251, 3344, 12888, 19192},
    {51, 5000, 2092, 3254, 16494, 19975},
    {84, 25000, 1798, 2750, 38899, 22087},
};

// Field refers to the compiled table itself, not to a copy, because RuleField identifies the table
// by its address. Values starts at index 0 while the table's colours start at 1, hence the Colour
// - 1 in the tests.
struct PublishedField {
    int Row;
    const TDinFieldTable& Field;
    int Values[TestColourCount];
};
// Values are × 100: the first WRIField entry, 6528, is a W* of 65.28 for colour 1 at 1800 K (row
// 1).
const PublishedField PublishedFields[] = {
    {1, URIField, {3784, 1331, -2128, -4438, -3743, -1732, 2520, 5623, 12971, 1950, -5089, -2944, 3178, -1454, 4690, 4608}},
    {1, VRIField, {-139, 171, 554, 437, 95, -360, -486, -558, -844, 424, 411, -904, -2, 324, -222, -251}},
    {1, WRIField, {6528, 6217, 6034, 5540, 5671, 5662, 6164, 6679, 5470, 8447, 4457, 2007, 8358, 3904, 6768, 6971}},
    {51, URIField, {3488, 1654, -905, -3539, -2974, -2115, 1105, 3318, 11470, 2990, -4533, -2785, 3225, -707, 3361, 2945}},
    {51, VRIField, {685, 1891, 2903, 1467, -576, -2468, -2203, -1328, 763, 4142, 1248, -3676, 1435, 1546, 953, 777}},
    {51, WRIField, {6105, 6007, 6116, 5979, 6088, 5992, 6015, 6224, 4087, 8099, 5062, 2819, 7980, 3980, 6343, 6518}},
    {84, URIField, {2510, 1073, -875, -3054, -2084, -1228, 952, 2208, 8682, 2189, -3872, -1693, 2258, -588, 2029, 1580}},
    {84, VRIField, {1102, 3481, 5417, 2906, -689, -3500, -3488, -2242, 1650, 8101, 2539, -4248, 2536, 2784, 1891, 1620}},
    {84, WRIField, {5934, 5876, 6041, 6102, 6252, 6202, 6044, 6134, 3568, 7843, 5262, 3285, 7806, 3940, 6201, 6377}},
};

// Selects the part of a computed row that corresponds to a compiled table by comparing addresses,
// not contents. A reference to anything other than URIField or VRIField yields W.
const TDinColourRow& RuleField(const TDinRow& Rule, const TDinFieldTable& Field) {
    return &Field == &URIField ? Rule.U : &Field == &VRIField ? Rule.V : Rule.W;
}

TEST(ColourTables, DinReferenceRowsHoldThePublishedValues) {
    // Rows run from 1 and the expected list from 0. This covers the temperature of every row; the
    // loops below compare the remaining columns only where published values are listed.
    for (int Row = 1; Row <= DinRowCount; ++Row) EXPECT_EQ(RefTempFeld[Row].T, DinTemperatures[Row - 1]) << Row;
    for (const PublishedWhite& w : PublishedWhites) {
        SCOPED_TRACE(w.Row);
        EXPECT_EQ(RefTempFeld[w.Row].T, w.T);
        EXPECT_EQ(RefTempFeld[w.Row].u, w.u);
        EXPECT_EQ(RefTempFeld[w.Row].v, w.v);
        EXPECT_EQ(RefKonstFeld[w.Row].c, w.c);
        EXPECT_EQ(RefKonstFeld[w.Row].d, w.d);
    }
    // The published rows must be held digit for digit here, whereas the next test gives the
    // computed rule a tolerance against the same numbers.
    for (const PublishedField& f : PublishedFields)
        for (int Colour = 1; Colour <= TestColourCount; ++Colour)
            EXPECT_EQ(f.Field[f.Row][Colour], f.Values[Colour - 1]) << "row " << f.Row << " colour " << Colour;
}

// The rule reproduces the published rows within 1 unit in u, v, 12 in c, d and 3 in U*, V*, W*.
TEST(ColourTables, DinRuleReproducesThePublishedRows) {
    for (const PublishedWhite& w : PublishedWhites) {
        SCOPED_TRACE(w.Row);
        // The rule works from the compiled CIE, TestFarbe and DaylightComponents tables, so a
        // wrong entry in one of them can surface here too. The cast is lossless because the
        // highest temperature, 25000, fits in int16_t.
        TDinRow Rule = DinReferenceRow(static_cast<int16_t>(w.T), CIE, TestFarbe, DaylightComponents);
        EXPECT_LE(std::abs(Rule.Temp.u - w.u), 1);
        EXPECT_LE(std::abs(Rule.Temp.v - w.v), 1);
        // The published values are int, so the difference is signed and std::abs sees deviations
        // in both directions, even though c is too large for int16_t in the last row.
        EXPECT_LE(std::abs(Rule.Konst.c - w.c), 12);
        EXPECT_LE(std::abs(Rule.Konst.d - w.d), 12);
    }
    for (const PublishedField& f : PublishedFields) {
        // Only a row number is stored with the published fields, so the temperature is looked up:
        // row 51 reads entry 50, which is 5000 K.
        TDinRow Rule = DinReferenceRow(static_cast<int16_t>(DinTemperatures[f.Row - 1]), CIE, TestFarbe,
                                       DaylightComponents);
        for (int Colour = 1; Colour <= TestColourCount; ++Colour)
            EXPECT_LE(std::abs(RuleField(Rule, f.Field)[Colour] - f.Values[Colour - 1]), 3)
                << "row " << f.Row << " colour " << Colour;
    }
}

// Rows the standard does not print are the rule's values.
TEST(ColourTables, UnpublishedDinRowsFollowTheRule) {
    // All but row 64 (6500 K) adjoin a published row (1, 41, 51 or 84), so published values placed
    // one row off would land on a row tested here.
    for (int Row : {2, 40, 50, 52, 64, 83}) {
        SCOPED_TRACE(Row);
        // The temperature is taken from the table under test, whose T column is checked against
        // DinTemperatures separately. No tolerance is given: the stored integers must equal what
        // the rule returns.
        TDinRow Rule = DinReferenceRow(RefTempFeld[Row].T, CIE, TestFarbe, DaylightComponents);
        EXPECT_EQ(RefTempFeld[Row].u, Rule.Temp.u);
        EXPECT_EQ(RefTempFeld[Row].v, Rule.Temp.v);
        EXPECT_EQ(RefKonstFeld[Row].c, Rule.Konst.c);
        EXPECT_EQ(RefKonstFeld[Row].d, Rule.Konst.d);
        for (int Colour = 1; Colour <= TestColourCount; ++Colour) {
            EXPECT_EQ(URIField[Row][Colour], Rule.U[Colour]) << Colour;
            EXPECT_EQ(VRIField[Row][Colour], Rule.V[Colour]) << Colour;
            EXPECT_EQ(WRIField[Row][Colour], Rule.W[Colour]) << Colour;
        }
    }
}

}  // namespace
}  // namespace zk_col_tabs_test
}  // namespace lumo
