#pragma once
// The USB spectrometer model: a device bound to one interface-electronics transport
// (TLUMO7USBHardware or the LUMO5 model) found by the serial number it was created with. This
// unit holds the binding, the class identity with its type options, construction,
// initialisation, the configuration keys and the serial-number text; the accessories (filter,
// shutter, LED, digital lines, I2C memories and serial numbers kept there) have a source of
// their own. The unit is compiled into a target above the USB drivers (see the design record).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "devices/Prim.h"
#include "rtl/Extended.h"

namespace lumo {

class TLUMO7USBHardware;

struct TOECorrection {
    Extended Offset = 0;
    Extended Factor = 1;
};

struct TAdcCalib {
    Extended Offs = 0;
    Extended Factor = 1;
};

inline constexpr int32_t USBMaxPixels = 4096;
using TUSBDoubleArray = std::array<double, USBMaxPixels>;

// Interface type of the USB spectrometer model in the device-class registry.
inline constexpr int32_t USBInterfaceType = 5;

class TLumo7WinUSBClass : public TLumoClass {
public:
    using TLumoClass::TLumoClass;
    // The type options are the serial numbers of the registry's LUMO7 objects (LUMO5 objects
    // and placeholders included), in registry order.
    int32_t GetDeviceTypeOptions() const override;
    int32_t GetDeviceTypeOption(int32_t Index) const override;
    std::string GetDeviceTypeOptionName(int32_t Index) const override;
    int32_t GetInterfaceTypeID() const override { return USBInterfaceType; }
    std::string GetDeviceTypeName() const override { return "LUMO7CT-USB"; }
    TTriggerCapabilities TriggerCapabilities() const override { return {tcShowACQState}; }
};

class TLumo7WinUSB : public TLumoHardwarePrim {
    friend struct TLumo7WinUSBTestAccess;

public:
    static const TLumo7WinUSBClass* StaticClass();
    const TLumoClass* ClassType() const override { return StaticClass(); }

    // ---- Binding ----

    // The opened transport, bound from the device option on first use. A transport that cannot
    // be had or opened raises "Error Get USB Driver" (-14); a refused privilege passes as it is.
    TLUMO7USBHardware* GetUSBLumo();
    // Releases the held transport (notification and lock) and holds Value (nil: none).
    void SetUSBLumo(TLUMO7USBHardware* Value);
    // The held transport without binding one; nil when none.
    TLUMO7USBHardware* HeldUSBLumo() const { return USBLumo; }

    // ---- Options and properties ----

    bool GetHardwarePresent() override { return Initialized; }
    // Integration time x accumulations (+ delay under trgFlipFlop) in ms, saturated to int32.
    int32_t GetAutoFlowTime() override;
    TTriggerOptions GetTriggerOptions() override;
    // Stores the options; an initialised device showing the ACQ state puts the line idle.
    void SetTriggerOptions(TTriggerOptions Value) override;
    int32_t GetFlashOptions() override { return FlashOptions | 1; }
    TsoOptions GetOptions() override;
    // Stores the option and drops the binding: the next use binds the new serial's transport.
    // Refused with -63 while two spectrometers on the bus share the option.
    void SetDeviceOption(int32_t Value) override;
    uint32_t GetTriggerDelayTimeMax() override { return 16; }
    // Scans are averaged, never summed.
    double GetAccumulationsFactor(int32_t) override { return 1.0; }
    bool GetAcqStateLinePolarity() override;
    uint8_t GetI2CControllerAddress() override { return 41; }

    // ---- Initialisation, serial-number text and file checks ----

    int16_t Initialize(bool Force) override;
    void GenerateSerialNumber() override;
    bool CheckCalibFileSerial() override;
    bool CheckConfigFileSerial() override;
    // The base keys, then the odd/even and external-ADC corrections.
    void LoadConfigFromIni(TZkIniFile& Ini) override;

    // ---- Copying ----

    void AssignDevice(TPersistent* Dest) override;
    void AssignParameters(TPersistent* Dest) override;

    // ---- Accessories ----

    bool GetDigitalOut(int16_t Pin) override;
    bool GetDigitalIn(int16_t Pin) override;
    void SetDigitalOut(int16_t Pin, bool Value) override;
    TShutterState GetShutter() override;
    // Moves the wheel, checking the position up to six times (FilterRetries the failed tries).
    void SetDensityFilter(int16_t Value) override;
    // Moves the shutter, checking it up to six times (ShutterRetries the failed tries).
    void SetShutter(TShutterState Value) override;
    // Switches the LED only when the device can and the options ask for it.
    void SetStatusLEDOnOff(bool On);
    bool WriteI2CEProm(uint8_t Address, const void* Buffer, uint16_t Start, uint16_t Count,
                       uint16_t ChunkSize) override;
    bool ReadI2CEProm(uint8_t Address, void* Buffer, uint16_t Start, uint16_t Count,
                      uint16_t ChunkSize) override;
    bool WriteI2C(uint8_t Address, const void* Buffer, uint16_t Count) override;
    bool ReadI2C(uint8_t Address, void* Buffer, uint16_t Count) override;
    // The serial text kept in device memory: 0 the device's own, 1 the accessory's.
    std::string ReadI2CSerialNumber(int32_t Index);
    bool SetDeviceSerialNumber(int32_t Index, const std::string& Text) override;
    std::string GetDeviceSerialNumber(int32_t Index) override;
    // The four accessory options into the controller record's flag bits.
    void SoftwareOptionsToDevice();

    // ---- Acquisition ----

    // Sends the configuration of one software-started scan; failures are "Error Init USB
    // Handle" (-14), except a time out of range (-59) and a refused privilege.
    bool PrepareMeasurement() override;
    // Acquires GetAccumulations scans in blocks of at most 65536 and leaves their mean in
    // ScanSum. From the ACQ line on, a clean-up restores line, LED and pipe time-out whatever
    // happens.
    int32_t StartMeasure() override;
    // One acquisition whose mean scan becomes track Track of the multitrack buffer; -26 for a
    // track outside the buffer, nothing sent.
    int32_t MultiTrackReadData(int32_t Track) override;
    bool GetHasData() override { return HasData; }

    // ---- Scan conversion ----

    // ScanSum into the current set's raw counts and data: dead pixels, box-car, odd/even
    // correction, offset (temperature-corrected), largest count, linearity, FIA, sensitivity
    // and background.
    void ReadData() override;
    // The base background, then the offset taken back to the fitted offset at the dark
    // temperature; ends with PrepareMeasurement.
    int16_t MeasureBackground() override;
    // Track Track of the multitrack buffer into the current set's arrays, with the multitrack
    // set's offset, background and FIA. Returns the error (a failure is stored, not raised);
    // a bad track raises -26.
    int32_t MultiTrackCopyData(int32_t Track) override;
    // Channel 0 .. 3 of the external ADC, scaled; another channel raises -59.
    double GetExternalADC(int32_t Channel) override;

    TOECorrection OddCorrection;
    TOECorrection EvenCorrection;
    Extended ADCRef = 256;
    std::array<TAdcCalib, 4> ADCCalib{};

protected:
    TLumo7WinUSB() = default;
    static TLumoHardwarePrim* NewInstance() { return new TLumo7WinUSB; }
    void Init() override;
    void Destroy() noexcept override;
    void Notification(TComponentBase* AComponent, TOperation Operation) override;

private:
    // The controller record's version as the transport holds it (0 when none).
    uint16_t ControllerVersion();

    // The clean-up of StartMeasure: every action runs; the first failure is raised when
    // Propagate is set.
    void EndAcquisition(TLUMO7USBHardware* Transport, bool TimeoutSaved, uint32_t Timeout,
                        bool Propagate);

    TLUMO7USBHardware* USBLumo = nullptr;
    // The requests of a block are read into it (at most 1 MiB).
    std::vector<uint8_t> ScanBuffer;
    bool HasData = false;
    TUSBDoubleArray ScanSum{};
    uint32_t ScanCount = 0;
};

// Library start-up step: registers the transports and this class, and makes every access to
// the device list deliver pending USB arrivals; its finalisation removes that hook.
void InitializeLumo7CTWinUSB();
void FinalizeLumo7CTWinUSB() noexcept;

}  // namespace lumo
