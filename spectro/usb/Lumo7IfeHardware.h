#pragma once
// The transport of the spectrometers' interface electronics: TLUMO7USBHardware (product 0x0476)
// and TLUMO5USBHardware (0x0478). Every vendor request the library sends to the electronics,
// the acquisition configuration block with its integration-time counts, the status check after
// each request, digital lines, the LUMO5 ADC and the three-phase firmware download; its I2C side
// (Lumo7IfeI2C.cpp): I2C transfers, EEPROM access, the filter controller with its record and the
// front-end's hardware information.

#include <array>
#include <cstdint>
#include <span>

#include "devices/ShutterState.h"
#include "rtl/Extended.h"
#include "usb/Lumo7IfeI2C.h"
#include "usb/zkUSBSpectrometer.h"

namespace lumo {

// Clock of the interface electronics in Hz.
inline constexpr uint32_t LIFCLOCKFREQ = 8000000;
// Output pin 1..4 to its bit in DigitalOutState (index Pin - 1).
inline constexpr std::array<uint16_t, 4> DIGITALOUTMASK = {2, 1, 4, 8};

enum TFirmwareState : uint8_t { fsUnknown, fsNormal, fsTriggered };

// The acquisition configuration block of request 0xD1: 36 bytes, little-endian, in field order.
struct TVR_ConfigData {
    static constexpr size_t Size = 36;

    uint16_t RecordId = 0;
    uint16_t Mode = 0;
    uint16_t ClockDivider = 0;
    uint16_t IntTimeCounts = 0;     // two's complement of the integration time's counts
    uint16_t IntTimeMinCounts = 0;  // the same of the minimum integration time
    uint16_t Accumulations = 0;
    uint8_t FlashEnable = 0;
    uint8_t FlashMode = 0;
    uint16_t Word14 = 0;
    uint16_t Word16 = 0;
    uint16_t Word18 = 0;
    uint16_t Word20 = 0;
    uint16_t Pixels = 0;
    uint32_t AcqTimeout = 0;
    uint32_t Timeout = 0;
    uint8_t FEEType = 0;
    uint8_t SensorType = 0;
    uint16_t Word34 = 0;

    std::array<uint8_t, Size> Bytes() const;
};

// The answer of request 0xDC: four words, word 0 the firmware identifier.
struct TVR_FWIdentData {
    static constexpr size_t Size = 8;
    std::array<uint16_t, 4> Words{};
};

class TLUMO7USBHardware;

// The class-level operations of the transports: the device type they accept.
class TLumoUSBHardwareClass : public TSpectrometerUSBDeviceClass {
public:
    TLumoUSBHardwareClass(std::string Name, const TClass* Parent, TNewInstance NewInstance,
                          uint16_t ProductID)
        : TSpectrometerUSBDeviceClass(std::move(Name), Parent, NewInstance), ProductID(ProductID) {}

    // Vendor 0x1102 and the class's product.
    bool IsCorrectDeviceType(const TzkUSBDeviceInfo& Info) const override;

    const uint16_t ProductID;
};

class TLUMO7USBHardware : public TSpectrometerUSBDevice {
public:
    static const TLumoUSBHardwareClass* StaticClass();
    const TLumoUSBHardwareClass* ClassType() const override { return StaticClass(); }

    TVR_ConfigData ConfigData;
    // Decided by the controller's firmware version when its record is loaded.
    TFilterControllerType FilterControllerType = ctUnknown;
    // The filter controller's record, its words in host order; CRC 0: none held.
    TI2CControllerConfig ControllerConfig;
    // Shadow of the digital output lines (DIGITALOUTMASK bits); 0 whatever the lines are.
    uint16_t DigitalOutState = 0;
    // IntTimeCounts of the last block sent.
    uint16_t LastIntegrationCounts = 0;
    // Which interface firmware this object downloaded last.
    TFirmwareState FirmwareState = fsUnknown;
    // 0, or -2000 - status of the last device status CheckError turned into an error.
    int32_t LastError = 0;
    // Set by the device class for an InGaAs model.
    bool ForceInGaAs = false;
    TVR_FWIdentData FirmwareIdent;

    // Downloads the software-started firmware while the device reports class 0xFF (no
    // interface firmware), then closes; the inherited hook marks the object opened.
    void LoadFirmware() override;
    // Opens; the first open with the interface open loads the controller record.
    void Open() override;
    // Also the controller record's serial (16 characters at most); the record is no longer held,
    // so the next open reads it again.
    void SetSerialNumber(const std::string& S) override;
    // External ADC channel 0 .. 3 on the I2C bus.
    virtual double GetADCValue(int32_t Channel);
    // The firmware for triggered or for software-started acquisition, unless this object
    // loaded it last.
    virtual void CheckAndLoadFirmware(bool Triggered);
    // Fills the configuration block and sends it (DoVR_Init). A time whose counts do not fit
    // 16 bits raises "Integration time %d ms out of range" (-59) before anything is sent. Delay
    // is not stored.
    virtual void UpdateConfigurationData(bool ModeFlag, uint16_t Accumulations, uint32_t IntTimeMin,
                                         uint32_t IntegrationTime, uint16_t Delay, uint32_t Timeout);
    // Reads the device status (0xDB) and raises on an error status.
    void CheckError();
    void DoVR_Init();
    void GetFirmwareID();
    // Three passes: the RAM loader, the image's external records through it, its internal
    // records, with an interface held (raising as Open does when none opens: another program
    // holds it). An image whose records run past its end raises before anything is sent.
    void LoadFirmware(std::span<const uint8_t> Image);
    bool GetDigitalIn(int16_t Port);
    bool GetDigitalOut(int16_t Pin);
    // The shadow changes once request 0xD3 went through.
    void SetDigitalOut(int16_t Pin, bool Value);
    bool GetInGaAs() const;
    // Sensor blind time in ms: Pixels x 4 / 750 for sensor type 10, else 0.
    Extended GetBlindTime() const;

    // ---- I2C ----

    // One I2C transfer (request 0xD8), then CheckError; True, or an exception. The LUMO7 carries
    // length and sub-address in one byte each: above 255 either raises "I2COperation: invalid
    // length %d" / "invalid sub-address %d" (-59) before sending.
    virtual bool I2COperation(uint8_t DevAddr, void* Buffer, Ti2cDeviceModes Modes, uint16_t Length,
                              uint16_t SubAddress);
    // EEPROM access; DevAddr above 0x80 names device (DevAddr and 0x7F) with two-byte memory
    // addresses. Reads go in chunks of ChunkSize (at most 128, "ChunkSize too big!"; 0 "ChunkSize
    // too small!"; the controller 8; even for two-byte devices), writes in chunks of 4 (two-byte
    // devices), 8 (the controller) or 128 bytes, the latter with a 10 ms pause each. A one-byte
    // address range past the transfer's sub-address raises before anything is sent.
    bool ReadI2CEProm(uint8_t DevAddr, void* Buffer, uint16_t Address, uint16_t Length, uint16_t ChunkSize);
    bool WriteI2CEProm(uint8_t DevAddr, const void* Buffer, uint16_t Address, uint16_t Length,
                       uint16_t ChunkSize);
    // Reads the controller record (falling back to serial "<Unknown>", version 1, flags 8), the
    // hardware information and sends 0xD9; no failure passes on.
    void LoadControllerConfig();
    // Writes the record with a fresh CRC, then the command 0x90; a failed write passes on and
    // sends nothing more.
    void UpdateI2CControllerConfig();
    // The front-end EEPROM's block into FEEType, SensorType and Pixels, when it holds one.
    void GetHardwareInformation();
    uint32_t CheckConfig() const;
    bool GetControllerConfigValid() const;
    bool GetHasControllerConfig() const { return ControllerConfig.CRC != 0; }
    // True stores the computed CRC, False 0.
    void SetHasControllerConfig(bool Value);
    // The controller's one-byte commands and its state byte.
    void SetShutter(TShutterState State);
    void SetFilter(uint8_t Filter);
    void SetStatusLED(bool On);
    uint8_t GetI2CControllerState();
    uint8_t GetI2CControllerAddress() const;

protected:
    explicit TLUMO7USBHardware(TComponentBase* AOwner) : TSpectrometerUSBDevice(AOwner) {}
    friend class TComponentBase;

    void Init() override;
    // The block of UpdateConfigurationData with Mode as the mode without the flag.
    void FillAndSend(uint16_t Mode, bool ModeFlag, uint16_t Accumulations, uint32_t IntTimeMin,
                     uint32_t IntegrationTime, uint32_t Timeout);
    // An IN request whose answer must hold at least Needed bytes.
    void VendorIn(uint8_t Request, uint16_t Value, uint16_t Index, void* Buffer, uint32_t Length,
                  uint32_t Needed);
    // The firmware identifier into FirmwareIdent.
    void ReadFirmwareIdent();
    // Request 0xD8 with this wIndex, then CheckError.
    bool I2CTransfer(uint8_t DevAddr, void* Buffer, Ti2cDeviceModes Modes, uint16_t Length, uint16_t Index);
    // The largest sub-address a transfer carries.
    virtual uint16_t I2CSubAddressLimit() const { return 0xFF; }
    // Raises when a one-byte-address range reaches past it.
    void CheckI2CRange(uint8_t DevAddr, uint16_t Address, uint16_t Length) const;
    void ControllerCommand(uint8_t Command);
};

class TLUMO5USBHardware : public TLUMO7USBHardware {
public:
    static const TLumoUSBHardwareClass* StaticClass();
    const TLumoUSBHardwareClass* ClassType() const override { return StaticClass(); }

    // Downloads the LUMO5 firmware unless it reports identifier 6, then closes; the inherited
    // hook of the device object marks the object opened (never the LUMO7 download).
    void LoadFirmware() override;
    using TLUMO7USBHardware::LoadFirmware;
    // The ADC value as text (0xE3): its number / 100, -99.99 when it is none.
    double GetADCValue(int32_t Channel) override;
    void CheckAndLoadFirmware(bool Triggered) override;
    void UpdateConfigurationData(bool ModeFlag, uint16_t Accumulations, uint32_t IntTimeMin,
                                 uint32_t IntegrationTime, uint16_t Delay,
                                 uint32_t Timeout) override;
    // wIndex is the whole 16-bit sub-address; the length travels only as wLength.
    bool I2COperation(uint8_t DevAddr, void* Buffer, Ti2cDeviceModes Modes, uint16_t Length,
                      uint16_t SubAddress) override;

protected:
    uint16_t I2CSubAddressLimit() const override { return 0xFFFF; }
    explicit TLUMO5USBHardware(TComponentBase* AOwner) : TLUMO7USBHardware(AOwner) {}
    friend class TComponentBase;
};

// Registers TLUMO7USBHardware, then TLUMO5USBHardware, with USBDevices; the USB spectrometer
// model's start-up step calls it.
void RegisterLumoUSBHardware();

}  // namespace lumo
