/*
 * Turns numbers and argument lists into text. Format first tries LoneGeneralNumber, a shortcut for
 * a single general number, and otherwise runs a Formatter, which walks the format string with one
 * index and the arguments with another. The float conversions get their decimal digits from
 * RoundToSignificant or RoundToDecimals and here only place signs, separators, padding and
 * exponents. The shortcut and the Formatter's "g" must give the same text, so a change to defaults
 * or padding in one has to be made in the other too.
 */
#include "rtl/Format.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "rtl/DecimalDigits.h"
#include "rtl/Exceptions.h"
#include "rtl/Separators.h"

namespace lumo {

// Memberwise copying would leave a one-character text_ viewing the char_ inside other, which
// dangles once other is gone; longer texts remain views of characters held elsewhere.
FormatArg& FormatArg::operator=(const FormatArg& other) {
    kind_ = other.kind_;
    integer_ = other.integer_;
    bits_ = other.bits_;
    unsigned_ = other.unsigned_;
    float_ = other.float_;
    char_ = other.char_;
    pointer_ = other.pointer_;
    // A one-character text points at its own copy of the character.
    text_ = other.text_.data() == &other.char_ ? std::string_view(&char_, 1) : other.text_;
    return *this;
}

std::string IntToStr(int64_t value) {
    std::string s;
    // Negating as unsigned is defined even for INT64_MIN, whose magnitude 9223372036854775808 does
    // not fit int64_t.
    uint64_t magnitude = value < 0 ? 0u - static_cast<uint64_t>(value) : value;
    do {
        s.insert(s.begin(), static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) s.insert(s.begin(), '-');
    return s;
}

namespace {

constexpr int kMaxFieldSize = 9999;
constexpr int kMaxFloatDigits = 18;

std::string UnsignedToText(uint64_t value, unsigned base) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    // The test comes last so that zero still produces one digit.
    do {
        s.insert(s.begin(), kDigits[value % base]);
        value /= base;
    } while (value != 0);
    return s;
}

// The integer's bits as an unsigned value of its own width, at least 32 bits.
uint64_t AsUnsigned(const FormatArg& arg) {
    const auto raw = static_cast<uint64_t>(arg.integer());
    // A negative 32-bit value was sign-extended to 64 bits; the mask cuts it back, so -1 in hex is
    // FFFFFFFF and not sixteen F's.
    return arg.bits() >= 64 ? raw : raw & 0xFFFFFFFFu;
}

std::string NonFinite(Extended value) {
    // NaN is tested first because its comparison with zero is false and would otherwise read as
    // "INF".
    if (std::isnan(value)) return "NAN";
    return value < 0 ? "-INF" : "INF";
}

std::string WithSign(bool negative, std::string text) {
    return negative ? "-" + text : text;
}

// Writes d.ddE+ddd: 1234.5 at precision 3 has the digits "123" and exponent 3 and, with a "."
// separator, gives 1.23E+003. Precision must be at least 1, since digits[0] is read.
std::string Scientific(Extended value, int precision) {
    if (!std::isfinite(value)) return NonFinite(value);
    std::string digits(static_cast<size_t>(precision), '0');
    int exponent = 0;
    // RoundToSignificant takes only non-zero values, so zero keeps the prepared row of '0' digits
    // and exponent 0.
    if (value != 0) {
        auto rounded = detail::RoundToSignificant(value, precision);
        digits = rounded.digits;
        exponent = rounded.exponent;
    }
    std::string text(1, digits[0]);
    if (precision > 1) text += DecimalSeparator() + digits.substr(1);
    std::string exponentDigits = UnsignedToText(static_cast<uint64_t>(std::abs(exponent)), 10);
    // Three digits are the minimum; a four-digit exponent, which Extended can reach, is kept
    // whole.
    if (exponentDigits.size() < 3) exponentDigits.insert(0, 3 - exponentDigits.size(), '0');
    text += std::string("E") + (exponent < 0 ? '-' : '+') + exponentDigits;
    return WithSign(value < 0 && value != 0, text);
}

// Works on the scaled integer as text: 1234.5 with 2 decimals comes back as "123450" and is split
// into "1234" and "50". RoundToDecimals is limited to magnitudes below 1e18, so larger values must
// leave before it is called.
std::string Fixed(Extended value, int decimals, bool thousands) {
    if (!std::isfinite(value)) return NonFinite(value);
    // Beyond 18 integer digits the digits carry no information; the general form is shorter.
    if (std::fabs(value) >= 1e18L) return FloatToStrGeneral(value, kMaxFloatDigits);
    std::string digits = detail::RoundToDecimals(value, decimals);
    // A value that rounds to zero loses its minus: -0.004 with 2 decimals is "0.00", not "-0.00".
    const bool negative = value < 0 && digits.find_first_not_of('0') != std::string::npos;
    // Leaves at least one digit before the separator: 0.05 with 2 decimals comes back as "5", is
    // padded to "005" and splits into "0" and "05".
    if (digits.size() < static_cast<size_t>(decimals) + 1)
        digits.insert(0, decimals + 1 - digits.size(), '0');
    std::string integerPart = digits.substr(0, digits.size() - decimals);
    const char thousand = ThousandSeparator();
    // Groups are cut from the right so positions still to come do not shift: 1234567 becomes
    // 1234,567 and then 1,234,567. A '\0' separator turns grouping off.
    if (thousands && thousand != '\0')
        for (size_t i = integerPart.size(); i > 3; i -= 3) integerPart.insert(i - 3, 1, thousand);
    std::string text = integerPart;
    if (decimals > 0) text += DecimalSeparator() + digits.substr(digits.size() - decimals);
    return WithSign(negative, text);
}

[[noreturn]] void InvalidFormat(std::string_view format) {
    throw EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
}

// Makes one pass over the format and is used for a single Run, as pos_ and next_ are not reset.
// The views it holds must outlive it.
class Formatter {
public:
    Formatter(std::string_view format, std::span<const FormatArg> args)
        : format_(format), args_(args) {}

    std::string Run() {
        std::string out;
        while (pos_ < format_.size()) {
            const size_t percent = format_.find('%', pos_);
            if (percent == std::string_view::npos) {
                out.append(format_.substr(pos_));
                break;
            }
            out.append(format_.substr(pos_, percent - pos_));
            pos_ = percent + 1;
            // "%%" is a literal percent sign and takes no argument.
            if (pos_ < format_.size() && format_[pos_] == '%') {
                out.push_back('%');
                ++pos_;
                continue;
            }
            out.append(Placeholder());
        }
        return out;
    }

private:
    // Giving '\0' at the end lets the parsing steps test the next character without a bounds check
    // of their own.
    char Peek() const { return pos_ < format_.size() ? format_[pos_] : '\0'; }

    const FormatArg& NextArg() {
        if (next_ >= args_.size())
            throw EConvertError("No argument for format '" + std::string(format_) + "'");
        return args_[next_++];
    }

    // A decimal number or "*" (the next argument); nothing when neither is there.
    std::optional<int> Number() {
        if (Peek() == '*') {
            ++pos_;
            const FormatArg& arg = NextArg();
            if (arg.kind() != FormatArg::Kind::Integer) InvalidFormat(format_);
            // Checked while still 64 bits wide, so the cast to int cannot lose anything.
            if (arg.integer() > kMaxFieldSize || arg.integer() < -kMaxFieldSize) InvalidFormat(format_);
            return static_cast<int>(arg.integer());
        }
        if (Peek() < '0' || Peek() > '9') return std::nullopt;
        int value = 0;
        while (Peek() >= '0' && Peek() <= '9') {
            value = value * 10 + (format_[pos_++] - '0');
            // Testing after each digit keeps value from overflowing on a long digit run: it never
            // passes 9999 * 10 + 9.
            if (value > kMaxFieldSize) InvalidFormat(format_);
        }
        return value;
    }

    // Reads index, "-", width, precision and type in that order. A leading number may be index or
    // width, and only a following ":" tells which. In "%1:8.2f" the 1 becomes the index, then
    // width 8 and precision 2 are read, and argument 1 is converted.
    std::string Placeholder() {
        std::optional<int> width = Number();
        if (width && Peek() == ':') {  // it was the index
            ++pos_;
            // Only "*" can deliver a negative number here, and it would become a huge size_t.
            if (*width < 0) InvalidFormat(format_);
            // Later placeholders without an index carry on from the argument after this one.
            next_ = static_cast<size_t>(*width);
            width.reset();
        }
        bool left = false;
        if (!width) {
            if (Peek() == '-') {
                left = true;
                ++pos_;
            }
            width = Number();
        }
        if (width && *width < 0) {  // a negative width from "*" justifies left
            left = true;
            width = -*width;
        }
        int precision = -1;
        if (Peek() == '.') {
            ++pos_;
            // A "." with no number, or a negative one from "*", counts as no precision; -1 makes
            // Convert use the type's default.
            precision = Number().value_or(-1);
            if (precision < 0) precision = -1;
        }
        if (pos_ >= format_.size()) InvalidFormat(format_);
        // Setting bit 0x20 folds upper-case letters to lower case, so "%D" and "%d" are the same.
        const char type = static_cast<char>(format_[pos_++] | 0x20);
        std::string text = Convert(type, precision);
        const size_t size = static_cast<size_t>(width.value_or(0));
        // Width is a minimum: longer text is never cut.
        if (text.size() < size) {
            if (left) text.append(size - text.size(), ' ');
            else text.insert(0, size - text.size(), ' ');
        }
        return text;
    }

    const FormatArg& ArgOf(FormatArg::Kind kind) {
        const FormatArg& arg = NextArg();
        if (arg.kind() != kind) InvalidFormat(format_);
        return arg;
    }

    // For integers the precision is the least number of digits. Padding happens before the sign is
    // added, so -42 with "%.5d" gives -00042.
    static std::string ZeroPadded(std::string digits, int precision) {
        if (precision > 0 && digits.size() < static_cast<size_t>(precision))
            digits.insert(0, precision - digits.size(), '0');
        return digits;
    }

    static int FloatDigits(int precision, int byDefault) {
        if (precision < 0) return byDefault;
        return std::min(precision, kMaxFloatDigits);
    }

    std::string Convert(char type, int precision) {
        using Kind = FormatArg::Kind;
        switch (type) {
            case 'd': {
                const FormatArg& arg = ArgOf(Kind::Integer);
                if (arg.isUnsigned()) return ZeroPadded(UnsignedToText(AsUnsigned(arg), 10), precision);
                const int64_t v = arg.integer();
                const uint64_t magnitude = v < 0 ? 0u - static_cast<uint64_t>(v) : v;
                return WithSign(v < 0, ZeroPadded(UnsignedToText(magnitude, 10), precision));
            }
            case 'u':
                return ZeroPadded(UnsignedToText(AsUnsigned(ArgOf(Kind::Integer)), 10), precision);
            case 'x':
                return ZeroPadded(UnsignedToText(AsUnsigned(ArgOf(Kind::Integer)), 16), precision);
            case 'e':
                // "%.0e" would ask for no significant digits at all, hence the lower limit of 1;
                // "f" needs none, as zero decimals are valid there.
                return Scientific(ArgOf(Kind::Float).floatValue(), std::max(1, FloatDigits(precision, 15)));
            case 'f':
                return Fixed(ArgOf(Kind::Float).floatValue(), FloatDigits(precision, 2), false);
            case 'n':
            case 'm':
                return Fixed(ArgOf(Kind::Float).floatValue(), FloatDigits(precision, 2), true);
            case 'g':
                return FloatToStrGeneral(ArgOf(Kind::Float).floatValue(),
                                         std::max(1, FloatDigits(precision, 15)));
            case 's': {
                std::string_view text = ArgOf(Kind::Text).text();
                // For text the precision is the largest length: "abcdef" with "%.3s" gives "abc".
                if (precision >= 0 && text.size() > static_cast<size_t>(precision))
                    text = text.substr(0, precision);
                return std::string(text);
            }
            case 'p': {
                const auto address = reinterpret_cast<uintptr_t>(ArgOf(Kind::Pointer).pointer());
                return ZeroPadded(UnsignedToText(address, 16), 16);
            }
            default:
                InvalidFormat(format_);
        }
    }

    std::string_view format_;
    std::span<const FormatArg> args_;
    // Next character of format_ to read.
    size_t pos_ = 0;
    // Argument the next placeholder or "*" takes; an index such as "2:" moves it.
    size_t next_ = 0;
};

// The text of a format that is one general-number placeholder without flags and with at most
// two-digit width and precision ("%1.5g", "%.4g", "%g"), as the Formatter would give it; nothing
// for any other format. Number columns are written with such a format, one number at a time.
bool LoneGeneralNumber(std::string_view format, std::span<const FormatArg> args, std::string& text) {
    // Seven characters is the longest form accepted, as in "%12.10g".
    if (format.size() < 2 || format.size() > 7 || format[0] != '%') return false;
    // A missing or wrong argument is left to the Formatter, which raises the error.
    if (args.empty() || args[0].kind() != FormatArg::Kind::Float) return false;
    size_t pos = 1;
    // Reads up to three digits, one more than allowed, so that a count of 3 tells the caller the
    // number is too long.
    auto digits = [&](int& value) {
        const size_t start = pos;
        value = 0;
        while (pos < format.size() && pos - start < 3 && format[pos] >= '0' && format[pos] <= '9')
            value = value * 10 + (format[pos++] - '0');
        return pos - start;
    };
    int width = 0, precision = -1;
    if (digits(width) > 2) return false;
    if (pos < format.size() && format[pos] == '.') {
        ++pos;
        int value = 0;
        const size_t count = digits(value);
        if (count > 2) return false;
        if (count > 0) precision = value;
    }
    // The type letter must be the last character; an index, a flag or text after it sends the
    // format to the Formatter.
    if (pos + 1 != format.size() || (format[pos] | 0x20) != 'g') return false;
    text = FloatToStrGeneral(args[0].floatValue(), std::max(1, precision < 0 ? 15 : precision));
    if (text.size() < static_cast<size_t>(width)) text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
    return true;
}

}  // namespace

std::string Format(std::string_view format, std::span<const FormatArg> args) {
    std::string text;
    if (!LoneGeneralNumber(format, args, text)) text = Formatter(format, args).Run();
    return text;
}

// Writes plain notation for exponents from -4 to precision - 1 and d.dddE form otherwise. At
// precision 5 with a "." separator, 0.00012 stays 0.00012, 0.000012 becomes 1.2E-5 and 123456
// becomes 1.2346E5.
std::string FloatToStrGeneral(Extended value, int precision) {
    if (!std::isfinite(value)) return NonFinite(value);
    // Zero has no non-zero first digit to round to, and negative zero also leaves here without a
    // sign.
    if (value == 0) return "0";
    precision = std::clamp(precision, 1, kMaxFloatDigits);
    // The text is built in place, as it is written for every number of a file.
    char digits[detail::MaxSignificantDigits];
    const int exponent = detail::RoundToSignificant(value, precision, digits);
    int count = precision;  // trailing zeros are dropped; the first digit is not one
    while (digits[count - 1] == '0') --count;
    const char separator = DecimalSeparator();
    // Large enough: the longest plain form is a sign, "0", the separator, 3 zeros and 18 digits,
    // 24 characters in all.
    char buffer[64];
    char* out = buffer;
    if (value < 0) *out++ = '-';
    auto copyDigits = [&](int from, int to) {
        for (int i = from; i < to; ++i) *out++ = digits[i];
    };
    if (exponent > -5 && exponent < precision) {
        if (exponent >= 0) {
            // Places past count are zeros dropped above that the integer part still needs: 1200
            // keeps the digits "12" and gets two zeros back.
            for (int i = 0; i <= exponent; ++i) *out++ = i < count ? digits[i] : '0';
            if (count > exponent + 1) {
                *out++ = separator;
                copyDigits(exponent + 1, count);
            }
        } else {
            *out++ = '0';
            *out++ = separator;
            // An exponent of -3 puts two zeros after the separator, as in 0.0012.
            for (int i = 0; i < -exponent - 1; ++i) *out++ = '0';
            copyDigits(0, count);
        }
        return std::string(buffer, out);
    }
    *out++ = digits[0];
    if (count > 1) {
        *out++ = separator;
        copyDigits(1, count);
    }
    *out++ = 'E';
    // IntToStr adds neither a plus sign nor padding, unlike the three-digit exponent of
    // Scientific.
    return std::string(buffer, out) + IntToStr(exponent);
}

}  // namespace lumo
