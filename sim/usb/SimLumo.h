// The interface electronics of the LUMO7 (product 0x0476) and LUMO5 (0x0478) on their EZ-USB
// core: the vendor requests of the interface firmware, the status each request leaves, digital
// lines, the LUMO5 ADC text and scans of the sensor model on bulk endpoint 0x82.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/usb/SimEzUsb.h"
#include "sim/usb/SimI2C.h"
#include "sim/usb/SimSensor.h"

namespace sim::usb {

class SimKeys;

enum class SimLumoModel { LUMO7, LUMO5 };

// Identifiers the firmware reports at 0xDC.
inline constexpr uint8_t SimIdentLumo5Boot = 0;
inline constexpr uint8_t SimIdentLumo5 = 6;
inline constexpr uint8_t SimIdentLumo7SW = 7;
inline constexpr uint8_t SimIdentLumo7TRG = 8;

// Device status codes the electronics report at 0xDB.
inline constexpr uint16_t SimStatusI2CNack = SimI2CStatusNack;
inline constexpr uint16_t SimStatusBadBlock = 0x31;
inline constexpr uint16_t SimStatusTriggerTimeout = 0x71;

class SimLumoDevice : public SimEzUsbDevice {
public:
    static std::shared_ptr<SimDevice> Lumo7FromKeys(const SimKeys& Keys);
    static std::shared_ptr<SimDevice> Lumo5FromKeys(const SimKeys& Keys);

    // Running: the interface firmware runs from power-on (class 0x00). Otherwise a LUMO7 holds
    // its 8051 in reset and a LUMO5 runs its boot firmware (class 0xFF, identifier 0).
    explicit SimLumoDevice(SimLumoModel Model, bool Running = false);

    SimLumoModel Model() const { return FModel; }
    SimSensor& Sensor() { return FSensor; }
    // The I2C devices behind request 0xD8 (the ADC only on a LUMO7).
    SimLumoI2C& I2C() { return FI2C; }
    // Seed of the sensor's noise, taken again at every power-on.
    void SetSeed(uint64_t Seed);

    // The configuration block 0xD1 kept last (36 bytes), if any since the firmware started.
    const std::optional<std::array<uint8_t, 36>>& ConfigBlock() const { return FBlock; }
    // What 0xDB reports: the status the previous request left.
    uint16_t Status() const { return FStatus; }
    uint16_t Outputs() const { return FOutputs; }
    void SetInputs(uint8_t Inputs) { FInputs = Inputs; }
    // The LUMO5 ADC answer; 256 bytes or more leave no NUL in it.
    void SetADCText(std::string Text) { FADCText = std::move(Text); }

    // Starts an acquisition that waits in a triggered mode (5 or 9); nothing otherwise.
    void FireTrigger();
    // The external trigger input delivers Pulses more pulses: each starts the next acquisition
    // that waits for a trigger as soon as it waits.
    void QueueTriggerPulses(uint32_t Pulses) { FTriggerPulses += Pulses; }
    // Acquisitions a trigger started (pulses and FireTrigger) since power-on.
    uint32_t TriggersTaken() const { return FTriggersTaken; }
    bool WaitingForTrigger() const { return FAcq.WaitTrigger; }
    // Scans the current acquisition has made, and all it will make.
    uint32_t ScansMade() const { return FAcq.Made; }
    uint32_t ScansTotal() const { return FAcq.Total; }
    // Exposure of one scan in ms: the block's counts less the sensor's blind time.
    double Exposure() const { return FAcq.Exposure; }

    // Faults, counted from when they are set ("n-th" from 1): the n-th request with this code
    // leaves Status instead of its own; the n-th scan made ends with Marker instead of 0x00FF.
    void FailStatusAfter(uint8_t Request, uint32_t Nth, uint16_t Status);
    void WrongEndMarker(uint32_t Nth, uint16_t Marker = 0);

    UsbResult ReadPipe(uint8_t Endpoint, uint8_t* Data, uint32_t& Size) override;
    UsbResult WritePipe(uint8_t Endpoint, const uint8_t* Data, uint32_t& Size) override;

protected:
    UsbResult FirmwareRequest(const UsbSetup& Setup, uint8_t* Data, uint32_t& Done) override;
    void FirmwareStarted(uint8_t Ident) override;
    void PoweredOn() override;
    // Request 0xD8: one transfer on the I2C bus; its status is what the next 0xDB reports.
    virtual UsbResult I2CRequest(const UsbSetup& Setup, uint8_t* Data, uint32_t& Done);

private:
    struct Acquisition {
        uint32_t Total = 0;
        uint32_t Made = 0;
        bool WaitTrigger = false;
        double Exposure = 0;
    };
    struct StatusRule {
        uint8_t Request;
        uint32_t Nth;
        uint16_t Status;
        uint32_t Seen = 0;
    };
    UsbResult InterfaceRequest(const UsbSetup& Setup, uint8_t* Data, uint32_t& Done);
    void KeepBlock(const UsbSetup& Setup, const uint8_t* Data);
    void StartAcquisition();
    // One more scan into Out, advancing the bus clock by its exposure.
    void MakeScan(uint8_t* Out);

    SimLumoModel FModel;
    SimSensor FSensor;
    SimLumoI2C FI2C;
    uint64_t FSeed = 1;
    std::optional<std::array<uint8_t, 36>> FBlock;
    uint16_t FStatus = 0;
    uint16_t FOutputs = 0;
    uint8_t FInputs = 0;
    std::string FADCText = "0";
    Acquisition FAcq;
    // The part of a scan a read did not take.
    std::vector<uint8_t> FPending;
    size_t FPendingAt = 0;
    double FClockCarry = 0;  // ms not yet given to the bus clock
    std::vector<StatusRule> FStatusRules;
    std::optional<std::pair<uint32_t, uint16_t>> FMarkerFault;  // scans still to go, marker
    uint32_t FTriggerPulses = 0;
    uint32_t FTriggersTaken = 0;
};

}  // namespace sim::usb
