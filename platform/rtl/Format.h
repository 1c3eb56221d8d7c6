#pragma once
// Format and FloatToStr with the Pascal run-time's rules; never printf, never the C locale.
//
// A placeholder is  %[index:][-][width][.precision]type  where index, width and precision are
// decimal numbers or "*" (taken from the next argument, which must be an integer); "%%" is a
// percent sign. An index makes that argument the current one; later placeholders continue after
// it. Types, in either case:
//   d  integer; the precision is a minimum digit count, padded with zeros
//   u  integer as unsigned (of its own width, at least 32 bits)
//   x  integer as upper-case hexadecimal (unsigned, as u); the precision pads with zeros
//   e  float: precision significant digits (15 by default), "E", sign, at least 3 exponent digits
//   f  float: precision decimals (2 by default)
//   g  float: general format (see FloatToStr), precision significant digits (15 by default)
//   n  float: as f with the thousand separator
//   m  float: as n (there is no currency symbol)
//   s  text; the precision keeps at most that many characters
//   p  pointer: 16 upper-case hexadecimal digits
// The width pads with blanks on the left, on the right after "-". Floats are rounded half away
// from zero at the last written digit; NaN and infinities are written "NAN", "INF", "-INF". The
// decimal and thousand separators are the process-wide ones (Separators.h).
//
// A placeholder whose argument is missing or of another kind, an unknown type letter, or a
// width or precision above 9999 raises EConvertError; arguments left over are ignored.

#include <cstdint>
#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "rtl/Extended.h"

namespace lumo {

// One argument of Format. It refers to text it was given; use it within the call.
class FormatArg {
public:
    enum class Kind { Integer, Float, Text, Pointer };

    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    FormatArg(T value)
        : kind_(Kind::Integer),
          integer_(static_cast<int64_t>(value)),
          bits_(static_cast<int>(sizeof(T) * 8)),
          unsigned_(std::is_unsigned_v<T>) {}
    template <std::floating_point T>
    FormatArg(T value) : kind_(Kind::Float), float_(value) {}
    FormatArg(char c) : kind_(Kind::Text), char_(c), text_(&char_, 1) {}
    FormatArg(const char* text) : kind_(Kind::Text), text_(text ? text : "") {}
    FormatArg(std::string_view text) : kind_(Kind::Text), text_(text) {}
    FormatArg(const std::string& text) : kind_(Kind::Text), text_(text) {}
    FormatArg(const void* pointer) : kind_(Kind::Pointer), pointer_(pointer) {}
    FormatArg(std::nullptr_t) : kind_(Kind::Pointer), pointer_(nullptr) {}
    FormatArg(bool) = delete;  // a Boolean is not a Format argument

    FormatArg(const FormatArg& other) { *this = other; }
    FormatArg& operator=(const FormatArg& other);

    Kind kind() const { return kind_; }
    int64_t integer() const { return integer_; }
    int bits() const { return bits_; }
    bool isUnsigned() const { return unsigned_; }
    Extended floatValue() const { return float_; }
    std::string_view text() const { return text_; }
    const void* pointer() const { return pointer_; }

private:
    Kind kind_;
    int64_t integer_ = 0;
    int bits_ = 64;
    bool unsigned_ = false;
    Extended float_ = 0;
    char char_ = 0;
    std::string_view text_;
    const void* pointer_ = nullptr;
};

std::string Format(std::string_view format, std::span<const FormatArg> args);
inline std::string Format(std::string_view format, std::initializer_list<FormatArg> args) {
    return Format(format, std::span<const FormatArg>(args.begin(), args.size()));
}

// The general format with `precision` significant digits (1 .. 18): rounded half away from
// zero; with the rounded value written d.ddd x 10^e, fixed notation without trailing zeros when
// -5 < e < precision, otherwise d.ddd without trailing zeros, "E", "-" only for a negative
// exponent and the exponent without leading zeros ("1E20", "1.5E-7", "0.0001", "1E-5").
std::string FloatToStrGeneral(Extended value, int precision);

// The general format with 15 significant digits.
inline std::string FloatToStr(Extended value) { return FloatToStrGeneral(value, 15); }

std::string IntToStr(int64_t value);

}  // namespace lumo
