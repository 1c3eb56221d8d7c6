// Corrected data of the current set, clearing its background, and the two questions the device
// classes' ReadData asks: the FIA factor that turns counts into counts per ms and accumulation,
// and whether the linearity table applies.

#include "devices/Prim.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumo {

Extended TLumoHardwarePrim::CalculateFIAFactor() { return CalculateFIAFactor(*CurrentSet); }

Extended TLumoHardwarePrim::CalculateFIAFactor(const TLumoSet& Set) {
    if (SpecialIgnoreIAFactor) return 1.0L;
    Extended Time = CalcIntegrationTimeAlign(Set.IntegrationTime);
    // The pulse width of the current set limits any set's time.
    const double PulseWidth = GetPulseWidth();
    if (PulseWidth > 0) Time = std::min<Extended>(Time, PulseWidth);
    // A time of 0 gives an infinite factor; callers test the products they form with it.
    return 1.0L / (Time * GetAccumulationsFactor(Set.Accumulations));
}

bool TLumoHardwarePrim::DoLinearization() const {
    return !DisableLinearity && GetCalibrationParts().Contains(cpLinearity);
}

void TLumoHardwarePrim::CalculateCorrectedData(bool UseTransmission) {
    SetError(0);
    const Extended Factor = CalculateFIAFactor();
    TLumoSet& Set = *CurrentSet;
    const int32_t Count = std::clamp<int32_t>(GetPixels(), 0, MaxPixels);
    for (int32_t P = 0; P < Count; ++P) {
        const Extended Raw = Set.RawData[P];
        const Extended Value = UseTransmission ? Raw * Factor * Set.Transmission[P]
                                               : GetSensitivity(P) * (Raw * Factor);
        // Masked exceptions never trap: an overflow or invalid product shows as a value that
        // is not finite once stored in single precision.
        const float Stored = static_cast<float>(Value);
        if (std::isfinite(Stored)) {
            Set.Data[P] = Stored;
        } else {
            Set.Data[P] = 0;
            SetError(ErrorFloat);
        }
    }
}

void TLumoHardwarePrim::ClearBackground(bool KeepTemperature) {
    SetError(0);
    CurrentSet->Background.fill(0.0f);
    CurrentSet->BackgroundTimeStamp = 0;
    if (!KeepTemperature) SetDCCCDTemperature(std::numeric_limits<double>::quiet_NaN());
}

}  // namespace lumo
