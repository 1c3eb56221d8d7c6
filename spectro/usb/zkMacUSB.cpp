/*
 * Carries bulk and control transfers over a host USB device and one of its interfaces, and turns
 * failed results into exceptions. SetDeviceInfo takes and opens the device, Open then claims an
 * interface, and Close gives the interface up. Bulk transfers need the interface, while control
 * requests need just the device. Refused opens are logged and remembered in FPrivilegeRefused,
 * which later decides the exception HoldInterface throws. Timeouts are kept per pipe in a table
 * that grows on demand.
 */
#include "usb/zkMacUSB.h"

#include "base/zkDebug.h"
#include "devices/CommonTypes.h"
#include "rtl/Format.h"
#include "usb/UsbLogTexts.h"

namespace lumo {

namespace {

using usb::UsbResult;

void Report(TObject* Sender, const std::string& Text, TZkDebugMessageType Type) {
    if (TzkDebugController* C = ZkDebugController()) C->Debug(Sender, Text, Type);
}

// A failed transfer: the host layer's privilege refusal has its own class.
[[noreturn]] void RaiseTransferError(UsbResult Result, std::string Text) {
    if (Result == usb::kUsbNotPrivileged) throw EPrivilege(std::move(Text));
    throw EzkUSBException(std::move(Text));
}

// Stores the low Bytes bytes of Value, lowest first: 0x1234 in 2 bytes at 2 puts 0x34 in Record[2]
// and 0x12 in Record[3].
void Put(std::array<uint8_t, 32>& Record, size_t At, uint64_t Value, size_t Bytes) {
    for (size_t I = 0; I < Bytes; ++I) Record[At + I] = static_cast<uint8_t>(Value >> (8 * I));
}

}  // namespace

// Lays the request out at fixed offsets for the binary log, whatever padding the compiler gives
// the struct. Data enters as the pointer's value, not as the bytes it points to, and the last four
// bytes stay zero.
std::array<uint8_t, 32> DeviceRequestRecord(const usb::UsbDeviceRequest& Request) {
    std::array<uint8_t, 32> Record{};
    Record[0] = Request.RequestType;
    Record[1] = Request.Request;
    Put(Record, 2, Request.Value, 2);
    Put(Record, 4, Request.Index, 2);
    Put(Record, 6, Request.Length, 2);
    Put(Record, 8, reinterpret_cast<uintptr_t>(Request.Data), 8);
    Put(Record, 16, Request.LengthDone, 4);
    Put(Record, 20, Request.NoDataTimeout, 4);
    Put(Record, 24, Request.CompletionTimeout, 4);
    return Record;
}

TzkUSBDeviceClass TMacUSBDevice::StaticClass() {
    static const TzkUSBDeviceClassInfo Class("TMacUSBDevice", TzkUSBDevice::StaticClass(),
                                             NewUSBDevice<TMacUSBDevice>);
    return &Class;
}

void TMacUSBDevice::Destroy() noexcept {
    // The device first: its close waits for the interface, which the inherited close releases.
    SetDevInterface(nullptr);
    TzkUSBDevice::Destroy();
}

uint8_t TMacUSBDevice::GetDeviceClass() {
    if (!FDeviceInterface) throw Exception("Device Not Open");
    return FDeviceInterface->DeviceClass();
}

uint32_t TMacUSBDevice::GetTimeout(uint16_t Pipe) {
    // The sum is made in size_t so that pipe 65535 doesn't wrap to 0. Pipes not set before start
    // with timeout 0.
    if (FTimeouts.size() < size_t{Pipe} + 1) FTimeouts.resize(size_t{Pipe} + 1, 0);
    return FTimeouts[Pipe];
}

uint32_t TMacUSBDevice::SetTimeout(uint32_t Timeout, uint16_t Pipe) {
    // Besides fetching the old value, this call grows the table, which makes the index on the next
    // line valid. The caller can pass the returned value back later to restore the timeout.
    const uint32_t Previous = GetTimeout(Pipe);
    FTimeouts[Pipe] = Timeout;
    return Previous;
}

int32_t TMacUSBDevice::BulkRead(int32_t Pipe, void* Buffer, int32_t Size) {
    if (!FInterfaceInterface)
        throw EzkUSBException(Format("Error reading Pipe %d! Device not open", {Pipe}));
    const uint32_t T = GetTimeout(static_cast<uint16_t>(Pipe));
    // Pipes count from 0 but the host's references from 1: pipe 0 is reference 1, and pipe -1
    // becomes reference 0, which is refused below.
    const auto Ref = static_cast<uint8_t>(Pipe + 1);
    uint32_t Done = 0;
    // This result stands when the checks below skip the transfer, so bad arguments take the same
    // log and exception path as a failed read.
    UsbResult R = usb::kUsbBadArgument;
    // The control pipe (reference 0), a reference past the endpoints and a negative size never
    // reach the bus.
    if (Size >= 0 && Ref != 0 && Ref <= FInterfaceInterface->EndpointCount()) {
        // Done goes in as the room in Buffer and comes back as the number of bytes read, which may
        // be less than Size.
        Done = static_cast<uint32_t>(Size);
        R = FInterfaceInterface->ReadPipe(Ref, Buffer, Done, T, T);
    }
    if (R == usb::kUsbSuccess) return static_cast<int32_t>(Done);
    if (DebugLogLevel > 2 && ZkDebugController())
        ZkDebugController()->DebugError(
            this, "LUMO USB ReadPipe Error, Pipe=%d, Result=%4x, len=%d, size=%d, timeout=%d",
            {Pipe, R, Size, Done, T});
    RaiseTransferError(R, Format("Error reading Pipe %d! Returned %4x", {Pipe, R}));
}

int32_t TMacUSBDevice::BulkWrite(int32_t Pipe, const void* Buffer, int32_t Size) {
    if (!FInterfaceInterface)
        throw EzkUSBException(Format("Error writing to Pipe %d! Device not open", {Pipe}));
    const uint32_t T = GetTimeout(static_cast<uint16_t>(Pipe));
    const auto Ref = static_cast<uint8_t>(Pipe + 1);
    uint32_t Done = 0;
    UsbResult R = usb::kUsbBadArgument;
    if (Size >= 0 && Ref != 0 && Ref <= FInterfaceInterface->EndpointCount()) {
        Done = static_cast<uint32_t>(Size);
        R = FInterfaceInterface->WritePipe(Ref, Buffer, Done, T, T);
    }
    // Unlike BulkRead, success is reported as the full Size without looking at Done.
    if (R == usb::kUsbSuccess) return Size;
    if (DebugLogLevel > 2 && ZkDebugController())
        ZkDebugController()->DebugError(
            this, "LUMO USB WritePipe Error, Pipe=%d, Result=%4x, len=%d, size=%d, timeout=%d",
            {Pipe, R, Size, Done, T});
    RaiseTransferError(R, Format("Error writing to Pipe %d! Returned %4x", {Pipe, R}));
}

// Length is what goes into the request; Length16 appears in the error log and nowhere else.
void TMacUSBDevice::VendorOrClassRequest(uint8_t Request, uint16_t Value, uint16_t Index,
                                         uint16_t Length16, uint8_t Direction,
                                         uint8_t RequestType, uint8_t /*Spare*/, void* Buffer,
                                         uint32_t Length, uint8_t Recipient) {
    usb::UsbDeviceRequest Req;
    // Direction lands in bit 7, the type in bits 5 and 6 and the recipient in bits 0 to 4. A
    // vendor request (2) to the device (0) gives 0xC0 for reading and 0x40 for writing.
    Req.RequestType = static_cast<uint8_t>(((Direction & 1) << 7) | ((RequestType & 3) << 5) |
                                           (Recipient & 0x1F));
    Req.Request = Request;
    Req.Value = Value;
    Req.Index = Index;
    Req.Length = static_cast<uint16_t>(Length & 0xFFFF);
    Req.Data = Buffer;
    // Control requests use entry 0 of the timeout table, the same entry that bulk pipe 0 reads.
    Req.NoDataTimeout = Req.CompletionTimeout = GetTimeout(0);
    if (!FDeviceInterface)
        throw EzkUSBException(
            Format("Error sending DeviceReqest %.2x! Device not open", {Request}));
    const UsbResult R = FDeviceInterface->DeviceRequest(Req);
    // Stored before the result is checked, so the count is also up to date after a failed request.
    SetLastTransferred(Req.LengthDone);
    if (R == usb::kUsbSuccess) return;
    if (DebugLogLevel > 2) {
        if (TzkDebugController* C = ZkDebugController()) {
            C->DebugError(this,
                          "Error sending DeviceReqest %.2x! Result=%.4x, Value=%d, Index=%d, "
                          "Len=%d, timeout=%d",
                          {Request, R, Value, Index, Length16, Req.CompletionTimeout});
            const std::array<uint8_t, 32> Record = DeviceRequestRecord(Req);
            C->DebugBinary(this, "DevReq:", Record.data(), 32, dmtError);
        }
    }
    RaiseTransferError(R, Format("Error sending DeviceReqest %.2x! Returned %.4x", {Request, R}));
}

void TMacUSBDevice::SetDeviceInfo(const TzkUSBDeviceInfo& Info) {
    TzkUSBDevice::SetDeviceInfo(Info);
    // The device is opened here already, not in Open, so control requests can work before any
    // interface is claimed.
    SetDevInterface(Info.DeviceInterface);
}

void TMacUSBDevice::Open() {
    TzkUSBDevice::Open();
    HoldInterface();
}

void TMacUSBDevice::HoldInterface() {
    // This call doesn't report failure itself; whether an interface is held afterwards is the
    // test. One that is already held makes it return at once.
    EnsureIntfInterface();
    if (FInterfaceInterface) return;
    if (FPrivilegeRefused) throw EPrivilege("MacUSBDevice.Open failed");
    throw EzkUSBException("MacUSBDevice.Open failed");
}

void TMacUSBDevice::Close() {
    if (!DriverDestroying() && DebugLogLevel > 2)
        Report(this, Format("Closing LUMO USB @ %s", {DevicePath()}), dmtInfo);
    // The device itself is not released here; SetDevInterface does that.
    SetIntfInterface(nullptr);
    TzkUSBDevice::Close();
}

void TMacUSBDevice::SetDevInterface(usb::UsbDevicePtr Dev) {
    if (FDeviceInterface) {
        FDeviceInterface->Close();
        FDeviceInterface.reset();
    }
    // Cleared for each new device, so a refusal met on the previous one can't choose the exception
    // for this one.
    FPrivilegeRefused = false;
    FDeviceInterface = std::move(Dev);
    if (!FDeviceInterface) return;
    // A device that does not open stays held: another client may have it open, and control
    // requests then answer for themselves.
    const UsbResult R = FDeviceInterface->Open();
    if (R == usb::kUsbSuccess) return;
    FPrivilegeRefused = R == usb::kUsbNotPrivileged;
    Report(this, Format(LUMO_LOG_OPENING_DEVICE_FORMAT, {R}), dmtError);
}

void TMacUSBDevice::SetIntfInterface(usb::UsbInterfacePtr Intf) {
    if (FInterfaceInterface) {
        FInterfaceInterface->Close();
        FInterfaceInterface.reset();
    }
    FInterfaceInterface = std::move(Intf);
    if (!FInterfaceInterface) return;
    const UsbResult R = FInterfaceInterface->Open();
    if (R == usb::kUsbSuccess) return;
    // Or-ed in, so a refusal already noted when the device was opened isn't lost to a different
    // error here.
    FPrivilegeRefused = FPrivilegeRefused || R == usb::kUsbNotPrivileged;
    Report(this, Format(LUMO_LOG_OPENING_INTERFACE_FORMAT, {R}), dmtError);
    // Drops the interface that failed to open. The nested call returns right after the release, as
    // it has nothing new to open.
    SetIntfInterface(nullptr);
}

void TMacUSBDevice::EnsureIntfInterface() {
    if (!FDeviceInterface || FInterfaceInterface) return;
    // An interface replaces the one held only once it has opened, so the last openable one is
    // kept whatever follows it.
    for (usb::UsbInterfacePtr& Intf : FDeviceInterface->Interfaces()) {
        const UsbResult R = Intf->Open();
        if (R != usb::kUsbSuccess) {
            FPrivilegeRefused = FPrivilegeRefused || R == usb::kUsbNotPrivileged;
            Report(this, Format(LUMO_LOG_OPENING_INTERFACE_FORMAT, {R}), dmtError);
            continue;
        }
        if (FInterfaceInterface) FInterfaceInterface->Close();
        FInterfaceInterface = std::move(Intf);
    }
}

// Moves the open handles of Other into this object. Its own interface and device are released
// first in any case, so nil or the object itself as Other leaves it without a device. Timeouts are
// not carried over.
void TMacUSBDevice::TakeOverDevice(TMacUSBDevice* Other) {
    Close();
    SetDevInterface(nullptr);
    if (!Other || Other == this) return;
    // Assigned directly because the setters would open the handles a second time, and Other has
    // them open as they are.
    FDeviceInterface = std::move(Other->FDeviceInterface);
    FInterfaceInterface = std::move(Other->FInterfaceInterface);
    FPrivilegeRefused = Other->FPrivilegeRefused;
    Other->FDeviceInterface = nullptr;
    Other->FInterfaceInterface = nullptr;
}

}  // namespace lumo
