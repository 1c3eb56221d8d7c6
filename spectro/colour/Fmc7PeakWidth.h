#pragma once
// Colorimetry: the peak refined between pixels from the zero crossing of a smoothed derivative,
// and the width of the peak at a relative level. Pixel ranges outside 0 .. MaxPixels - 1 are
// empty; nothing is read past the arrays.

#include <cstdint>

#include "colour/ColourTypes.h"
#include "colour/Fmc7.h"
#include "rtl/Extended.h"

namespace lumo {

// Refines Wavelength and Value of Rec.Peak around Rec.Peak.Pixel (left unchanged) within pixels
// First .. Last. False, with the record unchanged, when no refinement is possible.
bool InterpolateDifferential(const TFloatArray& Wavelengths, const TFloatArray& Values, uint16_t First,
                             uint16_t Last, TFMCRec& Rec);

// The half window N of the derivative for a wavelength step: 7 / Step rounded, at least 6 (also
// for a step that gives no finite quotient), at most MaxPixels, and even.
int32_t DerivativeHalfWindow(Extended Step);

// The derivative at pixel i: the sum of j × Values[i + j] for j = -h .. h, h = N / 2 shrunk so
// that only pixels First .. Last are read; NaN when h < 1.
Extended CalcDiff(const TFloatArray& Values, int32_t First, int32_t Last, int32_t N, int32_t i);

// Width of the peak at Level × the highest value inside [XMin, XMax] (both 0: the wavelengths of
// First .. Last), from the crossings nearest to the peak. FullWidth = RightEdge - LeftEdge; when
// no pair of crossings lies inside the window FullWidth = XMax - XMin and the edges stay.
void GetWidth(const TFloatArray& Wavelengths, const TFloatArray& Values, int32_t First, int32_t Last,
              Extended XMin, Extended XMax, Extended Level, double& FullWidth, double& LeftEdge,
              double& RightEdge);

// As GetWidth, from the outermost crossings, so secondary peaks above the level count.
void GetWidthOuter(const TFloatArray& Wavelengths, const TFloatArray& Values, int32_t First, int32_t Last,
                   Extended XMin, Extended XMax, Extended Level, double& FullWidth, double& LeftEdge,
                   double& RightEdge);

}  // namespace lumo
