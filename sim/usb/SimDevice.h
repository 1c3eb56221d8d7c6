// A device on the simulated bus: its descriptor, its injected faults and the handlers that
// device models override. The base device stalls every request.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "usb/UsbBackend.h"
#include "usb/UsbResult.h"

namespace sim::usb {

using lumo::usb::UsbDeviceDescription;
using lumo::usb::UsbEndpoint;
using lumo::usb::UsbEndpointType;
using lumo::usb::UsbInterfaceDescription;
using lumo::usb::UsbNumber;
using lumo::usb::UsbNumberType;
using lumo::usb::UsbRemoval;
using lumo::usb::UsbResult;
using lumo::usb::UsbSetup;

class SimBus;

// Faults the bus applies before a request reaches the device model. Counts start when a fault
// is set; "n-th" counts from 1.
class SimFaults {
public:
    // The n-th control request with this code and direction answers Result without reaching
    // the model.
    void FailControl(uint8_t Request, bool In, uint32_t Nth, UsbResult Result);
    // Opening the device, or any of its interfaces, answers Result.
    void RefuseOpen(UsbResult Result) { OpenRefusal = Result; }
    void RefuseInterfaceOpen(UsbResult Result) { InterfaceRefusal = Result; }
    // Every read of the endpoint delivers at most Bytes; the rest stays for the next read.
    void SplitReads(uint8_t Endpoint, uint32_t Bytes);
    // The n-th read of the endpoint delivers only Bytes of what the device sent; the rest is lost.
    void ShortRead(uint8_t Endpoint, uint32_t Nth, uint32_t Bytes);
    // The n-th read of the endpoint times out without reaching the model.
    void TimeoutRead(uint8_t Endpoint, uint32_t Nth);
    // Count reads of the endpoint from the n-th on end at once with a zero-length packet (success,
    // 0 bytes) without reaching the model.
    void ZeroLengthReads(uint8_t Endpoint, uint32_t Nth, uint32_t Count);
    // The device leaves the bus after n more transfers (control requests and pipe transfers).
    void DisconnectAfter(uint32_t Transfers) { DisconnectCountdown = Transfers; }
    // The removal reports these properties instead of the descriptor's (none: missing).
    void SetRemovalProperties(const UsbRemoval& Properties) { RemovalOverride = Properties; }
    void Clear() { *this = SimFaults(); }

    // Used by the bus.
    std::optional<UsbResult> ControlFault(const UsbSetup& Setup);
    UsbResult OpenResult() const { return OpenRefusal; }
    UsbResult InterfaceOpenResult() const { return InterfaceRefusal; }
    struct ReadPlan {
        bool TimeOut = false;
        bool ZeroLength = false;
        uint32_t Limit = UINT32_MAX;  // bytes asked of the model
        uint32_t Keep = UINT32_MAX;   // bytes of its answer that arrive
    };
    ReadPlan PlanRead(uint8_t Endpoint);
    // True when the transfer just made was the last before disconnecting.
    bool CountTransfer();
    const std::optional<UsbRemoval>& RemovalProperties() const { return RemovalOverride; }

private:
    struct ControlRule {
        uint8_t Request;
        bool In;
        uint32_t Nth;
        UsbResult Result;
        uint32_t Seen = 0;
    };
    struct ReadRule {
        enum { Split, Short, Timeout, ZeroLength } Kind;
        uint8_t Endpoint;
        uint32_t Nth;
        uint32_t Bytes;  // zero-length reads: their count
        uint32_t Seen = 0;
    };
    std::vector<ControlRule> ControlRules;
    std::vector<ReadRule> ReadRules;
    UsbResult OpenRefusal = 0;
    UsbResult InterfaceRefusal = 0;
    std::optional<uint32_t> DisconnectCountdown;
    std::optional<UsbRemoval> RemovalOverride;
};

class SimDevice {
public:
    SimDevice(uint16_t VendorID, uint16_t ProductID, uint8_t DeviceClass,
              std::vector<UsbInterfaceDescription> Interfaces);
    virtual ~SimDevice();
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    // The descriptor the next enumeration reports (the location is the bus's).
    const UsbDeviceDescription& Description() const { return FDescription; }
    SimFaults& Faults() { return FFaults; }
    // The bus the device is on, or null.
    SimBus* Bus() const { return FBus; }
    uint32_t Location() const { return FDescription.LocationID; }

    // Handlers of the model. A result of kUsbTransactionTimeout means "nothing to answer within
    // the time-out": the bus advances its clock by the time-out. Done and Size report the bytes
    // transferred; Data holds Setup.Length bytes (pipes: Size).
    virtual UsbResult ControlRequest(const UsbSetup& Setup, uint8_t* Data, uint32_t& Done);
    virtual UsbResult ReadPipe(uint8_t Endpoint, uint8_t* Data, uint32_t& Size);
    virtual UsbResult WritePipe(uint8_t Endpoint, const uint8_t* Data, uint32_t& Size);
    // Called when the device is unplugged (it loses power; a re-enumeration keeps it).
    virtual void Unplugged() {}

protected:
    // Takes effect at the next enumeration.
    void SetDeviceClass(uint8_t DeviceClass) { FDescription.DeviceClass = DeviceClass; }
    // Leaves the bus and arrives again at the same location, as a device does after a firmware
    // download: both events are posted now.
    void Reenumerate();

private:
    friend class SimBus;
    UsbDeviceDescription FDescription;
    SimFaults FFaults;
    SimBus* FBus = nullptr;
};

// One interface of bulk endpoints with these addresses (bit 7 set: IN).
std::vector<UsbInterfaceDescription> BulkInterface(const std::vector<uint8_t>& EndpointAddresses);

}  // namespace sim::usb
