/*
 * Translates unit texts between two parallel tables and turns "%" format strings into cell texts
 * or into patterns such as "0.00". Both unit conversions share Translate and differ in the table
 * they search. A "%s%s" in a format marks a value shown with an engineering prefix, and both the
 * pattern conversion and FormatAsExtended switch on it.
 */
#include "base/zkDataFormat.h"

#include <algorithm>
#include <cmath>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/Text.h"
#include "base/zkSysUtils.h"

namespace lumo {

const std::array<const char*, 5> OldUnitTexts = {
    "W/sr nm", "W/cm\xB2 sr nm", "W/m\xB2 sr nm", "W/cm\xB2 nm", "W/m\xB2 nm"};
const std::array<const char*, 5> NewUnitTexts = {
    "W/(sr nm)", "W/(cm\xB2 sr nm)", "W/(m\xB2 sr nm)", "W/(cm\xB2 nm)", "W/(m\xB2 nm)"};

namespace {
std::string Translate(std::string_view text, const std::array<const char*, 5>& from,
                      const std::array<const char*, 5>& to) {
    // The index links the tables, so an entry added to one needs its partner at the same place in
    // the other.
    for (size_t i = 0; i < from.size(); ++i)
        if (SameText(text, from[i])) return to[i];
    return std::string(text);
}

bool IsTypeLetter(char c) { return std::string_view("defgmnpsux").find(c) != std::string_view::npos; }

// The decimal number after the first "." of a format placeholder; -1 without one.
int Precision(std::string_view placeholder) {
    const size_t dot = placeholder.find('.');
    if (dot == std::string_view::npos) return -1;
    const std::string_view digits = placeholder.substr(dot + 1);
    if (digits.empty()) return -1;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        // Capping at each digit keeps the next multiplication within int, however long the digit
        // run is.
        value = std::min(value * 10 + (c - '0'), 9999);  // formats come from files
    }
    return value;
}
}  // namespace

std::string ConvertOldUnitTexts(std::string_view text) { return Translate(text, OldUnitTexts, NewUnitTexts); }

std::string RevertToOldUnitTexts(std::string_view text) { return Translate(text, NewUnitTexts, OldUnitTexts); }

std::string RemoveUnitsFromFormat(std::string_view format) {
    std::string s(format);
    // Searches from the start each time, because an erasure can join a new "%s": "%%ss" becomes
    // "%s" and then empty.
    for (size_t i = s.find("%s"); i != std::string::npos; i = s.find("%s")) s.erase(i, 2);
    return s;
}

std::string ConvertStringFormatToFloatFormat(std::string_view format) {
    std::string result;
    const bool withPrefix = format.find("%s%s") != std::string_view::npos;
    size_t i = format.find('%');
    while (i != std::string_view::npos) {
        if (i + 1 >= format.size()) break;
        if (format[i + 1] == '%') {  // an escaped percent sign
            i = format.find('%', i + 2);
            continue;
        }
        size_t letter = i + 1;
        while (letter < format.size() && !IsTypeLetter(format[letter])) ++letter;
        if (letter >= format.size()) break;
        int precision = Precision(format.substr(i + 1, letter - i - 1));
        char type = format[letter];
        // A scaled value gets an exponent pattern instead: "%0.4g %s%s" gives "0.000E+0".
        if (withPrefix && (type == 'f' || type == 'g')) type = 'e';
        switch (type) {
            case 'g':
                result.clear();
                break;
            case 'f':
                if (precision == -1) precision = 2;
                result = precision == 0 ? "0" : "0." + std::string(static_cast<size_t>(precision), '0');
                break;
            case 'e':
                if (precision == -1) precision = 15;
                else if (precision < 3) precision = 2;
                result = "0." + std::string(static_cast<size_t>(precision - 1), '0') + "E+0";
                break;
            default:
                break;
        }
        i = format.find('%', letter);
    }
    return result;
}

std::string FormatAsExtended(Extended value, std::string_view units, std::string_view format) {
    if (format.empty()) format = "%0.4g";
    // The infinity test is on the double, so values beyond double range give an empty text too.
    if (std::isnan(value) || std::isinf(static_cast<double>(value))) return {};
    try {
        if (format.find("%s%s") == std::string_view::npos) return Format(format, {value, units});
        std::string prefix;
        const Extended scaled = FloatToUnit(value, prefix);
        return Format(format, {scaled, prefix, units});
    } catch (const Exception&) {
        return {};
    }
}

}  // namespace lumo
