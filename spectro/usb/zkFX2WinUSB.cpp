/*
 * Loads code and data into an EZ-USB chip with vendor control requests, one request code each for
 * on-chip memory, external memory and the boot EEPROM. The stream form of Upload cuts an image
 * into segments and hands each to UploadEEPROM or to the block form of Upload, which sends or
 * skips it by UploadMode. PartType has to be set first, since it picks the reset register, the end
 * of internal memory and the loader image. EEPROM transfers rely on the loader that
 * UploadEEPROMLoader starts, so that call comes before them.
 */
#include "usb/zkFX2WinUSB.h"

#include <algorithm>
#include <memory>

#include "usb/firmware/zkFX2USBDef.h"

namespace lumo {

namespace {

constexpr uint8_t RequestMemory = 0xA0;
constexpr uint8_t RequestEeprom = 0xA2;
constexpr uint8_t RequestRamLoader = 0xA3;
// Word addresses reach this many bytes.
constexpr int64_t MaxUploadBytes = 0x10000;

}  // namespace

TzkUSBDeviceClass TFXWinUSBDevice::StaticClass() {
    static const TzkUSBDeviceClassInfo Class("TFXWinUSBDevice", TMacUSBDevice::StaticClass(),
                                             NewUSBDevice<TFXWinUSBDevice>);
    return &Class;
}

void TFXWinUSBDevice::Init() {
    TMacUSBDevice::Init();
    SetUploadSegmentSize(4096);
}

void TFXWinUSBDevice::VendorRequest(uint8_t Request, uint16_t Value, uint16_t Index,
                                    uint8_t Direction, void* Buffer, uint32_t Length) {
    VendorOrClassRequest(Request, Value, Index, Direction, kUSBVendor, 0, Buffer, Length,
                         kUSBDevice);
}

void TFXWinUSBDevice::ReadMemory(uint16_t Address, void* Buffer, uint16_t Length) {
    VendorRequest(RequestMemory, Address, 0, kUSBIn, Buffer, Length);
}

void TFXWinUSBDevice::WriteMemory(uint16_t Address, const void* Buffer, uint16_t Length) {
    // The transport takes one buffer for both directions and only reads it going out.
    VendorRequest(RequestMemory, Address, 0, kUSBOut, const_cast<void*>(Buffer), Length);
}

bool TFXWinUSBDevice::IsRunning() {
    uint8_t Cpucs = 0;
    // PartType is the index into CPUCS_ADDR, so the table must keep the order of TcpPartType:
    // ptFX2 is 3 and gives 0xE600.
    ReadMemory(CPUCS_ADDR[PartType], &Cpucs, 1);
    return (Cpucs & 1) == 0;
}

bool TFXWinUSBDevice::HoldReset() {
    // The state has to be read before the write below, which sets the very bit that IsRunning
    // tests.
    const bool WasRunning = IsRunning();
    const uint8_t Reset = 1;
    WriteMemory(CPUCS_ADDR[PartType], &Reset, 1);
    return WasRunning;
}

void TFXWinUSBDevice::ReleaseReset() {
    const uint8_t Run = 0;
    WriteMemory(CPUCS_ADDR[PartType], &Run, 1);
}

bool TFXWinUSBDevice::IsExternal(uint16_t Address, uint16_t Length) const {
    const uint32_t End = uint32_t{Address} + Length;
    // True when the block doesn't fit inside internal memory or the second on-chip range 0xE000 to
    // 0xE1FF. On ptFX2, 0x40 bytes at 0x1FC0 end at 0x2000 and are internal, while 0x80 bytes
    // there end at 0x2040 and are external.
    const auto Beyond = [&](uint32_t InternalEnd) {
        if (Address < InternalEnd) return End > InternalEnd;
        if (Address >= 0xE000 && Address <= 0xE1FF) return End > 0xE200;
        return true;
    };
    switch (PartType) {
        case ptFX2:
            return Beyond(0x2000);
        case ptFX2LP:
            return Beyond(0x4000);
        default:
            return End > 0x1B40;
    }
}

void TFXWinUSBDevice::Upload(uint16_t Address, const void* Buffer, uint16_t Length) {
    const bool External = IsExternal(Address, Length);
    if (External) {
        // Both internalOnly and skipExternal drop the block here; an image that spans both
        // memories needs a second pass with skipInternal.
        if (UploadMode != skipInternal) return;
        VendorRequest(RequestRamLoader, Address, 0, kUSBOut, const_cast<void*>(Buffer), Length);
    } else {
        if (UploadMode == skipInternal) return;
        WriteMemory(Address, Buffer, Length);
    }
}

void TFXWinUSBDevice::UploadEEPROM(uint16_t Address, const void* Buffer, uint16_t Length) {
    try {
        VendorRequest(RequestEeprom, Address, 0, kUSBOut, const_cast<void*>(Buffer), Length);
    } catch (const std::exception&) {
        // Callers get just the operation's name; the text of the failed transfer is not passed on.
        throw EzkUSBException("UploadEEPROM");
    }
}

void TFXWinUSBDevice::ReadEEPROM(uint16_t Address, void* Buffer, uint16_t Length) {
    try {
        VendorRequest(RequestEeprom, Address, 0, kUSBIn, Buffer, Length);
    } catch (const std::exception&) {
        throw EzkUSBException("ReadEEPROM");
    }
}

void TFXWinUSBDevice::UploadEEPROMLoader() {
    // The chip must not execute from address 0 while the loader is being written there. The
    // earlier running state is ignored because the 8051 is started in either case.
    HoldReset();
    try {
        switch (PartType) {
            case ptUnknown:
                throw EFXWinUSBException("Unknown FX PartType");
            case ptAN21:
            case ptFX:
                WriteMemory(0, EZUSBFIRMWAREUPLOADER.data(),
                            static_cast<uint16_t>(EZUSBFIRMWAREUPLOADER.size()));
                break;
            case ptFX2:
            case ptFX2LP:
                WriteMemory(0, EZUSBFX2FIRMWAREUPLOADER.data(),
                            static_cast<uint16_t>(EZUSBFX2FIRMWAREUPLOADER.size()));
                break;
        }
    } catch (...) {
        ReleaseReset();
        throw;
    }
    ReleaseReset();
}

void TFXWinUSBDevice::Upload(TStream* Stream, int32_t Count, bool ToEEPROM) {
    if (!Stream) return;
    if (Count == 0) {
        Stream->SetPosition(0);
        // The cap keeps the cast within int32_t; a stream that large is refused by the size check
        // below anyway.
        Count = static_cast<int32_t>(std::min<int64_t>(Stream->GetSize(), INT32_MAX));
    }
    // A memory stream is read from its start, any other from where it stands; either way only
    // the bytes there are sent, and only as many as Word offsets reach.
    auto* Memory = dynamic_cast<TMemoryStream*>(Stream);
    const int64_t There =
        Memory ? Memory->GetSize() : std::max<int64_t>(0, Stream->GetSize() - Stream->GetPosition());
    const int64_t Total = std::clamp<int64_t>(Count, 0, There);
    // Exactly 0x10000 bytes still pass, as the last one lies at offset 0xFFFF.
    if (Total > MaxUploadBytes) throw EFXWinUSBException("Stream too large for upload");
    const int64_t Segment = UploadSegmentSize();
    // With a segment of 0 the offset below would never advance.
    if (Segment == 0 && Total > 0) throw EFXWinUSBException("Upload segment size 0");
    std::unique_ptr<TMemoryStream> Copy;
    if (!Memory) {
        std::string Data(static_cast<size_t>(Total), '\0');
        // A short read shrinks the copy, and Bytes below then follows the shorter length instead
        // of Total.
        Data.resize(Stream->Read(Data.data(), Data.size()));
        Copy = std::make_unique<TMemoryStream>(std::move(Data));
        Memory = Copy.get();
    }
    const auto* Data = reinterpret_cast<const uint8_t*>(Memory->DataString().data());
    const int64_t Bytes = std::min<int64_t>(Total, Memory->GetSize());

    const TInterfaceHold Held(*this);
    // The EEPROM loader runs on the 8051, so an EEPROM upload leaves the processor alone, and the
    // false keeps it from being released afterwards.
    const bool WasRunning = ToEEPROM ? false : HoldReset();
    try {
        int64_t Offset = 0;
        // With segments of 4096, 10000 bytes go out as 4096 at 0, 4096 at 4096 and 1808 at 8192.
        // The test at the end lets an empty stream still send one request of length 0.
        do {
            const auto N = static_cast<uint16_t>(std::min(Segment, Bytes - Offset));
            const auto At = static_cast<uint16_t>(Offset);
            if (ToEEPROM)
                UploadEEPROM(At, Data + Offset, N);
            else
                Upload(At, Data + Offset, N);
            Offset += Segment;
        } while (Offset < Bytes);
    } catch (...) {
        // A processor that was already held in reset before the upload stays held, on failure as
        // on success.
        if (WasRunning) ReleaseReset();
        throw;
    }
    if (WasRunning) ReleaseReset();
}

void TFXWinUSBDevice::Upload(const std::string& FileName, bool ToEEPROM) {
    TFileStream Stream(FileName);
    Upload(&Stream, 0, ToEEPROM);
}

}  // namespace lumo
