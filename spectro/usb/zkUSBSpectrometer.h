#pragma once
// The spectrometer's USB device object with its serial number: the lookup by serial number, the
// placeholder that stands for a serial whose device is absent, and the reuse by which an object
// takes over a device that comes back.

#include <cstdint>
#include <string>

#include "usb/zkFX2WinUSB.h"

namespace lumo {

class TSpectrometerUSBDevice;

// The class-level operations of the spectrometer classes. They count only objects of the class
// they are called on (subclasses included), in list order from 0.
class TSpectrometerUSBDeviceClass : public TzkUSBDeviceClassInfo {
public:
    using TzkUSBDeviceClassInfo::TzkUSBDeviceClassInfo;

    // Nil for serial 0. Otherwise the first spectrometer object (of any class) with the serial
    // that is not a placeholder, one on the bus first, else the first placeholder with it, else a
    // new placeholder of
    // this class ("<serial>??", locked once by its creation) added to Devices. Raises what
    // CheckSerialNotShared raises.
    TSpectrometerUSBDevice* GetDeviceBySerialInteger(TzkUSBDevices& Devices, int32_t Serial) const;
    // Raises ELumoError -63 naming their serial numbers and locations when two or more
    // spectrometer objects (of any class) with the serial hold a device on the bus: which of them
    // the serial means cannot be told. Serial 0 never raises.
    static void CheckSerialNotShared(const TzkUSBDevices& Devices, int32_t Serial);
    int32_t GetDeviceCountInList(const TzkUSBDevices& Devices) const;
    // SerialInteger of the Index-th object, -1 when there is none.
    int32_t GetDeviceOptionFromList(const TzkUSBDevices& Devices, int32_t Index) const;
    // SerialNumber of the Index-th object, "N/A" when there is none.
    std::string GetDeviceTypeOptionName(const TzkUSBDevices& Devices, int32_t Index) const;

private:
    TSpectrometerUSBDevice* Nth(const TzkUSBDevices& Devices, int32_t Index) const;
};

class TSpectrometerUSBDevice : public TFXWinUSBDevice {
public:
    static const TSpectrometerUSBDeviceClass* StaticClass();
    const TSpectrometerUSBDeviceClass* ClassType() const override { return StaticClass(); }

    // SerialInteger becomes the number the decimal digits of S form, in order; -1 when there
    // are none or they do not fit a LongInt.
    virtual void SetSerialNumber(const std::string& S);
    const std::string& GetSerialNumber() const { return FSerialNumber; }
    int32_t GetSerialInteger() const { return FSerialInteger; }
    void SetSerialInteger(int32_t Value) { FSerialInteger = Value; }
    // A placeholder's text ends in "??".
    bool IsPlaceholder() const;

    // After the inherited close, a held object with a known serial (above 0) becomes a
    // placeholder.
    void Close() override;
    // Whether the object holds a device that is still on the bus.
    bool OnTheBus();
    // Takes over Device when both serials are the same number above 0, or when both are
    // unreadable (-1) and this object is closed at Device's location; never while it holds a
    // device on the bus (another spectrometer with the same digits: both serials and locations
    // are logged and Device joins the registry on its own). The open that follows swallows its
    // errors.
    bool ReuseThisDevice(TzkUSBDevice* Device) override;

protected:
    explicit TSpectrometerUSBDevice(TComponentBase* AOwner) : TFXWinUSBDevice(AOwner) {}
    friend class TComponentBase;

private:
    std::string FSerialNumber;
    int32_t FSerialInteger = 0;
};

}  // namespace lumo
