/*
 * Implements the common handle: it holds a payload or nothing, tells the payload's kind, and hands
 * out typed handles that share it. The atom readings and the path operators first convert to a
 * KivoAtom or KivoMap and let that type answer. A wrong kind becomes an invalid typed handle, so
 * callers get that type's fallback result instead of an error.
 */
#include "Kivo-Values/KivoValue.h"

#include "Kivo-Values/KivoArray.h"
#include "Kivo-Values/KivoAtom.h"
#include "Kivo-Values/KivoMap.h"
#include "Kivo-Values/KivoSet.h"
#include "Kivo-Values/value_data.h"

option<std::string> Some(const std::string& text) { return {true, text}; }

KivoValue::KivoValue() noexcept = default;
KivoValue::KivoValue(const std::string& text) : m_payload(value_data_atom::make(text)) {}
KivoValue::KivoValue(const char* text) : m_payload(value_data_atom::make(text ? text : "")) {}
KivoValue::KivoValue(const sptr_t<value_data>& payload) noexcept : m_payload(payload) {}
KivoValue::KivoValue(const KivoValue& other) noexcept = default;
KivoValue::KivoValue(KivoValue&& other) noexcept = default;
KivoValue& KivoValue::operator=(const KivoValue& other) noexcept = default;
KivoValue& KivoValue::operator=(KivoValue&& other) noexcept = default;
KivoValue::~KivoValue() = default;

bool KivoValue::IsValid() const { return static_cast<bool>(m_payload); }
// IsValid() comes first in each kind test because an invalid value has no payload to ask.
bool KivoValue::IsAtom() const { return IsValid() && m_payload->kind == kind_atom; }
bool KivoValue::IsMap() const { return IsValid() && m_payload->kind == kind_map; }
bool KivoValue::IsSet() const { return IsValid() && m_payload->kind == kind_set; }
bool KivoValue::IsArray() const { return IsValid() && m_payload->kind == kind_array; }

KivoAtom KivoValue::AsAtom() const { return KivoAtom(IsAtom() ? m_payload : sptr_t<value_data>()); }
KivoMap KivoValue::AsMap() const { return KivoMap(IsMap() ? m_payload : sptr_t<value_data>()); }
KivoSet KivoValue::AsSet() const { return KivoSet(IsSet() ? m_payload : sptr_t<value_data>()); }
KivoArray KivoValue::AsArray() const {
    return KivoArray(IsArray() ? m_payload : sptr_t<value_data>());
}

// True for a map or an invalid value as well, since KivoAtom::IsBoolean does not look at the
// payload. The call does not recurse: AsAtom() returns a KivoAtom, whose own reading hides this
// one.
bool KivoValue::IsBoolean() const { return AsAtom().IsBoolean(); }
bool KivoValue::IsInteger() const { return AsAtom().IsInteger(); }
bool KivoValue::IsFloat() const { return AsAtom().IsFloat(); }
bool KivoValue::IsNumber() const { return AsAtom().IsNumber(); }
// The temporary atom shares this handle's payload, which keeps the text alive.
const std::string& KivoValue::AsString() const { return AsAtom().AsString(); }
bool KivoValue::AsBoolean() const { return AsAtom().AsBoolean(); }
int KivoValue::AsInteger() const { return AsAtom().AsInteger(); }
double KivoValue::AsFloat() const { return AsAtom().AsFloat(); }
option<std::string> KivoValue::AsStringOption() const { return AsAtom().AsStringOption(); }
option<bool> KivoValue::AsBooleanOption() const { return AsAtom().AsBooleanOption(); }
option<int> KivoValue::AsIntegerOption() const { return AsAtom().AsIntegerOption(); }
option<double> KivoValue::AsFloatOption() const { return AsAtom().AsFloatOption(); }

// Steps can be chained without a test between them: if a is missing in value / "a" / "b", the
// first step gives an invalid value, its AsMap() is an invalid map, and the second lookup is
// invalid too.
KivoValue operator/(const KivoValue& value, const std::string& key) { return value.AsMap()[key]; }
KivoValue operator/(const KivoValue& value, const char* key) { return value.AsMap()[key]; }
KivoValue operator/(const KivoValue& value, const KivoAtom& key) { return value.AsMap()[key]; }
KivoValue operator/(const KivoValue& value, const KivoValue& key) {
    return value.AsMap()[key.AsAtom()];
}
