/*
 * Keeps the two process-wide separators in independent atomics, each read and written whole, but
 * not the two as one step; the scoped class saves both, sets its own and puts the old ones back.
 */
#include "rtl/Separators.h"

#include <atomic>

namespace lumo {

namespace {
std::atomic<char> gDecimal{'.'};
std::atomic<char> gThousand{','};
}  // namespace

char DecimalSeparator() { return gDecimal.load(std::memory_order_relaxed); }
void SetDecimalSeparator(char separator) { gDecimal.store(separator, std::memory_order_relaxed); }
char ThousandSeparator() { return gThousand.load(std::memory_order_relaxed); }
void SetThousandSeparator(char separator) { gThousand.store(separator, std::memory_order_relaxed); }

ScopedSeparators::ScopedSeparators(char decimal, char thousand)
    : decimal_(DecimalSeparator()), thousand_(ThousandSeparator()) {
    // The initialisers above have already saved the old values, which these calls overwrite.
    SetDecimalSeparator(decimal);
    SetThousandSeparator(thousand);
}

ScopedSeparators::~ScopedSeparators() {
    SetDecimalSeparator(decimal_);
    SetThousandSeparator(thousand_);
}

}  // namespace lumo
