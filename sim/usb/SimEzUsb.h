// The EZ-USB FX2 core of a simulated device: 64 KiB of memory, the 8051 held in reset through
// CPUCS, the memory request 0xA0 the core always serves, and the two loaders a download may
// start: the RAM loader (external-memory writes, 0xA3) and the EEPROM loader (boot EEPROM, 0xA2).
// Each release from reset compares memory with the known images and starts what it finds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/usb/SimDevice.h"

namespace sim::usb {

// An interface firmware the core recognises in memory, and the identifier it then reports.
struct SimFirmware {
    std::span<const uint8_t> Image;  // records (usb/firmware/FirmwareRecords.h)
    uint8_t Ident = 0;
};

enum class SimCoreState {
    Reset,         // 8051 held in reset
    Dead,          // released over memory that holds no known image
    RamLoader,     // the RAM loader runs: 0xA3 writes memory
    EepromLoader,  // the EEPROM loader runs: 0xA2 reads and writes the boot EEPROM
    Firmware,      // an interface firmware runs
};

inline constexpr uint16_t SimCpucsAddress = 0xE600;
inline constexpr size_t SimMemorySize = 0x10000;
inline constexpr size_t SimBootEepromSize = 0x10000;

// Whether an image's data records all stand in Memory.
bool SimImageInMemory(std::span<const uint8_t> Image, std::span<const uint8_t> Memory);

class SimEzUsbDevice : public SimDevice {
public:
    // Vendor 0x1102, one interface with bulk endpoints 0x01 out, 0x81 and 0x82 in. Firmware
    // lists what this device runs, in the order memory is checked.
    SimEzUsbDevice(uint16_t ProductID, std::vector<SimFirmware> Firmware);

    SimCoreState State() const { return FState; }
    // Identifier of the running firmware (state Firmware).
    uint8_t FirmwareIdent() const { return FIdent; }
    std::span<const uint8_t> Memory() const { return FMemory; }
    // Survives unplugging; erased (0xFF) when made.
    std::span<uint8_t> BootEeprom() { return FBootEeprom; }
    // Number of firmware starts since the device was made.
    uint32_t FirmwareStarts() const { return FStarts; }

    UsbResult ControlRequest(const UsbSetup& Setup, uint8_t* Data, uint32_t& Done) override;
    // Power lost: memory cleared, the power-on state again.
    void Unplugged() override;

protected:
    // The power-on state: memory cleared, then the firmware Firmware[Index] loaded and running,
    // or (no index) the 8051 held in reset; then PoweredOn. Unplugging returns to it.
    void SetPowerOn(std::optional<size_t> Index);
    // Runs a firmware the device boots by itself, with no image in memory, and this class.
    void RunFirmware(uint8_t Ident, uint8_t DeviceClass);
    // Requests of the running firmware; the 8051 is running one with identifier Ident.
    virtual UsbResult FirmwareRequest(const UsbSetup& Setup, uint8_t* Data, uint32_t& Done);
    // A firmware began to run (after a download, at power-on, or by RunFirmware).
    virtual void FirmwareStarted(uint8_t /*Ident*/) {}
    // The power-on state was reached; a model may boot a firmware of its own here.
    virtual void PoweredOn() {}

private:
    UsbResult MemoryRequest(const UsbSetup& Setup, uint8_t* Data, uint32_t& Done);
    UsbResult RamLoaderWrite(const UsbSetup& Setup, const uint8_t* Data, uint32_t& Done);
    UsbResult EepromRequest(const UsbSetup& Setup, uint8_t* Data, uint32_t& Done);
    void Release();
    void PowerOn();
    void Start(uint8_t Ident, uint8_t DeviceClass);

    std::vector<SimFirmware> FFirmware;
    std::optional<size_t> FPowerOnImage;
    std::vector<uint8_t> FMemory = std::vector<uint8_t>(SimMemorySize, 0);
    std::vector<uint8_t> FBootEeprom = std::vector<uint8_t>(SimBootEepromSize, 0xFF);
    SimCoreState FState = SimCoreState::Reset;
    uint8_t FIdent = 0;
    uint32_t FStarts = 0;
};

}  // namespace sim::usb
