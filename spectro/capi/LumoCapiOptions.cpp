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
