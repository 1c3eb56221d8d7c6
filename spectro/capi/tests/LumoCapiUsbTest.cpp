// Measuring through the exports on a simulated USB spectrometer: a scan the electronics end
// with a wrong check word fails the measurement, and the failure is the device's last error;
// integration times out of range, there and on the demo device.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/zkData.h"
#include "capi/tests/CapiDeviceSupport.h"
#include "devices/tests/ConfigTestSupport.h"
#include "devices/Lumo7CTWinUSB.h"
#include "rtl/DateTime.h"
#include "rtl/Timing.h"
#include "seam/Seam.h"
#include "sim/usb/SimBus.h"
#include "sim/usb/SimI2C.h"
#include "sim/usb/SimLumo.h"
#include "usb/UsbHost.h"
#include "usb/zkMacUSBDevices.h"

namespace lumo::test {
namespace {

using sim::usb::SimFilterController;
using sim::usb::SimLumoDevice;
using sim::usb::SimLumoModel;

constexpr uint32_t Pixels = 64;

class CapiUsb : public CapiDevices {
protected:
    void SetUp() override {
        CapiDevices::SetUp();
        NoSleep = SetSleep([](uint32_t) {});
        USBDevices()->StartMonitoring();
        Electronics->Sensor().SetPixels(Pixels);
        Electronics->Sensor().SetLight({sim::usb::SimLight::Flat, 20, 0});
        Electronics->I2C().SetHardwareBlock(sim::usb::SimLumoI2C::HardwareBlock::Present, 11, 23, Pixels);
        Electronics->I2C().Controller().WriteRecord(SimFilterController::RecordKind::Valid, 0, 0x106, "4711");
        Bus->Plug(Electronics, 0x14100000);
    }
    void TearDown() override {
        SetSleep(NoSleep);
        CapiDevices::TearDown();
    }
    // The simulated spectrometer through the C interface, initialised with Config and no
    // calibration.
    int32_t Initialised(const std::string& Config) {
        const int32_t H = lumoCreateDeviceEx(USBInterfaceType, 4711);
        if (H < 0) return H;
        WriteFile(Path("dev4711.ini"), Config);
        Dev(H).ConfigFileName = Path("dev4711.ini");
        EXPECT_EQ(lumoInitialize(H, 0), ErrorNoCalibrationFile);
        return H;
    }

    std::shared_ptr<SimLumoDevice> Electronics = std::make_shared<SimLumoDevice>(SimLumoModel::LUMO7, true);
    std::shared_ptr<sim::usb::SimBus> Bus = std::make_shared<sim::usb::SimBus>();
    station::ScopedOverride<std::shared_ptr<usb::UsbBackend>> Override{usb::SetBackendOverride, Bus};
    SleepFunction NoSleep;
};

TEST_F(CapiUsb, WrongCheckWordFailsTheMeasurementAndIsStored) {
    const int32_t H = lumoCreateDeviceEx(USBInterfaceType, 4711);
    ASSERT_GE(H, 0);
    WriteFile(Path("dev4711.ini"), "[Spectrometer]\nPixel=64\nActivePixel=64\n");
    WriteFile(Path("cal.krd"), KrdFile("Cal", KrdCurve("Cal", {0, 5000}, {1, 1})));
    Dev(H).ConfigFileName = Path("dev4711.ini");
    Dev(H).CalibrationFileName = Path("cal.krd");
    ASSERT_EQ(lumoInitialize(H, 0), 0);
    Dev(H).SetIntegrationTime(50);

    ASSERT_EQ(lumoMeasure(H), 0);
    EXPECT_GT(lumoGetData(H, 10), 0.0);

    Electronics->WrongEndMarker(1, 0x0000);
    EXPECT_EQ(lumoMeasure(H), -5);
    EXPECT_EQ(lumoGetError(H), -5);

    EXPECT_EQ(lumoMeasure(H), 0);  // the next scan is sound again
    EXPECT_EQ(lumoGetError(H), 0);
}

// An integration time below 0 is refused when a scan starts, as one whose counts the interface
// cannot hold is (the demo has no upper bound); one beyond 32 bits is refused when set. Either
// keeps the time set before and gives no spectrum.
TEST_F(CapiUsb, IntegrationTimesOutOfRange) {
    const int32_t Usb = Initialised("[Spectrometer]\nPixel=64\nActivePixel=64\n");
    ASSERT_GE(Usb, 0);
    const int32_t Demo = lumoCreateDevice();
    Configure(Demo);

    // The failure an export reports at debug level 1: its message and code; "(none)" for 0.
    struct LevelKept {
        int32_t Previous = DebugLogLevel;
        ~LevelKept() { DebugLogLevel = Previous; }
    } Kept;
    DebugLogLevel = 1;
    const auto Failure = [&](const std::function<int32_t()>& Call) -> std::string {
        Out.clear();
        const int32_t Code = Call();
        if (Code == 0) return "(none)";
        const std::string Line = Out.empty() ? "" : Out.back();
        const std::string Tail = "\" (" + std::to_string(Code) + ") a.k.a \"" + TranslateError(Code) + "\"";
        if (Line.rfind("Error \"", 0) != 0 || !Line.ends_with(Tail)) return "unexpected: " + Line;
        return Line.substr(7, Line.size() - 7 - Tail.size()) + " (" + std::to_string(Code) + ")";
    };
    const struct {
        double Value;
        const char* Set;      // the setting's failure
        double Reads;         // the time read back
        const char* Measure;  // the scan's failure on the USB device
    } Cases[] = {
        {100, "(none)", 100, "(none)"},
        {-5, "(none)", -5, "Integration time -5 ms out of range (-59)"},
        {-1, "(none)", -1, "Integration time -1 ms out of range (-59)"},
        {3e9, "Integration time 3000000000 ms out of range (-59)", 100, "(none)"},
        {-3e9, "Integration time -3000000000 ms out of range (-59)", 100, "(none)"},
        {0, "(none)", 0, "(none)"},
        {65535, "(none)", 65535, "(none)"},
        {65536, "(none)", 65536, "Integration time 65536 ms out of range (-59)"},
    };
    for (const int32_t H : {Usb, Demo}) {
        for (const auto& C : Cases) {
            const std::string What = std::string(H == Usb ? "USB " : "demo ") + std::to_string(C.Value);
            ASSERT_EQ(lumoSetMeasurementParameter(H, MpidIntegrationTime, 100), 0) << What;
            EXPECT_EQ(Failure([&] { return lumoSetMeasurementParameter(H, MpidIntegrationTime, C.Value); }), C.Set)
                << What;
            EXPECT_EQ(lumoGetMeasurementParameter(H, MpidIntegrationTime), C.Reads) << What;
            const bool Refused = H == Usb ? C.Measure != std::string("(none)") : C.Reads < 0;
            EXPECT_EQ(Failure([&] { return lumoMeasure(H); }), Refused ? C.Measure : "(none)") << What;
            EXPECT_EQ(lumoGetError(H), Refused ? ErrorOutOfRange : 0) << What;
            // A scan started on its own, fetched later, is refused alike.
            EXPECT_EQ(Failure([&] { return lumoStart(H); }), Refused ? C.Measure : "(none)") << What;
        }
    }
}

// With auto-ranging on (and a shutter to measure the background with) the integration time is
// only where the trials start, brought within the device's minimum and the auto-ranging
// maximum: times the interface could not take measure (0), and the time reads back as the one
// the measurement ended with. A time read back as -5.0 is told from error -5 by lumoGetError.
TEST_F(CapiUsb, AutoRangingStartsFromATimeWithinItsRange) {
    Electronics->I2C().Controller().WriteRecord(SimFilterController::RecordKind::Valid, 2, 0x106, "4711");
    const int32_t Usb = Initialised("[Spectrometer]\nPixel=64\nActivePixel=64\nShutter=1\n");
    ASSERT_GE(Usb, 0);
    const int32_t Demo = lumoCreateDevice();
    Configure(Demo, "[Spectrometer]\nPixel=64\nActivePixel=64\nShutter=1\nIntTimeMin=10\n");

    for (const int32_t H : {Usb, Demo}) {
        lumoSetOptionsOnOff(H, OptionAutorangeMeasurement | OptionShutter, 1);
        const double Min = Dev(H).GetIntTimeMin();
        const double Max = lumoGetMeasurementParameter(H, MpidAutoIntegrationTimeMax);
        for (const double Time : {-5.0, -2147483648.0, 65536.0, 70000.0}) {
            const std::string What = std::string(H == Usb ? "USB " : "demo ") + std::to_string(Time);
            ASSERT_EQ(lumoSetMeasurementParameter(H, MpidIntegrationTime, Time), 0) << What;
            EXPECT_EQ(lumoGetMeasurementParameter(H, MpidIntegrationTime), Time) << What;
            EXPECT_EQ(lumoGetError(H), 0) << What;
            EXPECT_EQ(lumoMeasure(H), 0) << What;
            const double Ended = lumoGetMeasurementParameter(H, MpidIntegrationTime);
            EXPECT_GE(Ended, Min) << What;
            EXPECT_LE(Ended, Max) << What;
        }
        EXPECT_EQ(lumoGetMeasurementParameter(H, 9999), ErrorInvalidParameter);
        EXPECT_EQ(lumoGetError(H), ErrorInvalidParameter);
    }
}

// A spectrum save writes only a spectrum a measurement gave: before one succeeded on the
// current parameter set (a device away, a new device, a configuration read again) it is
// refused with ErrorNoSpectrum, stored, and nothing at the path is written or changed.
TEST_F(CapiUsb, SpectrumSaveNeedsAMeasurementThatSucceeded) {
    const int32_t Away = lumoCreateDeviceEx(USBInterfaceType, 4712);  // not on the bus
    const int32_t Usb = lumoCreateDeviceEx(USBInterfaceType, 4711);
    ASSERT_GE(Away, 0);
    ASSERT_GE(Usb, 0);
    WriteFile(Path("dev4711.ini"), "[Spectrometer]\nPixel=64\nActivePixel=64\n");
    WriteFile(Path("kept.krd"), "previous");
    const auto Initialize = [&] {
        Dev(Usb).ConfigFileName = Path("dev4711.ini");
        return lumoInitialize(Usb, 0);
    };
    const struct {
        const char* What;
        int32_t Handle;
        std::function<int32_t()> Before;  // its result
        int32_t BeforeGives;
        int32_t SaveGives;
    } Cases[] = {
        {"device away, measured", Away, [&] { return lumoMeasure(Away); }, ErrorInterfaceNotFound, ErrorNoSpectrum},
        {"new device, measured", Usb, [&] { return lumoMeasure(Usb); }, ErrorAveragingFailed, ErrorNoSpectrum},
        {"initialised", Usb, Initialize, ErrorNoCalibrationFile, ErrorNoSpectrum},
        {"measured", Usb, [&] { return lumoMeasure(Usb); }, 0, 0},
        {"initialised again", Usb, Initialize, ErrorNoCalibrationFile, ErrorNoSpectrum},
        {"measured by parts", Usb, [&] { return lumoStart(Usb) + lumoGetFIFOData(Usb); }, 0, 0},
    };
    for (const auto& C : Cases) {
        std::filesystem::remove(Path("new.krd"));
        EXPECT_EQ(C.Before(), C.BeforeGives) << C.What;
        EXPECT_EQ(lumoSaveSpectrumA(C.Handle, Path("new.krd").c_str()), C.SaveGives) << C.What;
        EXPECT_EQ(lumoGetError(C.Handle), C.SaveGives) << C.What;
        EXPECT_EQ(std::filesystem::exists(Path("new.krd")), C.SaveGives == 0) << C.What;
        if (C.SaveGives == 0) continue;
        EXPECT_EQ(lumoSaveSpectrumA(C.Handle, Path("kept.krd").c_str()), C.SaveGives) << C.What;
        EXPECT_EQ(lumo::testing::ReadFile(Path("kept.krd")), "previous") << C.What;
        EXPECT_FALSE(std::filesystem::exists(Path("kept.bak"))) << C.What;
    }
}

// A spectrum measured before its spectrometer left the bus saves after it left, labelled with
// the CCD temperature it was measured at: the save asks the device nothing. While the device is
// there, a save later than the reading's age limit also keeps the temperature at measuring.
TEST_F(CapiUsb, SpectrumSavesAfterItsDeviceLeftWithTheTemperatureAtMeasuring) {
    // Configuration flag 8: the CCD temperature can be read.
    Electronics->I2C().Controller().WriteRecord(SimFilterController::RecordKind::Valid, 8, 0x106, "4711");
    TDateTime Clock = 46000.5;
    const station::ScopedOverride<ClockFunction> FixedClock{SetClock, [&] { return Clock; }};
    const int32_t H = Initialised("[Spectrometer]\nPixel=64\nActivePixel=64\n");
    ASSERT_GE(H, 0);
    ASSERT_EQ(lumoGetOptions(H) & OptionGetTemperature, OptionGetTemperature);
    ASSERT_EQ(lumoSetMeasurementParameter(H, MpidIntegrationTime, 50), 0);
    Electronics->I2C().ADC()->SetValue(0, 20);
    ASSERT_EQ(lumoMeasure(H), 0);
    const double AtMeasuring = lumoGetMeasurementParameter(H, MpidCCDTemperature);  // the stored reading
    ASSERT_FALSE(std::isnan(AtMeasuring));
    std::vector<double> Measured;
    for (int32_t P = 0; P < 64; ++P) Measured.push_back(lumoGetData(H, P));
    ASSERT_GT(Measured[10], 0.0);

    const auto Saved = [&](const std::string& Name) {
        TZkDataNode* Loaded = nullptr;
        EXPECT_TRUE(TLumoHardwarePrim::LoadData(Path(Name), Loaded)) << Name;
        return TZkNodePtr(Loaded);
    };
    const auto ExpectMeasured = [&](const std::string& Name) {
        const TZkNodePtr Root = Saved(Name);
        ASSERT_TRUE(Root) << Name;
        ASSERT_EQ(Root->GetXDim(), 64) << Name;
        // The file keeps five significant digits.
        for (int32_t P = 0; P < 64; ++P)
            EXPECT_NEAR(static_cast<double>(Root->GetExtended(P, 0)), Measured[P], std::fabs(Measured[P]) * 1e-4) << P;
        const TZkDataNode* Conditions = Root->FindChild("Measurement Conditions");
        ASSERT_NE(Conditions, nullptr) << Name;
        const TZkDataNode* Temperature = Conditions->FindChild("CCDTemperature");
        ASSERT_NE(Temperature, nullptr) << Name;
        EXPECT_NEAR(static_cast<double>(Temperature->GetExtended(0, 0)), AtMeasuring, 1e-3) << Name;
    };

    // Warmer 31 s later: the device reads another temperature now.
    Electronics->I2C().ADC()->SetValue(0, 40);
    Clock += 31.0 / 86400;
    ASSERT_EQ(lumoSaveSpectrumA(H, Path("later.krd").c_str()), 0);
    ExpectMeasured("later.krd");
    EXPECT_GT(lumoGetMeasurementParameter(H, MpidCurrentCCDTemperature), AtMeasuring + 1);

    ASSERT_TRUE(Bus->Unplug(0x14100000));
    Clock += 31.0 / 86400;
    EXPECT_EQ(lumoSaveSpectrumA(H, Path("left.krd").c_str()), 0);
    EXPECT_EQ(lumoGetError(H), 0);
    ExpectMeasured("left.krd");
}

}  // namespace
}  // namespace lumo::test
