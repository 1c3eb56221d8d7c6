#pragma once
// Colorimetry: the colour-rendering indices of a light source over 16 test colours, by the
// DIN 6169 method (reference values from the tables) or the CIE 13.3 method (a generated
// reference illuminant), as CRIMode selects.

#include <array>
#include <cstdint>

#include "colour/ColourTypes.h"
#include "colour/Fmc7.h"
#include "rtl/Extended.h"

namespace lumo {

// Fills Rec.CRIs, Rec.CRIRefTemp and Rec.GamutIndex from the spectrum Values over pixels
// First .. Last inside the record's colorimetry window (and 380 .. 780 nm). Needs Rec.CCT in
// 1800 .. 25000 K and non-zero Rec.TriStimulus X and Y, as earlier calls left them. False, with
// every TCRI cleared, when refused or when the arithmetic fails; under DIN 6169 also when a
// single test colour fails (its index is then 0).
bool CalculateCRI(const TFloatArray& Wavelengths, const TFloatArray& Values, const TCIE& Weights,
                  uint16_t First, uint16_t Last, TFMCRec& Rec);
bool CalculateCRI_CIE13_3(const TFloatArray& Wavelengths, const TFloatArray& Values, const TCIE& Weights,
                          uint16_t First, uint16_t Last, TFMCRec& Rec);
bool CalculateCRI_DIN6169(const TFloatArray& Wavelengths, const TFloatArray& Values, const TCIE& Weights,
                          uint16_t First, uint16_t Last, TFMCRec& Rec);

struct TFPoint {
    Extended X, Y;
};
using TFPointArray = std::array<TFPoint, 3>;

// The value at X of the quadratic through the three points.
Extended Interpolation(const TFPointArray& Points, Extended X);

// The reference illuminants of the CIE 13.3 method over pixels First .. Last: Planck's radiator
// at T kelvin, and CIE daylight of T (correlated colour temperature) on the pixels inside
// [Lo, Hi] nm, zero elsewhere.
void GenerateBlackbody(const TFloatArray& Wavelengths, uint16_t First, uint16_t Last, Extended T,
                       TFloatArray& Spectrum);
void GenerateDaylight(const TFloatArray& Wavelengths, uint16_t First, uint16_t Last, float Lo, float Hi,
                      Extended T, TFloatArray& Spectrum);

}  // namespace lumo
