/*
 * Keeps the faults injected into a simulated device and supplies the base device, whose handlers
 * stall with zero bytes done. The setters append rules to two lists; ControlFault and PlanRead run
 * one request or read against them and advance the counts kept in the matching rules. Asking
 * therefore changes state, so each must be called once per transfer.
 */
#include "sim/usb/SimDevice.h"

#include <algorithm>

#include "sim/usb/SimBus.h"

namespace sim::usb {

using lumo::usb::kUsbPipeStalled;

void SimFaults::FailControl(uint8_t Request, bool In, uint32_t Nth, UsbResult Result) {
    ControlRules.push_back({Request, In, Nth, Result});
}

void SimFaults::SplitReads(uint8_t Endpoint, uint32_t Bytes) {
    ReadRules.push_back({ReadRule::Split, Endpoint, 0, Bytes});
}

void SimFaults::ShortRead(uint8_t Endpoint, uint32_t Nth, uint32_t Bytes) {
    ReadRules.push_back({ReadRule::Short, Endpoint, Nth, Bytes});
}

void SimFaults::TimeoutRead(uint8_t Endpoint, uint32_t Nth) {
    ReadRules.push_back({ReadRule::Timeout, Endpoint, Nth, 0});
}

void SimFaults::ZeroLengthReads(uint8_t Endpoint, uint32_t Nth, uint32_t Count) {
    ReadRules.push_back({ReadRule::ZeroLength, Endpoint, Nth, Count});
}

// Seen grows only when code and direction both match, because && stops early. The loop goes on
// after a hit so that later rules count this request too; if two rules fire together, the later
// one wins.
std::optional<UsbResult> SimFaults::ControlFault(const UsbSetup& Setup) {
    std::optional<UsbResult> Result;
    for (auto& Rule : ControlRules)
        if (Rule.Request == Setup.Request && Rule.In == Setup.IsIn() && ++Rule.Seen == Rule.Nth)
            Result = Rule.Result;
    return Result;
}

SimFaults::ReadPlan SimFaults::PlanRead(uint8_t Endpoint) {
    ReadPlan Plan;
    for (auto& Rule : ReadRules) {
        if (Rule.Endpoint != Endpoint) continue;
        switch (Rule.Kind) {
            case ReadRule::Split:
                Plan.Limit = std::min(Plan.Limit, Rule.Bytes);
                break;
            case ReadRule::Short:
                if (++Rule.Seen == Rule.Nth) Plan.Keep = std::min(Plan.Keep, Rule.Bytes);
                break;
            case ReadRule::Timeout:
                if (++Rule.Seen == Rule.Nth) Plan.TimeOut = true;
                break;
            case ReadRule::ZeroLength:
                ++Rule.Seen;
                // Subtracting avoids the overflow that Nth + Bytes could have. With Nth 3 and
                // Bytes 2, reads 3 and 4 give 0 and 1 and end empty; read 5 gives 2 and passes.
                if (Rule.Seen >= Rule.Nth && Rule.Seen - Rule.Nth < Rule.Bytes) Plan.ZeroLength = true;
                break;
        }
    }
    return Plan;
}

// After DisconnectAfter(2) the first call returns false and the second true; the reset keeps later
// calls false. A countdown of 0 fires on the next transfer, just as 1 does.
bool SimFaults::CountTransfer() {
    if (!DisconnectCountdown) return false;
    if (*DisconnectCountdown > 0) --*DisconnectCountdown;
    if (*DisconnectCountdown > 0) return false;
    DisconnectCountdown.reset();
    return true;
}

SimDevice::SimDevice(uint16_t VendorID, uint16_t ProductID, uint8_t DeviceClass,
                     std::vector<UsbInterfaceDescription> Interfaces) {
    FDescription.VendorID = VendorID;
    FDescription.ProductID = ProductID;
    FDescription.DeviceClass = DeviceClass;
    FDescription.Interfaces = std::move(Interfaces);
}

SimDevice::~SimDevice() = default;

UsbResult SimDevice::ControlRequest(const UsbSetup&, uint8_t*, uint32_t& Done) {
    Done = 0;
    return kUsbPipeStalled;
}

UsbResult SimDevice::ReadPipe(uint8_t, uint8_t*, uint32_t& Size) {
    Size = 0;
    return kUsbPipeStalled;
}

UsbResult SimDevice::WritePipe(uint8_t, const uint8_t*, uint32_t& Size) {
    Size = 0;
    return kUsbPipeStalled;
}

void SimDevice::Reenumerate() {
    // A device that is on no bus has nothing to leave, so the call does nothing.
    if (FBus) FBus->Reenumerate(*this);
}

std::vector<UsbInterfaceDescription> BulkInterface(const std::vector<uint8_t>& EndpointAddresses) {
    UsbInterfaceDescription Interface;
    for (uint8_t Address : EndpointAddresses) Interface.Endpoints.push_back({Address, UsbEndpointType::Bulk});
    return {Interface};
}

}  // namespace sim::usb
