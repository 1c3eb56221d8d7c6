// The "generic" model: scripted answers to control requests and data queued on its IN
// endpoints; what is not scripted stalls.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "sim/usb/SimDevice.h"

namespace sim::usb {

class SimKeys;

class SimGenericDevice : public SimDevice {
public:
    // The device a devices-file section describes (VendorID, ProductID, DeviceClass, Endpoints).
    static std::shared_ptr<SimDevice> FromKeys(const SimKeys& Keys);

    // One interface with bulk endpoints of these addresses (bit 7 set: IN).
    SimGenericDevice(uint16_t VendorID, uint16_t ProductID, uint8_t DeviceClass,
                     const std::vector<uint8_t>& Endpoints);

    // The answer to every request with this bmRequestType and bRequest: Data for an IN request
    // (cut to wLength), and its result.
    void SetControlReply(uint8_t RequestType, uint8_t Request, std::vector<uint8_t> Data,
                         UsbResult Result = lumo::usb::kUsbSuccess);
    // A one-time answer, given before the standing one; queued answers go in order.
    void QueueControlReply(uint8_t RequestType, uint8_t Request, std::vector<uint8_t> Data,
                           UsbResult Result = lumo::usb::kUsbSuccess);
    // Data the next reads of an IN endpoint deliver; a read with nothing queued times out.
    void QueuePipeData(uint8_t Endpoint, std::span<const uint8_t> Data);
    size_t PipeDataQueued(uint8_t Endpoint) const;
    // Everything written to an OUT endpoint.
    const std::vector<uint8_t>& Written(uint8_t Endpoint) const;

    UsbResult ControlRequest(const UsbSetup& Setup, uint8_t* Data, uint32_t& Done) override;
    UsbResult ReadPipe(uint8_t Endpoint, uint8_t* Data, uint32_t& Size) override;
    UsbResult WritePipe(uint8_t Endpoint, const uint8_t* Data, uint32_t& Size) override;

private:
    struct Reply {
        std::vector<uint8_t> Data;
        UsbResult Result;
    };
    struct Script {
        std::deque<Reply> Queued;
        std::optional<Reply> Standing;
    };
    std::map<uint16_t, Script> Scripts;  // (bmRequestType << 8) | bRequest
    std::map<uint8_t, std::deque<uint8_t>> InData;
    std::map<uint8_t, std::vector<uint8_t>> OutData;
};

}  // namespace sim::usb
