// The USB spectrometer model's configuration keys and the serial checks of its configuration
// and calibration files, with the files in a temporary folder and the electronics plugged.
#include <gtest/gtest.h>

#include <string>

#include "devices/Lumo7CTWinUSB.h"
#include "devices/tests/ConfigTestSupport.h"
#include "sim/usb/SimI2C.h"
#include "usb/tests/LumoUsbTestSupport.h"
#include "usb/zkMacUSBDevices.h"

namespace lumo::test {
namespace lumo7_ct_win_usb_files_test {
namespace {

using sim::usb::SimFilterController;
using sim::usb::SimLumoModel;

// Loads configuration and calibration files from a temporary folder into a device whose
// electronics are simulated, and checks the values read and the error codes raised. SetUp plugs
// electronics with a known serial text, and WithConfig writes the ini file and returns a device
// that has loaded nothing yet. A test then calls LoadConfig for the keys alone or InitDevice for
// the whole start-up. The devices share one ini file name, so each must load before the next
// WithConfig call overwrites it.
class UsbModelFiles : public LumoUsbFixture {
protected:
    void SetUp() override {
        LumoUsbFixture::SetUp();
        // The devices below get bare file names, which start-up finds through this folder. The
        // previous folder is kept, as the setting outlives the fixture.
        PreviousHostFolder = SetHostExecutableFolder(Folder.Path() + "/");
        auto E = Lumo(SimLumoModel::LUMO7, true);
        E->I2C().Controller().WriteRecord(SimFilterController::RecordKind::Valid, 0, 0x106, "Ab-12");
        Bus->Plug(E, LumoAt);
        USBDevices()->StartMonitoring();
    }
    void TearDown() override {
        SetHostExecutableFolder(PreviousHostFolder);
        LumoUsbFixture::TearDown();
    }
    // A device of the plugged electronics (or of Option) with the configuration Ini.
    DevicePtr<TLumo7WinUSB> WithConfig(const std::string& Ini, int32_t Option = 12) {
        WriteFile(Folder / "dev.ini", Ini);
        DevicePtr<TLumo7WinUSB> D(
            static_cast<TLumo7WinUSB*>(TLumo7WinUSB::StaticClass()->Create()));
        // The option is a number while the electronics carry the text "Ab-12"; 12 is enough to
        // find them.
        D->SetDeviceOption(Option);
        D->ConfigFileName = "dev.ini";
        D->CalibrationFileName = "cal.krd";
        return D;
    }

    TempFolder Folder;
    std::string PreviousHostFolder;
};

TEST_F(UsbModelFiles, ConfigurationKeys) {
    // An empty file shows the defaults: corrections that change nothing, a reference of 256 and a
    // channel factor of 1.
    DevicePtr<TLumo7WinUSB> D = WithConfig("");
    D->LoadConfig(Folder / "dev.ini");
    EXPECT_EQ(D->OddCorrection.Offset, 0);
    EXPECT_EQ(D->EvenCorrection.Factor, 1);
    EXPECT_EQ(D->ADCRef, 256);
    EXPECT_EQ(D->ADCCalib[3].Factor, 1);
    EXPECT_EQ(D->GetIntTimeMin(), 40);
    EXPECT_EQ(D->IntTimeMax, 65535);  // no "IntTimeMax": the constructor's 400 is lifted

    // The offset "1,5" is written with a decimal comma and must still read as 1.5. Channel 1 has
    // no key and keeps its default.
    D = WithConfig(
        "[Spectrometer]\r\nIntTimeMax=1000\r\n[Sensor]\r\nOdd.Offset=-3\r\nEven.Factor=0.5\r\n"
        "[ADC]\r\nADC.ref=300\r\nADC2.Offs=1,5\r\nADC2.Factor=2.25\r\n");
    D->LoadConfig(Folder / "dev.ini");
    EXPECT_EQ(D->OddCorrection.Offset, -3);
    EXPECT_EQ(D->EvenCorrection.Factor, 0.5);
    EXPECT_EQ(D->ADCRef, 300);
    EXPECT_EQ(D->ADCCalib[2].Offs, 1.5);
    EXPECT_EQ(D->ADCCalib[2].Factor, 2.25);
    EXPECT_EQ(D->ADCCalib[1].Offs, 0);
    EXPECT_EQ(D->IntTimeMax, 1000);
}

TEST_F(UsbModelFiles, FileSerialChecksAtStartUp) {
    struct Case {
        const char* Config;
        const char* Calibration;  // empty: no serial in the file
        bool Check;               // soCheckCalibConfigSerials
        int Code;
    };
    // Serials are compared without regard to case, and an empty one passes. A wrong serial in the
    // configuration gives -55, one in the calibration -56. With the check off, neither mismatch
    // matters.
    const Case Cases[] = {
        {"Ab-12", "Ab-12", true, 0},  {"aB-12", "AB-12", true, 0}, {"", "", true, 0},
        {"Ab-13", "Ab-12", true, -55}, {"Ab-12", "Ab-13", true, -56}, {"Ab-13", "x", false, 0},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::string(C.Config) + "/" + C.Calibration);
        // An empty entry leaves the serial out of the calibration file altogether instead of
        // writing an empty one.
        const std::string Serial = *C.Calibration ? KrdText("SerialNumber", C.Calibration) : "";
        WriteFile(Folder / "cal.krd", KrdFile("Cal", KrdCurve("Cal", {300, 800}, {2, 2}) + Serial));
        DevicePtr<TLumo7WinUSB> D = WithConfig(std::string("[Spectrometer]\r\nSerialNumber=") + C.Config + "\r\n");
        // The option is added to those the device already has, so the rest of its behaviour stays
        // as it was.
        if (C.Check) D->SetOptions(D->GetOptions() + TsoOptions{soCheckCalibConfigSerials});
        EXPECT_EQ(CodeOf([&] { D->InitDevice(1); }), C.Code);
        EXPECT_EQ(D->Error, C.Code);
        // The serial is read from the electronics even when start-up ends with a mismatch.
        EXPECT_EQ(D->DeviceSerial, "Ab-12");
    }
}

TEST_F(UsbModelFiles, StartUpWithoutTheDevice) {
    WriteFile(Folder / "cal.krd", KrdFile("Cal", KrdCurve("Cal", {300, 800}, {2, 2})));
    // No electronics answer to option 99, so start-up stops with -14 although both files are
    // there.
    DevicePtr<TLumo7WinUSB> D = WithConfig("[Spectrometer]\r\nSerialNumber=99\r\n", 99);
    // The configuration load builds the serial text, which needs the device.
    EXPECT_EQ(CodeOf([&] { D->InitDevice(2); }), -14);
    EXPECT_FALSE(D->GetHardwarePresent());
}

}  // namespace
}  // namespace lumo7_ct_win_usb_files_test
}  // namespace lumo::test
