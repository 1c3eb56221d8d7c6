// Hardware I/O exports: shutter, density filter and its names, digital lines, status lines,
// flip-flop, timers, the external ADC and the I2C bus. Each is one device operation in the frame;
// only the shutter and filter getters look at the options first.
#include "capi/LumoCapi.h"

using namespace lumo;
using namespace lumo::capi;

namespace {

// Pins and filters reach the device as 16-bit values: the low 16 bits, signed.
int16_t Low16(int32_t Value) { return static_cast<int16_t>(static_cast<uint16_t>(Value)); }

// The name of a filter (cut to 8 bits); a failure is stored and gives the empty name.
std::string FilterName(int32_t Handle, int32_t Filter) noexcept {
    // Declared outside the try so that the catch block can pass it on: it is still null when the
    // lookup itself throws, and points to the device when GetFilterNames does.
    TLumoHardwarePrim* Device = nullptr;
    try {
        Device = FindLumoDevice(Handle, true);
        // The cast keeps the low 8 bits, so filter 256 asks for the name of filter 0 and -1 for
        // that of filter 255.
        return Device->GetFilterNames(static_cast<uint8_t>(Filter));
    } catch (...) {
        HandleException(Device);
        return {};
    }
}

// An I2C transfer: 1 when the device reports success. A nil buffer with bytes to move is
// refused before the device is reached.
template <class Fn>
int32_t I2CTransfer(int32_t Handle, const void* Buffer, uint16_t Count, Fn&& Transfer) noexcept {
    try {
        TLumoHardwarePrim* Device = FindLumoDevice(Handle, true);
        // Tested after the lookup, so a bad handle takes the exception path even with a nil
        // buffer, and the device's old error has been cleared by then. The refusal itself raises
        // nothing and just gives 0. A nil buffer with a count of 0 passes on to the device.
        if (!Buffer && Count > 0) return 0;
        return Transfer(*Device) ? 1 : 0;
    } catch (...) {
        HandleException();
        return 0;
    }
}

}  // namespace

extern "C" {

// ---- Shutter ----

void lumoSetShutter(int32_t handle, int32_t state) noexcept {
    try {
        // Any nonzero state counts as on, negative ones included. On is what lumoGetShutter
        // reports as ShutterClosed, off as ShutterOpen.
        FindLumoDevice(handle, true)->SetShutter(state != 0 ? ssOn : ssOff);
    } catch (...) {
        HandleException();
    }
}

// Translates the device's on/off state into the exported open/closed constants; a state that is
// neither ends as ShutterUnknown, the same answer as for a device without a shutter.
int32_t lumoGetShutter(int32_t handle) noexcept {
    try {
        TLumoHardwarePrim* Device = FindLumoDevice(handle, true);
        // The option is tested first, so GetShutter is not called on a device that lacks a
        // shutter.
        if (!Device->GetOptions().Contains(soShutter)) return ShutterUnknown;
        switch (Device->GetShutter()) {
            // The sense is easy to invert: off means the shutter is open, on means it is closed.
            case ssOff: return ShutterOpen;
            case ssOn: return ShutterClosed;
            default: return ShutterUnknown;
        }
    } catch (...) {
        return HandleException();
    }
}

// ---- Digital lines ----

void lumoSetDigitalOut(int32_t handle, int32_t pin, int32_t on) noexcept {
    TLumoHardwarePrim* Device = nullptr;
    try {
        Device = FindLumoDevice(handle, true);
        // Low16 wraps instead of clamping: pin 65536 becomes 0 and 65535 becomes -1. Any nonzero
        // value of on switches the line on.
        Device->SetDigitalOut(Low16(pin), on != 0);
    } catch (...) {
        HandleException(Device);
    }
}

// Returns 1 or 0 for the line's state; on failure the code from HandleException comes back through
// the same return value. The pin is cut as in lumoSetDigitalOut, so one number names the same line
// in both.
int32_t lumoGetDigitalOut(int32_t handle, int32_t pin) noexcept {
    TLumoHardwarePrim* Device = nullptr;
    try {
        Device = FindLumoDevice(handle, true);
        return Device->GetDigitalOut(Low16(pin)) ? 1 : 0;
    } catch (...) {
        return HandleException(Device);
    }
}

int32_t lumoGetDigitalIn(int32_t handle, int32_t pin) noexcept {
    try {
        // The pin goes through Low16 here too, so inputs and outputs share one numbering rule at
        // this boundary.
        return FindLumoDevice(handle, true)->GetDigitalIn(Low16(pin)) ? 1 : 0;
    } catch (...) {
        return HandleException();
    }
}

// ---- Density filter ----

void lumoSetFilter(int32_t handle, int32_t filter) noexcept {
    try {
        // The option soFilter is not tested on the way in; lumoGetFilter does test it.
        FindLumoDevice(handle, true)->SetDensityFilter(Low16(filter));
    } catch (...) {
        HandleException();
    }
}

int32_t lumoGetFilter(int32_t handle) noexcept {
    try {
        TLumoHardwarePrim* Device = FindLumoDevice(handle, true);
        // -1 stands for a device without a density filter, which keeps it apart from position 0.
        return Device->GetOptions().Contains(soFilter) ? Device->DensityFilter : -1;
    } catch (...) {
        return HandleException();
    }
}

void lumoSetNewDensityFilter(int32_t handle, int32_t filter) noexcept {
    try {
        FindLumoDevice(handle, true)->SetNewDensityFilter(Low16(filter));
    } catch (...) {
        HandleException();
    }
}

// Unlike lumoGetFilter this does not look at the options, so the -1 given there for a missing
// filter is not produced here; the device's own value is returned as it is.
int32_t lumoGetNewDensityFilter(int32_t handle) noexcept {
    try {
        return FindLumoDevice(handle, true)->GetNewDensityFilter();
    } catch (...) {
        return HandleException();
    }
}

int32_t lumoGetActualFilter(int32_t handle) noexcept {
    try {
        // Also read without the option test. The measurement parameter MpidActualFilter reads the
        // same method but answers -1 when the device has no filter.
        return FindLumoDevice(handle, true)->GetActualFilter();
    } catch (...) {
        return HandleException();
    }
}

void lumoSetForceFilter(int32_t handle, int32_t on) noexcept {
    try {
        FindLumoDevice(handle, true)->SetForceFilter(on != 0);
    } catch (...) {
        HandleException();
    }
}

int32_t lumoGetForceFilter(int32_t handle) noexcept {
    try {
        // Reads the field directly and turns it into 1 or 0, matching the nonzero test in
        // lumoSetForceFilter.
        return FindLumoDevice(handle, true)->ForceFilter ? 1 : 0;
    } catch (...) {
        return HandleException();
    }
}

// Gives nullptr in three cases: no buffer, a filter whose name is empty, and a failed lookup,
// which FilterName turns into an empty name. In all three the buffer is left untouched.
char* lumoGetFilterNameA(int32_t handle, int32_t filter, char* buffer, int32_t size) noexcept {
    // Refused before the device is looked up, so a call without a buffer neither clears nor sets
    // an error.
    if (!buffer) return nullptr;
    const std::string Name = FilterName(handle, filter);
    if (Name.empty()) return nullptr;
    return CopyTextA(Name, buffer, size);
}

uint16_t* lumoGetFilterNameW(int32_t handle, int32_t filter, uint16_t* buffer, int32_t size) noexcept {
    if (!buffer) return nullptr;
    // The empty name is not singled out here as it is in lumoGetFilterNameA: it goes to CopyTextW
    // like any other text, so the two variants can treat a nameless filter differently.
    return CopyTextW(FilterName(handle, filter), buffer, size);
}

char* lumoGetFilterName(int32_t handle, int32_t filter, char* buffer, int32_t size) noexcept
    __attribute__((alias("lumoGetFilterNameA")));

// ---- Status lines, flip-flop, timers, external ADC ----

void lumoSetStatusLED(int32_t handle, int32_t bits) noexcept {
    try {
        // Bits outside the three known flags are dropped before the set is built, so a caller's
        // stray bits do not reach the device. The set is built from this call's bits alone: to
        // keep one line on while adding another, pass both flags.
        const uint32_t States = static_cast<uint32_t>(bits) &
                                (StatusLEDExternalError | StatusLEDFilterBlink | StatusLEDShutterBlink);
        FindLumoDevice(handle, true)->SetExternalState(TexternalStates::FromBits(States));
    } catch (...) {
        HandleException();
    }
}

void lumoSetLine1FlipFlop(int32_t handle, int32_t on) noexcept {
    try {
        FindLumoDevice(handle, true)->SetFlipFlop(on != 0);
    } catch (...) {
        HandleException();
    }
}

int32_t lumoGetLine1FlipFlop(int32_t handle) noexcept {
    try {
        // The device's flag becomes 1 or 0; a failure returns the handler's code instead.
        return FindLumoDevice(handle, true)->GetFlipFlop() ? 1 : 0;
    } catch (...) {
        return HandleException();
    }
}

uint16_t lumoReadWatch(int32_t handle) noexcept {
    try {
        // Timer 1 is cut to 16 bits, so the reading wraps: a timer value of 65541 comes back as 5.
        // Differences between two readings should be taken modulo 65536.
        return static_cast<uint16_t>(FindLumoDevice(handle, true)->GetTimer(1));
    } catch (...) {
        HandleException();
        // The unsigned result has no room for a negative error code, so a failure reads as 0,
        // which can also be a genuine reading.
        return 0;
    }
}

uint16_t lumoStopTime(int32_t handle, uint16_t time) noexcept {
    try {
        // The device's answer is cut to 16 bits like the reading in lumoReadWatch, and a failure
        // gives 0 in the same way.
        return static_cast<uint16_t>(FindLumoDevice(handle, true)->StopTime(time));
    } catch (...) {
        HandleException();
        return 0;
    }
}

double lumoGetExternalADCValue(int32_t handle, int32_t channel) noexcept {
    try {
        return FindLumoDevice(handle, true)->GetExternalADC(channel);
    } catch (...) {
        HandleException();
        // The handler's code is dropped here, so that it cannot be mistaken for a measured value;
        // 0.0 alone does not tell a failure from a zero reading.
        return 0.0;
    }
}

// ---- I2C ----

int32_t lumoReadI2CEProm(int32_t handle, uint8_t device, void* buffer, uint16_t address, uint16_t count) noexcept {
    // The lambda holds references to the parameters; that works because I2CTransfer runs it before
    // returning and does not keep it.
    return I2CTransfer(handle, buffer, count, [&](TLumoHardwarePrim& D) {
        return D.ReadI2CEProm(device, buffer, address, count, 128);
    });
}

int32_t lumoWriteI2CEProm(int32_t handle, uint8_t device, const void* buffer, uint16_t address,
                          uint16_t count) noexcept {
    return I2CTransfer(handle, buffer, count, [&](TLumoHardwarePrim& D) {
        return D.WriteI2CEProm(device, buffer, address, count, 128);
    });
}

int32_t lumoReadI2C(int32_t handle, uint8_t device, void* buffer, uint16_t count) noexcept {
    return I2CTransfer(handle, buffer, count, [&](TLumoHardwarePrim& D) { return D.ReadI2C(device, buffer, count); });
}

int32_t lumoWriteI2C(int32_t handle, uint8_t device, const void* buffer, uint16_t count) noexcept {
    // As for the other transfers, 1 means success, and 0 covers a refused buffer, a device that
    // reports failure and an exception alike.
    return I2CTransfer(handle, buffer, count, [&](TLumoHardwarePrim& D) { return D.WriteI2C(device, buffer, count); });
}

}  // extern "C"
