#include "rtl/NumberText.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>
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

}  // namespace

bool TextToFloat(std::string_view text, Extended& value, char decimalSeparator) {
    value = 0;
    std::string canonical;
    if (!Canonical(text, decimalSeparator, canonical)) return false;
    const Extended parsed = strtold_l(canonical.c_str(), nullptr, CLocale());
    if (std::isinf(parsed)) return false;  // beyond the Extended range
    value = parsed;
    return true;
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
