#pragma once
// The USB device with an EZ-USB controller: its 8051 held in reset through CPUCS, on-chip memory
// (request 0xA0), external memory through a RAM loader running on the chip (0xA3) and the boot
// EEPROM through an EEPROM loader (0xA2). Uploads go to internal or external memory by block, so
// an image that spans both is downloaded in two passes.

#include <array>
#include <cstdint>
#include <string>

#include "rtl/Exceptions.h"
#include "rtl/Streams.h"
#include "usb/zkMacUSB.h"

namespace lumo {

enum TcpPartType : uint8_t { ptUnknown, ptAN21, ptFX, ptFX2, ptFX2LP };
enum TUploadMode : uint8_t { internalOnly, skipInternal, skipExternal };

// Address of the 8051 control and status register by part (bit 0 set: held in reset).
inline constexpr std::array<uint16_t, 5> CPUCS_ADDR = {0x7F92, 0x7F92, 0x7F92, 0xE600, 0xE600};

// Arguments of VendorOrClassRequest: direction, request type and recipient.
inline constexpr uint8_t kUSBOut = 0;
inline constexpr uint8_t kUSBIn = 1;
inline constexpr uint8_t kUSBVendor = 2;
inline constexpr uint8_t kUSBDevice = 0;

// The unit's exception (no error code): an unknown part, a stream too large to upload.
class EFXWinUSBException : public Exception {
public:
    using Exception::Exception;
};

class TFXWinUSBDevice : public TMacUSBDevice {
public:
    static TzkUSBDeviceClass StaticClass();
    TzkUSBDeviceClass ClassType() const override { return StaticClass(); }

    // Bytes per request when a stream is uploaded.
    uint16_t UploadSegmentSize() const { return FUploadSegmentSize; }
    void SetUploadSegmentSize(uint16_t Size) { FUploadSegmentSize = Size; }
    // Subclasses set the part in their construction.
    TcpPartType PartType = ptUnknown;
    // Which blocks Upload writes; stays as the last caller left it.
    TUploadMode UploadMode = internalOnly;

    // On-chip memory and CPUCS by request 0xA0.
    void ReadMemory(uint16_t Address, void* Buffer, uint16_t Length);
    void WriteMemory(uint16_t Address, const void* Buffer, uint16_t Length);
    // Bit 0 of CPUCS clear.
    bool IsRunning();
    // Holds the 8051 in reset; whether it was running.
    bool HoldReset();
    void ReleaseReset();
    // Whether a block must go to external memory: one that starts in internal memory but runs
    // past its end counts as external as a whole.
    bool IsExternal(uint16_t Address, uint16_t Length) const;
    // One block by UploadMode: internal blocks by 0xA0, external ones by 0xA3; the others are
    // skipped.
    void Upload(uint16_t Address, const void* Buffer, uint16_t Length);
    // The boot EEPROM by request 0xA2, through the EEPROM loader; every failure becomes
    // EzkUSBException "UploadEEPROM" / "ReadEEPROM".
    void UploadEEPROM(uint16_t Address, const void* Buffer, uint16_t Length);
    void ReadEEPROM(uint16_t Address, void* Buffer, uint16_t Length);
    // Writes the EEPROM loader of the part to address 0 and starts it (also after a failure).
    void UploadEEPROMLoader();
    // Count bytes of Stream (0: all of it from its start) in segments at offsets 0, segment
    // size, ...; to the boot EEPROM, or to memory by UploadMode with the 8051 held in reset
    // and released afterwards when it was running. A memory stream is used from its start, any
    // other from its position; Count is cut to the bytes there. At least one request is sent,
    // with an interface held (TInterfaceHold).
    void Upload(TStream* Stream, int32_t Count, bool ToEEPROM);
    // The whole file.
    void Upload(const std::string& FileName, bool ToEEPROM);

protected:
    explicit TFXWinUSBDevice(TComponentBase* AOwner) : TMacUSBDevice(AOwner) {}
    friend class TComponentBase;

    void Init() override;
    // A vendor request to the device.
    void VendorRequest(uint8_t Request, uint16_t Value, uint16_t Index, uint8_t Direction,
                       void* Buffer, uint32_t Length);

private:
    uint16_t FUploadSegmentSize = 0;
};

}  // namespace lumo
