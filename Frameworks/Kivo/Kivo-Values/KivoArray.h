#pragma once
// KivoArray: an ordered list of values; items may be invalid values.

#include "Kivo-Values/KivoValue.h"

class KIVO_EXPORT KivoArray : public KivoValue {
public:
    KivoArray();  // a new empty array
    // Shares the payload when it is an array; otherwise the array is invalid.
    explicit KivoArray(const sptr_t<value_data>& payload) noexcept;

    int NumItems() const;
    // The item (shared), or an invalid value for an index outside 0 .. NumItems() - 1.
    KivoValue operator[](int index) const;

    void Append(const KivoValue& value);
    // Replaces the item at the index; an index at or past the end first grows the array with
    // invalid items. A negative index does nothing, and so does one whose growth cannot be
    // allocated (INT_MAX items take 32 GiB): the array stays as it was.
    void AddEntry(int index, const KivoValue& value);
    // Appends the other array's items, shared. Given this very array, it appends the items it
    // held before the call.
    void AppendItemsOfArray(const KivoArray& other);

private:
    void copy_on_write();
};
