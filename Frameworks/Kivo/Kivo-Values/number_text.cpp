/*
 * Converts between text and numbers with the same result whatever locale the host has set: parsing
 * uses a private "C" locale, and writing uses plain digits or to_chars, which ignores locales.
 */
#include "Kivo-Values/number_text.h"

#include <charconv>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace Kivo {

namespace {

// The "C" locale, made once: the conversions must not follow a host's setlocale.
locale_t c_locale() noexcept {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

}  // namespace

int text_to_int(const char* text) noexcept {
    const long value = strtol_l(text, nullptr, 10, c_locale());
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

double text_to_double(const char* text) noexcept {
    return strtod_l(text, nullptr, c_locale());
}

int saturating_int(double value) noexcept {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

std::string int_text(int value) {
    // Digits from the magnitude as unsigned, so INT_MIN needs no special case.
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    char buffer[16];
    char* first = buffer + sizeof buffer;
    // Fills the buffer from its end: -120 stores 0, 2, 1, then the sign. The body runs once even
    // for zero, giving "0".
    do {
        *--first = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--first = '-';
    return std::string(first, buffer + sizeof buffer);
}

std::string g32_text(double value) {
    // A sign, a point, 32 digits and an exponent or leading zeros fit in 64 characters.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::general, 32);
    return std::string(buffer, result.ptr);
}

}  // namespace Kivo
