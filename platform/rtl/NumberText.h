#pragma once
// Text to number, locale-free.
//
// The float grammar: optional leading blanks or tabs, an optional sign, decimal digits with an
// optional decimal point and fraction digits (at least one digit in all), an optional exponent
// of "E" or "e", an optional sign and at least one digit; nothing may follow, trailing blanks
// included. A value beyond the Extended range does not convert; one below it becomes 0 or a
// denormal.
//
// The integer grammar: optional leading blanks, an optional sign, then decimal digits, or
// hexadecimal digits after "$"; nothing may follow. Hexadecimal texts may use the full unsigned
// width and give its bit pattern ("$FFFFFFFF" is -1 as a 32-bit integer).

#include <cstdint>
#include <string_view>

#include "rtl/Extended.h"

namespace lumo {

// The float grammar with `decimalSeparator` as the decimal point. On failure value is 0.
bool TextToFloat(std::string_view text, Extended& value, char decimalSeparator);

// The value TextToFloat gives a text of at most 19 significant digits `digits` (leading zeros
// left out) with the power of ten `power` (-27 .. 27), for readers that take numbers apart
// themselves; false, with value untouched, for other powers or more digits, which such a reader
// hands to TextToFloat.
bool DecimalToFloat(bool negative, uint64_t digits, int significantDigits, int power, Extended& value);

// The float grammar with the process-wide decimal separator.
bool TryStrToFloat(std::string_view text, Extended& value);
// As TryStrToFloat; raises EConvertError "'<text>' is not a valid floating point value".
Extended StrToFloat(std::string_view text);

// The integer grammar. On failure value is 0.
bool TryStrToInt(std::string_view text, int32_t& value);
bool TryStrToInt64(std::string_view text, int64_t& value);
// Raise EConvertError "'<text>' is not a valid integer value".
int32_t StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);

}  // namespace lumo
