// Device and interface handles of the USB host layer. A handle is one client's view of a device:
// it opens and closes it on its own and answers "no device" once the device left the bus.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "usb/UsbBackend.h"
#include "usb/UsbResult.h"

namespace lumo::usb {

class UsbSession;
class UsbInterface;

// A control request with time-outs in ms (0 = no limit); Data holds Length bytes.
struct UsbDeviceRequest {
    uint8_t RequestType = 0;  // bmRequestType
    uint8_t Request = 0;
    uint16_t Value = 0;
    uint16_t Index = 0;
    uint16_t Length = 0;
    void* Data = nullptr;
    uint32_t LengthDone = 0;  // set by DeviceRequest
    uint32_t NoDataTimeout = 0;
    uint32_t CompletionTimeout = 0;
};

class UsbDevice : public std::enable_shared_from_this<UsbDevice> {
public:
    UsbDevice(std::shared_ptr<UsbSession> Session, std::shared_ptr<UsbBackendDevice> Device);
    ~UsbDevice();
    UsbDevice(const UsbDevice&) = delete;
    UsbDevice& operator=(const UsbDevice&) = delete;

    // From the device descriptor; readable without opening.
    uint16_t VendorID() const { return Device->Description().VendorID; }
    uint16_t ProductID() const { return Device->Description().ProductID; }
    uint8_t DeviceClass() const { return Device->Description().DeviceClass; }
    uint32_t LocationID() const { return Device->Description().LocationID; }
    bool Attached() const { return Device->Attached(); }

    UsbResult Open();
    // While an interface of this device is open, the close takes effect when it closes.
    UsbResult Close();
    bool IsOpen() const { return Handle != nullptr; }

    UsbResult DeviceRequest(UsbDeviceRequest& Request);

    // New handles on the interfaces of the active configuration, in descriptor order.
    std::vector<std::shared_ptr<UsbInterface>> Interfaces();

private:
    friend class UsbInterface;
    // What a request answers while the device is not usable (kUsbSuccess when it is).
    UsbResult Unusable() const;
    void InterfaceClosed(uint8_t Index);

    // Members in this order so that the handle goes first and the session (which may hold the
    // code of a loaded backend) last.
    std::shared_ptr<UsbSession> Session;
    std::shared_ptr<UsbBackendDevice> Device;
    std::unique_ptr<UsbBackendHandle> Handle;
    UsbResult Refusal = kUsbNotOpen;  // answer while not open: why the last open failed
    bool ClosePending = false;
    std::vector<bool> Claimed;  // per interface index
};

using UsbDevicePtr = std::shared_ptr<UsbDevice>;

class UsbInterface {
public:
    UsbInterface(UsbDevicePtr Device, uint8_t Index);
    ~UsbInterface();
    UsbInterface(const UsbInterface&) = delete;
    UsbInterface& operator=(const UsbInterface&) = delete;

    const UsbDevicePtr& Device() const { return Owner; }
    uint8_t InterfaceNumber() const { return Description().Number; }
    size_t EndpointCount() const { return Description().Endpoints.size(); }

    UsbResult Open();
    UsbResult Close();
    bool IsOpen() const { return Opened; }

    // PipeRef 1 .. EndpointCount() names the endpoints in descriptor order. Size: bytes asked in,
    // bytes transferred out (never more than asked).
    UsbResult ReadPipe(uint8_t PipeRef, void* Data, uint32_t& Size, uint32_t NoDataTimeout,
                       uint32_t CompletionTimeout);
    UsbResult WritePipe(uint8_t PipeRef, const void* Data, uint32_t& Size, uint32_t NoDataTimeout,
                        uint32_t CompletionTimeout);

private:
    const UsbInterfaceDescription& Description() const;
    UsbResult Transfer(uint8_t PipeRef, bool In, uint8_t* Data, uint32_t& Size,
                       uint32_t NoDataTimeout, uint32_t CompletionTimeout);

    UsbDevicePtr Owner;
    uint8_t Index;
    bool Opened = false;
};

using UsbInterfacePtr = std::shared_ptr<UsbInterface>;

}  // namespace lumo::usb
