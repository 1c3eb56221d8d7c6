#pragma once
// KivoValue: a handle on a shared, reference-counted value payload (an atom, a map, a set or an
// array), or an invalid value when it holds none. Copies share the payload; the container
// handles copy a shared payload before they change it, so a change made through one handle is
// never seen through another.

#include <string>

#include "Kivo-Values/KivoExport.h"
#include "Kivo-Values/option.h"
#include "Kivo-Values/sptr.h"

class value_data;
class KivoAtom;
class KivoMap;
class KivoSet;
class KivoArray;

class KIVO_EXPORT KivoValue {
public:
    KivoValue() noexcept;  // invalid
    KivoValue(const std::string& text);  // a new atom
    KivoValue(const char* text);         // a new atom (a null pointer gives the empty text)
    KivoValue(const KivoValue& other) noexcept;
    KivoValue(KivoValue&& other) noexcept;  // leaves other invalid
    KivoValue& operator=(const KivoValue& other) noexcept;
    KivoValue& operator=(KivoValue&& other) noexcept;
    virtual ~KivoValue();

    virtual bool IsAtom() const;
    virtual bool IsMap() const;
    virtual bool IsSet() const;
    virtual bool IsArray() const;
    virtual bool IsValid() const;
    // A handle of the asked kind sharing this payload, or an invalid one of that kind.
    virtual KivoAtom AsAtom() const;
    virtual KivoMap AsMap() const;
    virtual KivoSet AsSet() const;
    virtual KivoArray AsArray() const;

    // Atom readings: AsAtom() followed by the KivoAtom reading of the same name, so a value that
    // is not an atom reads as the empty text, false, 0 and 0.0.
    bool IsBoolean() const;
    bool IsInteger() const;
    bool IsFloat() const;
    bool IsNumber() const;
    // A reference into the shared atom payload, valid while some handle keeps that payload alive.
    // Binding it from a temporary handle that is the payload's only owner leaves it dangling.
    const std::string& AsString() const;
    bool AsBoolean() const;
    int AsInteger() const;
    double AsFloat() const;
    option<std::string> AsStringOption() const;
    option<bool> AsBooleanOption() const;
    option<int> AsIntegerOption() const;
    option<double> AsFloatOption() const;

protected:
    explicit KivoValue(const sptr_t<value_data>& payload) noexcept;

    sptr_t<value_data> m_payload;
};

// Path steps: value / key looks the key up (without regard to ASCII case) in the value taken as a
// map. The result is invalid when the value is not a map or lacks the key; a key that is not an
// atom looks up the empty key.
KIVO_EXPORT KivoValue operator/(const KivoValue& value, const std::string& key);
KIVO_EXPORT KivoValue operator/(const KivoValue& value, const char* key);
KIVO_EXPORT KivoValue operator/(const KivoValue& value, const KivoAtom& key);
KIVO_EXPORT KivoValue operator/(const KivoValue& value, const KivoValue& key);
