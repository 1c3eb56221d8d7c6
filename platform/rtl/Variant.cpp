/*
 * Converts the value a variant holds to the number, Boolean or text asked for, or raises
 * EConvertError. The conversions switch on type(), return from the cases they can serve and hand
 * the others to CannotConvert. AsInteger narrows the result of AsInt64, so both parse and round
 * alike. Nothing here changes the variant.
 */
#include "rtl/Variant.h"

#include <cmath>
#include <limits>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/NumberText.h"
#include "rtl/Text.h"

namespace lumo {

namespace {

// These names go into error messages and differ from the enumerators in places: Integer reads as
// Int64 and Text as String.
const char* TypeName(Variant::Type type) {
    switch (type) {
        case Variant::Type::Null: return "Null";
        case Variant::Type::Boolean: return "Boolean";
        case Variant::Type::Integer: return "Int64";
        case Variant::Type::Extended: return "Extended";
        case Variant::Type::Text: return "String";
    }
    return "Unknown";
}

// Marked noreturn so that the conversions can end with this call and need no return value after
// it.
[[noreturn]] void CannotConvert(Variant::Type from, const char* to) {
    throw EConvertError(std::string("Could not convert variant of type (") + TypeName(from) +
                        ") into type (" + to + ")");
}

[[noreturn]] void Overflow(Variant::Type from, const char* to) {
    throw EConvertError(std::string("Arithmetic overflow converting variant of type (") +
                        TypeName(from) + ") into type (" + to + ")");
}

}  // namespace

Extended Variant::AsExtended() const {
    switch (type()) {
        case Type::Boolean: return std::get<bool>(value_) ? -1 : 0;
        case Type::Integer: return static_cast<Extended>(std::get<int64_t>(value_));
        case Type::Extended: return std::get<Extended>(value_);
        case Type::Text: {
            // A text that does not parse breaks out to the error below the switch, so value is
            // never read unset.
            Extended value;
            if (TryStrToFloat(std::get<std::string>(value_), value)) return value;
            break;
        }
        case Type::Null: break;
    }
    CannotConvert(type(), "Extended");
}

int64_t Variant::AsInt64() const {
    Extended x = 0;
    switch (type()) {
        case Type::Boolean: return std::get<bool>(value_) ? -1 : 0;
        case Type::Integer: return std::get<int64_t>(value_);
        case Type::Extended: x = std::get<Extended>(value_); break;
        case Type::Text: {
            const std::string& text = std::get<std::string>(value_);
            int64_t i;
            // Whole-number texts return here without passing through a float. Others are tried as
            // floats: "2.5" becomes 2.5 and then rounds to the even 2.
            if (TryStrToInt64(text, i)) return i;
            if (!TryStrToFloat(text, x)) CannotConvert(type(), "Int64");
            break;
        }
        case Type::Null: CannotConvert(type(), "Int64");
    }
    const int64_t rounded = Round(x);
    // Round has no other way to report NaN, infinity or a value out of range, so its marker must
    // be tested before the result is used. Integers and integer texts have returned by now.
    if (rounded == kIntegerIndefinite) Overflow(type(), "Int64");
    return rounded;
}

int32_t Variant::AsInteger() const {
    const int64_t v = AsInt64();
    // Compared while still 64 bits wide, since the cast would silently change a larger value:
    // 2147483647 passes, 2147483648 raises.
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        Overflow(type(), "Integer");
    return static_cast<int32_t>(v);
}

bool Variant::AsBoolean() const {
    switch (type()) {
        case Type::Boolean: return std::get<bool>(value_);
        case Type::Integer: return std::get<int64_t>(value_) != 0;
        case Type::Extended: return std::get<Extended>(value_) != 0;
        case Type::Text: {
            const std::string& text = std::get<std::string>(value_);
            // The two words are tried before the number, so "TRUE" gives true, "0" false and "-1"
            // true; other texts raise.
            if (SameText(text, "True")) return true;
            if (SameText(text, "False")) return false;
            Extended x;
            if (TryStrToFloat(text, x)) return x != 0;
            break;
        }
        case Type::Null: break;
    }
    CannotConvert(type(), "Boolean");
}

std::string Variant::AsString() const {
    switch (type()) {
        case Type::Boolean: return std::get<bool>(value_) ? "True" : "False";
        case Type::Integer: return IntToStr(std::get<int64_t>(value_));
        case Type::Extended: return FloatToStr(std::get<Extended>(value_));
        case Type::Text: return std::get<std::string>(value_);
        case Type::Null: break;
    }
    CannotConvert(type(), "String");
}

// Null has to be caught first because AsString raises on it.
std::string VarToStr(const Variant& v) { return v.IsNull() ? std::string() : v.AsString(); }

}  // namespace lumo
