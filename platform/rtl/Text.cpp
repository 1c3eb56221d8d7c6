/*
 * Folds, compares, trims and searches 8-bit texts byte by byte without the locale, so bytes above
 * 127 keep their value and are neither letters nor blanks.
 */
#include "rtl/Text.h"

namespace lumo {

namespace {
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
// The cast matters where char is signed: a byte such as 0xE9 would be negative there and pass for
// a blank.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

std::string UpperCase(std::string_view text) {
    std::string s(text);
    for (char& c : s) c = Upper(c);
    return s;
}

std::string LowerCase(std::string_view text) {
    std::string s(text);
    for (char& c : s) c = Lower(c);
    return s;
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareText(a, b) == 0;
}

int CompareText(std::string_view a, std::string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(Upper(a[i]));
        const auto y = static_cast<unsigned char>(Upper(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // When one text begins with the other, the shorter comes first: "ab" against "ABC" gives -1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string Trim(std::string_view text) { return TrimRight(TrimLeft(text)); }

std::string TrimLeft(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsTrimmed(text[i])) ++i;
    return std::string(text.substr(i));
}

std::string TrimRight(std::string_view text) {
    size_t n = text.size();
    while (n > 0 && IsTrimmed(text[n - 1])) --n;
    return std::string(text.substr(0, n));
}

int Pos(std::string_view sub, std::string_view text, int start) {
    if (sub.empty() || start < 1) return 0;
    // Converts to the 0-based index of find and back: "b" in "abcb" from 3 searches from index 2,
    // finds 3 and returns 4.
    const size_t found = text.find(sub, static_cast<size_t>(start) - 1);
    return found == std::string_view::npos ? 0 : static_cast<int>(found) + 1;
}

}  // namespace lumo
