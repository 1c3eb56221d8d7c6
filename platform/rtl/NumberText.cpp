#include "rtl/NumberText.h"

#include <locale.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rtl/Exceptions.h"
#include "rtl/Separators.h"

namespace lumo {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The C locale as an object, so strtold_l never sees the process's locale.
locale_t CLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Checks the grammar and copies the number with "." as its point; false when it does not match.
bool Canonical(std::string_view text, char separator, std::string& out) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) out.push_back(text[i++]);
    size_t digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++digits) out.push_back(text[i]);
    if (i < text.size() && text[i] == separator) {
        out.push_back('.');
        for (++i; i < text.size() && IsDigit(text[i]); ++i, ++digits) out.push_back(text[i]);
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        out.push_back('E');
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) out.push_back(text[i++]);
        size_t exponentDigits = 0;
        for (; i < text.size() && IsDigit(text[i]); ++i, ++exponentDigits) out.push_back(text[i]);
        if (exponentDigits == 0) return false;
    }
    return i == text.size();
}

template <typename T>
bool TextToInteger(std::string_view text, T& value) {
    using U = std::make_unsigned_t<T>;
    value = 0;
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const bool hex = i < text.size() && text[i] == '$';
    if (hex) ++i;
    if (i == text.size()) return false;
    const U limit = hex ? static_cast<U>(~U{0}) : static_cast<U>(static_cast<U>(~U{0}) >> 1) + negative;
    const unsigned base = hex ? 16 : 10;
    U magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit;
        if (IsDigit(c)) digit = c - '0';
        else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else return false;
        if (magnitude > (limit - digit) / base) return false;
        magnitude = static_cast<U>(magnitude * base + digit);
    }
    value = static_cast<T>(negative ? static_cast<U>(U{0} - magnitude) : magnitude);
    return true;
}

// 10^0 .. 10^27, each exact in Extended (5^27 < 2^64).
constexpr int MaxExactPowerOfTen = 27;
constexpr auto ExactPowersOfTen = [] {
    std::array<Extended, MaxExactPowerOfTen + 1> p{};
    p[0] = 1;
    for (int i = 1; i <= MaxExactPowerOfTen; ++i) p[i] = p[i - 1] * 10;
    return p;
}();

using u128 = unsigned __int128;

// For p = 1 .. 27: the top 128 bits of 1 / 10^p, as floor(2^(128 + b) / 10^p) with 2^b the
// highest power of two in 10^p (so the value lies in (2^127, 2^128)), and b.
struct Reciprocal {
    u128 q;
    int b;
};
constexpr auto Reciprocals = [] {
    std::array<Reciprocal, MaxExactPowerOfTen + 1> table{};
    u128 d = 1;
    for (int p = 1; p <= MaxExactPowerOfTen; ++p) {
        d *= 10;
        int b = 0;
        while ((d >> (b + 1)) != 0) ++b;
        // Long division of 2^(128 + b) by d, one bit at a time; the quotient has 128 bits.
        u128 q = 0, r = 0;
        for (int bit = 128 + b; bit >= 0; --bit) {
            r = (r << 1) | (bit == 128 + b ? 1 : 0);
            q <<= 1;
            if (r >= d) {
                r -= d;
                q |= 1;
            }
        }
        table[static_cast<size_t>(p)] = {q, b};
    }
    return table;
}();

// digits / 10^p (digits > 0, p = 1 .. 27) correctly rounded to Extended, in integer arithmetic:
// the product of the digits with the reciprocal falls short of the exact quotient by less than
// 2^65 units of the bits below the rounding digit, so the rounding is certain except within
// that distance of a tie or a carry; false there, and the caller divides.
bool DivideByPowerOfTen(uint64_t digits, int p, bool negative, Extended& value) {
    const Reciprocal& r = Reciprocals[static_cast<size_t>(p)];
    const int z = __builtin_clzll(digits);
    const uint64_t d = digits << z;
    const u128 low = u128{d} * static_cast<uint64_t>(r.q);
    const u128 high = u128{d} * static_cast<uint64_t>(r.q >> 64);
    // The 192-bit product p2:p1:p0.
    uint64_t p0 = static_cast<uint64_t>(low);
    const u128 middle = (low >> 64) + static_cast<uint64_t>(high);
    uint64_t p1 = static_cast<uint64_t>(middle);
    uint64_t p2 = static_cast<uint64_t>(high >> 64) + static_cast<uint64_t>(middle >> 64);
    int exponent = -z - r.b;  // the value is p2.p1p0 x 2^exponent, p2 taken as a whole number
    if (!(p2 >> 63)) {
        p2 = (p2 << 1) | (p1 >> 63);
        p1 = (p1 << 1) | (p0 >> 63);
        p0 <<= 1;
        --exponent;
    }
    constexpr uint64_t Half = uint64_t{1} << 63;
    bool up;
    if (p1 < Half - 2) up = false;
    else if ((p1 > Half || (p1 == Half && p0 != 0)) && p1 < ~uint64_t{0} - 2) up = true;
    else return false;
    uint64_t mantissa = p2;
    if (up && ++mantissa == 0) {
        mantissa = Half;
        ++exponent;
    }
    // The x87 format, written without the FPU: the 64-bit mantissa with its leading bit, then
    // the sign and the biased exponent.
    const unsigned top = static_cast<unsigned>(exponent + 63 + 16383) | (negative ? 0x8000u : 0u);
    unsigned char bytes[10];
    std::memcpy(bytes, &mantissa, sizeof mantissa);
    bytes[8] = static_cast<unsigned char>(top);
    bytes[9] = static_cast<unsigned char>(top >> 8);
    std::memcpy(&value, bytes, sizeof bytes);
    return true;
}

// A number of the grammar as its significant digits and a power of ten, while they fit: at most
// 19 significant digits (exact in 64 bits) and an exponent of at most five digits.
struct DecimalNumber {
    bool negative = false;
    bool fits = true;
    uint64_t digits = 0;
    int power = 0;  // of ten, by which the digits are multiplied
};

// Checks the grammar (that of Canonical) and takes the number apart; false when it does not match.
bool Decimal(std::string_view text, char separator, DecimalNumber& n) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p < end && (*p == '+' || *p == '-')) n.negative = *p++ == '-';
    const char* const start = p;
    while (p < end && *p == '0') ++p;  // leading zeros
    const char* const first = p;       // of the significant digits
    uint64_t digits = 0;
    for (; p < end && IsDigit(*p); ++p) digits = digits * 10 + static_cast<unsigned>(*p - '0');
    ptrdiff_t count = p - start;
    ptrdiff_t significant = p - first;
    if (p < end && *p == separator) {
        const char* const fraction = ++p;
        if (significant == 0)
            while (p < end && *p == '0') ++p;
        const char* const fractionDigits = p;
        for (; p < end && IsDigit(*p); ++p) digits = digits * 10 + static_cast<unsigned>(*p - '0');
        significant += p - fractionDigits;
        count += p - fraction;
        n.power = static_cast<int>(fraction - p);
    }
    if (count == 0) return false;
    if (p < end && (*p == 'E' || *p == 'e')) {
        ++p;
        bool negativeExponent = false;
        if (p < end && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
        const char* const exponentStart = p;
        int exponent = 0;
        for (; p < end && IsDigit(*p); ++p)
            if (exponent < 10000) exponent = exponent * 10 + (*p - '0');
            else n.fits = false;
        if (p == exponentStart) return false;
        n.power += negativeExponent ? -exponent : exponent;
    }
    // Beyond 19 significant digits the sum above wrapped around.
    if (significant > 19) n.fits = false;
    n.digits = digits;
    return p == end;
}

}  // namespace

bool DecimalToFloat(bool negative, uint64_t digits, int significantDigits, int power, Extended& value) {
    if (significantDigits > 19 || power < -MaxExactPowerOfTen || power > MaxExactPowerOfTen) return false;
    if (power < 0 && digits != 0 && DivideByPowerOfTen(digits, -power, negative, value)) return true;
    // Both operands are exact, so the one rounding of the product or quotient gives the
    // correctly rounded value, the same as strtold's (in the x87's extended precision).
    const auto exact = static_cast<Extended>(digits);
    const Extended magnitude = power >= 0 ? exact * ExactPowersOfTen[power] : exact / ExactPowersOfTen[-power];
    value = negative ? -magnitude : magnitude;
    return true;
}

bool TextToFloat(std::string_view text, Extended& value, char decimalSeparator) {
    DecimalNumber n;
    if (!Decimal(text, decimalSeparator, n)) {
        value = 0;
        return false;
    }
    if (n.fits && DecimalToFloat(n.negative, n.digits, 0, n.power, value)) return true;
    std::string canonical;
    Canonical(text, decimalSeparator, canonical);
    const Extended parsed = strtold_l(canonical.c_str(), nullptr, CLocale());
    const bool inRange = !std::isinf(parsed);  // else beyond the Extended range
    value = inRange ? parsed : 0;
    return inRange;
}

bool TryStrToFloat(std::string_view text, Extended& value) {
    return TextToFloat(text, value, DecimalSeparator());
}

Extended StrToFloat(std::string_view text) {
    Extended value;
    if (!TryStrToFloat(text, value))
        throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
    return value;
}

bool TryStrToInt(std::string_view text, int32_t& value) { return TextToInteger(text, value); }
bool TryStrToInt64(std::string_view text, int64_t& value) { return TextToInteger(text, value); }

int32_t StrToInt(std::string_view text) {
    int32_t value;
    if (!TryStrToInt(text, value))
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return value;
}

int64_t StrToInt64(std::string_view text) {
    int64_t value;
    if (!TryStrToInt64(text, value))
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return value;
}

}  // namespace lumo
