#pragma once
// Test access to the payload behind a handle.

#include <cstdint>

#include "Kivo-Values/KivoValue.h"
#include "Kivo-Values/value_data.h"

namespace kivo_test {

inline value_data* payload(const KivoValue& value) { return payload_of(value); }

inline int32_t refcount(const KivoValue& value) {
    return payload(value) ? payload(value)->m_refcnt.load() : 0;
}

}  // namespace kivo_test
