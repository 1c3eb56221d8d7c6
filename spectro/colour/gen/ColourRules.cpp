/*
 * Computes the derived colour tables from the measured ones. Everything spectral is summed in
 * TSums at 1 nm from 380 to 780 nm, and only ratios of those sums are used, so the absolute scale
 * of a spectrum cancels. DinReferenceRow ties the parts together: it picks Planck or daylight
 * power, sums the white per observer, then compares each test colour with that white. Results are
 * rounded to scaled integers only at the end.
 */
#include "colour/gen/ColourRules.h"

#include <cmath>

namespace lumo::colourdata {

namespace {

// Halves round away from zero, whatever the current rounding mode.
long RoundToInt(Extended Value) { return std::lround(Value); }

struct TSums {
    Extended X = 0, Y = 0, Z = 0;

    void Add(const TColorMatchTriple& Weights, Extended Power) {
        X += Weights.X * Power;
        Y += Weights.Y * Power;
        Z += Weights.Z * Power;
    }
    // CIE 1960 u, v
    Extended U() const { return 4 * X / (X + 15 * Y + 3 * Z); }
    Extended V() const { return 6 * Y / (X + 15 * Y + 3 * Z); }
};

}  // namespace

// The result must fit int16_t, so the reflectance may not exceed 3.2767.
int16_t ReflectanceUnits(double Reflectance) {
    return static_cast<int16_t>(std::lround(Reflectance * 10000));
}

TTestColourRow InterpolateTestColour(const std::array<int16_t, 81>& FiveNm) {
    TTestColourRow Row{};
    for (int Nm = TTestColourRow::Lo; Nm <= TTestColourRow::Hi; ++Nm) {
        int k = (Nm - 380) / 5;
        int m = (Nm - 380) % 5;
        // Besides keeping the given points exact, this stops the last one, 780 nm with k = 80,
        // from reading FiveNm[81].
        if (m == 0) {
            Row[Nm] = FiveNm[k];
            continue;
        }
        // A fifth of a whole number is never a half, so the rounding has no ties.
        int Scaled = 5 * FiveNm[k] + (FiveNm[k + 1] - FiveNm[k]) * m;
        // For 383 nm between 100 and 107, Scaled is 500 + 7 × 3 = 521, and 104.2 becomes 104.
        Row[Nm] = static_cast<int16_t>(std::lround(Scaled / 5.0));
    }
    return Row;
}

Extended PlanckTemperature(int Row) {
    // Row 3 gives 978.78595, stored as 978.79.
    return RoundToInt(950.0L * std::pow(1.01L, static_cast<Extended>(Row)) * 100) / 100.0L;
}

Extended PlanckRadiance(Extended Nm, Extended T, Extended C2) {
    Extended Lambda = Nm * 1e-9L;
    return 1 / (std::pow(Lambda, 5) * (std::exp(C2 / (Lambda * T)) - 1));
}

TPlankCXY PlanckLocusRow(const TColorCIEMatchArray& Cie, int Row) {
    // The radiator is evaluated at the rounded temperature, so the chromaticity belongs to the T
    // stored beside it, up to float precision.
    Extended T = PlanckTemperature(Row);
    TPlankCXY Result{};
    Result.T = static_cast<float>(T);
    for (int Observer = 0; Observer < ObserverCount; ++Observer) {
        TSums Sums;
        for (int Nm = 380; Nm <= 780; ++Nm) Sums.Add(Cie[Nm][Observer], PlanckRadiance(Nm, T));
        Extended Sum = Sums.X + Sums.Y + Sums.Z;
        Result.XY[Observer] = {static_cast<float>(Sums.X / Sum), static_cast<float>(Sums.Y / Sum)};
    }
    return Result;
}

TDaylightLocus DaylightLocus(Extended T) {
    Extended T2 = T * T, T3 = T2 * T;
    // 7000 K itself takes the second polynomial. At 6500 K xD is about 0.3128 and yD about 0.3292.
    Extended xD = T < 7000 ? -4.607e9L / T3 + 2.9678e6L / T2 + 0.09911e3L / T + 0.244063L
                           : -2.0064e9L / T3 + 1.9018e6L / T2 + 0.24748e3L / T + 0.23704L;
    Extended yD = -3.0L * xD * xD + 2.87L * xD - 0.275L;
    Extended M = 0.0241L + 0.2562L * xD - 0.7341L * yD;
    return {xD, yD, (-1.3515L - 1.7703L * xD + 5.9114L * yD) / M,
            (0.0300L - 31.4424L * xD + 30.0717L * yD) / M};
}

Extended Daylight(const TDaylightComponentsTable& Components, const TDaylightLocus& Locus, Extended Nm) {
    int j = static_cast<int>(std::floor((Nm - 300) / 5));
    if (j < 0) j = 0;
    // Keeps j + 1 inside the table. With 107 rows, 830 nm gives j = 106, cut to 105, and f becomes
    // 1, which yields the last row. Beyond the ends f leaves 0 .. 1 and the line is extended.
    if (j > static_cast<int>(Components.size()) - 2) j = static_cast<int>(Components.size()) - 2;
    Extended f = (Nm - (300 + 5 * j)) / 5;
    auto Lerp = [f](float a, float b) { return a + (static_cast<Extended>(b) - a) * f; };
    const auto &Lo = Components[j], &Hi = Components[j + 1];
    return Lerp(Lo.S0, Hi.S0) + Locus.M1 * Lerp(Lo.S1, Hi.S1) + Locus.M2 * Lerp(Lo.S2, Hi.S2);
}

TDinRow DinReferenceRow(int16_t T, const TColorCIEMatchArray& Cie, const TTestFarbeTable& TestColours,
                        const TDaylightComponentsTable& Components) {
    std::array<Extended, 401> Power{};
    TDaylightLocus Locus = DaylightLocus(T);
    for (int Nm = 380; Nm <= 780; ++Nm)
        Power[Nm - 380] = T < 5000 ? PlanckRadiance(Nm, T) : Daylight(Components, Locus, Nm);

    // Both whites are needed, because the test colours below do not all use the same observer.
    std::array<TSums, ObserverCount> White;
    for (int Nm = 380; Nm <= 780; ++Nm)
        for (int Observer = 0; Observer < ObserverCount; ++Observer)
            White[Observer].Add(Cie[Nm][Observer], Power[Nm - 380]);

    TDinRow Row{};
    Extended u = White[0].U(), v = White[0].V();
    // For u = 0.2 and v = 0.3, c is 0.8 / 0.3, stored as 26667, and d is 0.6202 / 0.3, stored as
    // 20673.
    Extended c = (4 - u - 10 * v) / v;
    Extended d = (1.708L * v + 0.404L - 1.481L * u) / v;
    Row.Temp = {T, static_cast<int16_t>(RoundToInt(u * 10000)), static_cast<int16_t>(RoundToInt(v * 10000))};
    Row.Konst = {static_cast<uint16_t>(RoundToInt(c * 10000)), static_cast<uint16_t>(RoundToInt(d * 10000))};

    for (int Colour = 1; Colour <= TestColourCount; ++Colour) {
        // Only colour 16 uses the 1964 observer, and it must be compared with the white of that
        // observer.
        int Observer = Colour <= 15 ? CIEStandardObserver1931 : CIESTandardObserver1964;
        TSums Sums;
        for (int Nm = 380; Nm <= 780; ++Nm)
            Sums.Add(Cie[Nm][Observer], Power[Nm - 380] * TestColours[Colour][Nm] / 10000.0L);
        const TSums& W = White[Observer];
        // Y is taken as a percentage of the white. An even reflectance of 0.3 gives 25 × cbrt(30)
        // - 17 = 60.68, stored as 6068, and U* and V* are 0 because its u and v equal those of the
        // white.
        Extended WStar = 25 * std::cbrt(100 * Sums.Y / W.Y) - 17;
        Extended UStar = 13 * WStar * (Sums.U() - W.U());
        Extended VStar = 13 * WStar * (Sums.V() - W.V());
        Row.U[Colour] = static_cast<int16_t>(RoundToInt(UStar * 100));
        Row.V[Colour] = static_cast<int16_t>(RoundToInt(VStar * 100));
        Row.W[Colour] = static_cast<int16_t>(RoundToInt(WStar * 100));
    }
    return Row;
}

}  // namespace lumo::colourdata
