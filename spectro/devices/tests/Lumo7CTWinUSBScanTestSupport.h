#pragma once
// Helpers of the acquisition and scan-conversion tests of the USB spectrometer model: running
// electronics of serial 4711 on the simulated bus, the device configured from an ini file in a
// temporary folder and initialised, the recorded control requests, and access to the scan.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/tests/TempFolder.h"
#include "devices/CommonTypes.h"
#include "devices/Lumo7CTWinUSB.h"
#include "devices/tests/Lumo7CTWinUSBTestAccess.h"
#include "devices/LumoDeviceList.h"
#include "rtl/HostPath.h"
#include "rtl/Timing.h"
#include "sim/usb/SimI2C.h"
#include "testing/MessageOf.h"
#include "usb/Lumo7IfeHardware.h"
#include "usb/UsbResult.h"
#include "usb/tests/LumoUsbTestSupport.h"
#include "usb/zkMacUSBDevices.h"

namespace lumo {
namespace test {

using Access = TLumo7WinUSBTestAccess;

using UsbDevicePtr = TLumoDeviceOwner<TLumo7WinUSB>;

inline constexpr uint32_t L1 = 0x14100000;

// The help context of what Call raises (-1 for none), 0 when it raises nothing.
inline int32_t CodeOf(const std::function<void()>& Call) {
    try {
        Call();
    } catch (const Exception& E) {
        return E.HelpContext() ? E.HelpContext() : -1;
    }
    return 0;
}

using station::test::MessageOf;

class ScanFixture : public LumoUsbFixture {
public:
    void SetUp() override {
        LumoUsbFixture::SetUp();
        NoSleep = SetSleep([](uint32_t) {});
        PreviousHost = SetHostExecutableFolder(Folder.Path() + "/");
        USBDevices()->StartMonitoring();
    }
    void TearDown() override {
        Device.reset();
        SetHostExecutableFolder(PreviousHost);
        SetSleep(NoSleep);
        LumoUsbFixture::TearDown();
    }

    // Running LUMO7 electronics of serial 4711 at L1 with a sensor of Pixels pixels; Flags are
    // the controller record's accessory flags (version 0x106: the LED can be switched).
    std::shared_ptr<sim::usb::SimLumoDevice> Plug(uint32_t Pixels = 2048, uint16_t Flags = 0) {
        Electronics = Lumo(sim::usb::SimLumoModel::LUMO7, true);
        Electronics->Sensor().SetPixels(Pixels);
        Electronics->I2C().SetHardwareBlock(sim::usb::SimLumoI2C::HardwareBlock::Present, 11, 23,
                                            static_cast<uint16_t>(Pixels));
        Electronics->I2C().Controller().WriteRecord(sim::usb::SimFilterController::RecordKind::Valid, Flags,
                                                    0x106, "4711");
        Bus->Plug(Electronics, L1);
        USBDevices()->StartMonitoring();
        return Electronics;
    }
    UsbDevicePtr New(int32_t Option) {
        return UsbDevicePtr(
            static_cast<TLumo7WinUSB*>(InternalDeviceList().CreateDevicePrim(USBInterfaceType, Option)));
    }
    // The device of 4711 configured with "Pixel=<Pixels>" and Keys in section "Spectrometer"
    // (Keys may open further sections), initialised; the recorder is cleared. Plugs the
    // electronics first unless PlugFirst is False.
    TLumo7WinUSB& Ready(const std::string& Keys = "", uint32_t Pixels = 2048, bool PlugFirst = true) {
        if (PlugFirst) Plug(Pixels);
        const std::string Name = Folder / "dev4711.ini";
        station::test::WriteFile(Name, "[Spectrometer]\nPixel=" + std::to_string(Pixels) + "\n" + Keys);
        Device = New(4711);
        Device->ConfigFileName = Name;
        Device->LoadConfig(Name);
        Device->Initialize(true);
        Clear();
        return *Device;
    }
    // The control requests recorded, all or those of one request code.
    std::vector<sim::usb::SimRecord> Controls(int Request = -1) const {
        sim::usb::SimRecordFilter F = sim::usb::SimRecordFilter::Of(sim::usb::SimRecordKind::Control);
        if (Request >= 0) F.Request = static_cast<uint8_t>(Request);
        return Bus->Recorder().Select(F);
    }

    station::test::TempFolder Folder;
    std::string PreviousHost;
    SleepFunction NoSleep;
    std::shared_ptr<sim::usb::SimLumoDevice> Electronics;
    UsbDevicePtr Device;
};

}  // namespace test
}  // namespace lumo
