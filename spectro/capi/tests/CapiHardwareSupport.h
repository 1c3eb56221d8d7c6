// Helpers of the C-interface tests of hardware I/O, calibration files and multitrack: the demo
// configured with 1024 pixels, a scripted device that keeps the base class's pins, timers and
// external ADC and counts the calls that reach them, and simulated USB spectrometers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "capi/tests/CapiDeviceSupport.h"
#include "devices/Lumo7CTWinUSB.h"
#include "rtl/Timing.h"
#include "seam/Seam.h"
#include "sim/usb/SimBus.h"
#include "sim/usb/SimI2C.h"
#include "sim/usb/SimLumo.h"
#include "usb/UsbHost.h"
#include "usb/zkMacUSBDevices.h"

namespace lumo::test {

// 1024 pixels from 380.4 nm in steps of 0.4 nm, a filter wheel with named filters (filter 3
// named empty) and a shutter.
inline constexpr const char* DemoConfig =
    "[Spectrometer]\nType=LUMO7CT\nADC_BITS=15\nSerialNumber=DEMO-1\nPixel=1024\nActivePixel=1024\n"
    "IntTimeMin=10\nFilter=8\nShutter=1\n"
    "[Wavelength Calibration]\nC0=380\nC1=0.4\nC2=0\nC3=0\nC4=0\n"
    "[DensityFilter]\n0=Open\n1=ND 1\n2=ND 2\n3=\n";

// The base class's digital lines, timers, flip-flop and external ADC under a scripted scene,
// counting what reaches them.
class TCountingDevice : public TScriptedDevice {
public:
    static const TScriptedDeviceClass* StaticClass() {
        static const TScriptedDeviceClass Class("TCountingDevice", TScriptedDevice::StaticClass(),
                                                [] { return static_cast<TLumoHardwarePrim*>(new TCountingDevice); });
        return &Class;
    }
    const TLumoClass* ClassType() const override { return StaticClass(); }

    TShutterState GetShutter() override {
        ++ShutterReads;
        return TScriptedDevice::GetShutter();
    }
    uint32_t GetTimer(int16_t Timer) override {
        TimerReads.push_back(Timer);
        return TimerValue;
    }
    uint32_t StopTime(uint32_t Time) override {
        StopTimes.push_back(Time);
        return TimerValue;
    }
    void SetExternalState(TexternalStates Value) override {
        States.push_back(Value);
        TScriptedDevice::SetExternalState(Value);
    }
    double GetExternalADC(int32_t Channel) override { return TLumoHardwarePrim::GetExternalADC(Channel); }

    int32_t ShutterReads = 0;
    uint32_t TimerValue = 0;
    std::vector<int16_t> TimerReads;
    std::vector<uint32_t> StopTimes;
    std::vector<TexternalStates> States;
};

class CapiHardware : public CapiDevices {
protected:
    // A demo device through the C interface, configured with DemoConfig unless Config is empty.
    int32_t Demo(const std::string& Config = DemoConfig) {
        const int32_t H = lumoCreateDevice();
        if (!Config.empty()) Configure(H, Config);
        return H;
    }
    int32_t AddCounting() {
        auto* Device = CreateDevice<TCountingDevice>();
        Device->Setup();
        return Add(Device);
    }
    static TCountingDevice& Counting(int32_t Handle) { return dynamic_cast<TCountingDevice&>(Dev(Handle)); }
    // Whether a line of standard output contains Text.
    bool Logged(const std::string& Text) const {
        for (const std::string& Line : Out)
            if (Line.find(Text) != std::string::npos) return true;
        return false;
    }
    // The level of the debug log for a scope of the test.
    struct TDebugLevel {
        explicit TDebugLevel(int32_t Level) : Previous(DebugLogLevel) { DebugLogLevel = Level; }
        ~TDebugLevel() { DebugLogLevel = Previous; }
        int32_t Previous;
    };
};

// USB spectrometers on a simulated bus, made through the C interface.
class CapiUsb : public CapiHardware {
protected:
    void SetUp() override {
        CapiHardware::SetUp();
        NoSleep = SetSleep([](uint32_t) {});
    }
    void TearDown() override {
        SetSleep(NoSleep);
        CapiHardware::TearDown();
    }
    // A running LUMO7 whose controller holds Serial (flags: every accessory readable), plugged at
    // Location and opened as a USB device through the C interface with a filter wheel and a
    // shutter, initialised.
    int32_t Plugged(const std::string& Serial, uint32_t Location = 0x14100000) {
        auto D = std::make_shared<sim::usb::SimLumoDevice>(sim::usb::SimLumoModel::LUMO7, true);
        D->I2C().Controller().WriteRecord(sim::usb::SimFilterController::RecordKind::Valid, 15, 0x106, Serial);
        Bus->Plug(D, Location);
        Electronics.push_back(D);
        const int32_t H = lumoCreateDeviceEx(InterfaceTypeUSB, std::stoi(Serial));
        TLumoHardwarePrim& Device = Dev(H);
        Device.FilterFitted = 8;
        Device.ShutterFitted = 1;
        Device.Initialize(true);
        Device.SetOptions(Device.GetOptions() + TsoOptions{soShutter, soFilter});
        Bus->Recorder().Clear();
        return H;
    }
    // A running LUMO7 of Serial whose sensor has Pixels pixels, opened through the C interface,
    // configured with "Pixel=<Pixels>" and initialised.
    int32_t PluggedWithSensor(const std::string& Serial, uint16_t Pixels, uint32_t Location = 0x14100000) {
        auto D = std::make_shared<sim::usb::SimLumoDevice>(sim::usb::SimLumoModel::LUMO7, true);
        D->Sensor().SetPixels(Pixels);
        D->I2C().SetHardwareBlock(sim::usb::SimLumoI2C::HardwareBlock::Present, 11, 23, Pixels);
        D->I2C().Controller().WriteRecord(sim::usb::SimFilterController::RecordKind::Valid, 0, 0x106, Serial);
        Bus->Plug(D, Location);
        Electronics.push_back(D);
        const int32_t H = lumoCreateDeviceEx(InterfaceTypeUSB, std::stoi(Serial));
        Configure(H, "[Spectrometer]\nPixel=" + std::to_string(Pixels) + "\n");
        Dev(H).Initialize(true);
        Bus->Recorder().Clear();
        return H;
    }
    sim::usb::SimFilterController& Controller(size_t Index = 0) { return Electronics[Index]->I2C().Controller(); }
    size_t ControlRequests() const {
        return Bus->Recorder().Select(sim::usb::SimRecordFilter::Of(sim::usb::SimRecordKind::Control)).size();
    }

    std::shared_ptr<sim::usb::SimBus> Bus = std::make_shared<sim::usb::SimBus>();
    station::ScopedOverride<std::shared_ptr<usb::UsbBackend>> Override{usb::SetBackendOverride, Bus};
    std::vector<std::shared_ptr<sim::usb::SimLumoDevice>> Electronics;
    SleepFunction NoSleep;
};

}  // namespace lumo::test
