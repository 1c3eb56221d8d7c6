#pragma once
// Extended, the x87 80-bit float the spectrometer library computes in, and the explicit
// float-to-integer and integer division helpers that every unit uses instead of raw casts.

#include <cstdint>
#include <limits>

namespace lumo {

using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64 && sizeof(Extended) >= 10,
              "Extended must be the x87 80-bit format with a 64-bit mantissa");

// What a float-to-integer conversion gives for NaN, an infinity or a value outside the int64
// range: the x87 "integer indefinite" value.
inline constexpr int64_t kIntegerIndefinite = std::numeric_limits<int64_t>::min();

// Nearest integer, ties to even.
int64_t Round(Extended x);
// Toward zero.
int64_t Trunc(Extended x);
// Toward negative infinity.
int64_t Floor(Extended x);
// Toward positive infinity.
int64_t Ceil(Extended x);

// The 10-byte little-endian x87 image (64-bit mantissa, then sign and 15-bit exponent) as
// files and streams store it.
void PackExtended(Extended value, uint8_t bytes[10]);
// Reads a 10-byte image. Encodings the x87 treats as invalid (a non-zero exponent without the
// mantissa's integer bit) come back as a quiet NaN, so untrusted bytes never yield an unnormal.
Extended UnpackExtended(const uint8_t bytes[10]);

// Integer division truncating toward zero and its remainder (sign of the dividend), as
// "div" and "mod". A zero divisor raises EDivByZero; Div(INT64_MIN, -1) wraps to INT64_MIN and
// Mod(INT64_MIN, -1) is 0.
int64_t Div(int64_t a, int64_t b);
int64_t Mod(int64_t a, int64_t b);

}  // namespace lumo
