#pragma once
// The largest count of a scan and its pixel, as the device classes store it in the current set.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "devices/Prim.h"
#include "rtl/Extended.h"

namespace lumo {

// A count rounded half to even into the int32 range; 0 for NaN.
inline int32_t RoundCount(Extended Value) {
    if (std::isnan(Value)) return 0;
    constexpr Extended Lo = std::numeric_limits<int32_t>::min();
    constexpr Extended Hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(Round(std::clamp(Value, Lo, Hi)));
}

// Values are compared as they are, not as rounded counts, so the pixel is the one of the largest
// value.
class TLargestCount {
public:
    void Offer(Extended Value, int32_t Pixel) {
        if (Value > FValue) {
            FValue = Value;
            FPixel = Pixel;
        }
    }
    // Into the current set: the value rounded, or 0 and pixel 0 when no value was above 0.
    void Store(TLumoHardwarePrim& Device) const {
        Device.SetMaxAdcValue(RoundCount(FValue));
        Device.SetMaxAdcPixel(FPixel);
    }

private:
    Extended FValue = 0;
    int32_t FPixel = 0;
};

}  // namespace lumo
