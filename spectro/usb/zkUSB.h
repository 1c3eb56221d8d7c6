#pragma once
// The abstract USB device object: a driver with a device path, a lock count and an "opened"
// mark, the firmware hook that Open runs, and the transfer operations the platform class
// implements. Its class descriptor decides what an arrival or a removal means for the objects of
// one device class in the registry.

#include <cstdint>
#include <string>
#include <vector>

#include "rtl/Exceptions.h"
#include "usb/UsbDevice.h"
#include "usb/zkDriver.h"

namespace lumo {

class TzkUSBDevice;
class TzkUSBDevices;

// The exception of the USB layer; it carries no error code.
class EzkUSBException : public Exception {
public:
    using Exception::Exception;
};

// An arrived or removed device. Path ("@" and the location id as eight upper-case hex digits)
// identifies the device's position on the bus.
struct TzkUSBDeviceInfo {
    std::string Path;
    uint16_t VendorID = 0;
    uint16_t ProductID = 0;
    // The arrived device; none for a removal.
    usb::UsbDevicePtr DeviceInterface;
};

// The path of a location id: "@%.8x".
std::string USBLocationPath(uint32_t LocationID);

// The class reference of the USB device classes: a factory and the class-level operations.
// Subclasses of the descriptor override the class-level operations for their device class.
class TzkUSBDeviceClassInfo : public TClass {
public:
    using TNewInstance = TzkUSBDevice* (*)();

    // NewInstance: null for an abstract class.
    TzkUSBDeviceClassInfo(std::string Name, const TClass* Parent, TNewInstance NewInstance,
                          std::vector<TPropInfo> OwnProps = {})
        : TClass(std::move(Name), Parent, std::move(OwnProps)), NewInstance_(NewInstance) {}

    // A new object of this class without owner; raises EzkUSBException for an abstract class.
    TzkUSBDevice* Create() const;

    // Whether a device of the class stands behind Info. An abstract class accepts none.
    virtual bool IsCorrectDeviceType(const TzkUSBDeviceInfo& Info) const;
    // False when the class does not accept the device (the registry asks the next class).
    // A removal closes the objects of the class (subclasses included) at Info's path. An arrival
    // makes and opens a new object; an open one is offered to the objects of the class, and
    // one that no object took over joins the registry, closed; a device that cannot be opened
    // leaves nothing behind.
    virtual bool ArrivalOrRemoval(const TzkUSBDeviceInfo& Info, TzkUSBDevices& Devices,
                                  bool Arrival) const;

private:
    TNewInstance NewInstance_;
};
using TzkUSBDeviceClass = const TzkUSBDeviceClassInfo*;

// The factory of class T for its descriptor.
template <class T>
TzkUSBDevice* NewUSBDevice() {
    return TComponentBase::Create<T>(nullptr);
}

class TzkUSBDevice : public TZkCustomDriver {
public:
    static TzkUSBDeviceClass StaticClass();
    TzkUSBDeviceClass ClassType() const override { return StaticClass(); }

    const std::string& DevicePath() const { return FDevicePath; }
    int32_t LockCount() const { return FLockCount; }
    bool Opened() const { return FOpened; }
    // Bytes the last control request transferred.
    uint32_t LastTransferred() const { return FLastTransferred; }

    // The firmware hook that Open runs; sets the opened mark.
    virtual void LoadFirmware();
    virtual bool GetIsOpen() { return false; }
    virtual uint8_t GetDeviceClass() = 0;
    // Whether this object takes over Device, a newly arrived and opened object. Nothing in the
    // base class.
    virtual bool ReuseThisDevice(TzkUSBDevice* Device);
    // DevicePath equals Info's path, letter case ignored.
    virtual bool IsThisDevice(const TzkUSBDeviceInfo& Info);
    virtual int32_t BulkRead(int32_t Pipe, void* Buffer, int32_t Size) = 0;
    virtual int32_t BulkWrite(int32_t Pipe, const void* Buffer, int32_t Size) = 0;
    // One control request: bmRequestType from Direction (bit 7), RequestType (bits 6-5) and
    // Recipient (bits 4-0).
    virtual void VendorOrClassRequest(uint8_t Request, uint16_t Value, uint16_t Index,
                                      uint16_t Length16, uint8_t Direction, uint8_t RequestType,
                                      uint8_t Spare, void* Buffer, uint32_t Length,
                                      uint8_t Recipient) = 0;
    // The form most callers use: Length16 is Length cut to 16 bits.
    void VendorOrClassRequest(uint8_t Request, uint16_t Value, uint16_t Index, uint8_t Direction,
                              uint8_t RequestType, uint8_t Spare, void* Buffer, uint32_t Length,
                              uint8_t Recipient);
    virtual void SetDeviceInfo(const TzkUSBDeviceInfo& Info);
    // Runs the firmware hook unless the object is opened already.
    virtual void Open();
    // Clears the opened mark.
    virtual void Close();
    // Stores the pipe's time-out in ms and returns the previous one.
    virtual uint32_t SetTimeout(uint32_t Timeout, uint16_t Pipe) = 0;

    // Holders: the last Unlock runs DoUnlock (which closes). While the object is being freed,
    // Lock does nothing and Unlock only counts down.
    void Lock();
    void Unlock();
    bool GetIsLocked() const { return FLockCount > 0; }
    // Closes, then takes the path.
    void SetDevicePath(const std::string& Path);

protected:
    explicit TzkUSBDevice(TComponentBase* AOwner) : TZkCustomDriver(AOwner) {}

    virtual void DoUnlock() { Close(); }
    void SetLastTransferred(uint32_t Value) { FLastTransferred = Value; }
    void Destroy() noexcept override;

private:
    std::string FDevicePath;
    int32_t FLockCount = 0;
    bool FOpened = false;
    uint32_t FLastTransferred = 0;
};

}  // namespace lumo
