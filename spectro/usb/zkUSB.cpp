/*
 * Keeps the platform-independent state of a USB device object: its path, opened mark and lock
 * count. Open runs the firmware hook while the mark is clear, and Close clears it, so reopening
 * runs the hook again. A path change closes the object, as does the last Unlock through DoUnlock.
 */
#include "usb/zkUSB.h"

#include "rtl/Format.h"
#include "rtl/Text.h"

namespace lumo {

// Short ids are padded with zeros: 0x1234 gives "@00001234".
std::string USBLocationPath(uint32_t LocationID) { return Format("@%.8x", {LocationID}); }

// --- TzkUSBDeviceClassInfo ------------------------------------------------------------------

TzkUSBDevice* TzkUSBDeviceClassInfo::Create() const {
    if (!NewInstance_) throw EzkUSBException("Abstract USB device class " + ClassName());
    return NewInstance_();
}

bool TzkUSBDeviceClassInfo::IsCorrectDeviceType(const TzkUSBDeviceInfo&) const { return false; }

// --- TzkUSBDevice ---------------------------------------------------------------------------

TzkUSBDeviceClass TzkUSBDevice::StaticClass() {
    // One static descriptor per class lets class references be compared by address.
    static const TzkUSBDeviceClassInfo Class("TzkUSBDevice", TZkCustomDriver::StaticClass(),
                                             nullptr);
    return &Class;
}

void TzkUSBDevice::Destroy() noexcept {
    try {
        // An exception leaving this noexcept method would terminate the program; swallowing it
        // also lets the base clean-up run.
        Close();
    } catch (...) {
        // Freeing never fails.
    }
    TZkCustomDriver::Destroy();
}

void TzkUSBDevice::LoadFirmware() { FOpened = true; }

bool TzkUSBDevice::ReuseThisDevice(TzkUSBDevice*) { return false; }

bool TzkUSBDevice::IsThisDevice(const TzkUSBDeviceInfo& Info) {
    return SameText(FDevicePath, Info.Path);
}

void TzkUSBDevice::VendorOrClassRequest(uint8_t Request, uint16_t Value, uint16_t Index,
                                        uint8_t Direction, uint8_t RequestType, uint8_t Spare,
                                        void* Buffer, uint32_t Length, uint8_t Recipient) {
    // A Length of 0x10004 gives a Length16 of 4, while Length itself is passed on whole.
    VendorOrClassRequest(Request, Value, Index, static_cast<uint16_t>(Length & 0xFFFF), Direction,
                         RequestType, Spare, Buffer, Length, Recipient);
}

void TzkUSBDevice::SetDeviceInfo(const TzkUSBDeviceInfo& Info) { SetDevicePath(Info.Path); }

void TzkUSBDevice::Open() {
    if (!FOpened) LoadFirmware();
}

void TzkUSBDevice::Close() { FOpened = false; }

void TzkUSBDevice::Lock() {
    if (!DriverDestroying()) ++FLockCount;
}

void TzkUSBDevice::Unlock() {
    // A surplus Unlock is ignored, so the count stays at zero or above.
    if (FLockCount <= 0) return;
    --FLockCount;
    if (FLockCount == 0 && !DriverDestroying()) DoUnlock();
}

void TzkUSBDevice::SetDevicePath(const std::string& Path) {
    Close();
    FDevicePath = Path;
}

}  // namespace lumo
