// Device options as public bits, and the set conversions of the parameter exports.
#include "capi/LumoCapi.h"

namespace lumo::capi {

namespace {

// The public bit of each writable option, in the order lumoSetOptions writes them; the use of
// the transmission (bit 0x80, a calibration part of the current set) goes between the seventh
// and the eighth. The capabilities are read only; soCheckFilter has no bit.
struct TOptionBit {
    TsoOption Option;
    int32_t Bit;
};
constexpr TOptionBit WritableOptions[] = {
    {soShutter, OptionShutter},
    {soFilter, OptionFilter},
    {soGetShutter, OptionGetShutter},
    {soGetFilter, OptionGetFilter},
    {soGetAccessories, OptionGetAccessories},
    {soGetTemperature, OptionGetTemperature},
    {soUseDarkcurrentArray, OptionUseDarkcurrentArray},
    {soAutorangeMeasurement, OptionAutorangeMeasurement},
    {soAutorangeFilter, OptionAutorangeFilter},
    {soCheckCalibConfigSerials, OptionCheckCalibConfigSerials},
    {soVisoHasFieldOfViewConfig, OptionVisoHasFieldOfViewConfig},
    {soAutoRemeasureBackground, OptionAutoRemeasureBackground},
    {soCanSwitchLEDOff, OptionCanSwitchLEDOff},
    {soLEDOffWhileMeasuring, OptionLEDOffWhileMeasuring},
};
constexpr int TransmissionAfter = 7;
constexpr TOptionBit Capabilities[] = {
    {soCanBoxCar, OptionCanBoxCar},
    {soCanDCTempCorrection, OptionCanDCTempCorrection},
    {soCanMultiTrack, OptionCanMultiTrack},
};

constexpr uint32_t TriggerOptionBits = 0xF;
constexpr uint32_t CalibrationPartBits = 0x1FF;

}  // namespace

int32_t TriggerOptionsToInt(TTriggerOptions Options) { return static_cast<int32_t>(Options.Bits()); }

TTriggerOptions IntToTriggerOptions(int32_t Bits) {
    return TTriggerOptions::FromBits(static_cast<uint32_t>(Bits) & TriggerOptionBits);
}

int32_t TriggerCapabilitiesToInt(TTriggerCapabilities Capabilities) {
    return static_cast<int32_t>(Capabilities.Bits());
}

int32_t CalibrationPartsToInt(TCalibrationParts Parts) { return static_cast<int32_t>(Parts.Bits()); }

TCalibrationParts IntToCalibrationParts(int32_t Bits) {
    return TCalibrationParts::FromBits(static_cast<uint32_t>(Bits) & CalibrationPartBits);
}

}  // namespace lumo::capi

using namespace lumo;
using namespace lumo::capi;

extern "C" {

int32_t lumoGetOptions(int32_t handle) noexcept {
    try {
        TLumoHardwarePrim* Device = FindLumoDevice(handle, true);
        const TsoOptions Options = Device->GetOptions();
        int32_t Bits = 0;
        for (const TOptionBit& Entry : WritableOptions)
            if (Options.Contains(Entry.Option)) Bits |= Entry.Bit;
        for (const TOptionBit& Entry : Capabilities)
            if (Options.Contains(Entry.Option)) Bits |= Entry.Bit;
        if (Device->GetUseTransmission()) Bits |= OptionUseTransmission;
        return Bits;
    } catch (...) {
        return HandleException();
    }
}

// One SetOptions call per writable option, each changing at most that member, with the use of
// the transmission between the seventh and the eighth: a failure stops at its member.
void lumoSetOptions(int32_t handle, int32_t bits) noexcept {
    try {
        TLumoHardwarePrim* Device = FindLumoDevice(handle, true);
        int Index = 0;
        for (const TOptionBit& Entry : WritableOptions) {
            if (Index++ == TransmissionAfter) Device->SetUseTransmission((bits & OptionUseTransmission) != 0);
            TsoOptions Options = Device->GetOptions();
            if (bits & Entry.Bit)
                Options.Include(Entry.Option);
            else
                Options.Exclude(Entry.Option);
            Device->SetOptions(Options);
        }
    } catch (...) {
        HandleException();
    }
}

void lumoSetOptionsOnOff(int32_t handle, int32_t mask, int32_t on) noexcept {
    int32_t Current = lumoGetOptions(handle);
    Current = on == 0 ? (Current & ~mask) : (Current | mask);
    lumoSetOptions(handle, Current);
}

}  // extern "C"
