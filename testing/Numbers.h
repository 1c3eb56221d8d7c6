#pragma once
// The infinities and NaN of the library's Extended type, which the numeric tests feed in.

#include <limits>

#include "rtl/Extended.h"

namespace station::test {

inline constexpr lumo::Extended kInf = std::numeric_limits<lumo::Extended>::infinity();
inline constexpr lumo::Extended kNaN = std::numeric_limits<lumo::Extended>::quiet_NaN();

}  // namespace station::test
