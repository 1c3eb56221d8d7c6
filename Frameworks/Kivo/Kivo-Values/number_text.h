#pragma once
// Number-text conversions of the atoms, independent of the process's C locale (internal).

#include <string>

namespace Kivo {

// atoi of the text (leading blanks, a sign, digits up to the first other byte), saturated to the
// int range.
int text_to_int(const char* text) noexcept;
// atof of the text (the longest prefix that reads as a number, else 0.0).
double text_to_double(const char* text) noexcept;
// Truncates toward zero, saturating at the int range; NaN gives 0.
int saturating_int(double value) noexcept;
// The decimal text of the number, with a minus sign for negatives.
std::string int_text(int value);
// printf's "%.32g" text of the number.
std::string g32_text(double value);

}  // namespace Kivo
