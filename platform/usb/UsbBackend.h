// The narrow interface between the USB host layer and a bus: a backend lists the devices present,
// posts arrivals and removals to a sink, and opens devices for control requests and pipe
// transfers. The simulator implements it in a shared object of its own, so this header holds no
// state and no out-of-line code.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "usb/UsbResult.h"

namespace lumo::usb {

enum class UsbEndpointType : uint8_t { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };

struct UsbEndpoint {
    uint8_t Address = 0;  // bit 7 set: IN (device to host)
    UsbEndpointType Type = UsbEndpointType::Bulk;
    bool IsIn() const { return (Address & 0x80) != 0; }
};

struct UsbInterfaceDescription {
    uint8_t Number = 0;
    std::vector<UsbEndpoint> Endpoints;  // descriptor order: pipe reference i + 1
};

// What a device reports while it is on the bus; fixed for one enumeration.
struct UsbDeviceDescription {
    uint16_t VendorID = 0;
    uint16_t ProductID = 0;
    uint8_t DeviceClass = 0;
    uint32_t LocationID = 0;
    std::vector<UsbInterfaceDescription> Interfaces;  // of the active configuration
};

// The setup stage of a control request.
struct UsbSetup {
    uint8_t RequestType = 0;  // bmRequestType; bit 7 set: IN
    uint8_t Request = 0;
    uint16_t Value = 0;
    uint16_t Index = 0;
    uint16_t Length = 0;
    bool IsIn() const { return (RequestType & 0x80) != 0; }
};

// A typed number property of a service.
enum class UsbNumberType : uint8_t { SInt8, SInt16, SInt32, SInt64, Float32, Float64 };
struct UsbNumber {
    UsbNumberType Type = UsbNumberType::SInt32;
    int64_t Value = 0;
};

// The properties a removal carries; a bus may lose one or report it with another type.
struct UsbRemoval {
    std::optional<UsbNumber> LocationID;
    std::optional<UsbNumber> VendorID;
    std::optional<UsbNumber> ProductID;
};

// A device opened by one client; destroying it closes the device.
class UsbBackendHandle {
public:
    virtual ~UsbBackendHandle() = default;
    // Data holds Setup.Length bytes; Done receives the bytes transferred. Time-outs are in ms,
    // 0 meaning no limit.
    virtual UsbResult ControlRequest(const UsbSetup& Setup, uint8_t* Data, uint32_t NoDataTimeout,
                                     uint32_t CompletionTimeout, uint32_t& Done) = 0;
    // InterfaceIndex counts the interfaces in descriptor order.
    virtual UsbResult ClaimInterface(uint8_t InterfaceIndex) = 0;
    virtual void ReleaseInterface(uint8_t InterfaceIndex) = 0;
    // Size: bytes asked (or to write) in, bytes transferred out.
    virtual UsbResult Transfer(uint8_t InterfaceIndex, const UsbEndpoint& Endpoint, uint8_t* Data,
                               uint32_t& Size, uint32_t NoDataTimeout, uint32_t CompletionTimeout) = 0;
};

// One enumeration of a device; it stays valid after the device left the bus.
class UsbBackendDevice {
public:
    virtual ~UsbBackendDevice() = default;
    virtual const UsbDeviceDescription& Description() const = 0;
    // False once the device left the bus (or re-enumerated as a new device).
    virtual bool Attached() const = 0;
    virtual UsbResult Open(std::unique_ptr<UsbBackendHandle>& Handle) = 0;
};

// Where a backend posts what happens on its bus, in the order it happens.
class UsbEventSink {
public:
    virtual void DeviceArrived(std::shared_ptr<UsbBackendDevice> Device) = 0;
    virtual void DeviceRemoved(const UsbRemoval& Removal) = 0;

protected:
    ~UsbEventSink() = default;
};

struct UsbStartResult {
    UsbResult Result = kUsbSuccess;
    std::string Reason;  // why the start failed; empty on success
};

// The millisecond clock of a simulated bus, which the run-time clock and sleep may follow.
class UsbVirtualClock {
public:
    virtual uint64_t Milliseconds() const = 0;
    virtual void Advance(uint32_t Milliseconds) = 0;

protected:
    ~UsbVirtualClock() = default;
};

class UsbBackend {
public:
    virtual ~UsbBackend() = default;
    virtual const char* Name() const = 0;
    // Starts posting to Sink. A failure leaves an empty bus and says why; it never raises.
    virtual UsbStartResult Start(UsbEventSink& Sink) = 0;
    // Collects what happened since the last poll and posts it; cheap when nothing did.
    virtual void Poll() = 0;
    // Stops posting; devices and handles given out stay valid.
    virtual void Stop() = 0;
    virtual std::vector<std::shared_ptr<UsbBackendDevice>> PresentDevices() = 0;
    // A clock the run-time clock should follow while the backend runs, or none.
    virtual UsbVirtualClock* RuntimeClock() { return nullptr; }
};

// The backend behind the ports and how its start went.
struct UsbBackendStatus {
    std::string Name;  // "libusb", "sim", "none" or the name of a test's backend
    UsbResult Result = kUsbSuccess;
    std::string Reason;  // why it could not start; the bus is then empty
    std::string DevicesFile;  // the simulator's devices file (LUMO4_SIM_DEVICES) when it loaded one
};

// The simulator's entry point, exported by libLumoUsbSim.so: a backend reading the devices file
// named (an empty name fails at Start), or null when Version is not the simulator's.
inline constexpr uint32_t kUsbBackendVersion = 1;
inline constexpr const char* kUsbSimEntryName = "LumoUsbSimCreateBackend";
using UsbSimEntry = UsbBackend* (*)(uint32_t Version, const char* DevicesFile);

}  // namespace lumo::usb
