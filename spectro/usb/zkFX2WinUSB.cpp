#include "usb/zkFX2WinUSB.h"

namespace lumo {

TzkUSBDeviceClass TFXWinUSBDevice::StaticClass() {
    static const TzkUSBDeviceClassInfo Class("TFXWinUSBDevice", TMacUSBDevice::StaticClass(),
                                             NewUSBDevice<TFXWinUSBDevice>);
    return &Class;
}

void TFXWinUSBDevice::Init() {
    TMacUSBDevice::Init();
    SetUploadSegmentSize(4096);
}

}  // namespace lumo
