// Spectrum data: the wavelengths, data and dark current of the current parameter set pixel by
// pixel, their addresses, wavelength-pixel conversions and the recalculated data. The device's
// per-pixel accessors keep every index inside the arrays: getters answer 0 outside, setters
// refuse with -57.
#include "capi/LumoCapi.h"

using namespace lumo;
using namespace lumo::capi;

namespace {

// The failure handler of the two address getters: the host sees a null pointer and not the code.
float* NoAddress(int32_t) { return nullptr; }

}  // namespace

extern "C" {

double lumoGetXArray(int32_t handle, int32_t pixel) noexcept {
    return WithDevice(handle, false, [&](TLumoHardwarePrim& D) { return D.GetXArray(static_cast<int16_t>(pixel)); },
                      AsZero);
}

void lumoSetXArray(int32_t handle, int32_t pixel, double value) noexcept {
    // With the write switch off, which lumoSetAdvOptions controls, the call ends before the device
    // lookup and reports nothing to the host. The other setters here do the same.
    if (!AllowWriteData) return;
    WithDevice(handle, false, [&](TLumoHardwarePrim& D) { D.SetXArray(static_cast<int16_t>(pixel), value); },
               AsNothing);
}

double lumoGetData(int32_t handle, int32_t pixel) noexcept {
    return WithDevice(handle, false, [&](TLumoHardwarePrim& D) { return D.GetData(pixel); }, AsZero);
}

void lumoSetData(int32_t handle, int32_t pixel, double value) noexcept {
    if (!AllowWriteData) return;
    WithDevice(handle, false, [&](TLumoHardwarePrim& D) { D.SetData(pixel, value); }, AsNothing);
}

double lumoGetDarkCurrent(int32_t handle, int32_t pixel) noexcept {
    return WithDevice(handle, false, [&](TLumoHardwarePrim& D) { return D.GetBackground(pixel); }, AsZero);
}

void lumoSetDarkCurrent(int32_t handle, int32_t pixel, double value) noexcept {
    if (!AllowWriteData) return;
    WithDevice(handle, false, [&](TLumoHardwarePrim& D) { D.SetBackground(pixel, value); }, AsNothing);
}

int32_t lumoClearDarkCurrent(int32_t handle) noexcept {
    return WithDevice(
        handle, false,
        [](TLumoHardwarePrim& D) {
            D.ClearBackground(false);
            return 0;
        },
        AsCode);
}

// Tied to the write switch although it only hands out an address, since the host can write through
// it. The address is that of the set current at the call, so it must be fetched again after a
// change of set.
float* lumoGetDataPtr(int32_t handle) noexcept {
    if (!AllowWriteData) return nullptr;
    return WithDevice(handle, false, [](TLumoHardwarePrim& D) { return D.CurrentSet->Data.data(); }, NoAddress);
}

// The wavelengths belong to the device and not to a parameter set, so this address does not depend
// on which set is current.
float* lumoGetXPtr(int32_t handle) noexcept {
    if (!AllowWriteData) return nullptr;
    return WithDevice(handle, false, [](TLumoHardwarePrim& D) { return D.XArray.data(); }, NoAddress);
}

// A failure code comes back in the same int32_t as a pixel number.
int32_t lumoNmToPixel(int32_t handle, double nm) noexcept {
    return WithDevice(handle, false, [&](TLumoHardwarePrim& D) { return static_cast<int32_t>(D.GetNm2Pixel(nm)); },
                      AsCode);
}

double lumoPixelToNm(int32_t handle, int32_t pixel) noexcept {
    return WithDevice(handle, false,
                      [&](TLumoHardwarePrim& D) { return D.GetPixel2Nm(static_cast<int16_t>(pixel)); }, AsDouble);
}

// Shares its worker with lumoConvoluteTransmission; the flag alone tells the two apart, and here
// it is false.
void lumoCalculateCorrectedData(int32_t handle) noexcept {
    WithDevice(handle, false, [](TLumoHardwarePrim& D) { D.CalculateCorrectedData(false); }, AsNothing);
}

void lumoConvoluteTransmission(int32_t handle) noexcept {
    WithDevice(handle, false, [](TLumoHardwarePrim& D) { D.CalculateCorrectedData(true); }, AsNothing);
}

}  // extern "C"
