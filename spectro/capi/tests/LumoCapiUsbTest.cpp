// Measuring through the exports on a simulated USB spectrometer: a scan the electronics end
// with a wrong check word fails the measurement, and the failure is the device's last error.
#include <gtest/gtest.h>

#include <memory>

#include "capi/tests/CapiDeviceSupport.h"
#include "devices/tests/ConfigTestSupport.h"
#include "devices/Lumo7CTWinUSB.h"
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

}  // namespace
}  // namespace lumo::test
