#pragma once
// A small variant: null, Boolean, integer, extended or text, with the conversions of the
// Pascal run-time. A conversion that cannot be made (null to a number, a text that is no
// number, a value outside the target's range) raises EConvertError.

#include <cstdint>
#include <concepts>
#include <string>
#include <variant>

#include "rtl/Extended.h"

namespace lumo {

class Variant {
public:
    enum class Type { Null, Boolean, Integer, Extended, Text };

    Variant() = default;  // null
    Variant(bool value) : value_(value) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    Variant(T value) : value_(static_cast<int64_t>(value)) {}
    template <std::floating_point T>
    Variant(T value) : value_(static_cast<lumo::Extended>(value)) {}
    Variant(std::string value) : value_(std::move(value)) {}
    Variant(const char* value) : value_(std::string(value ? value : "")) {}

    Type type() const { return static_cast<Type>(value_.index()); }
    bool IsNull() const { return type() == Type::Null; }

    // True is -1 and False 0 as a number; a text converts with the process-wide separator.
    lumo::Extended AsExtended() const;
    // Floats and float texts are rounded (ties to even) and must fit.
    int64_t AsInt64() const;
    int32_t AsInteger() const;
    // Numbers are true when not zero; texts "True"/"False" (any case) or numbers.
    bool AsBoolean() const;
    // Null raises; Booleans are "True"/"False", floats are written with FloatToStr.
    std::string AsString() const;

    friend bool operator==(const Variant&, const Variant&) = default;

private:
    std::variant<std::monostate, bool, int64_t, lumo::Extended, std::string> value_;
};

// The variant as text; an empty text for null.
std::string VarToStr(const Variant& v);

}  // namespace lumo
