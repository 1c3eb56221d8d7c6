#pragma once
// The rectangle record: left, upper, right and lower edge.

#include <cstdint>

namespace lumo {

struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    friend bool operator==(const TRect&, const TRect&) = default;
};

}  // namespace lumo
