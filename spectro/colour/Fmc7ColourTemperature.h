#pragma once
// Colorimetry: the correlated colour temperature of a chromaticity with its distance from the
// Planckian locus, and the dominant (or complementary) wavelength with the excitation purity of
// a chromaticity about a white point. Both follow the process-wide Observer.

#include <cstdint>

#include "rtl/Extended.h"

namespace lumo {

// The CCT in K of (x, y), searched along the Planckian-locus table; 0 when the nearest table
// row is the first or the last. Distance receives the signed distance from the locus in CIE 1960
// (u, v): positive above it, negative below, 0 when the result is 0.
Extended XYToCCT(Extended x, Extended y, Extended& Distance);

// The dominant wavelength in nm of (x, y) about the white point (xw, yw), or for a purple the
// negated complementary wavelength, and the excitation purity 0 .. 1. A white-point coordinate
// of 0 stands for 1/3. Always 0.
int32_t XYToDominantWavelength(Extended x, Extended y, Extended xw, Extended yw, Extended& Wavelength,
                               Extended& Purity);

// Hue angle in degrees of (x, y) about (x0, y0), in [-90, 270).
Extended XY2Degree(Extended x, Extended y, Extended x0, Extended y0);

// Chromaticity of the spectral locus at a whole wavelength, clamped to 360 .. 830 nm.
Extended Nm2X(int32_t nm);
Extended Nm2Y(int32_t nm);
// Hue angle of the spectral-locus point of nm about (x0, y0).
Extended Nm2Degree(int32_t nm, Extended x0, Extended y0);

// Hue angle of (x, y) about (x0, y0), turned by 180 degrees for a purple (a hue outside the
// locus between 700 and 360 nm); 1 for a spectral hue, -1 for a purple.
int32_t GetInDegree(Extended& Angle, Extended x, Extended y, Extended x0, Extended y0);

}  // namespace lumo
