#include "rtl/DecimalDigits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace lumo::detail {

namespace {

using u128 = unsigned __int128;

// A non-negative integer as little-endian 32-bit words, just big enough for x87 values scaled
// by powers of ten (about 16,500 bits at the extremes).
class BigUInt {
public:
    explicit BigUInt(uint64_t v) {
        words_.push_back(static_cast<uint32_t>(v));
        words_.push_back(static_cast<uint32_t>(v >> 32));
        Trim();
    }

    void MulSmall(uint32_t m) {
        uint64_t carry = 0;
        for (uint32_t& w : words_) {
            uint64_t p = static_cast<uint64_t>(w) * m + carry;
            w = static_cast<uint32_t>(p);
            carry = p >> 32;
        }
        if (carry) words_.push_back(static_cast<uint32_t>(carry));
    }

    void MulPow5(int n) {
        constexpr uint32_t kFive13 = 1220703125;  // 5^13, the largest power of five in 32 bits
        for (; n >= 13; n -= 13) MulSmall(kFive13);
        uint32_t rest = 1;
        for (; n > 0; --n) rest *= 5;
        if (rest != 1) MulSmall(rest);
    }

    void ShiftLeft(int bits) {
        if (bits <= 0 || IsZero()) return;
        const size_t wordShift = static_cast<size_t>(bits) / 32;
        const int bitShift = bits % 32;
        words_.insert(words_.begin(), wordShift, 0u);
        if (bitShift) {
            uint32_t carry = 0;
            for (size_t i = wordShift; i < words_.size(); ++i) {
                uint32_t w = words_[i];
                words_[i] = (w << bitShift) | carry;
                carry = w >> (32 - bitShift);
            }
            if (carry) words_.push_back(carry);
        }
    }

    void ShiftRightOne() {
        for (size_t i = 0; i < words_.size(); ++i) {
            uint32_t next = i + 1 < words_.size() ? words_[i + 1] : 0;
            words_[i] = (words_[i] >> 1) | (next << 31);
        }
        Trim();
    }

    // *this -= other, with *this >= other.
    void Subtract(const BigUInt& other) {
        int64_t borrow = 0;
        for (size_t i = 0; i < words_.size(); ++i) {
            int64_t d = static_cast<int64_t>(words_[i]) - borrow -
                        (i < other.words_.size() ? other.words_[i] : 0);
            borrow = d < 0;
            words_[i] = static_cast<uint32_t>(d + (borrow << 32));
        }
        Trim();
    }

    int BitLength() const {
        if (IsZero()) return 0;
        return static_cast<int>(words_.size() - 1) * 32 + (32 - __builtin_clz(words_.back()));
    }

    bool IsZero() const { return words_.empty(); }

    friend int Compare(const BigUInt& a, const BigUInt& b) {
        if (a.words_.size() != b.words_.size()) return a.words_.size() < b.words_.size() ? -1 : 1;
        for (size_t i = a.words_.size(); i-- > 0;)
            if (a.words_[i] != b.words_[i]) return a.words_[i] < b.words_[i] ? -1 : 1;
        return 0;
    }

private:
    void Trim() {
        while (!words_.empty() && words_.back() == 0) words_.pop_back();
    }

    std::vector<uint32_t> words_;
};

struct Decomposed {
    uint64_t mantissa;
    int k;
};

// |x| as mantissa x 2^k, read from the x87 format's fields (the same value frexp and ldexp give,
// without their library calls). For finite x.
Decomposed Decompose(Extended x) {
    unsigned char bytes[sizeof(Extended)];
    std::memcpy(bytes, &x, sizeof bytes);
    uint64_t mantissa = 0;
    std::memcpy(&mantissa, bytes, sizeof mantissa);
    const int biased = (bytes[8] | (bytes[9] << 8)) & 0x7FFF;
    // A denormal has the exponent of the smallest normal.
    return {mantissa, (biased == 0 ? 1 : biased) - 16383 - 63};
}

// 5^n for n in 0 .. 27, the powers below 2^63.
constexpr int MaxSmallPow5 = 27;
constexpr auto SmallPow5 = [] {
    std::array<uint64_t, MaxSmallPow5 + 1> p{};
    p[0] = 1;
    for (int i = 1; i <= MaxSmallPow5; ++i) p[i] = p[i - 1] * 5;
    return p;
}();

int BitLength(u128 v) {
    const auto high = static_cast<uint64_t>(v >> 64);
    if (high) return 128 - __builtin_clzll(high);
    const auto low = static_cast<uint64_t>(v);
    return low ? 64 - __builtin_clzll(low) : 0;
}

// numerator / denominator rounded half away from zero (denominator > 0, below 2^127).
u128 DivideAndRound(u128 numerator, u128 denominator) {
    const u128 quotient = numerator / denominator;
    const u128 remainder = numerator % denominator;
    return remainder >= denominator - remainder ? quotient + 1 : quotient;
}

// The same as ScaleAndRound below in 128-bit arithmetic, for the scales most values take
// (|q| <= 27); false when the operands do not fit and the general way must be taken.
bool ScaleAndRoundSmall(uint64_t mantissa, int k, int q, u128& result) {
    if (q < -MaxSmallPow5 || q > MaxSmallPow5) return false;
    const int e = k + q;  // the power of two left after splitting 10^q into 5^q x 2^q
    if (q >= 0) {
        const u128 product = u128{mantissa} * SmallPow5[q];  // below 2^127
        if (e >= 0) {
            if (BitLength(product) + e > 127) return false;
            result = product << e;
            return true;
        }
        const int s = -e;
        if (s >= 128) {
            result = 0;  // below a quarter: twice the product is still below 2^s
            return true;
        }
        const u128 quotient = product >> s;
        result = (product >> (s - 1)) & 1 ? quotient + 1 : quotient;
        return true;
    }
    const u128 five = SmallPow5[-q];
    if (e >= 0) {
        if (e > 63) return false;
        result = DivideAndRound(u128{mantissa} << e, five);
        return true;
    }
    const int s = -e;
    if (BitLength(five) + s > 127) {
        result = 0;  // the denominator exceeds twice the mantissa
        return true;
    }
    result = DivideAndRound(mantissa, five << s);
    return true;
}

// mantissa x 2^k x 10^q rounded half away from zero; the caller keeps the result below 2^127.
u128 ScaleAndRound(uint64_t mantissa, int k, int q) {

    u128 small = 0;
    if (ScaleAndRoundSmall(mantissa, k, q, small)) return small;

    // |x| x 10^q = mantissa x 5^q x 2^(k+q) = numerator / denominator.
    BigUInt numerator(mantissa), denominator(1);
    if (q >= 0) numerator.MulPow5(q); else denominator.MulPow5(-q);
    if (k + q >= 0) numerator.ShiftLeft(k + q); else denominator.ShiftLeft(-(k + q));

    u128 quotient = 0;
    const int shift = numerator.BitLength() - denominator.BitLength();
    if (shift >= 0) {
        BigUInt subtrahend = denominator;
        subtrahend.ShiftLeft(shift);
        for (int bit = shift; bit >= 0; --bit) {
            if (Compare(subtrahend, numerator) <= 0) {
                numerator.Subtract(subtrahend);
                quotient |= u128{1} << bit;
            }
            subtrahend.ShiftRightOne();
        }
    }
    // numerator now holds the remainder; a remainder of half the denominator or more rounds up.
    numerator.ShiftLeft(1);
    if (Compare(numerator, denominator) >= 0) ++quotient;
    return quotient;
}

constexpr auto PowersOfTen = [] {
    std::array<u128, 20> p{};
    p[0] = 1;
    for (size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
    return p;
}();

// The decimal digits of v, written to end at `end`; returns where they start. 128-bit division
// is a library call: only the digits above 64 bits take it.
char* DecimalDigitsEndingAt(u128 v, char* end) {
    char* p = end;
    while (v > ~uint64_t{0}) {
        *--p = static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    }
    auto low = static_cast<uint64_t>(v);
    do {
        *--p = static_cast<char>('0' + static_cast<int>(low % 10));
        low /= 10;
    } while (low != 0);
    return p;
}

std::string ToDecimal(u128 v) {
    char buffer[40];
    char* const end = buffer + sizeof buffer;
    return std::string(DecimalDigitsEndingAt(v, end), end);
}

}  // namespace

int RoundToSignificant(Extended x, int precision, char* digits) {
    const auto [mantissa, k] = Decompose(x);  // |x| = mantissa x 2^k
    const int leadingZeros = __builtin_clzll(mantissa);
    // |x| = 2^(b-1) x (1 + f) with f in [0, 1), and log2(1 + f) >= f: this estimate of
    // floor(log10 |x|) is never too high and seldom one too low (when log10 |x| lies just above
    // a whole number); the search below settles the exponent either way.
    const int binaryExponent = k + 64 - leadingZeros;
    const double fraction = static_cast<double>((mantissa << leadingZeros) & ~(uint64_t{1} << 63)) * 0x1p-63;
    const double estimate = ((binaryExponent - 1) + fraction) * 0.30102999566398119521 - 1e-9;
    int exponent = static_cast<int>(estimate);
    if (exponent > estimate) --exponent;
    const u128 low = PowersOfTen[precision - 1], high = PowersOfTen[precision];
    u128 scaled = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        scaled = ScaleAndRound(mantissa, k, precision - 1 - exponent);
        if (scaled >= high) ++exponent;
        else if (scaled < low) --exponent;
        else break;
    }
    DecimalDigitsEndingAt(scaled, digits + precision);
    return exponent;
}

SignificantDigits RoundToSignificant(Extended x, int precision) {
    char digits[MaxSignificantDigits];
    const int exponent = RoundToSignificant(x, precision, digits);
    return {std::string(digits, static_cast<size_t>(precision)), exponent};
}

std::string RoundToDecimals(Extended x, int decimals) {
    if (x == 0) return "0";
    const auto [mantissa, k] = Decompose(x);
    return ToDecimal(ScaleAndRound(mantissa, k, decimals));
}

}  // namespace lumo::detail
