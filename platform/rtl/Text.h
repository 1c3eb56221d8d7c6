#pragma once
// Text helpers of the run-time. Texts are 8-bit; letter case means the ASCII letters only.

#include <string>
#include <string_view>

namespace lumo {

std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
// Equal without regard to the case of A-Z.
bool SameText(std::string_view a, std::string_view b);
// Orders without regard to the case of A-Z: < 0, 0 or > 0 (bytes compared as unsigned).
int CompareText(std::string_view a, std::string_view b);

// Remove control characters and blanks (bytes 0 to 32) at both ends, the start or the end.
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

// 1-based position of the first `sub` in `text` at or after `start`; 0 when there is none.
int Pos(std::string_view sub, std::string_view text, int start = 1);

}  // namespace lumo
