#pragma once
// What the colour tests pass for "no value": the lowest double as the threshold, and the pixel
// index an empty visible range becomes at the C interface.

#include <cstdint>

namespace lumo::test {

inline constexpr double NoThreshold = -1.7e308;
inline constexpr uint16_t NoPixels = 65535;

}  // namespace lumo::test
