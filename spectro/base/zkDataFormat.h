#pragma once
// Unit texts of spectral radiometric quantities (an older form without brackets, a newer one
// with them) and the number formats of data nodes ("%" format strings).

#include <array>
#include <string>
#include <string_view>

#include "rtl/Extended.h"

namespace lumo {

// Matched by index; the superscript two is the single byte 0xB2.
extern const std::array<const char*, 5> OldUnitTexts;
extern const std::array<const char*, 5> NewUnitTexts;

// The new form of an old unit text (compared without regard to A-Z case); other texts unchanged.
std::string ConvertOldUnitTexts(std::string_view text);
// The old form of a new unit text; other texts unchanged.
std::string RevertToOldUnitTexts(std::string_view text);

// `format` without any "%s".
std::string RemoveUnitsFromFormat(std::string_view format);

// The pattern ("0.00", "0.00E+0"; empty for the general form) of a pattern-based float
// formatter that matches the last numeric placeholder of `format`.
std::string ConvertStringFormatToFloatFormat(std::string_view format);

// The text of a numeric cell: `format` ("%0.4g" when empty) applied to the value and the unit
// text, or, when it holds "%s%s", to the value scaled to an engineering prefix, the prefix and
// the unit. Empty for NaN, for a value that is infinite as a double, and when the format does
// not fit its arguments.
std::string FormatAsExtended(Extended value, std::string_view units, std::string_view format);

}  // namespace lumo
