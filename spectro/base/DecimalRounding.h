#pragma once
// Rounding to decimal digits under eleven rules, with an allowance for the error that the
// binary representation of the input already carries (1.005 stored a little below the tie is
// still rounded as the tie it stands for, when the caller allows for it).

#include <array>
#include <cstdint>

#include "rtl/Extended.h"

namespace lumo {

enum tDecimalRoundingCtrl {
    drNone,      // no rounding
    drHalfEven,  // nearest, ties to the even digit
    drHalfOdd,   // nearest, ties to the odd digit
    drHalfPos,   // nearest, ties toward positive
    drHalfNeg,   // nearest, ties toward negative
    drHalfDown,  // nearest, ties toward zero
    drHalfUp,    // nearest, ties away from zero
    drRndNeg,    // toward negative (floor)
    drRndPos,    // toward positive (ceiling)
    drRndDown,   // toward zero (truncation)
    drRndUp,     // away from zero
};

struct TDecimalRoundingCtrlStr {
    const char* Abbr;  // up to 9 characters
    const char* Dscr;  // up to 59 characters
};
// A short name and a description of each rule, for display.
extern const std::array<TDecimalRoundingCtrlStr, 11> DecimalRoundingCtrlStrs;

// 10^0 .. 10^27, all exact in Extended.
extern const std::array<Extended, 28> PowersOfTen;
// 2^63 - 3: the largest scaled magnitude, so that every scaled value fits an int64.
inline constexpr Extended MaxScaledValue = 9223372036854775805.0L;
// The exponent field of the 80-bit format.
inline constexpr uint16_t ExtExpBits = 0x7FFF;

// Rounds Value to Digits decimal places (Digits < 0: to a multiple of 10^-Digits) by Ctrl,
// widening each decision by the relative error MaxRelErr. NaN, infinities and drNone come back
// unchanged before any test. Raises Exception "DecimalRound: MaxRelErr must be >= 0.",
// "DecimalRound: Digits must be in -27 to +27 range." or
// "DecimalRound: Scaled value is too large to round.", tested in this order.
Extended DecimalRound(Extended Value, int32_t Digits, double MaxRelErr, tDecimalRoundingCtrl Ctrl);

// Digits take the opposite sign here (-2 keeps two decimals); MaxRelErr counts units in the
// last place of the input's type.
Extended RoundExtTo(Extended Value, int32_t Digits, tDecimalRoundingCtrl Ctrl, double MaxRelErr);
Extended RoundDblTo(double Value, int32_t Digits, tDecimalRoundingCtrl Ctrl, double MaxRelErr);
// Uses the Extended allowance factor; there is none for Single.
Extended RoundSglTo(float Value, int32_t Digits, tDecimalRoundingCtrl Ctrl, double MaxRelErr);

int64_t Floor64(Extended X);
int64_t Ceil64(Extended X);
// Away from zero.
int64_t RoundUp64(Extended X);

// True when X is not finite: the exponent field is all ones and the mantissa not zero, which in
// the 80-bit format holds for infinities as well (their integer bit is set).
bool IsNaN(Extended X);

// MaxScaledValue / 10^|Digits|.
// Digits outside -27 .. 27 raise the digits error of DecimalRound.
Extended MaxRoundableValue(int32_t Digits);

}  // namespace lumo
