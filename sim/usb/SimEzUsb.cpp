/*
 * Simulates the control-request side of an FX2 core, whose state decides which vendor requests are
 * answered. A host holds the 8051 in reset with a CPUCS write, fills memory through 0xA0 and
 * clears the reset bit; Release then compares memory with the known images and sets the new state.
 * A RAM loader started this way opens all 64 KiB to 0xA3, after which a second reset and release
 * can start the larger firmware. Power-on and RunFirmware reach the running state through Start
 * directly, without that comparison.
 */
#include "sim/usb/SimEzUsb.h"

#include <algorithm>
#include <cstring>

#include "usb/firmware/FirmwareRecords.h"
#include "usb/firmware/Lumo7CTFW.h"
#include "usb/firmware/zkFX2USBDef.h"

namespace sim::usb {

using namespace lumo::usb;

namespace {

constexpr uint8_t RequestMemory = 0xA0;
constexpr uint8_t RequestEeprom = 0xA2;
constexpr uint8_t RequestRamLoader = 0xA3;
constexpr uint8_t ClassVendor = 0xFF;
constexpr uint8_t ClassRunning = 0x00;

// Vendor request to the device, either direction.
bool IsVendorRequest(const UsbSetup& Setup) { return (Setup.RequestType & 0x7F) == 0x40; }

// Internal RAM of the FX2, the only memory the core's own request reaches.
bool InternalBlock(uint32_t Address, uint32_t Length) {
    // The end is checked as well as the start: address 0x1FFF with length 2 gives End 0x2001 and
    // is refused, although its first byte lies inside.
    const uint32_t End = Address + Length;
    return (Address < 0x2000 && End <= 0x2000) || (Address >= 0xE000 && Address < 0xE200 && End <= 0xE200);
}

}  // namespace

bool SimImageInMemory(std::span<const uint8_t> Image, std::span<const uint8_t> Memory) {
    lumo::TFirmwareRecordWalk Walk(Image);
    lumo::TFirmwareRecord R;
    bool Any = false;
    while (Walk.NextData(R)) {
        // The bounds check must come before the comparison, which would otherwise read past the
        // end of Memory.
        if (size_t{R.Address} + R.Data.size() > Memory.size()) return false;
        if (!std::equal(R.Data.begin(), R.Data.end(), Memory.begin() + R.Address)) return false;
        Any = true;
    }
    // An image without data records would match any memory, so at least one record must have been
    // compared and the walk must have ended without failure.
    return Any && !Walk.Failed();
}

SimEzUsbDevice::SimEzUsbDevice(uint16_t ProductID, std::vector<SimFirmware> Firmware)
    : SimDevice(0x1102, ProductID, ClassVendor, BulkInterface({0x01, 0x81, 0x82})),
      FFirmware(std::move(Firmware)) {}

// The index is stored before PowerOn because PowerOn reads it, and it stays stored so that
// Unplugged restores the same state.
void SimEzUsbDevice::SetPowerOn(std::optional<size_t> Index) {
    FPowerOnImage = Index;
    PowerOn();
}

void SimEzUsbDevice::Unplugged() { PowerOn(); }

// Clears what depends on power; the boot EEPROM and the start counter are left alone. Records that
// do not fit into memory are skipped, and the firmware is started all the same.
void SimEzUsbDevice::PowerOn() {
    std::fill(FMemory.begin(), FMemory.end(), 0);
    FState = SimCoreState::Reset;
    FIdent = 0;
    SetDeviceClass(ClassVendor);
    if (FPowerOnImage && *FPowerOnImage < FFirmware.size()) {
        const SimFirmware& F = FFirmware[*FPowerOnImage];
        lumo::TFirmwareRecordWalk Walk(F.Image);
        lumo::TFirmwareRecord R;
        while (Walk.NextData(R))
            if (size_t{R.Address} + R.Data.size() <= FMemory.size())
                std::copy(R.Data.begin(), R.Data.end(), FMemory.begin() + R.Address);
        Start(F.Ident, ClassRunning);
    }
    // Comes last, so a firmware that a model boots here with RunFirmware replaces the state set
    // above.
    PoweredOn();
}

void SimEzUsbDevice::RunFirmware(uint8_t Ident, uint8_t DeviceClass) { Start(Ident, DeviceClass); }

// State, identifier and class are set before the hook, so FirmwareStarted already sees the device
// as running.
void SimEzUsbDevice::Start(uint8_t Ident, uint8_t DeviceClass) {
    FState = SimCoreState::Firmware;
    FIdent = Ident;
    ++FStarts;
    SetDeviceClass(DeviceClass);
    FirmwareStarted(Ident);
}

// Firmware first, so a firmware whose low records cover a loader's is not taken for the loader.
void SimEzUsbDevice::Release() {
    // The first match in list order wins, so of two images that both stand in memory the earlier
    // one runs.
    for (const SimFirmware& F : FFirmware) {
        if (!SimImageInMemory(F.Image, FMemory)) continue;
        Start(F.Ident, ClassRunning);
        // The firmware connects with its own descriptor: the device leaves the bus and arrives
        // again at its location.
        Reenumerate();
        return;
    }
    if (SimImageInMemory(lumo::A3LOADER, FMemory)) {
        FState = SimCoreState::RamLoader;
        return;
    }
    // This loader is compared as plain bytes from address 0, not as records like the RAM loader.
    const auto Loader = lumo::EZUSBFX2FIRMWAREUPLOADER;
    FState = std::equal(Loader.begin(), Loader.end(), FMemory.begin()) ? SimCoreState::EepromLoader
                                                                       : SimCoreState::Dead;
}

// The memory request is served in every state and is not passed to the firmware. A loader request
// counts only while its loader runs; with a firmware running, 0xA2 and 0xA3 fall through to
// FirmwareRequest.
UsbResult SimEzUsbDevice::ControlRequest(const UsbSetup& Setup, uint8_t* Data, uint32_t& Done) {
    Done = 0;
    if (IsVendorRequest(Setup)) {
        if (Setup.Request == RequestMemory) return MemoryRequest(Setup, Data, Done);
        if (Setup.Request == RequestRamLoader && FState == SimCoreState::RamLoader && !Setup.IsIn())
            return RamLoaderWrite(Setup, Data, Done);
        if (Setup.Request == RequestEeprom && FState == SimCoreState::EepromLoader)
            return EepromRequest(Setup, Data, Done);
    }
    if (FState == SimCoreState::Firmware) return FirmwareRequest(Setup, Data, Done);
    return kUsbPipeStalled;
}

UsbResult SimEzUsbDevice::MemoryRequest(const UsbSetup& Setup, uint8_t* Data, uint32_t& Done) {
    // CPUCS is handled before the range check, since 0xE600 lies outside both internal blocks and
    // would stall. Only a change from reset to running calls Release; clearing the bit of a
    // running core does nothing, so the firmware is not started twice.
    if (Setup.Value == SimCpucsAddress && Setup.Length == 1) {
        const bool InReset = FState == SimCoreState::Reset;
        if (Setup.IsIn()) {
            Data[0] = InReset ? 1 : 0;
        } else if ((Data[0] & 1) != 0) {
            FState = SimCoreState::Reset;
        } else if (InReset) {
            Release();
        }
        Done = 1;
        return kUsbSuccess;
    }
    if (!InternalBlock(Setup.Value, Setup.Length)) return kUsbPipeStalled;
    if (Setup.IsIn())
        std::memcpy(Data, &FMemory[Setup.Value], Setup.Length);
    else if (Setup.Length > 0)
        std::memcpy(&FMemory[Setup.Value], Data, Setup.Length);
    Done = Setup.Length;
    return kUsbSuccess;
}

UsbResult SimEzUsbDevice::RamLoaderWrite(const UsbSetup& Setup, const uint8_t* Data, uint32_t& Done) {
    // The sum is formed in size_t so it cannot wrap in 16 bits: Value 0xFFFF with Length 2 gives
    // 0x10001 and stalls.
    if (size_t{Setup.Value} + Setup.Length > FMemory.size()) return kUsbPipeStalled;
    if (Setup.Length > 0) std::memcpy(&FMemory[Setup.Value], Data, Setup.Length);
    Done = Setup.Length;
    return kUsbSuccess;
}

UsbResult SimEzUsbDevice::EepromRequest(const UsbSetup& Setup, uint8_t* Data, uint32_t& Done) {
    if (size_t{Setup.Value} + Setup.Length > FBootEeprom.size()) return kUsbPipeStalled;
    if (Setup.Length > 0) {
        if (Setup.IsIn())
            std::memcpy(Data, &FBootEeprom[Setup.Value], Setup.Length);
        else
            std::memcpy(&FBootEeprom[Setup.Value], Data, Setup.Length);
    }
    Done = Setup.Length;
    return kUsbSuccess;
}

// The base class stalls every request; a model overrides this to give its firmware a protocol.
UsbResult SimEzUsbDevice::FirmwareRequest(const UsbSetup&, uint8_t*, uint32_t& Done) {
    Done = 0;
    return kUsbPipeStalled;
}

}  // namespace sim::usb
