#pragma once
// KivoAtom: the leaf of a value tree, one text that never changes. Numbers and truth values are
// atoms whose text reads as one.

#include <string>

#include "Kivo-Values/KivoValue.h"

class KIVO_EXPORT KivoAtom : public KivoValue {
public:
    KivoAtom(const std::string& text);
    KivoAtom(const char* text);  // a null pointer gives the empty text
    explicit KivoAtom(int number);     // decimal text
    explicit KivoAtom(bool flag);      // "1" or "0"
    explicit KivoAtom(double number);  // printf "%.32g" text
    // Shares the payload when it is an atom; otherwise the atom is invalid.
    explicit KivoAtom(const sptr_t<value_data>& payload) noexcept;

    const std::string& AsString() const;  // the shared text; empty when invalid
    bool IsBoolean() const;               // always true
    bool IsInteger() const;               // only ASCII digits (the empty text included)
    bool IsFloat() const;
    bool IsNumber() const;
    bool AsBoolean() const;
    int AsInteger() const;
    double AsFloat() const;
    option<std::string> AsStringOption() const;
    option<bool> AsBooleanOption() const;  // always present
    option<int> AsIntegerOption() const;   // present when IsInteger: AsFloat truncated
    option<double> AsFloatOption() const;  // present when IsFloat
};
