#pragma once
// The constant tables of the colorimetry engine: CIE colour-matching functions of both standard
// observers, the Planckian locus, the scotopic luminous efficiency, the CIE daylight components,
// the 16 test-colour reflectances and the DIN 6169 colour-rendering reference data.
//
// The definitions are generated at build time from the CSV files in data/ (gen/GenColTabs.cpp).

#include <array>
#include <cstdint>

#include "rtl/Extended.h"

namespace lumo {

// An array addressed Low .. High, the way the tables are indexed (wavelengths in nm, rows from 1).
template <class T, int Low, int High>
struct TRangeArray {
    static_assert(Low <= High);
    static constexpr int Lo = Low;
    static constexpr int Hi = High;
    static constexpr int Count = High - Low + 1;

    T Items[Count];

    constexpr T& operator[](int i) { return Items[i - Low]; }
    constexpr const T& operator[](int i) const { return Items[i - Low]; }
};

enum TCIEStandardObserver : uint8_t {
    CIEStandardObserver1931 = 0,  // 2 degrees
    CIESTandardObserver1964 = 1,  // 10 degrees
};
inline constexpr int ObserverCount = 2;

struct TColorMatchTriple {
    float X, Y, Z;
};

// [wavelength 360 .. 830 nm][observer]
using TColorCIEMatchArray = TRangeArray<std::array<TColorMatchTriple, ObserverCount>, 360, 830>;

struct TPlankXY {
    float x, y;
};
struct TPlankCXY {
    float T;  // K
    std::array<TPlankXY, ObserverCount> XY;
};
using TPlankXYDBL = std::array<TPlankCXY, 401>;

// DIN 6169 reference illuminant: temperature (K), CIE 1960 u and v × 10^4.
struct TTempField {
    int16_t T, u, v;
};
// Its adaptation coefficients c and d × 10^4.
struct TcdField {
    uint16_t c, d;
};

struct TDaylightComponents {
    float S0, S1, S2;
};

inline constexpr int TestColourCount = 16;
inline constexpr int DinRowCount = 84;

// [wavelength 380 .. 780 nm]
using TVLambdaScotopicTable = TRangeArray<Extended, 380, 780>;
// Row j holds 300 + 5j nm, 300 .. 830 nm.
using TDaylightComponentsTable = std::array<TDaylightComponents, 107>;
// [test colour 1 .. 16][wavelength 380 .. 780 nm], reflectance × 10^4.
using TTestColourRow = TRangeArray<int16_t, 380, 780>;
using TTestFarbeTable = TRangeArray<TTestColourRow, 1, TestColourCount>;
// [row 1 .. 84]
using TRefTempTable = TRangeArray<TTempField, 1, DinRowCount>;
using TRefKonstTable = TRangeArray<TcdField, 1, DinRowCount>;
// [row 1 .. 84][test colour 1 .. 16], U*, V* or W* × 100.
using TDinColourRow = TRangeArray<int16_t, 1, TestColourCount>;
using TDinFieldTable = TRangeArray<TDinColourRow, 1, DinRowCount>;

extern const TColorCIEMatchArray CIE;
extern const TPlankXYDBL PlankXY;
extern const TVLambdaScotopicTable VLambdaScotopic;
extern const TDaylightComponentsTable DaylightComponents;
extern const TTestFarbeTable TestFarbe;
extern const TRefTempTable RefTempFeld;
extern const TRefKonstTable RefKonstFeld;
extern const TDinFieldTable URIField;
extern const TDinFieldTable VRIField;
extern const TDinFieldTable WRIField;

}  // namespace lumo
