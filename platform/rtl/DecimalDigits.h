#pragma once
// Exact decimal digits of an Extended, rounded half away from zero at the requested digit.
// The value's binary fraction is expanded with integer arithmetic, so the digits never depend
// on printf, the C locale or the FPU's rounding mode. Used by Format and FloatToStr.

#include <string>

#include "rtl/Extended.h"

namespace lumo::detail {

struct SignificantDigits {
    std::string digits;  // exactly `precision` digits, the first not '0'
    int exponent;        // the value is d.ddd x 10^exponent
};

inline constexpr int MaxSignificantDigits = 18;

// |x| (finite, non-zero) rounded to `precision` (1 .. 18) significant digits.
SignificantDigits RoundToSignificant(Extended x, int precision);
// The same digits written to `digits` (room for `precision` characters, no terminator);
// returns the exponent.
int RoundToSignificant(Extended x, int precision, char* digits);

// The decimal digits of the integer |x| x 10^decimals rounded, for |x| < 1e18 and
// decimals 0 .. 18 ("0" when it rounds to zero).
std::string RoundToDecimals(Extended x, int decimals);

}  // namespace lumo::detail
