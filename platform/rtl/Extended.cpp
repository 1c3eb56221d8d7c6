/*
 * Converts Extended values to int64 and to and from their 10-byte image, and divides integers.
 * Each rounding function turns away non-finite input, forms an integral Extended in its own way
 * and hands it to one shared range check. No function here keeps state.
 */
#include "rtl/Extended.h"

#include <cmath>
#include <cstring>

#include "rtl/Exceptions.h"

namespace lumo {

namespace {

constexpr Extended kTwoTo63 = 9223372036854775808.0L;

// An integral value in [-2^63, 2^63) converts exactly; anything else is indefinite.
int64_t FromIntegral(Extended integral) {
    // The upper bound is exclusive because 2^63 is one past the largest int64; casting a value
    // outside the range is undefined.
    if (!(integral >= -kTwoTo63 && integral < kTwoTo63)) return kIntegerIndefinite;
    return static_cast<int64_t>(integral);
}

}  // namespace

int64_t Round(Extended x) {
    if (!std::isfinite(x)) return kIntegerIndefinite;
    Extended t = std::trunc(x);
    Extended diff = std::fabs(x - t);  // exact: x and t share the exponent range
    // 2.5 has t = 2, which is even, and stays 2; -3.5 has t = -3, which is odd, and steps away
    // from zero to -4.
    if (diff > 0.5L || (diff == 0.5L && std::fmod(t, 2.0L) != 0)) t += x < 0 ? -1 : 1;
    return FromIntegral(t);
}

int64_t Trunc(Extended x) {
    if (!std::isfinite(x)) return kIntegerIndefinite;
    return FromIntegral(std::trunc(x));
}

int64_t Floor(Extended x) {
    if (!std::isfinite(x)) return kIntegerIndefinite;
    return FromIntegral(std::floor(x));
}

int64_t Ceil(Extended x) {
    if (!std::isfinite(x)) return kIntegerIndefinite;
    return FromIntegral(std::ceil(x));
}

void PackExtended(Extended value, uint8_t bytes[10]) { std::memcpy(bytes, &value, 10); }

Extended UnpackExtended(const uint8_t bytes[10]) {
    Extended value = 0;
    std::memcpy(&value, bytes, 10);
    const unsigned exponent = (bytes[8] | (bytes[9] << 8)) & 0x7FFF;
    const bool integerBit = (bytes[7] & 0x80) != 0;
    if (exponent != 0 && !integerBit) return std::numeric_limits<Extended>::quiet_NaN();
    return value;
}

int64_t Div(int64_t a, int64_t b) {
    if (b == 0) throw EDivByZero("Division by zero");
    // Unsigned negation wraps INT64_MIN to itself, where a / -1 would overflow.
    if (b == -1) return static_cast<int64_t>(0u - static_cast<uint64_t>(a));
    return a / b;
}

int64_t Mod(int64_t a, int64_t b) {
    if (b == 0) throw EDivByZero("Division by zero");
    if (b == -1) return 0;
    return a % b;
}

}  // namespace lumo
