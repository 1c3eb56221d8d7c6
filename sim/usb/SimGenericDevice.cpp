/*
 * Answers control requests from scripts and keeps one byte stream per endpoint, so a test decides
 * in advance what the host will see. ControlRequest looks up the script by request type and number
 * and takes a queued answer before the standing one. Pipe reads drain what QueuePipeData stored,
 * while pipe writes pile up for Written to return. FromKeys builds such a device from a
 * devices-file section.
 */
#include "sim/usb/SimGenericDevice.h"

#include <algorithm>
#include <string>

#include "sim/usb/SimDevicesFile.h"

namespace sim::usb {

using namespace lumo::usb;

SimGenericDevice::SimGenericDevice(uint16_t VendorID, uint16_t ProductID, uint8_t DeviceClass,
                                   const std::vector<uint8_t>& Endpoints)
    : SimDevice(VendorID, ProductID, DeviceClass, BulkInterface(Endpoints)) {}

void SimGenericDevice::SetControlReply(uint8_t RequestType, uint8_t Request, std::vector<uint8_t> Data,
                                       UsbResult Result) {
    // Type 0xC0 with request 0x10 gives the key 0xC010. A new standing answer replaces the old one
    // and leaves queued answers in place.
    Scripts[static_cast<uint16_t>(RequestType << 8 | Request)].Standing = Reply{std::move(Data), Result};
}

void SimGenericDevice::QueueControlReply(uint8_t RequestType, uint8_t Request, std::vector<uint8_t> Data,
                                         UsbResult Result) {
    Scripts[static_cast<uint16_t>(RequestType << 8 | Request)].Queued.push_back({std::move(Data), Result});
}

void SimGenericDevice::QueuePipeData(uint8_t Endpoint, std::span<const uint8_t> Data) {
    // Bytes are appended to one stream, so the boundaries between calls are lost and a single read
    // may span several of them.
    auto& Queue = InData[Endpoint];
    Queue.insert(Queue.end(), Data.begin(), Data.end());
}

size_t SimGenericDevice::PipeDataQueued(uint8_t Endpoint) const {
    const auto It = InData.find(Endpoint);
    return It == InData.end() ? 0 : It->second.size();
}

const std::vector<uint8_t>& SimGenericDevice::Written(uint8_t Endpoint) const {
    // The empty vector is static because a reference to it is returned, and the lookup adds no
    // entry for an unused endpoint.
    static const std::vector<uint8_t> None;
    const auto It = OutData.find(Endpoint);
    return It == OutData.end() ? None : It->second;
}

UsbResult SimGenericDevice::ControlRequest(const UsbSetup& Setup, uint8_t* Data, uint32_t& Done) {
    Done = 0;
    const auto It = Scripts.find(static_cast<uint16_t>(Setup.RequestType << 8 | Setup.Request));
    if (It == Scripts.end()) return kUsbPipeStalled;
    Script& S = It->second;
    Reply R;
    if (!S.Queued.empty()) {
        R = std::move(S.Queued.front());
        // A queued answer is used up here even if its result is an error.
        S.Queued.pop_front();
    } else if (S.Standing) {
        R = *S.Standing;
    } else {
        return kUsbPipeStalled;
    }
    if (R.Result != kUsbSuccess) return R.Result;
    if (Setup.IsIn()) {
        // A 10-byte answer to a request with wLength 4 delivers 4 bytes; for a queued answer the
        // other 6 are gone.
        Done = static_cast<uint32_t>(std::min<size_t>(R.Data.size(), Setup.Length));
        if (Done > 0) std::copy_n(R.Data.begin(), Done, Data);
    } else {
        // An OUT request reports its full length as taken, but its data is not kept.
        Done = Setup.Length;
    }
    return kUsbSuccess;
}

UsbResult SimGenericDevice::ReadPipe(uint8_t Endpoint, uint8_t* Data, uint32_t& Size) {
    auto& Queue = InData[Endpoint];
    if (Queue.empty()) {
        // An empty queue reports the timeout at once, without waiting.
        Size = 0;
        return kUsbTransactionTimeout;
    }
    // Size comes in as the room in Data and goes out as the bytes delivered: with 5 bytes queued
    // and Size 3, 3 are delivered and 2 stay.
    Size = static_cast<uint32_t>(std::min<size_t>(Size, Queue.size()));
    std::copy_n(Queue.begin(), Size, Data);
    Queue.erase(Queue.begin(), Queue.begin() + Size);
    return kUsbSuccess;
}

UsbResult SimGenericDevice::WritePipe(uint8_t Endpoint, const uint8_t* Data, uint32_t& Size) {
    if (Size > 0) OutData[Endpoint].insert(OutData[Endpoint].end(), Data, Data + Size);
    return kUsbSuccess;
}

std::shared_ptr<SimDevice> SimGenericDevice::FromKeys(const SimKeys& Keys) {
    const auto VendorID = static_cast<uint16_t>(Keys.Number("VendorID", 0xFFFF, 0));
    const auto ProductID = static_cast<uint16_t>(Keys.Number("ProductID", 0xFFFF, 0));
    const auto DeviceClass = static_cast<uint8_t>(Keys.Number("DeviceClass", 0xFF, 0));
    std::vector<uint8_t> Endpoints;
    for (uint32_t Address : Keys.Numbers("Endpoints", 0xFF)) {
        const int Line = Keys.Find("Endpoints")->Line;
        // Bits 4 to 6 must be clear and the endpoint number must not be 0: 0x81 passes, while 0x91
        // and 0x80 are refused.
        if ((Address & 0x70) != 0 || (Address & 0x0F) == 0)
            Keys.Fail(Line, "bad endpoint address " + std::to_string(Address));
        // The whole address is compared, so 0x01 and 0x81 may stand together.
        for (uint8_t Seen : Endpoints)
            if (Seen == Address) Keys.Fail(Line, "endpoint " + std::to_string(Address) + " listed twice");
        Endpoints.push_back(static_cast<uint8_t>(Address));
    }
    return std::make_shared<SimGenericDevice>(VendorID, ProductID, DeviceClass, Endpoints);
}


}  // namespace sim::usb
