/*
 * Keeps distinct texts in a shared payload, using the same order as the map: check validity, copy
 * a shared payload, then change the members. An invalid set ignores changes and contains nothing.
 */
#include "Kivo-Values/KivoSet.h"

#include "Kivo-Values/KivoAtom.h"
#include "Kivo-Values/value_data.h"

namespace {

sptr_t<value_data> set_only(const sptr_t<value_data>& payload) {
    return payload && payload->kind == kind_set ? payload : sptr_t<value_data>();
}

}  // namespace

KivoSet::KivoSet() : KivoValue(sptr_t<value_data>(new value_data_set)) {}
KivoSet::KivoSet(const sptr_t<value_data>& payload) noexcept : KivoValue(set_only(payload)) {}

void KivoSet::copy_on_write() { copy_payload_on_write<value_data_set>(m_payload); }

void KivoSet::AddEntry(const std::string& text) {
    if (!IsValid()) return;
    copy_on_write();
    // Does nothing for a text already present, so adding Red and then RED leaves the one member
    // Red.
    payload_as<value_data_set>(m_payload).members.try_emplace(text);
}
void KivoSet::AddEntry(const KivoAtom& text) {
    // Without this test an invalid atom would add the empty text, which is what its AsString
    // returns.
    if (text.IsValid()) AddEntry(text.AsString());
}
void KivoSet::AddEntry(const char* text) { AddEntry(Kivo::text_of(text)); }

void KivoSet::DelEntry(const std::string& text) {
    if (!IsValid()) return;
    copy_on_write();
    payload_as<value_data_set>(m_payload).members.erase(text);
}
void KivoSet::DelEntry(const KivoAtom& text) {
    if (text.IsValid()) DelEntry(text.AsString());
}
void KivoSet::DelEntry(const char* text) { DelEntry(Kivo::text_of(text)); }

bool KivoSet::Contains(const std::string& text) const {
    return IsValid() && payload_as<value_data_set>(m_payload).members.contains(text);
}
bool KivoSet::Contains(const KivoAtom& text) const {
    return text.IsValid() && Contains(text.AsString());
}
bool KivoSet::Contains(const char* text) const { return Contains(Kivo::text_of(text)); }

// Overrides the KivoValue form, which gives an invalid array for a set payload. A plain KivoValue
// handle on a set still uses that form, so go through AsSet() first to list its members.
KivoArray KivoSet::AsArray() const {
    KivoArray members;
    if (!IsValid()) return members;
    for (const std::string& member : payload_as<value_data_set>(m_payload).members) {
        members.Append(KivoAtom(member));
    }
    return members;
}
