/*
 * Builds number texts with std::to_chars, which ignores the C locale, and handles NaN and
 * infinities before any conversion. Hexadecimal output is padded by padLeft.
 */
#include "foundation/TextFormat.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace foundation {

std::string formatFixed(double value, int precision) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // A negative precision counts as omitted, as in printf.
    if (precision < 0) precision = 6;
    // 309 integer digits, the sign, the point and the decimals always fit.
    std::string buf(static_cast<size_t>(precision) + 330, '\0');
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, precision);
    buf.resize(static_cast<size_t>(r.ptr - buf.data()));
    return buf;
}

std::string formatShortest(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string formatHex(int32_t value, int width) {
    char buf[16];
    // The unsigned cast exposes the two's complement pattern, so -1 becomes "ffffffff" rather than
    // "-1".
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<uint32_t>(value), 16);
    return padLeft(std::string(buf, r.ptr), width);
}

std::string padLeft(std::string text, int width) {
    // Widths past this are a caller's mistake, not a request for megabytes of blanks.
    constexpr int64_t kMaxWidth = 4096;
    // Widened to 64 bits before negation, because the lowest int has no positive counterpart.
    int64_t magnitude = width < 0 ? -static_cast<int64_t>(width) : width;
    size_t w = static_cast<size_t>(magnitude > kMaxWidth ? kMaxWidth : magnitude);
    if (text.size() >= w) return text;
    // For "ab", width 5 gives three blanks and then the text; width -5 puts the blanks after it.
    std::string pad(w - text.size(), ' ');
    return width < 0 ? text + pad : pad + text;
}

}  // namespace foundation
