/*
 * Converts a Value to numbers, booleans and text by switching on its stored type. Texts are read
 * by small prefix parsers and reals by a clamping conversion, so unreadable input ends in zero or
 * false and not in an error. Descriptions of arrays and dictionaries recurse through describeInto,
 * which hands other values back to description(). Nothing here changes the value it reads.
 */
#include "foundation/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <ostream>

#include "foundation/TextFormat.h"

namespace foundation {
namespace {

// A fixed set of characters, because std::isspace follows the C locale and is undefined for
// negative char values.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

size_t skipSpace(std::string_view s, size_t i = 0) {
    while (i < s.size() && isSpace(s[i])) ++i;
    return i;
}

// Leading decimal integer of a text, saturated to [lo, hi].
int64_t leadingInteger(std::string_view s, int64_t lo, int64_t hi) {
    size_t i = skipSpace(s);
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // Accumulate as a negative number so the lowest value fits.
    int64_t acc = 0;
    bool saturated = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        int d = s[i] - '0';
        // Tests whether acc * 10 - d would pass the lowest int64 before computing it. With acc at
        // -922337203685477580, the digit 8 still fits and gives exactly the minimum, while 9 makes
        // the bound -922337203685477579 and saturates.
        if (acc < (std::numeric_limits<int64_t>::min() + d) / 10) {
            saturated = true;
            break;
        }
        acc = acc * 10 - d;
    }
    if (saturated) return negative ? lo : hi;
    if (negative) return acc < lo ? lo : acc;
    // The minimum cannot be negated in int64_t, so a positive text of that magnitude takes the
    // upper limit here.
    if (acc == std::numeric_limits<int64_t>::min()) return hi;
    return -acc > hi ? hi : -acc;
}

double leadingReal(std::string_view s) {
    size_t i = skipSpace(s);
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // from_chars accepts a minus of its own, so without this check "--5" would read as 5 and "+-5"
    // as -5.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) return 0;
    double v = 0;
    auto r = std::from_chars(s.data() + i, s.data() + s.size(), v, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) return 0;
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow gives an infinity and underflow zero, as strtod does.
        std::string_view rest = s.substr(i);
        size_t e = rest.find_first_of("eE");
        // from_chars leaves v unchanged when out of range, so the result is chosen here: "1e400"
        // becomes infinity and "1e-400" becomes zero.
        bool tiny = e != std::string_view::npos && e + 1 < rest.size() && rest[e + 1] == '-';
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return negative ? -v : v;
}

// Clamps before the cast, because casting a double outside the target range is undefined. The
// largest int64 rounds up to 2^63 as a double, so the comparison has to be >= to keep 2^63 itself
// from reaching the cast.
int64_t realToInteger(double d, int64_t lo, int64_t hi) {
    if (std::isnan(d)) return 0;
    if (d <= static_cast<double>(lo)) return lo;
    if (d >= static_cast<double>(hi)) return hi;
    return static_cast<int64_t>(d);
}

// Only the first character after white space, one sign and leading zeros decides: "-007" stops at
// 7 and is true, "0.5" stops at the point and is false, and "000" runs out and is false.
bool textBool(std::string_view s) {
    size_t i = skipSpace(s);
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i >= s.size()) return false;
    char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// An empty text needs quotes to be visible at all. Characters outside the short plain list, such
// as a blank, a hyphen or a non-ASCII byte, force them too.
bool needsQuotes(const std::string& s) {
    if (s.empty()) return true;
    for (char c : s) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                     c == '.' || c == '$' || c == '/' || c == ':';
        if (!plain) return true;
    }
    return false;
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        // A line break becomes a backslash and an n, so a quoted text stays on one line; other
        // control characters pass unchanged.
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

void describeInto(const Value& v, std::string& out, int depth, bool nested);

std::string indent(int depth) { return std::string(static_cast<size_t>(depth) * 4, ' '); }

// The caller has already written the indentation of the first line, so only inner lines and the
// closing bracket are indented here. The nested flag matters for texts alone: a text is quoted
// inside a container but bare at the top. An array of 1 and "a b" gives "(", then 1 with a comma,
// then "a b" in quotes, then ")", with the two elements indented by four blanks.
void describeInto(const Value& v, std::string& out, int depth, bool nested) {
    if (const std::string* s = v.asString()) {
        out += nested && needsQuotes(*s) ? quoted(*s) : *s;
    } else if (const Array* a = v.asArray()) {
        out += "(\n";
        for (size_t i = 0; i < a->size(); ++i) {
            out += indent(depth + 1);
            describeInto((*a)[i], out, depth + 1, true);
            // Commas only separate array elements, whereas each dictionary entry below ends with a
            // semicolon.
            out += i + 1 < a->size() ? ",\n" : "\n";
        }
        out += indent(depth) + ")";
    } else if (const Dictionary* d = v.asDictionary()) {
        out += "{\n";
        for (const auto& [key, value] : *d) {
            out += indent(depth + 1) + (needsQuotes(key) ? quoted(key) : key) + " = ";
            describeInto(value, out, depth + 1, true);
            out += ";\n";
        }
        out += indent(depth) + "}";
    } else {
        // Arrays and dictionaries were taken by the branches above, so description() does not call
        // back into this function from here.
        out += v.description();
    }
}

}  // namespace

// Integers wrap while texts and reals saturate: the integer 4294967297 gives 1, but the text
// "4294967297" gives 2147483647.
int32_t Value::intValue() const {
    switch (type()) {
        case Type::Bool: return *asBool() ? 1 : 0;
        // A 64-bit number keeps its low 32 bits, as a C conversion does.
        case Type::Integer: return static_cast<int32_t>(static_cast<uint32_t>(*asInteger()));
        case Type::Real:
            return static_cast<int32_t>(realToInteger(*asReal(), std::numeric_limits<int32_t>::min(),
                                                      std::numeric_limits<int32_t>::max()));
        case Type::String:
            return static_cast<int32_t>(leadingInteger(*asString(), std::numeric_limits<int32_t>::min(),
                                                       std::numeric_limits<int32_t>::max()));
        default: return 0;
    }
}

int64_t Value::integerValue() const {
    switch (type()) {
        case Type::Bool: return *asBool() ? 1 : 0;
        case Type::Integer: return *asInteger();
        case Type::Real:
            return realToInteger(*asReal(), std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
        case Type::String:
            return leadingInteger(*asString(), std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
        default: return 0;
    }
}

double Value::doubleValue() const {
    switch (type()) {
        case Type::Bool: return *asBool() ? 1.0 : 0.0;
        // Magnitudes above 2^53 may be rounded to the nearest double.
        case Type::Integer: return static_cast<double>(*asInteger());
        case Type::Real: return *asReal();
        case Type::String: return leadingReal(*asString());
        default: return 0.0;
    }
}

bool Value::boolValue() const {
    switch (type()) {
        case Type::Bool: return *asBool();
        case Type::Integer: return *asInteger() != 0;
        // A fraction counts as true, so 0.5 is true although its intValue is 0; NaN is true as
        // well, since it compares unequal to zero.
        case Type::Real: return *asReal() != 0.0;
        case Type::String: return textBool(*asString());
        default: return false;
    }
}

std::string Value::description() const {
    switch (type()) {
        case Type::Null: return "(null)";
        case Type::Bool: return *asBool() ? "1" : "0";
        case Type::Integer: return std::to_string(*asInteger());
        case Type::Real: return formatShortest(*asReal());
        case Type::String: return *asString();
        case Type::Data: {
            static const char* hex = "0123456789abcdef";
            std::string out = "<";
            const Data& d = *asData();
            for (size_t i = 0; i < d.size(); ++i) {
                // A blank goes before every fifth byte counted from a group's start, so bytes 1 to
                // 5 print as <01020304 05>.
                if (i > 0 && i % 4 == 0) out += ' ';
                out += hex[d[i] >> 4];
                out += hex[d[i] & 15];
            }
            return out + ">";
        }
        case Type::Date: {
            // Rounds down and not toward zero, so -0.5 falls in the second before 1970, 1969-12-31
            // 23:59:59.
            double s = std::floor(asDate()->secondsSince1970);
            // NaN and infinities have no time_t value and are shown as the start of 1970.
            std::time_t t = std::isfinite(s) ? static_cast<std::time_t>(s) : 0;
            std::tm tm{};
            gmtime_r(&t, &tm);
            char buf[64];
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d +0000", tm.tm_year + 1900, tm.tm_mon + 1,
                          tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
            return buf;
        }
        case Type::Array:
        case Type::Dictionary: {
            std::string out;
            describeInto(*this, out, 0, false);
            return out;
        }
    }
    return {};
}

std::ostream& operator<<(std::ostream& out, const Value& value) { return out << value.description(); }

std::string describe(const Value* value) { return value ? value->description() : "(null)"; }

// The result points at the text inside the found value and is not a copy, so it must not outlive
// that value.
const std::string* stringForKey(const Dictionary& dict, std::string_view key) {
    const Value* v = dict.find(key);
    return v ? v->asString() : nullptr;
}

}  // namespace foundation
