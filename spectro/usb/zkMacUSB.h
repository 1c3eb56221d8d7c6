#pragma once
// The USB device object on the USB host layer: it holds the device and one opened interface,
// and carries out control requests and bulk pipe transfers with per-pipe time-outs.

#include <array>
#include <cstdint>
#include <vector>

#include "usb/UsbDevice.h"
#include "usb/zkUSB.h"

namespace lumo {

// The 32-byte request record of a control request as the request dump shows it, little-endian:
// bmRequestType, bRequest, wValue, wIndex, wLength, the data pointer (bytes 8-15), the bytes
// done, the no-data and the completion time-out, four zero bytes.
std::array<uint8_t, 32> DeviceRequestRecord(const usb::UsbDeviceRequest& Request);

// All failures raise without an error code: EzkUSBException, or EPrivilege where the host layer
// answers "not privileged".
class TMacUSBDevice : public TzkUSBDevice {
public:
    static TzkUSBDeviceClass StaticClass();
    TzkUSBDeviceClass ClassType() const override { return StaticClass(); }

    // The held device (opened while held) and the opened interface: the object is open exactly
    // while it holds an interface.
    const usb::UsbDevicePtr& DeviceInterface() const { return FDeviceInterface; }
    const usb::UsbInterfacePtr& InterfaceInterface() const { return FInterfaceInterface; }
    const std::vector<uint32_t>& Timeouts() const { return FTimeouts; }

    bool GetIsOpen() override { return FInterfaceInterface != nullptr; }
    // The descriptor's device class; raises "Device Not Open" without a device.
    uint8_t GetDeviceClass() override;
    // Reads up to Size bytes from Pipe (pipe reference Pipe + 1); the bytes read.
    int32_t BulkRead(int32_t Pipe, void* Buffer, int32_t Size) override;
    // Writes Size bytes to Pipe; Size.
    int32_t BulkWrite(int32_t Pipe, const void* Buffer, int32_t Size) override;
    using TzkUSBDevice::VendorOrClassRequest;
    void VendorOrClassRequest(uint8_t Request, uint16_t Value, uint16_t Index, uint16_t Length16,
                              uint8_t Direction, uint8_t RequestType, uint8_t Spare, void* Buffer,
                              uint32_t Length, uint8_t Recipient) override;
    // Takes the path (closing first), then holds and opens Info's device.
    void SetDeviceInfo(const TzkUSBDeviceInfo& Info) override;
    // The firmware hook, then an interface of the held device; raises "MacUSBDevice.Open
    // failed" when none opens.
    void Open() override;
    void Close() override;
    uint32_t SetTimeout(uint32_t Timeout, uint16_t Pipe) override;

    // The pipe's time-out in ms; the table grows to Pipe + 1 entries (new ones 0).
    uint32_t GetTimeout(uint16_t Pipe);
    // Closes and releases the held device, then holds and opens Dev. A failed open is logged
    // and Dev stays held.
    void SetDevInterface(usb::UsbDevicePtr Dev);
    // Closes and releases the held interface, then holds and opens Intf; one that does not open
    // is logged and released.
    void SetIntfInterface(usb::UsbInterfacePtr Intf);
    // Opens each interface of the held device in turn when none is open; the last that opens
    // is kept.
    void EnsureIntfInterface();
    // EnsureIntfInterface, raising as Open does when no interface opens.
    void HoldInterface();
    // An interface held for a scope: every program that opened a device may send it control
    // requests, so what writes the controller's memory holds one, and another program's claim is
    // refused (and logged) instead of its writes interleaving. One held before stays held; one
    // taken here is released when the scope ends, however it ends.
    class TInterfaceHold {
    public:
        explicit TInterfaceHold(TMacUSBDevice& Device) : Device(Device), Taken(!Device.GetIsOpen()) {
            Device.HoldInterface();
        }
        ~TInterfaceHold() {
            if (Taken) Device.SetIntfInterface(nullptr);
        }
        TInterfaceHold(const TInterfaceHold&) = delete;
        TInterfaceHold& operator=(const TInterfaceHold&) = delete;

    private:
        TMacUSBDevice& Device;
        const bool Taken;
    };
    // Closes, gives up its own device, then takes Other's device and interface as they stand;
    // Other holds nothing afterwards.
    void TakeOverDevice(TMacUSBDevice* Other);

protected:
    explicit TMacUSBDevice(TComponentBase* AOwner) : TzkUSBDevice(AOwner) {}
    friend class TComponentBase;

    void Destroy() noexcept override;

private:
    usb::UsbDevicePtr FDeviceInterface;
    usb::UsbInterfacePtr FInterfaceInterface;
    std::vector<uint32_t> FTimeouts;
    // The host layer refused the device or its interface as not privileged.
    bool FPrivilegeRefused = false;
};

}  // namespace lumo
