/*
 * Pairs each file name with the header and grid that TCsvTable::Load holds it to, so a file whose
 * columns, first wavelength, step or row count change is refused until its layout here changes
 * too. The last wavelength is First + (Rows - 1) × Step.
 */
#pragma once
// The colour-data files in spectro/colour/data and the layout each must have (see its README).

#include "colour/gen/ColourCsv.h"

namespace lumo::colourdata {

inline constexpr const char* Cie1931File = "cie1931_2deg_cmf.csv";
inline constexpr TCsvLayout Cie1931Layout{"wavelength,xbar,ybar,zbar", 360, 1, 471};

inline constexpr const char* Cie1964File = "cie1964_10deg_cmf.csv";
inline constexpr TCsvLayout Cie1964Layout{"wavelength,xbar,ybar,zbar", 360, 1, 471};

inline constexpr const char* ScotopicFile = "cie1951_scotopic.csv";
inline constexpr TCsvLayout ScotopicLayout{"wavelength,vprime", 380, 1, 401};

inline constexpr const char* DaylightFile = "cie_daylight_components.csv";
// Ends at 300 + 106 × 5 = 830 nm.
inline constexpr TCsvLayout DaylightLayout{"wavelength,S0,S1,S2", 300, 5, 107};

inline constexpr const char* TestColoursFile = "cie133_tcs.csv";
inline constexpr TCsvLayout TestColoursLayout{
    "wavelength,tcs01,tcs02,tcs03,tcs04,tcs05,tcs06,tcs07,tcs08,tcs09,tcs10,tcs11,tcs12,tcs13,tcs14",
    360, 5, 95};

// Starts at 380 nm, unlike the 360 nm of the other test colours.
inline constexpr const char* TestColours15To16File = "tcs15_16.csv";
inline constexpr TCsvLayout TestColours15To16Layout{"wavelength,tcs15,tcs16", 380, 5, 81};

}  // namespace lumo::colourdata
