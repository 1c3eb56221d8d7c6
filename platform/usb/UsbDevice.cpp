/*
 * Lets clients open a device and its interfaces on top of a backend handle. UsbDevice owns the
 * handle and the record of claimed interfaces; each UsbInterface holds its device and claims,
 * releases and transfers through that handle. Closing a device with claimed interfaces is put off
 * until the last of them closes. A device that left the bus is reported as kUsbNoDevice, even
 * where the handle is still there.
 */
#include "usb/UsbDevice.h"

#include <algorithm>

#include "usb/UsbSession.h"

namespace lumo::usb {

// The parameter Device has been moved from by the time Claimed is sized, hence this->Device. It
// also requires Device to be declared before Claimed, since members are initialised in that order.
UsbDevice::UsbDevice(std::shared_ptr<UsbSession> Session, std::shared_ptr<UsbBackendDevice> Device)
    : Session(std::move(Session)),
      Device(std::move(Device)),
      Claimed(this->Device->Description().Interfaces.size(), false) {}

UsbDevice::~UsbDevice() = default;

// A lost device outranks a closed one. Refusal holds the reason there is no handle, as left by the
// last failed Open or finished close.
UsbResult UsbDevice::Unusable() const {
    if (!Device->Attached()) return kUsbNoDevice;
    if (!Handle) return Refusal;
    return kUsbSuccess;
}

UsbResult UsbDevice::Open() {
    if (!Device->Attached()) return kUsbNoDevice;
    // Opening again cancels a close that is still waiting for interfaces, and the existing handle
    // carries on.
    ClosePending = false;
    if (Handle) return kUsbSuccess;
    std::unique_ptr<UsbBackendHandle> Opened;
    const UsbResult R = Device->Open(Opened);
    if (R != kUsbSuccess || !Opened) {
        // Remembered for later requests: a lack of privilege keeps being reported as such, while
        // other failures read as not open. The caller of Open itself gets the exact result.
        Refusal = R == kUsbNotPrivileged ? kUsbNotPrivileged : kUsbNotOpen;
        return R != kUsbSuccess ? R : kUsbError;
    }
    Handle = std::move(Opened);
    return kUsbSuccess;
}

UsbResult UsbDevice::Close() {
    if (!Handle) return Device->Attached() ? kUsbNotOpen : kUsbNoDevice;
    // The handle must outlive the claims made through it. With two interfaces open this only sets
    // ClosePending, and the InterfaceClosed call of the second one to close drops the handle.
    if (std::find(Claimed.begin(), Claimed.end(), true) != Claimed.end()) {
        ClosePending = true;
        return Device->Attached() ? kUsbSuccess : kUsbNoDevice;
    }
    Handle.reset();
    Refusal = kUsbNotOpen;
    return Device->Attached() ? kUsbSuccess : kUsbNoDevice;
}

void UsbDevice::InterfaceClosed(uint8_t Index) {
    Claimed[Index] = false;
    if (ClosePending && std::find(Claimed.begin(), Claimed.end(), true) == Claimed.end()) {
        ClosePending = false;
        Handle.reset();
        Refusal = kUsbNotOpen;
    }
}

UsbResult UsbDevice::DeviceRequest(UsbDeviceRequest& Request) {
    Request.LengthDone = 0;
    if (const UsbResult R = Unusable(); R != kUsbSuccess) return R;
    if (Request.Length > 0 && !Request.Data) return kUsbBadArgument;
    const UsbSetup Setup{Request.RequestType, Request.Request, Request.Value, Request.Index,
                         Request.Length};
    uint32_t Done = 0;
    const UsbResult R =
        Handle->ControlRequest(Setup, static_cast<uint8_t*>(Request.Data), Request.NoDataTimeout,
                               Request.CompletionTimeout, Done);
    // Limits the count to the buffer's length, whatever the backend reported.
    Request.LengthDone = std::min<uint32_t>(Done, Request.Length);
    return R;
}

std::vector<std::shared_ptr<UsbInterface>> UsbDevice::Interfaces() {
    std::vector<std::shared_ptr<UsbInterface>> Result;
    const size_t Count = Device->Description().Interfaces.size();
    // Indexes are passed as uint8_t, so at most 256 interfaces, 0 to 255, can be told apart. Every
    // call makes new objects, which keep the device alive and share its Claimed record.
    for (size_t I = 0; I < Count && I < 256; ++I)
        Result.push_back(std::make_shared<UsbInterface>(shared_from_this(), static_cast<uint8_t>(I)));
    return Result;
}

UsbInterface::UsbInterface(UsbDevicePtr Device, uint8_t Index) : Owner(std::move(Device)), Index(Index) {}

UsbInterface::~UsbInterface() { Close(); }

const UsbInterfaceDescription& UsbInterface::Description() const {
    return Owner->Device->Description().Interfaces[Index];
}

UsbResult UsbInterface::Open() {
    if (Opened) return kUsbExclusiveAccess;
    if (const UsbResult R = Owner->Unusable(); R != kUsbSuccess) return R;
    // Opened covers this object only. This catches another UsbInterface object that holds the same
    // index.
    if (Owner->Claimed[Index]) return kUsbExclusiveAccess;
    const UsbResult R = Owner->Handle->ClaimInterface(Index);
    if (R != kUsbSuccess) return R;
    Owner->Claimed[Index] = true;
    Opened = true;
    return kUsbSuccess;
}

UsbResult UsbInterface::Close() {
    if (!Opened) return kUsbNotOpen;
    Opened = false;
    // The handle is sure to exist here, as the claim has held back any close of the device. The
    // release has to come first because InterfaceClosed may destroy the handle.
    Owner->Handle->ReleaseInterface(Index);
    Owner->InterfaceClosed(Index);
    return Owner->Device->Attached() ? kUsbSuccess : kUsbNoDevice;
}

UsbResult UsbInterface::ReadPipe(uint8_t PipeRef, void* Data, uint32_t& Size, uint32_t NoDataTimeout,
                                 uint32_t CompletionTimeout) {
    return Transfer(PipeRef, true, static_cast<uint8_t*>(Data), Size, NoDataTimeout, CompletionTimeout);
}

UsbResult UsbInterface::WritePipe(uint8_t PipeRef, const void* Data, uint32_t& Size,
                                  uint32_t NoDataTimeout, uint32_t CompletionTimeout) {
    // The backends only read from the buffer of an OUT transfer.
    return Transfer(PipeRef, false, static_cast<uint8_t*>(const_cast<void*>(Data)), Size,
                    NoDataTimeout, CompletionTimeout);
}

UsbResult UsbInterface::Transfer(uint8_t PipeRef, bool In, uint8_t* Data, uint32_t& Size,
                                 uint32_t NoDataTimeout, uint32_t CompletionTimeout) {
    const uint32_t Asked = Size;
    // Cleared before the checks, so a refused transfer reports no bytes.
    Size = 0;
    const auto& Endpoints = Description().Endpoints;
    if (PipeRef == 0 || PipeRef > Endpoints.size()) return kUsbBadArgument;
    // Pipe references start at 1, so reference 1 is the first endpoint of the descriptor and 0 was
    // rejected above.
    const UsbEndpoint& Endpoint = Endpoints[PipeRef - 1];
    if (Endpoint.IsIn() != In || (Asked > 0 && !Data)) return kUsbBadArgument;
    if (!Owner->Device->Attached()) return kUsbNoDevice;
    if (!Opened) return kUsbNotOpen;
    uint32_t Done = Asked;
    const UsbResult R =
        Owner->Handle->Transfer(Index, Endpoint, Data, Done, NoDataTimeout, CompletionTimeout);
    Size = std::min(Done, Asked);
    return R;
}

}  // namespace lumo::usb
