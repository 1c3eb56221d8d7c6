/*
 * Rounds by scaling: the value is multiplied or divided by a power of ten, rounded to a whole
 * int64 under the chosen rule, and scaled back. The eleven rules reduce to floor and ceiling, with
 * ties and signs settled beforehand. The type-specific wrappers only flip the sign of the digit
 * count and turn a count of units into a relative error before handing over to the shared routine.
 */
#include "base/DecimalRounding.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "rtl/Exceptions.h"

namespace lumo {

// Entries stand in the order of tDecimalRoundingCtrl, so a rule's value is its index here; keep
// both in step.
const std::array<TDecimalRoundingCtrlStr, 11> DecimalRoundingCtrlStrs = {{
    {"None", "No rounding."},
    {"HalfEven", "Round to nearest or to even digit"},
    {"HalfOdd", "Round to nearest or to odd digit"},
    {"HalfPos", "Round to nearest or toward positive"},
    {"HalfNeg", "Round to nearest or toward negative"},
    {"HalfDown", "Round to nearest or toward zero"},
    {"HalfUp", "Round to nearest or away from zero"},
    {"RndNeg", "Round toward negative. (a.k.a. Floor)"},
    {"RndPos", "Round toward positive. (a.k.a. Ceil)"},
    {"RndDown", "Round toward zero. (a.k.a. Trunc)"},
    {"RndUp", "Round away from zero."},
}};

namespace {
constexpr std::array<Extended, 28> MakePowersOfTen() {
    std::array<Extended, 28> p{};
    Extended v = 1;
    // The last pass leaves 10^28 in v, which is past the exact range but is not stored.
    for (Extended& e : p) {
        e = v;
        v *= 10;  // 10^27 = 5^27 x 2^27 and 5^27 < 2^64: every entry is exact
    }
    return p;
}

// -Digits without overflow; anything beyond +-27 is refused later anyway.
int32_t Opposite(int32_t digits) { return digits == INT32_MIN ? INT32_MAX : -digits; }

[[noreturn]] void DigitsOutOfRange() {
    throw Exception("DecimalRound: Digits must be in -27 to +27 range.");
}

// Relative spacing of the input types, about 1.234 x 2^-63 and 1.234 x 2^-52.
constexpr Extended kExtendedAllowance = 1.3383120566796874e-19L;
constexpr Extended kDoubleAllowance = 2.7408630921046877e-16L;
}  // namespace

constinit const std::array<Extended, 28> PowersOfTen = MakePowersOfTen();

// Trunc goes toward zero, so a negative value with a fraction needs one less: -2.5 gives -2, then
// -3.
int64_t Floor64(Extended X) {
    const int64_t t = Trunc(X);
    return X < 0 && X != static_cast<Extended>(t) ? t - 1 : t;
}

int64_t Ceil64(Extended X) {
    const int64_t t = Trunc(X);
    return X > 0 && X != static_cast<Extended>(t) ? t + 1 : t;
}

int64_t RoundUp64(Extended X) {
    const int64_t t = Trunc(X);
    if (X == static_cast<Extended>(t)) return t;
    return X < 0 ? t - 1 : t + 1;
}

bool IsNaN(Extended X) {
    uint8_t bytes[10];
    PackExtended(X, bytes);
    uint64_t mantissa;
    std::memcpy(&mantissa, bytes, 8);
    const uint16_t exponent = static_cast<uint16_t>((bytes[8] | bytes[9] << 8) & ExtExpBits);
    return exponent == ExtExpBits && mantissa != 0;
}

Extended MaxRoundableValue(int32_t Digits) {
    if (Digits < -27 || Digits > 27) DigitsOutOfRange();
    return MaxScaledValue / PowersOfTen[static_cast<size_t>(std::abs(Digits))];
}

Extended DecimalRound(Extended Value, int32_t Digits, double MaxRelErr, tDecimalRoundingCtrl Ctrl) {
    if (IsNaN(Value) || Ctrl == drNone) return Value;
    // Written as a negated comparison so that a NaN allowance is refused too.
    if (!(MaxRelErr >= 0)) throw Exception("DecimalRound: MaxRelErr must be >= 0.");
    if (Digits < -27 || Digits > 27) DigitsOutOfRange();

    const Extended p = PowersOfTen[static_cast<size_t>(std::abs(Digits))];
    Extended s = Digits >= 0 ? Value * p : Value / p;
    const Extended e = std::fabs(s) * MaxRelErr;
    bool negated = false;
    // These four rules are symmetric about zero, so they work on the magnitude and the sign
    // returns at the end: -2.5 under drHalfDown becomes 2.5, then 2, then -2.
    if ((Ctrl == drHalfDown || Ctrl == drHalfUp || Ctrl == drRndDown || Ctrl == drRndUp) && s < 0) {
        s = -s;
        negated = true;
    }
    if (std::fabs(s) > MaxScaledValue) throw Exception("DecimalRound: Scaled value is too large to round.");

    // A tie goes up when the digit below it has the wrong parity. Under drHalfEven, 2.5 has floor
    // 2 and takes drHalfNeg, giving 2; 3.5 has floor 3 and takes drHalfPos, giving 4.
    if (Ctrl == drHalfEven || Ctrl == drHalfOdd) {
        const bool odd = Floor64(s) % 2 != 0;
        Ctrl = (Ctrl == drHalfEven) == odd ? drHalfPos : drHalfNeg;
    }
    int64_t n;
    switch (Ctrl) {
        case drHalfPos:
        // The allowance e pushes a near-tie over the edge: the double 1.005 scales to just under
        // 100.5, and adding 0.5 and e reaches 101, not 100.
        case drHalfUp: n = Floor64(s + 0.5L + e); break;
        case drHalfNeg:
        case drHalfDown: n = Ceil64(s - 0.5L - e); break;
        case drRndNeg:
        case drRndDown: n = Floor64(s + e); break;
        case drRndPos:
        case drRndUp: n = Ceil64(s - e); break;
        default: n = Trunc(s); break;
    }
    // Dividing by the exact power avoids multiplying by an inexact 10^-Digits.
    Extended result = Digits >= 0 ? static_cast<Extended>(n) / p : static_cast<Extended>(n) * p;
    return negated ? -result : result;
}

Extended RoundExtTo(Extended Value, int32_t Digits, tDecimalRoundingCtrl Ctrl, double MaxRelErr) {
    return DecimalRound(Value, Opposite(Digits), static_cast<double>(MaxRelErr * kExtendedAllowance), Ctrl);
}

Extended RoundDblTo(double Value, int32_t Digits, tDecimalRoundingCtrl Ctrl, double MaxRelErr) {
    return DecimalRound(Value, Opposite(Digits), static_cast<double>(MaxRelErr * kDoubleAllowance), Ctrl);
}

Extended RoundSglTo(float Value, int32_t Digits, tDecimalRoundingCtrl Ctrl, double MaxRelErr) {
    return DecimalRound(Value, Opposite(Digits), static_cast<double>(MaxRelErr * kExtendedAllowance), Ctrl);
}

}  // namespace lumo
