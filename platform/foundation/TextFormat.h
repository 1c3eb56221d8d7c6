#pragma once
// Locale-free number texts: the "%d", "%f", "%x" and "%g"-like forms that the station writes
// into results, logs and files. The C locale never changes them.

#include <cstdint>
#include <string>

#include "foundation/FoundationExport.h"

namespace foundation {

// "%.<precision>f": fixed notation with that many decimals ("nan", "inf", "-inf" for those).
FOUNDATION_EXPORT std::string formatFixed(double value, int precision = 6);

// The shortest text that reads back as the same double ("1.5", "0.1", "1e+20").
FOUNDATION_EXPORT std::string formatShortest(double value);

// "%<width>x": lower-case hexadecimal of the 32-bit pattern, right-aligned with blanks.
FOUNDATION_EXPORT std::string formatHex(int32_t value, int width = 0);

// Right-aligns a text with blanks to at least the width (a negative width left-aligns); widths
// are capped at 4096 characters.
FOUNDATION_EXPORT std::string padLeft(std::string text, int width);

}  // namespace foundation
