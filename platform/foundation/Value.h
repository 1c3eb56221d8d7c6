#pragma once
// The configuration value type: what property lists and attribute dictionaries hold.
// A value is null, a boolean, an integer, a real, a text, data, a date, an array of values or a
// dictionary from text keys to values (insertion-ordered). Values are copied like any C++ value.
//
// The coercions follow the rules the framework's configuration relies on: a text or a number
// answers intValue, doubleValue and boolValue; description() is the "%@" text of the value,
// "(null)" for an absent one.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/FoundationExport.h"
#include "foundation/OrderedMap.h"

namespace foundation {

class Value;
using Array = std::vector<Value>;
using Dictionary = OrderedMap<Value>;
using Data = std::vector<uint8_t>;

// A moment as seconds since 1970-01-01 00:00:00 UTC.
struct Date {
    double secondsSince1970 = 0;
    bool operator==(const Date&) const = default;
};

class FOUNDATION_EXPORT Value {
public:
    enum class Type { Null, Bool, Integer, Real, String, Data, Date, Array, Dictionary };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool v) : v_(v) {}
    Value(int v) : v_(static_cast<int64_t>(v)) {}
    Value(long v) : v_(static_cast<int64_t>(v)) {}
    Value(long long v) : v_(static_cast<int64_t>(v)) {}
    Value(unsigned v) : v_(static_cast<int64_t>(v)) {}
    Value(double v) : v_(v) {}
    Value(const char* v) : v_(std::string(v ? v : "")) {}
    Value(std::string_view v) : v_(std::string(v)) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(foundation::Data v) : v_(std::move(v)) {}
    Value(foundation::Date v) : v_(v) {}
    Value(foundation::Array v) : v_(std::move(v)) {}
    Value(foundation::Dictionary v) : v_(std::move(v)) {}

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isNumber() const { return type() == Type::Bool || type() == Type::Integer || type() == Type::Real; }

    // The stored alternative, or null when the value is of another type.
    const bool* asBool() const { return std::get_if<bool>(&v_); }
    const int64_t* asInteger() const { return std::get_if<int64_t>(&v_); }
    const double* asReal() const { return std::get_if<double>(&v_); }
    const std::string* asString() const { return std::get_if<std::string>(&v_); }
    const foundation::Data* asData() const { return std::get_if<foundation::Data>(&v_); }
    const foundation::Date* asDate() const { return std::get_if<foundation::Date>(&v_); }
    const foundation::Array* asArray() const { return std::get_if<foundation::Array>(&v_); }
    foundation::Array* asArray() { return std::get_if<foundation::Array>(&v_); }
    const foundation::Dictionary* asDictionary() const { return std::get_if<foundation::Dictionary>(&v_); }
    foundation::Dictionary* asDictionary() { return std::get_if<foundation::Dictionary>(&v_); }

    // Number coercions of texts and numbers; every other type gives 0 / NO.
    // Texts: leading white space and a sign are skipped, reading stops at the first character
    // that does not fit (intValue "12abc" is 12, " -3" is -3, "x" is 0); intValue saturates at the
    // 32-bit range. boolValue of a text is YES when it starts (after white space and a sign)
    // with Y, y, T, t or a digit 1-9 after any leading zeros. Reals convert to integers by
    // truncation, saturating; NaN gives 0. Numbers never depend on the C locale.
    int32_t intValue() const;
    int64_t integerValue() const;
    double doubleValue() const;
    bool boolValue() const;

    // The "%@" text: a text as it is, integers in decimal, reals in the shortest form that reads
    // back the same, booleans as 1 or 0, "(null)" for null; arrays, dictionaries, data and dates
    // in the multi-line property-list-like form.
    std::string description() const;

    bool operator==(const Value& other) const { return v_ == other.v_; }

private:
    std::variant<std::monostate, bool, int64_t, double, std::string, foundation::Data, foundation::Date,
                 foundation::Array, foundation::Dictionary>
        v_;
};

// The "%@" text of a value that may be absent: "(null)" when it is.
FOUNDATION_EXPORT std::string describe(const Value* value);

// Writes the description (test output, diagnostics).
FOUNDATION_EXPORT std::ostream& operator<<(std::ostream& out, const Value& value);

// The text stored under the key, or null when the key is absent or holds no text.
FOUNDATION_EXPORT const std::string* stringForKey(const Dictionary& dict, std::string_view key);

}  // namespace foundation
