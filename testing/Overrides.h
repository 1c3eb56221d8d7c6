#pragma once
// Scoped replacement of a process-wide service for a test: the previous implementation comes
// back however the scope ends, so an early ASSERT leaves nothing changed.
//
//     auto Clock = station::test::Override(lumo::SetClock, [] { return Fixed; });

#include <type_traits>
#include <utility>

#include "seam/Seam.h"

namespace station::test {

template <class Impl>
[[nodiscard]] ScopedOverride<Impl> Override(Impl (*Set)(Impl), std::type_identity_t<Impl> Next) {
    return {Set, std::move(Next)};
}

}  // namespace station::test
