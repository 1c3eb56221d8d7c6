#pragma once
// The rules the computed colour tables are built by: test colours interpolated to 1 nm, the
// Planckian locus, CIE daylight and the DIN 6169 reference rows. The generator builds the tables
// with them; tests recompute published rows with them.

#include <array>
#include <cstdint>

#include "colour/zkColTabs.h"

namespace lumo::colourdata {

// A reflectance in units of 10^-4, rounded to the nearest unit (0.285 is 2850, not 2849).
int16_t ReflectanceUnits(double Reflectance);

// A test colour at 1 nm from its 81 values at 380, 385, ... 780 nm (units of 10^-4): each value
// between two 5-nm points lies on their straight line, rounded to the nearest unit.
TTestColourRow InterpolateTestColour(const std::array<int16_t, 81>& FiveNm);

// Second radiation constant c2 in m·K.
inline constexpr Extended PlanckC2 = 1.4388e-2L;

// Temperature of Planckian-locus row Row: 950 K × 1.01^Row, rounded to 0.01 K.
Extended PlanckTemperature(int Row);

// Planck's radiator at Nm nm and T K without its constant factor: λ^-5 / (exp(c2 / (λT)) − 1),
// λ in metres.
Extended PlanckRadiance(Extended Nm, Extended T, Extended C2 = PlanckC2);

// Row Row of the Planckian locus: its temperature and, per observer, the chromaticity of
// Planck's radiator summed over 380 .. 780 nm at 1 nm.
TPlankCXY PlanckLocusRow(const TColorCIEMatchArray& Cie, int Row);

// Chromaticity of the CIE daylight locus at T K and the factors of the daylight components.
struct TDaylightLocus {
    Extended xD, yD, M1, M2;
};
TDaylightLocus DaylightLocus(Extended T);

// Relative spectral power of daylight at Nm (300 .. 830 nm): S0 + M1 S1 + M2 S2, the components
// interpolated linearly between their 5-nm rows.
Extended Daylight(const TDaylightComponentsTable& Components, const TDaylightLocus& Locus, Extended Nm);

// One DIN 6169 reference row for the illuminant at T K: Planck's radiator below 5000 K, CIE
// daylight from 5000 K on, summed over 380 .. 780 nm at 1 nm.
struct TDinRow {
    TTempField Temp;
    TcdField Konst;
    TDinColourRow U, V, W;  // U*, V*, W* × 100 of the 16 test colours
};
TDinRow DinReferenceRow(int16_t T, const TColorCIEMatchArray& Cie, const TTestFarbeTable& TestColours,
                        const TDaylightComponentsTable& Components);

}  // namespace lumo::colourdata
