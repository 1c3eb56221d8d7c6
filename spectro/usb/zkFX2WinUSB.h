#pragma once
// The USB device with an EZ-USB controller: the part type and the upload settings of its
// firmware download.

#include <cstdint>

#include "usb/zkMacUSB.h"

namespace lumo {

enum TcpPartType : uint8_t { ptUnknown, ptAN21, ptFX, ptFX2, ptFX2LP };
enum TUploadMode : uint8_t { internalOnly, skipInternal, skipExternal };

class TFXWinUSBDevice : public TMacUSBDevice {
public:
    static TzkUSBDeviceClass StaticClass();
    TzkUSBDeviceClass ClassType() const override { return StaticClass(); }

    // Bytes per request when a stream is uploaded.
    uint16_t UploadSegmentSize() const { return FUploadSegmentSize; }
    void SetUploadSegmentSize(uint16_t Size) { FUploadSegmentSize = Size; }
    // Subclasses set the part in their construction.
    TcpPartType PartType = ptUnknown;
    TUploadMode UploadMode = internalOnly;

protected:
    explicit TFXWinUSBDevice(TComponentBase* AOwner) : TMacUSBDevice(AOwner) {}
    friend class TComponentBase;

    void Init() override;

private:
    uint16_t FUploadSegmentSize = 0;
};

}  // namespace lumo
