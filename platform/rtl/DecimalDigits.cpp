#include "rtl/DecimalDigits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// |x| x 10^q rounded half away from zero; the caller keeps the result below 2^127.
u128 ScaleAndRound(Extended x, int q) {
    int binaryExponent = 0;
    const Extended fraction = std::frexp(std::fabs(x), &binaryExponent);
    const auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 64));  // exact
    const int k = binaryExponent - 64;  // |x| = mantissa x 2^k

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

u128 PowerOfTen(int n) {
    u128 p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

std::string ToDecimal(u128 v) {
    std::string s;
    do {
        s.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v != 0);
    std::reverse(s.begin(), s.end());
    return s;
}

}  // namespace

SignificantDigits RoundToSignificant(Extended x, int precision) {
    int binaryExponent = 0;
    std::frexp(x, &binaryExponent);
    // |x| lies in [2^(b-1), 2^b): this estimate of floor(log10 |x|) is exact or one too low.
    int exponent = static_cast<int>(std::floor((binaryExponent - 1) * 0.30102999566398119521L));
    const u128 low = PowerOfTen(precision - 1), high = PowerOfTen(precision);
    u128 scaled = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        scaled = ScaleAndRound(x, precision - 1 - exponent);
        if (scaled >= high) ++exponent;
        else if (scaled < low) --exponent;
        else break;
    }
    return {ToDecimal(scaled), exponent};
}

std::string RoundToDecimals(Extended x, int decimals) {
    if (x == 0) return "0";
    return ToDecimal(ScaleAndRound(x, decimals));
}

}  // namespace lumo::detail
