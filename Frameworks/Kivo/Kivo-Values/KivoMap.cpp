/*
 * Looks up and changes text-keyed entries in a payload that several handles may share. The atom
 * and C string forms turn their key into a std::string and call the string form, which does the
 * work. Each change first checks validity, then calls copy_on_write, and only then touches the
 * entries; on an invalid map it does nothing.
 */
#include "Kivo-Values/KivoMap.h"

#include "Kivo-Values/KivoArray.h"
#include "Kivo-Values/KivoAtom.h"
#include "Kivo-Values/value_data.h"

namespace {

sptr_t<value_data> map_only(const sptr_t<value_data>& payload) {
    return payload && payload->kind == kind_map ? payload : sptr_t<value_data>();
}

}  // namespace

KivoMap::KivoMap() : KivoValue(sptr_t<value_data>(new value_data_map)) {}
KivoMap::KivoMap(const sptr_t<value_data>& payload) noexcept : KivoValue(map_only(payload)) {}

void KivoMap::copy_on_write() { copy_payload_on_write<value_data_map>(m_payload); }

KivoArray KivoMap::GetKeys() const {
    // A default KivoArray is valid and empty, so the invalid result has to be made from a null
    // payload.
    if (!IsValid()) return KivoArray(sptr_t<value_data>());
    KivoArray keys;
    for (const auto& entry : payload_as<value_data_map>(m_payload).entries) {
        keys.Append(KivoAtom(entry.first));
    }
    return keys;
}

// An entry holding an invalid value still counts, so this can be true where operator[] gives an
// invalid value.
bool KivoMap::HasKey(const std::string& key) const {
    return IsValid() && payload_as<value_data_map>(m_payload).entries.contains(key);
}
bool KivoMap::HasKey(const KivoAtom& key) const { return HasKey(key.AsString()); }
bool KivoMap::HasKey(const char* key) const { return HasKey(Kivo::text_of(key)); }

KivoValue KivoMap::operator[](const std::string& key) const {
    if (!IsValid()) return KivoValue();
    const auto& entries = payload_as<value_data_map>(m_payload).entries;
    const Kivo::map_entry* found = entries.find(key);
    return found ? found->second : KivoValue();
}
KivoValue KivoMap::operator[](const KivoAtom& key) const { return (*this)[key.AsString()]; }
KivoValue KivoMap::operator[](const char* key) const { return (*this)[Kivo::text_of(key)]; }

void KivoMap::AddEntry(const std::string& key, const KivoValue& value) {
    if (!IsValid()) return;
    // Held across the copy on write: a map stored into itself then shares the old payload (and
    // the new one gets its own), instead of the payload holding itself.
    const KivoValue stored = value;
    copy_on_write();
    // Taken only after the copy, which may put another payload into m_payload.
    auto& entries = payload_as<value_data_map>(m_payload).entries;
    // Inserts only when the key is absent: adding Name and then NAME leaves one entry, spelled
    // Name, with the second value.
    const auto [entry, added] = entries.try_emplace(key, stored);
    if (!added) entry->second = stored;
}
void KivoMap::AddEntry(const KivoAtom& key, const KivoValue& value) {
    AddEntry(key.AsString(), value);
}
void KivoMap::AddEntry(const char* key, const KivoValue& value) {
    AddEntry(Kivo::text_of(key), value);
}

void KivoMap::DelEntry(const std::string& key) {
    if (!IsValid()) return;
    copy_on_write();
    payload_as<value_data_map>(m_payload).entries.erase(key);
}
void KivoMap::DelEntry(const KivoAtom& key) { DelEntry(key.AsString()); }
void KivoMap::DelEntry(const char* key) { DelEntry(Kivo::text_of(key)); }

// Taking the other map by value keeps its payload held during the loop, so a map added to itself
// is read from the old payload while this one changes.
void KivoMap::AddEntriesFromMap(KivoMap other) {
    const KivoArray keys = other.GetKeys();
    for (int i = 0; i < keys.NumItems(); ++i) {
        const KivoAtom key = keys[i].AsAtom();
        AddEntry(key, other[key]);
    }
}
