// The I2C bus behind request 0xD8 of the LUMO electronics and the devices on it: EEPROMs with
// one- and two-byte memory addresses, the filter/shutter controller at 0x29, the front-end
// EEPROM at 0x50 with the hardware information block, the external ADC at 0x4E, the device
// memory at 0x56 and an accessory memory.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "usb/UsbBackend.h"

namespace sim::usb {

using lumo::usb::UsbSetup;

class SimKeys;
class SimSensor;

// Status the electronics leave after request 0xD8: a device that does not answer its address
// or refuses a byte, or a request they cannot carry out.
inline constexpr uint16_t SimI2CStatusNack = 0x30;
inline constexpr uint16_t SimI2CStatusBadRequest = 0x31;

// A device on the bus. A transfer is Start (and Start again at a repeated start), bytes, Stop;
// Stop follows every Start the device acknowledged.
class SimI2CSlave {
public:
    virtual ~SimI2CSlave() = default;
    // False: the address is not acknowledged.
    virtual bool Start(bool Read) = 0;
    // False: the byte is refused.
    virtual bool Write(uint8_t Byte) = 0;
    virtual uint8_t Read() = 0;
    virtual void Stop() {}
    // Power returns: volatile state is lost, memory contents stay.
    virtual void PowerOn() {}
};

// A serial EEPROM of 256 bytes with one address byte, or of 64 KiB with two (high first). The
// first bytes of a write set the pointer, the rest are stored from there; reads continue where
// the pointer stands. Both wrap at the end of the memory.
class SimI2CEeprom : public SimI2CSlave {
public:
    explicit SimI2CEeprom(bool WordAddress, uint8_t Erased = 0xFF);

    std::vector<uint8_t>& Contents() { return FMemory; }
    bool WordAddress() const { return FWordAddress; }
    // Data bytes of writes are refused (address bytes are still taken).
    void SetWriteProtected(bool On) { FProtected = On; }
    uint32_t Pointer() const { return FPointer; }

    bool Start(bool Read) override;
    bool Write(uint8_t Byte) override;
    uint8_t Read() override;

private:
    bool FWordAddress;
    std::vector<uint8_t> FMemory;
    bool FProtected = false;
    uint32_t FPointer = 0;
    int FAddressBytes = 0;  // still to come in this write
};

// The filter/shutter controller: an EEPROM of 256 bytes (its record at 0xA0) and one-byte
// commands: 0x00, n + 1 moves the filter to n (0 .. 7), 0x20/0x21 shutter off/on, 0x35/0x36 LED
// off/on, 0x90 record rewritten. A one-byte write that is not followed by a read is a command;
// a plain read answers the state byte: bits 7-6 shutter (2 off, 3 on), bit 3 filter in
// position, bits 2-0 the filter position.
class SimFilterController : public SimI2CSlave {
public:
    explicit SimFilterController(SimSensor* Sensor = nullptr);

    SimI2CEeprom& Memory() { return FMemory; }
    // The record at 0xA0 as the devices file describes it; BadCRC stores a CRC off by one.
    enum class RecordKind { Valid, BadCRC, Empty };
    void WriteRecord(RecordKind Kind, uint16_t ConfigFlags, uint16_t Version, const std::string& Serial);
    // The state read number Reads + 1 after a move shows the filter in position; none: never.
    void SetFilterSettle(std::optional<uint32_t> Reads) { FSettle = Reads; }
    // Factors of the filter positions 0 .. 7 on the sensor's light.
    void SetFilterTransmission(const std::array<double, 8>& Factors);
    // Asleep: the first transfer addressed to it after power-on is not acknowledged.
    void SetAsleepAtPowerOn(bool On) { FSleepy = On; }
    void SetShutterStuck(bool On) { FShutterStuck = On; }
    // The first byte of a write equal to Byte (a command, or a memory address) is not
    // acknowledged, so the transfer fails; none: every byte is taken.
    void RefuseFirstByte(std::optional<uint8_t> Byte) { FRefused = Byte; }

    bool ShutterOn() const { return FShutterOn; }
    bool LEDOn() const { return FLEDOn; }
    uint8_t FilterPosition() const { return FPosition; }
    uint8_t State() const;
    // Every command byte received, in order.
    const std::vector<uint8_t>& Commands() const { return FCommands; }

    bool Start(bool Read) override;
    bool Write(uint8_t Byte) override;
    uint8_t Read() override;
    void Stop() override;
    void PowerOn() override;

private:
    void Command(uint8_t Byte);
    void DriveSensor();

    SimI2CEeprom FMemory{false};
    SimSensor* FSensor;
    std::optional<uint32_t> FSettle = 0;
    std::array<double, 8> FTransmission{1, 1, 1, 1, 1, 1, 1, 1};
    bool FSleepy = false;
    bool FAsleep = false;
    bool FShutterStuck = false;
    std::optional<uint8_t> FRefused;
    bool FShutterOn = false;
    bool FLEDOn = true;
    uint8_t FPosition = 0;
    uint32_t FReadsSinceMove = 0;
    bool FMoving = false;
    std::vector<uint8_t> FCommands;
    // The transfer under way.
    int FWritten = 0;
    bool FReadFollowed = false;
    bool FWriting = false;
    uint8_t FFirst = 0;
};

// The external ADC: a written byte selects the channel (0 .. 3); a read answers the channel
// number, then its 8-bit value.
class SimI2CADC : public SimI2CSlave {
public:
    void SetValue(uint8_t Channel, uint8_t Value) { FValues.at(Channel) = Value; }

    bool Start(bool Read) override;
    bool Write(uint8_t Byte) override;
    uint8_t Read() override;

private:
    std::array<uint8_t, 4> FValues{};
    uint8_t FChannel = 0;
    int FRead = 0;
};

// Request 0xD8 over a set of devices. The LUMO7 carries the transfer length in wIndex's high
// byte (it must equal wLength) and a one-byte sub-address in its low byte; the LUMO5 carries the
// whole sub-address in wIndex, sent as one byte below 0x100, else as two, high first.
class SimI2CBus {
public:
    void Attach(uint8_t Address, std::shared_ptr<SimI2CSlave> Device) { FDevices[Address] = std::move(Device); }
    void Detach(uint8_t Address) { FDevices.erase(Address); }
    SimI2CSlave* At(uint8_t Address) const;
    void PowerOn();

    // Carries out the request (Data holds wLength bytes; an IN request's are filled, zero where
    // nothing was read) and returns the status it leaves.
    uint16_t Request(const UsbSetup& Setup, uint8_t* Data, bool WholeSubAddress);

private:
    std::map<uint8_t, std::shared_ptr<SimI2CSlave>> FDevices;
};

// The I2C devices of one LUMO electronics: the bus and typed access to what is on it.
class SimLumoI2C {
public:
    enum class Accessory { None, WordAddress, ByteAddress };
    enum class HardwareBlock { Present, NoPixels, Absent };

    // The defaults: controller with an empty record, the front-end EEPROM with a block for the
    // sensor's pixels, the ADC (LUMO7 only), the device memory, no accessory.
    SimLumoI2C(SimSensor& Sensor, bool HasADC);

    SimI2CBus& Bus() { return FBus; }
    SimFilterController& Controller() { return *FController; }
    SimI2CEeprom& FrontEnd() { return *FFrontEnd; }
    SimI2CEeprom& DeviceMemory() { return *FDeviceMemory; }
    // Null without the ADC or the accessory memory.
    SimI2CADC* ADC() { return FADC.get(); }
    // 0x53 with two-byte addresses (Accessory::WordAddress), else 0x57.
    SimI2CEeprom* AccessoryMemory(uint8_t Address);

    void SetHardwareBlock(HardwareBlock Kind, uint8_t FEEType, uint8_t SensorType, uint16_t Pixels);
    // The serial text at 8 of the device memory (15 bytes at most, NUL-filled).
    void SetDeviceSerial(const std::string& Serial);
    // Replaces the accessory memories; a serial writes the 36-byte accessory record at 0.
    void SetAccessory(Accessory Kind, const std::optional<std::string>& Serial = std::nullopt);

    // The devices-file keys (SimI2CKeys) of a section.
    void ApplyKeys(const SimKeys& Keys);

private:
    SimSensor& FSensor;
    SimI2CBus FBus;
    std::shared_ptr<SimFilterController> FController;
    std::shared_ptr<SimI2CEeprom> FFrontEnd;
    std::shared_ptr<SimI2CEeprom> FDeviceMemory;
    std::shared_ptr<SimI2CADC> FADC;
    std::shared_ptr<SimI2CEeprom> FAccessory53;
    std::shared_ptr<SimI2CEeprom> FAccessory57;
};

// The keys of the I2C devices in a LUMO section.
const std::vector<std::string_view>& SimI2CKeys();

// CRC-32 of the zip format, as the stored records carry it.
uint32_t SimCRC32(const uint8_t* Data, size_t Length);

}  // namespace sim::usb
