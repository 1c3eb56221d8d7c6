// Calibration and file exports: the calibration tables value by value (selector What with Index
// and Extra), clearing and recomputing them, saving the calibration and the current spectrum,
// the serial-number texts and the device's file names.
#include <algorithm>
#include <cmath>
#include <limits>

#include "capi/LumoCapi.h"
#include "rtl/Extended.h"

using namespace lumo;
using namespace lumo::capi;

namespace {

// Distance-factor tables grow to at most this many entries through the setter.
constexpr int64_t MaxDistanceFactors = 65536;

// Being noreturn, this and ExtraOutOfRange can end a case of CalibrationValue without a break or a
// return; control cannot run on into the next case.
[[noreturn]] void IndexOutOfRange() { throw ELumoError("Index out of range", ErrorOutOfRange); }
[[noreturn]] void ExtraOutOfRange() { throw ELumoError("Extra out of range", ErrorOutOfRange); }

// Both ends are inclusive. Last is 64-bit so that a table size minus one can be passed directly:
// an empty table gives Last = -1, and with First = 0 no Value passes.
bool Within(int32_t Value, int64_t First, int64_t Last) { return Value >= First && Value <= Last; }

// The pixels the per-pixel tables hold for this device.
int32_t PixelCount(TLumoHardwarePrim& Device) { return std::clamp<int32_t>(Device.GetPixels(), 0, MaxPixels); }

// Value rounded half to even when it is a whole int32 after rounding.
bool RoundToInt32(double Value, int32_t& Result) {
    // NaN and the infinities have no integer form, so they are refused before Round sees them. On
    // a refusal Result stays unwritten, so callers must test the return value first.
    if (!std::isfinite(Value)) return false;
    const int64_t R = Round(Value);
    // The limits apply after rounding: 2147483647.5 rounds to the even 2147483648 and is refused,
    // while -2147483648.5 rounds to -2147483648 and is accepted.
    if (R < std::numeric_limits<int32_t>::min() || R > std::numeric_limits<int32_t>::max()) return false;
    Result = static_cast<int32_t>(R);
    return true;
}

// Reads one table value. What picks the table, Index usually the entry, and Extra the field or
// second dimension where the table has one. Integers, floats and doubles all widen to Extended, so
// one result type serves every table. Bad arguments raise here, unlike in SetCalibrationValue,
// where most are ignored.
Extended CalibrationValue(TLumoHardwarePrim& D, int32_t What, int32_t Index, int32_t Extra) {
    const int32_t Pixels = PixelCount(D);
    switch (What) {
        case CalibrationDensitySpectral:
            // Extra is the filter and Index the pixel. Either one out of range is reported as an
            // index error.
            if (!Within(Extra, 0, FilterCount - 1) || !Within(Index, 0, Pixels - 1)) IndexOutOfRange();
            return D.DensitySpectral[Extra][Index];
        case CalibrationSpectralSensitivity:
            if (!Within(Index, 0, Pixels - 1)) IndexOutOfRange();
            return D.SpectralSensitivity[Index];
        case CalibrationTransmission:
            if (!Within(Index, 0, Pixels - 1)) IndexOutOfRange();
            return D.Transmission[Index];
        case CalibrationDensityFactors:
            if (!Within(Index, 0, FilterCount - 1)) IndexOutOfRange();
            return D.DensityFactors[Index];
        case CalibrationViso100Factors:
            if (!Within(Index, 0, Viso100Count - 1)) IndexOutOfRange();
            return D.Viso100Factors[Index];
        case CalibrationDistanceFactors: {
            const auto Count = static_cast<int64_t>(D.Viso100DistanceFactors.size());
            // Tested before the range check, which would refuse -1. With three entries, Index -1
            // returns 3 and the entries are read with 0 to 2, where Extra 1 gives the distance and
            // Extra 2 the factor.
            if (Index == -1) return Count;
            if (!Within(Index, 0, Count - 1)) IndexOutOfRange();
            const TViso100DistanceEntry& Entry = D.Viso100DistanceFactors[Index];
            if (Extra == 1) return Entry.Distance;
            if (Extra == 2) return Entry.Factor;
            ExtraOutOfRange();
        }
        case CalibrationWavelengthChannels:
            if (Index == -1) return D.WLCalibration.Count();
            if (!Within(Index, 0, D.WLCalibration.Count() - 1)) IndexOutOfRange();
            return D.WLCalibration.GetChannel(Index);
        case CalibrationWavelengths:
            // Index counts the calibration points, not the pixels, and -1 is refused here; the
            // number of points comes from CalibrationWavelengthChannels with Index -1.
            if (!Within(Index, 0, D.WLCalibration.Count() - 1)) IndexOutOfRange();
            return D.WLCalibration.GetAlias(Index);
        case CalibrationBackgroundArray: {
            const int32_t Depth = D.GetBackgroundArrayDepth();
            // Extra decides what Index means. With -1 Index is ignored and the depth is returned,
            // with -2 Index is an array entry, and from 0 up Extra is the entry and Index the
            // pixel. At depth 4, Extra 3 with Index 100 reads pixel 100 of the last entry, and
            // Extra 4 is refused.
            if (Extra == -1) return Depth;
            if (Extra == -2) {
                if (!Within(Index, 0, Depth - 1)) IndexOutOfRange();
                return D.GetBackgroundArrayMs(Index);
            }
            // The pixel is checked against MaxPixels, not against the device's own pixel count as
            // in the spectral tables. It is checked before Extra, so when both are bad the index
            // error is reported.
            if (!Within(Index, 0, MaxPixels - 1)) IndexOutOfRange();
            if (!Within(Extra, 0, Depth - 1)) ExtraOutOfRange();
            return D.GetBackgroundArrayValue(Extra, Index);
        }
        case CalibrationViso:
            if (Extra == 0) return D.GetViso100ApertureSize(static_cast<uint8_t>(Index));
            if (Extra == 1) return D.DistanceDenominator;
            if (Extra == 2) return D.DistanceOffset;
            ExtraOutOfRange();
        case CalibrationLinearity:
            if (!Within(Index, 0, LinearityCount - 1)) IndexOutOfRange();
            if (Extra == 0) return D.Linearity[Index].Counts;
            if (Extra == 1) return D.Linearity[Index].Factor;
            ExtraOutOfRange();
        case CalibrationTolerances:
            if (Extra == 0) return D.PhotIntTolerance;
            if (Extra == 1) return D.ColorTolerance;
            ExtraOutOfRange();
        default:
            // An unknown selector has its own error code here, while SetCalibrationValue passes
            // over it silently.
            throw ELumoError("Invalid AWhat", ErrorInvalidParameter);
    }
}

// Writes one value; arguments outside the tables are ignored, except that the dark-current
// array refuses a bad entry or depth with -59.
void SetCalibrationValue(TLumoHardwarePrim& D, int32_t What, int32_t Index, int32_t Extra, double Value) {
    const int32_t Pixels = PixelCount(D);
    // No case here calls CalculateSensitivities, so a caller can write many values and then call
    // lumoUpdateCalibrations once.
    switch (What) {
        case CalibrationDensitySpectral:
            // Value is narrowed to float here and in the next two tables, so 0.1 reads back as
            // about 0.1000000015.
            if (Within(Extra, 0, FilterCount - 1) && Within(Index, 0, Pixels - 1))
                D.DensitySpectral[Extra][Index] = static_cast<float>(Value);
            break;
        case CalibrationSpectralSensitivity:
            if (Within(Index, 0, Pixels - 1)) D.SpectralSensitivity[Index] = static_cast<float>(Value);
            break;
        case CalibrationTransmission:
            if (Within(Index, 0, Pixels - 1)) D.Transmission[Index] = static_cast<float>(Value);
            break;
        case CalibrationDensityFactors:
            if (Within(Index, 0, FilterCount - 1)) D.DensityFactors[Index] = Value;
            break;
        case CalibrationViso100Factors:
            if (Within(Index, 0, Viso100Count - 1)) D.Viso100Factors[Index] = Value;
            break;
        case CalibrationDistanceFactors: {
            TViso100DistanceFactors& Table = D.Viso100DistanceFactors;
            if (Index == -1) {
                int32_t Count;
                // Count is set only when RoundToInt32 succeeds, so that test must stay first. A
                // Value of 1.5 resizes to 2 entries; 0.5 rounds to 0 and is ignored, as is 65537.
                // Shrinking drops the entries at the end, and emptying the table is left to
                // lumoClearCalibration.
                if (RoundToInt32(Value, Count) && Count > 0 && Count <= MaxDistanceFactors)
                    Table.resize(static_cast<size_t>(Count));
            } else if (Within(Index, 0, static_cast<int64_t>(Table.size()) - 1)) {
                // Any other Extra leaves the entry as it was.
                if (Extra == 1) Table[Index].Distance = Value;
                if (Extra == 2) Table[Index].Factor = Value;
            }
            break;
        }
        case CalibrationWavelengthChannels:
            // Value is not used in this case. Extra 1 passes Index on unchecked; Extra 2 ignores
            // Index and makes the same call as lumoClearCalibration.
            if (Extra == 1) D.ClearWLCalibration(Index);
            if (Extra == 2) D.ClearWLCalibration(-1);
            break;
        case CalibrationWavelengths:
            // A wavelength that is no number would reach every pixel's wavelength.
            if (Within(Index, 0, Pixels - 1) && std::isfinite(Value)) {
                // Index is a pixel here, whereas CalibrationValue takes the position of a point in
                // the list. The point must be stored before the update, which would otherwise run
                // without it.
                D.WLCalibration.SetCalibPoint(Index, Value);
                D.UpdateWLCalibration();
            }
            break;
        case CalibrationSaveConfiguration:
            // Index, Extra and Value play no part. The target is the name held in the device,
            // which lumoSetConfigFileName can change beforehand.
            D.SaveConfiguration(D.ConfigFileName);
            break;
        case CalibrationBackgroundArray: {
            // Single dark values cannot be written through this selector. The test comes before
            // Value is looked at, so a NaN with Extra 0 is ignored and raises nothing.
            if (Extra != -1 && Extra != -2) break;
            int32_t Rounded;
            if (!RoundToInt32(Value, Rounded)) throw ELumoError("Value out of range", ErrorOutOfRange);
            if (Extra == -1)
                D.SetBackgroundArrayDepth(Rounded);
            else
                D.SetBackgroundArrayMs(Index, Rounded);
            break;
        }
        case CalibrationLinearity:
            if (Within(Index, 0, LinearityCount - 1)) {
                // One call writes the whole entry: Extra carries the counts and Value the factor.
                // When reading, Extra instead chooses between the two, so a full read takes two
                // calls.
                D.Linearity[Index].Counts = Extra;
                D.Linearity[Index].Factor = Value;
            }
            break;
        default:
            break;
    }
}

// The calibration save behind every form.
void SaveCalibrationOf(int32_t Handle, const TTextArg& FileName, Extended Lower, Extended Upper) noexcept {
    // Declared outside the try so that the handler can see it. It is still null when the lookup
    // itself fails, and then there is no device to store the error on.
    TLumoHardwarePrim* Device = nullptr;
    try {
        Device = FindLumoDevice(Handle, true);
        Device->SaveCalibration(FileName.FileName(), Lower, Upper);
    } catch (...) {
        HandleException(Device);
    }
}

int32_t SaveSpectrumOf(int32_t Handle, const TTextArg& FileName) noexcept {
    TLumoHardwarePrim* Device = nullptr;
    try {
        Device = FindLumoDevice(Handle, true);
        // On success the result is whatever SaveSpectrum returns; a failure gives the handler's
        // code instead.
        return Device->SaveSpectrum(FileName.FileName());
    } catch (...) {
        return HandleException(Device);
    }
}

// The text of GetDeviceSerialNumber(Index) into Text; 0 or the stored code.
int32_t SerialNumberOf(int32_t Handle, int32_t Index, std::string& Text) noexcept {
    TLumoHardwarePrim* Device = nullptr;
    try {
        Device = FindLumoDevice(Handle, true);
        Text = Device->GetDeviceSerialNumber(Index);
        return 0;
    } catch (...) {
        // This is never 0, because DoError turns a codeless failure into -1. The callers rely on
        // that when they take 0 to mean that Text was filled.
        return HandleException(Device);
    }
}

void SetSerialNumberOf(int32_t Handle, int32_t Index, const std::string& Text) noexcept {
    TLumoHardwarePrim* Device = nullptr;
    try {
        Device = FindLumoDevice(Handle, true);
        Device->SetDeviceSerialNumber(Index, Text);
    } catch (...) {
        HandleException(Device);
    }
}

using TFileNameField = std::string TLumoHardwarePrim::*;

// The member pointer selects which of the device's names is written, so one body serves all three
// setters. A nil FileName stores an empty name.
void SetFileName(int32_t Handle, TFileNameField Field, const char* FileName) noexcept {
    try {
        TLumoHardwarePrim* Device = FindLumoDevice(Handle, true);
        Device->*Field = AnsiText(FileName);
    } catch (...) {
        // The device is not passed on, so a failure is handled by DoError but not stored as the
        // device's last error.
        HandleException();
    }
}

char* GetFileName(int32_t Handle, TFileNameField Field, char* Buffer, uint16_t Size) noexcept {
    CopyTextA({}, Buffer, Size);
    try {
        TLumoHardwarePrim* Device = FindLumoDevice(Handle, true);
        // With Size 8 the name "lumo.cfg" comes back as "lumo.cf", since one byte is kept for the
        // NUL.
        return CopyTextA(Device->*Field, Buffer, Size);
    } catch (...) {
        HandleException();
        return Buffer;
    }
}

}  // namespace

extern "C" {

// ---- Calibration tables ----

double lumoGetCalibrationFactors(int32_t handle, int32_t what, int32_t index, int32_t extra) noexcept {
    TLumoHardwarePrim* Device = nullptr;
    try {
        Device = FindLumoDevice(handle, true);
        return static_cast<double>(CalibrationValue(*Device, what, index, extra));
    } catch (...) {
        // The code is returned as a double, so -59 arrives as -59.0 and could pass for a table
        // value. The device's last error, cleared by the lookup above, tells the two apart; a bad
        // handle gives -1010.0 with no device to store it on.
        return HandleException(Device);
    }
}

void lumoSetCalibrationFactors(int32_t handle, int32_t what, int32_t index, int32_t extra, double value) noexcept {
    TLumoHardwarePrim* Device = nullptr;
    try {
        Device = FindLumoDevice(handle, true);
        SetCalibrationValue(*Device, what, index, extra, value);
    } catch (...) {
        HandleException(Device);
    }
}

void lumoClearCalibration(int32_t handle, int32_t what) noexcept {
    try {
        TLumoHardwarePrim* Device = FindLumoDevice(handle, true);
        // Selectors without a case, such as CalibrationDensityFactors, do nothing and report no
        // error.
        switch (what) {
            case CalibrationDensitySpectral: Device->ClearDensityCalibration(); break;
            case CalibrationSpectralSensitivity: Device->ClearSpectralCalibration(); break;
            case CalibrationTransmission: Device->ClearTransmission(); break;
            case CalibrationViso100Factors:
                Device->ClearViso100Factors();
                // The recalculation has to follow the clearing, here and for the distance factors,
                // so that it does not work from the old table.
                Device->CalculateSensitivities();
                break;
            case CalibrationDistanceFactors:
                Device->Viso100DistanceFactors.clear();
                Device->CalculateSensitivities();
                break;
            case CalibrationWavelengthChannels: Device->ClearWLCalibration(-1); break;
            case CalibrationLinearity: Device->ClearLinearityCalibration(); break;
            default: break;
        }
    } catch (...) {
        HandleException();
    }
}

void lumoUpdateCalibrations(int32_t handle) noexcept {
    try {
        FindLumoDevice(handle, true)->CalculateSensitivities();
    } catch (...) {
        HandleException();
    }
}

// The library's second name of lumoUpdateCalibrations.
LUMO4_API void lumoUpdateCalibrationsProgramName(int32_t handle) noexcept
    __asm__("P$LUMO4_LUMOUPDATECALIBRATIONS$LONGINT") __attribute__((alias("lumoUpdateCalibrations")));

// ---- Saving ----

void lumoSaveCalibrationExA(int32_t handle, const char* fileName, double lower, double upper, int32_t) noexcept {
    // The pointer type of fileName picks the TTextArg constructor, and so the A or W reading of
    // the name. The unnamed last parameter has no effect.
    SaveCalibrationOf(handle, fileName, lower, upper);
}

void lumoSaveCalibrationExW(int32_t handle, const uint16_t* fileName, double lower, double upper,
                            int32_t) noexcept {
    SaveCalibrationOf(handle, fileName, lower, upper);
}

void lumoSaveCalibrationEx(int32_t handle, const char* fileName, long double lower, long double upper,
                           int32_t) noexcept {
    // This form takes long double limits, where the A and W forms take double; its file name is
    // read as in the A form.
    SaveCalibrationOf(handle, fileName, lower, upper);
}

void lumoSaveCalibrationA(int32_t handle, const char* fileName) noexcept {
    // Equivalent to the Ex form with a lower limit of 0 and an upper limit of 100000.
    SaveCalibrationOf(handle, fileName, 0, 100000);
}

void lumoSaveCalibrationW(int32_t handle, const uint16_t* fileName) noexcept {
    SaveCalibrationOf(handle, fileName, 0, 100000);
}

// An alias is a second symbol for the same code, so changes to the A form apply here too. Its
// target must be defined in this same source file, and the parameter lists have to stay identical.
void lumoSaveCalibration(int32_t handle, const char* fileName) noexcept
    __attribute__((alias("lumoSaveCalibrationA")));

int32_t lumoSaveSpectrumA(int32_t handle, const char* fileName) noexcept {
    return SaveSpectrumOf(handle, fileName);
}

int32_t lumoSaveSpectrumW(int32_t handle, const uint16_t* fileName) noexcept {
    return SaveSpectrumOf(handle, fileName);
}

int32_t lumoSaveSpectrum(int32_t handle, const char* fileName) noexcept __attribute__((alias("lumoSaveSpectrumA")));

// ---- Serial numbers ----

int32_t lumoGetSerialNumberExA(int32_t handle, int32_t index, char* buffer, int32_t size) noexcept {
    std::string Text;
    const int32_t Result = SerialNumberOf(handle, index, Text);
    // On a failure the buffer is left untouched, unlike in the file name getters, which empty it
    // first.
    if (Result == 0) CopyTextA(Text, buffer, size);
    return Result;
}

int32_t lumoGetSerialNumberExW(int32_t handle, int32_t index, uint16_t* buffer, int32_t size) noexcept {
    std::string Text;
    const int32_t Result = SerialNumberOf(handle, index, Text);
    if (Result == 0) CopyTextW(Text, buffer, size);
    return Result;
}

int32_t lumoGetSerialNumberEx(int32_t handle, int32_t index, char* buffer, int32_t size) noexcept
    __attribute__((alias("lumoGetSerialNumberExA")));

char* lumoGetSerialNumberA(int32_t handle, char* buffer, uint16_t size) noexcept {
    // Reads index 0. A null result means failure, while a size of 0 still returns buffer with
    // nothing written to it.
    return lumoGetSerialNumberExA(handle, 0, buffer, size) == 0 ? buffer : nullptr;
}

uint16_t* lumoGetSerialNumberW(int32_t handle, uint16_t* buffer, uint16_t size) noexcept {
    return lumoGetSerialNumberExW(handle, 0, buffer, size) == 0 ? buffer : nullptr;
}

char* lumoGetSerialNumber(int32_t handle, char* buffer, uint16_t size) noexcept
    __attribute__((alias("lumoGetSerialNumberA")));

void lumoSetSerialNumberA(int32_t handle, int32_t index, const char* text) noexcept {
    SetSerialNumberOf(handle, index, AnsiText(text));
}

void lumoSetSerialNumberW(int32_t handle, int32_t index, const uint16_t* text) noexcept {
    // The text is narrowed rather than converted to UTF-8 as file names are, so a character beyond
    // Latin-1 is stored as "?".
    SetSerialNumberOf(handle, index, NarrowText(text));
}

void lumoSetSerialNumber(int32_t handle, int32_t index, const char* text) noexcept
    __attribute__((alias("lumoSetSerialNumberA")));

// ---- File names ----

void lumoSetConfigFileName(int32_t handle, const char* fileName) noexcept {
    SetFileName(handle, &TLumoHardwarePrim::ConfigFileName, fileName);
}

void lumoSetCalibrationFileName(int32_t handle, const char* fileName) noexcept {
    SetFileName(handle, &TLumoHardwarePrim::CalibrationFileName, fileName);
}

void lumoSetTransmissionFileName(int32_t handle, const char* fileName) noexcept {
    SetFileName(handle, &TLumoHardwarePrim::TransmissionFileName, fileName);
}

char* lumoGetConfigFileName(int32_t handle, char* buffer, uint16_t size) noexcept {
    return GetFileName(handle, &TLumoHardwarePrim::ConfigFileName, buffer, size);
}

char* lumoGetCalibrationFileName(int32_t handle, char* buffer, uint16_t size) noexcept {
    return GetFileName(handle, &TLumoHardwarePrim::CalibrationFileName, buffer, size);
}

char* lumoGetTransmissionFileName(int32_t handle, char* buffer, uint16_t size) noexcept {
    return GetFileName(handle, &TLumoHardwarePrim::TransmissionFileName, buffer, size);
}

}  // extern "C"
