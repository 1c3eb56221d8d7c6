#include "Kivo-Values/KivoArray.h"

#include <new>

#include "Kivo-Values/value_data.h"

namespace {

sptr_t<value_data> array_only(const sptr_t<value_data>& payload) {
    return payload && payload->kind == kind_array ? payload : sptr_t<value_data>();
}

}  // namespace

KivoArray::KivoArray() : KivoValue(sptr_t<value_data>(new value_data_array)) {}
KivoArray::KivoArray(const sptr_t<value_data>& payload) noexcept
    : KivoValue(array_only(payload)) {}

void KivoArray::copy_on_write() { copy_payload_on_write<value_data_array>(m_payload); }

int KivoArray::NumItems() const {
    return IsValid() ? static_cast<int>(payload_as<value_data_array>(m_payload).items.size()) : 0;
}

KivoValue KivoArray::operator[](int index) const {
    if (index < 0 || index >= NumItems()) return KivoValue();
    return payload_as<value_data_array>(m_payload).items[static_cast<size_t>(index)];
}

void KivoArray::Append(const KivoValue& value) {
    if (!IsValid()) return;
    // Held across the copy on write, so an array appended to itself is stored as it was before
    // (the payload never holds itself).
    KivoValue stored = value;
    copy_on_write();
    payload_as<value_data_array>(m_payload).items.push_back(std::move(stored));
}

void KivoArray::AddEntry(int index, const KivoValue& value) {
    if (!IsValid() || index < 0) return;
    KivoValue stored = value;  // as in Append
    copy_on_write();
    auto& items = payload_as<value_data_array>(m_payload).items;
    const auto at = static_cast<size_t>(index);
    if (at >= items.size()) {
        // Growth that cannot be allocated leaves the items as they were (a failed resize changes
        // nothing) and the call does nothing, as on an invalid array.
        try {
            items.resize(at + 1);
        } catch (const std::bad_alloc&) {
            return;
        }
    }
    items[at] = std::move(stored);
}

void KivoArray::AppendItemsOfArray(const KivoArray& other) {
    // Holding the other payload keeps its items as they were, even when it is this array's own:
    // the first Append then copies it before changing anything.
    const KivoArray source = other;
    for (int i = 0; i < source.NumItems(); ++i) Append(source[i]);
}
