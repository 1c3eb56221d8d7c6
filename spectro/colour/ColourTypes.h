#pragma once
// Per-pixel array types of the colour engine; the device layer shares them.

#include <array>
#include <cstdint>

namespace lumo {

// Per-pixel arrays hold one entry for each pixel of the largest sensor.
inline constexpr int32_t MaxPixels = 4096;

// One single-precision value per pixel (wavelengths, spectra, sensitivities).
using TFloatArray = std::array<float, MaxPixels>;

}  // namespace lumo
