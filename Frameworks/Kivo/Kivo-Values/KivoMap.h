#pragma once
// KivoMap: text keys to values. Keys are compared without regard to the case of ASCII letters
// (up to an embedded NUL); a stored key keeps the spelling it was first added with.

#include <string>

#include "Kivo-Values/KivoValue.h"

class KIVO_EXPORT KivoMap : public KivoValue {
public:
    KivoMap();  // a new empty map
    // Shares the payload when it is a map; otherwise the map is invalid.
    explicit KivoMap(const sptr_t<value_data>& payload) noexcept;

    // One atom per key, in key order; invalid when the map is.
    KivoArray GetKeys() const;
    bool HasKey(const std::string& key) const;
    bool HasKey(const KivoAtom& key) const;
    bool HasKey(const char* key) const;
    // The entry's value (shared), or an invalid value; never inserts.
    KivoValue operator[](const std::string& key) const;
    KivoValue operator[](const KivoAtom& key) const;
    KivoValue operator[](const char* key) const;

    // Stores the value (an invalid one too); an existing key keeps its spelling.
    void AddEntry(const std::string& key, const KivoValue& value);
    void AddEntry(const KivoAtom& key, const KivoValue& value);
    void AddEntry(const char* key, const KivoValue& value);
    void DelEntry(const std::string& key);
    void DelEntry(const KivoAtom& key);
    void DelEntry(const char* key);
    // AddEntry of every entry of the other map, in its key order, sharing the values.
    void AddEntriesFromMap(KivoMap other);

private:
    void copy_on_write();
};
