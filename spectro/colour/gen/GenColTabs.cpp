// Writes the definitions of the colour tables (zkColTabs.cpp) from the CSV files in the data
// folder: GenColTabs <data folder> <output file>. Tables the files do not hold are computed by
// the rules of ColourRules; the DIN 6169 values that the standard publishes are kept as published.

#include <charconv>
#include <cstdio>
#include <exception>
#include <locale>
#include <map>
#include <sstream>
#include <string>

#include "files/Files.h"
#include "colour/gen/ColourFiles.h"
#include "colour/gen/ColourRules.h"

using namespace lumo;
using namespace lumo::colourdata;

namespace {

// ---- Published DIN 6169 reference values ----

constexpr std::array<int16_t, DinRowCount> DinTemperatures = {
    1800, 1850, 1900, 1950, 2000, 2050, 2100, 2150, 2200, 2250, 2300, 2350, 2400, 2450,
    2500, 2550, 2600, 2650, 2700, 2750, 2800, 2850, 2900, 2950, 3000, 3050, 3100, 3150,
    3200, 3250, 3300, 3350, 3400, 3450, 3500, 3550, 3600, 3700, 3800, 3900, 4000, 4100,
    4200, 4300, 4400, 4500, 4600, 4700, 4800, 4900, 5000, 5100, 5200, 5300, 5400, 5500,
    5600, 5700, 5800, 5900, 6000, 6100, 6250, 6500, 6750, 7000, 7250, 7500, 7750, 8000,
    8250, 8500, 9000, 9500, 10000, 10500, 11000, 12000, 13000, 14000, 15000, 17000, 20000, 25000};

struct TPublishedWhite {
    int16_t u, v;
    uint16_t c, d;
};
const std::map<int, TPublishedWhite> PublishedWhites = {
    {1, {3231, 3602, 2084, 15012}},
    {41, {2251, 3344, 12888, 19192}},
    {51, {2092, 3254, 16494, 19975}},
    {84, {1798, 2750, 38899, 22087}},
};

struct TPublishedFields {
    std::array<int16_t, TestColourCount> U, V, W;
};
const std::map<int, TPublishedFields> PublishedFields = {
    {1,
     {{3784, 1331, -2128, -4438, -3743, -1732, 2520, 5623, 12971, 1950, -5089, -2944, 3178, -1454, 4690, 4608},
      {-139, 171, 554, 437, 95, -360, -486, -558, -844, 424, 411, -904, -2, 324, -222, -251},
      {6528, 6217, 6034, 5540, 5671, 5662, 6164, 6679, 5470, 8447, 4457, 2007, 8358, 3904, 6768, 6971}}},
    {51,
     {{3488, 1654, -905, -3539, -2974, -2115, 1105, 3318, 11470, 2990, -4533, -2785, 3225, -707, 3361, 2945},
      {685, 1891, 2903, 1467, -576, -2468, -2203, -1328, 763, 4142, 1248, -3676, 1435, 1546, 953, 777},
      {6105, 6007, 6116, 5979, 6088, 5992, 6015, 6224, 4087, 8099, 5062, 2819, 7980, 3980, 6343, 6518}}},
    {84,
     {{2510, 1073, -875, -3054, -2084, -1228, 952, 2208, 8682, 2189, -3872, -1693, 2258, -588, 2029, 1580},
      {1102, 3481, 5417, 2906, -689, -3500, -3488, -2242, 1650, 8101, 2539, -4248, 2536, 2784, 1891, 1620},
      {5934, 5876, 6041, 6102, 6252, 6202, 6044, 6134, 3568, 7843, 5262, 3285, 7806, 3940, 6201, 6377}}},
};

// ---- Tables in memory ----

struct TTables {
    TColorCIEMatchArray Cie{};
    TPlankXYDBL PlankXY{};
    TVLambdaScotopicTable VLambdaScotopic{};
    TDaylightComponentsTable Daylight{};
    TTestFarbeTable TestFarbe{};
    TRefTempTable RefTemp{};
    TRefKonstTable RefKonst{};
    TDinFieldTable U{}, V{}, W{};
};

void ReadObserver(const TCsvTable& Csv, int Observer, TColorCIEMatchArray& Cie) {
    for (int Row = 0; Row < Csv.Rows(); ++Row)
        Cie[Csv.Wavelength(Row)][Observer] = {Csv.AsFloat(Row, 0), Csv.AsFloat(Row, 1), Csv.AsFloat(Row, 2)};
}

// Column Column of a 5-nm reflectance file, 380 .. 780 nm, as test colour Colour.
void ReadTestColour(const TCsvTable& Csv, int Column, int Colour, TTestFarbeTable& TestFarbe) {
    std::array<int16_t, 81> FiveNm{};
    int First = Csv.RowOf(380);
    for (int k = 0; k < 81; ++k) FiveNm[k] = ReflectanceUnits(Csv.AsDouble(First + k, Column));
    TestFarbe[Colour] = InterpolateTestColour(FiveNm);
}

void Build(const std::string& Folder, TTables& T) {
    auto Load = [&](const char* File, const TCsvLayout& Layout) {
        return TCsvTable::Load(Folder + "/" + File, Layout);
    };
    ReadObserver(Load(Cie1931File, Cie1931Layout), CIEStandardObserver1931, T.Cie);
    ReadObserver(Load(Cie1964File, Cie1964Layout), CIESTandardObserver1964, T.Cie);

    TCsvTable Scotopic = Load(ScotopicFile, ScotopicLayout);
    for (int Row = 0; Row < Scotopic.Rows(); ++Row)
        T.VLambdaScotopic[Scotopic.Wavelength(Row)] = Scotopic.AsExtended(Row, 0);

    TCsvTable Daylight = Load(DaylightFile, DaylightLayout);
    for (int Row = 0; Row < Daylight.Rows(); ++Row)
        T.Daylight[Row] = {Daylight.AsFloat(Row, 0), Daylight.AsFloat(Row, 1), Daylight.AsFloat(Row, 2)};

    TCsvTable Samples = Load(TestColoursFile, TestColoursLayout);
    for (int Colour = 1; Colour <= 14; ++Colour) ReadTestColour(Samples, Colour - 1, Colour, T.TestFarbe);
    TCsvTable Samples15 = Load(TestColours15To16File, TestColours15To16Layout);
    for (int Colour = 15; Colour <= 16; ++Colour) ReadTestColour(Samples15, Colour - 15, Colour, T.TestFarbe);

    for (int Row = 0; Row < static_cast<int>(T.PlankXY.size()); ++Row) T.PlankXY[Row] = PlanckLocusRow(T.Cie, Row);

    for (int Row = 1; Row <= DinRowCount; ++Row) {
        TDinRow Din = DinReferenceRow(DinTemperatures[Row - 1], T.Cie, T.TestFarbe, T.Daylight);
        if (auto It = PublishedWhites.find(Row); It != PublishedWhites.end()) {
            Din.Temp.u = It->second.u;
            Din.Temp.v = It->second.v;
            Din.Konst = {It->second.c, It->second.d};
        }
        if (auto It = PublishedFields.find(Row); It != PublishedFields.end())
            for (int Colour = 1; Colour <= TestColourCount; ++Colour) {
                Din.U[Colour] = It->second.U[Colour - 1];
                Din.V[Colour] = It->second.V[Colour - 1];
                Din.W[Colour] = It->second.W[Colour - 1];
            }
        T.RefTemp[Row] = Din.Temp;
        T.RefKonst[Row] = Din.Konst;
        T.U[Row] = Din.U;
        T.V[Row] = Din.V;
        T.W[Row] = Din.W;
    }
}

// ---- Output ----

// A literal that the compiler reads back as exactly Value: the shortest round-trip digits.
template <class F>
std::string Literal(F Value) {
    char Buffer[64];
    auto Result = std::to_chars(Buffer, Buffer + sizeof Buffer, Value);
    std::string Text(Buffer, Result.ptr);
    if (Text.find_first_of(".e") == std::string::npos) Text += ".0";
    if constexpr (std::is_same_v<F, float>) Text += "f";
    if constexpr (std::is_same_v<F, long double>) Text += "L";
    return Text;
}

std::string Triple(const TColorMatchTriple& t) {
    return "{" + Literal(t.X) + ", " + Literal(t.Y) + ", " + Literal(t.Z) + "}";
}

template <class Row>
std::string IntRow(const Row& R) {
    std::string Text = "{{";
    for (int i = 0; i < Row::Count; ++i) Text += (i ? ", " : "") + std::to_string(R.Items[i]);
    return Text + "}}";
}

void Write(std::ostream& Out, const TTables& T) {
    Out << "// Generated by GenColTabs from spectro/colour/data; do not edit.\n\n"
           "#include \"colour/zkColTabs.h\"\n\nnamespace lumo {\n\n";

    Out << "const TColorCIEMatchArray CIE = {{\n";
    for (int Nm = 360; Nm <= 830; ++Nm)
        Out << "    {{" << Triple(T.Cie[Nm][0]) << ", " << Triple(T.Cie[Nm][1]) << "}},  // " << Nm << "\n";
    Out << "}};\n\n";

    Out << "const TPlankXYDBL PlankXY = {{\n";
    for (size_t Row = 0; Row < T.PlankXY.size(); ++Row) {
        const TPlankCXY& p = T.PlankXY[Row];
        Out << "    {" << Literal(p.T) << ", {{{" << Literal(p.XY[0].x) << ", " << Literal(p.XY[0].y) << "}, {"
            << Literal(p.XY[1].x) << ", " << Literal(p.XY[1].y) << "}}}},  // " << Row << "\n";
    }
    Out << "}};\n\n";

    Out << "const TVLambdaScotopicTable VLambdaScotopic = {{\n";
    for (int Nm = 380; Nm <= 780; ++Nm) Out << "    " << Literal(T.VLambdaScotopic[Nm]) << ",  // " << Nm << "\n";
    Out << "}};\n\n";

    Out << "const TDaylightComponentsTable DaylightComponents = {{\n";
    for (size_t Row = 0; Row < T.Daylight.size(); ++Row) {
        const TDaylightComponents& d = T.Daylight[Row];
        Out << "    {" << Literal(d.S0) << ", " << Literal(d.S1) << ", " << Literal(d.S2) << "},  // "
            << 300 + 5 * Row << "\n";
    }
    Out << "}};\n\n";

    Out << "const TTestFarbeTable TestFarbe = {{\n";
    for (int Colour = 1; Colour <= TestColourCount; ++Colour)
        Out << "    // test colour " << Colour << ", 380 .. 780 nm\n    " << IntRow(T.TestFarbe[Colour]) << ",\n";
    Out << "}};\n\n";

    Out << "// Rows 1 .. 84.\nconst TRefTempTable RefTempFeld = {{\n";
    for (int Row = 1; Row <= DinRowCount; ++Row)
        Out << "    {" << T.RefTemp[Row].T << ", " << T.RefTemp[Row].u << ", " << T.RefTemp[Row].v << "},\n";
    Out << "}};\n\n";

    Out << "const TRefKonstTable RefKonstFeld = {{\n";
    for (int Row = 1; Row <= DinRowCount; ++Row)
        Out << "    {" << T.RefKonst[Row].c << ", " << T.RefKonst[Row].d << "},  // " << T.RefTemp[Row].T << "\n";
    Out << "}};\n\n";

    auto Field = [&](const char* Name, const TDinFieldTable& F) {
        Out << "const TDinFieldTable " << Name << " = {{\n";
        for (int Row = 1; Row <= DinRowCount; ++Row)
            Out << "    " << IntRow(F[Row]) << ",  // " << T.RefTemp[Row].T << "\n";
        Out << "}};\n\n";
    };
    Field("URIField", T.U);
    Field("VRIField", T.V);
    Field("WRIField", T.W);

    Out << "}  // namespace lumo\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: GenColTabs <data folder> <output file>\n");
        return 2;
    }
    try {
        static TTables Tables;
        Build(argv[1], Tables);
        // Replaced whole, so a failed run leaves no partial file.
        std::ostringstream Out;
        Out.imbue(std::locale::classic());
        Write(Out, Tables);
        if (const int Error = station::files::ReplaceFile(argv[2], Out.str()); Error != 0)
            throw std::runtime_error(std::string(argv[2]) + ": cannot write: " + station::files::ErrorText(Error));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "GenColTabs: %s\n", e.what());
        return 1;
    }
    return 0;
}
