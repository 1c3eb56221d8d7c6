// Calibration data derived per parameter set: the effective sensitivities, the pixel
// wavelengths from the calibration points, the linearity table's reset, and the VISO aperture
// and distance factors the sensitivities read.

#include <algorithm>
#include <cmath>
#include <limits>

#include "devices/Prim.h"

namespace lumo {

float SingleOrZero(Extended Value) {
    // Magnitudes from here on round to infinity in single precision.
    static const Extended RoundsToInfinity = std::ldexp(1.0L, 128) - std::ldexp(1.0L, 103);
    if (!std::isfinite(Value) || std::fabs(Value) >= RoundsToInfinity) return 0.0f;
    return static_cast<float>(Value);
}

Extended CL(Extended X, Extended X1, Extended Y1, Extended X2, Extended Y2) {
    return Y1 + (Y2 - Y1) * (X - X1) / (X2 - X1);
}

void TLumoHardwarePrim::CalculateSensitivities() {
    if (ParamList.empty()) return;
    const int16_t Remembered = ParamSetIndex;
    // Cleared so that every selection below takes effect.
    CurrentSet = nullptr;
    try {
        for (int16_t I = 0; I < GetParamSets(); ++I) {
            SetParamSet(I);
            CalculateSensitivityActualSet();
        }
    } catch (...) {
        SetParamSet(Remembered);
        throw;
    }
    SetParamSet(Remembered);
}

void TLumoHardwarePrim::CalculateSensitivityActualSet() {
    TLumoSet& Set = *CurrentSet;
    const TCalibrationParts Parts = Set.CalibrationParts;
    const int Filter = std::clamp<int>(DensityFilter, 0, FilterCount - 1);

    Extended K = 1.0L;
    if (Parts.Contains(cpDensityFactor)) K *= DensityFactors[Filter];
    if (Parts.Contains(cpVISOApertureFactor)) K *= GetViso100Factors(GetViso100());
    if (Parts.Contains(cpVISODistanceFactor)) K *= GetProbeDistanceFactor(GetViso100Distance());

    const bool UseSpectral = Parts.Contains(cpSensitivity);
    const bool UseFilter = Parts.Contains(cpDensitySpectral);
    const TFloatArray& FilterSpectrum = DensitySpectral[Filter];
    const int32_t FirstVisible = DeadPixels;
    const int32_t LastVisible = DeadPixels + VisiblePixels - 1;
    const int32_t Count = std::min<int32_t>(GetPixels(), MaxPixels);
    for (int32_t P = 0; P < Count; ++P) {
        float Sensitivity = 0.0f;
        if (P >= FirstVisible && P <= LastVisible) {
            float S = 1.0f;
            if (UseSpectral && UseFilter)
                S = SpectralSensitivity[P] * FilterSpectrum[P];
            else if (UseSpectral)
                S = SpectralSensitivity[P];
            else if (UseFilter)
                S = FilterSpectrum[P];
            if (std::fabs(S) > 1e-16f) Sensitivity = SingleOrZero(K * (1.0L / S));
        }
        Set.Sensitivity[P] = Sensitivity;
        // The device's transmission may be 0 or tiny when a caller set it so.
        const float Quotient = Transmission[P] == 0.0f ? 0.0f : Sensitivity / Transmission[P];
        Set.Transmission[P] = std::isfinite(Quotient) ? Quotient : 0.0f;
    }
    Set.SensitivityPtr = Parts.Contains(cpTransmission) ? spTransmission : spSensitivity;
}

void TLumoHardwarePrim::UpdateWLCalibration() {
    const bool FromPoints = GetCalibrationParts().Contains(cpWavelength);
    const int32_t Count = std::min<int32_t>(GetPixels(), MaxPixels);
    for (int32_t P = 0; P < Count; ++P)
        XArray[P] = FromPoints ? static_cast<float>(WLCalibration.GetCalibrated(P)) : static_cast<float>(P);
}

void TLumoHardwarePrim::ClearLinearityCalibration() {
    Linearity.fill(TLinearityRec{std::numeric_limits<int32_t>::max(), 1.0L, 0.0L});
}

double TLumoHardwarePrim::GetViso100Factors(int16_t Aperture) const {
    return Aperture >= 0 && Aperture < Viso100Count ? Viso100Factors[Aperture] : -1.0;
}

void TLumoHardwarePrim::SetViso100Factors(int16_t Aperture, double Value) {
    if (Aperture >= 0 && Aperture < Viso100Count) Viso100Factors[Aperture] = Value;
}

Extended TLumoHardwarePrim::GetProbeDistanceFactor(Extended Distance) const {
    const TViso100DistanceFactors& Table = Viso100DistanceFactors;
    if (Table.size() < 2) return 1.0L;
    size_t Hi = Table.size() - 1;
    for (size_t I = 0; I < Table.size(); ++I)
        if (Distance <= Table[I].Distance) {
            Hi = std::max<size_t>(I, 1);
            break;
        }
    const TViso100DistanceEntry& A = Table[Hi - 1];
    const TViso100DistanceEntry& B = Table[Hi];
    // Two entries at one distance define no line: the lower one's factor stands.
    const Extended F = A.Distance == B.Distance
                           ? static_cast<Extended>(A.Factor)
                           : CL(Distance, A.Distance, A.Factor, B.Distance, B.Factor);
    return F == 0 || !std::isfinite(F) ? 1.0L : F;
}

}  // namespace lumo
