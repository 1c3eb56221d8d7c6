#pragma once
// KivoSet: distinct texts, compared like map keys; a member keeps the spelling it was first
// added with.

#include <string>

#include "Kivo-Values/KivoArray.h"
#include "Kivo-Values/KivoValue.h"

class KIVO_EXPORT KivoSet : public KivoValue {
public:
    KivoSet();  // a new empty set
    // Shares the payload when it is a set; otherwise the set is invalid.
    explicit KivoSet(const sptr_t<value_data>& payload) noexcept;

    // The atom forms do nothing (or answer false) for an invalid atom.
    void AddEntry(const std::string& text);
    void AddEntry(const KivoAtom& text);
    void AddEntry(const char* text);
    void DelEntry(const std::string& text);
    void DelEntry(const KivoAtom& text);
    void DelEntry(const char* text);
    bool Contains(const std::string& text) const;
    bool Contains(const KivoAtom& text) const;
    bool Contains(const char* text) const;

    // A new array of one atom per member, in set order; valid and empty for an invalid set.
    KivoArray AsArray() const override;

private:
    void copy_on_write();
};
