// Parameters on a simulated USB spectrometer reached through the exports: the filter wheel's
// refusal, the hardware answers, the folder archive in the device memory, and the parameters a
// station host sets and reads, on the USB model and on the demo device alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/tests/TempFolder.h"
#include "base/zkZipFile.h"
#include "capi/LumoCapi.h"
#include "colour/Fmc7.h"
#include "devices/LumoDeviceList.h"
#include "devices/PrimArchive.h"
#include "rtl/HostPath.h"
#include "rtl/Streams.h"
#include "rtl/Timing.h"
#include "sim/usb/SimDevicesFile.h"
#include "usb/tests/LumoUsbTestSupport.h"
#include "usb/zkMacUSBDevices.h"

namespace lumo::test {
namespace {

using lumo::testing::ReadFile;
using lumo::testing::TempFolder;
using lumo::testing::WriteFile;

// Runs a simulated USB spectrometer through the C exports, from plugging it in to reading its
// parameters back. The fixture first swaps process-wide settings (sleep, host folder, CRI mode),
// then PluggedDevice builds the device, writes its configuration and returns the handle that the
// tests pass to the exports. Dev reaches the object behind a handle where a test needs the device
// memory directly. Failures are checked twice, as the call's result and as the error stored for
// the handle.
constexpr const char* UsbConfig = "[Spectrometer]\nPixel=1024\nActivePixel=1024\nIntTimeMin=10\nFilter=8\nShutter=1\n";

class UsbParams : public LumoUsbFixture {
protected:
    void SetUp() override {
        LumoUsbFixture::SetUp();
        capi::RaiseExceptions = false;
        // Waits in the device code return at once, so the tests don't spend real time on them.
        // SetSleep hands back the function it replaced, which TearDown needs.
        NoSleep = SetSleep([](uint32_t) {});
        // Bare names such as "usb.ini" are then found in the temporary folder, where Path puts the
        // files.
        PreviousHost = SetHostExecutableFolder(Folder.Path() + "/");
        // StationHostParameters sets MpidCRIMode; without this copy its choice could carry over
        // into later tests.
        SavedCRIMode = CRIMode;
    }
    // Undoes the fixture's own changes before the base class takes its part down, the reverse of
    // SetUp.
    void TearDown() override {
        CRIMode = SavedCRIMode;
        SetHostExecutableFolder(PreviousHost);
        SetSleep(NoSleep);
        LumoUsbFixture::TearDown();
    }
    std::string Path(const std::string& Name) const { return Folder / Name; }
    // Dereferences without a check, so the handle must belong to a live device.
    static TLumoHardwarePrim& Dev(int32_t Handle) { return *DeviceList().GetDevice(Handle); }

    // A running LUMO7 with serial 4711 and a memory for archives, plugged, and a device of the
    // USB model bound to it, configured and initialised (there is no calibration file).
    int32_t PluggedDevice() {
        // The device is described as text in the simulator's own format; at(0) throws if the text
        // gave no device.
        auto D = sim::usb::ReadDevicesText(
                     "[d]\nModel = LUMO7\nLocation = 1\nFirmware = running\nSerial = 4711\n"
                     "Accessory = 16bit\nAccessorySerial = ACC-9\n",
                     "devices.ini")
                     .at(0)
                     .Device;
        // The device is on the bus before monitoring starts and before a handle asks for serial
        // 4711, so the handle finds it present.
        Bus->Plug(D, LumoAt);
        USBDevices()->StartMonitoring();
        const int32_t H = lumoCreateDeviceEx(InterfaceTypeUSB, 4711);
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function
        // returning int32_t can't do.
        EXPECT_GE(H, 0);
        WriteFile(Path("usb.ini"), UsbConfig);
        EXPECT_EQ(lumoSetDeviceParameterStringA(H, DpidConfigFileName, "usb.ini"), 0);
        // A missing calibration file is reported, yet the device counts as initialised, as the
        // next check shows. The tests rely on that state.
        EXPECT_EQ(lumoInitialize(H, 0), ErrorNoCalibrationFile);
        EXPECT_EQ(lumoGetDeviceParameter(H, DpidInitialized), 1.0);
        return H;
    }

    TempFolder Folder;
    std::string PreviousHost;
    SleepFunction NoSleep;
    TCRIMode SavedCRIMode{};
};

TEST_F(UsbParams, FilterWheelRefusesFiltersItDoesNotHave) {
    const int32_t H = PluggedDevice();
    EXPECT_EQ(lumoSetMeasurementParameter(H, MpidDensityFilter, 3), 0);
    EXPECT_EQ(lumoGetMeasurementParameter(H, MpidDensityFilter), 3.0);
    EXPECT_EQ(lumoGetMeasurementParameter(H, MpidActualFilter), 3.0);
    // The configuration says Filter=8, and 8 itself is refused: the count is not a valid filter
    // number.
    EXPECT_EQ(lumoSetMeasurementParameter(H, MpidDensityFilter, 8), ErrorOutOfRange);
    EXPECT_EQ(lumoGetError(H), ErrorOutOfRange);
    // The refused request leaves the wheel where the accepted one put it, at 3.
    EXPECT_EQ(lumoGetMeasurementParameter(H, MpidActualFilter), 3.0);
    EXPECT_EQ(lumoGetDeviceParameter(H, DpidFilterRetries), 0.0);
}

TEST_F(UsbParams, HardwareAnswers) {
    const int32_t H = PluggedDevice();
    EXPECT_EQ(lumoGetDeviceParameter(H, DpidInterfaceType), InterfaceTypeUSB);
    // The option is the serial number the handle was created with.
    EXPECT_EQ(lumoGetDeviceParameter(H, DpidDeviceOption), 4711.0);
    EXPECT_EQ(lumoGetDeviceParameter(H, DpidTriggerDelayTimeMax), 16.0);
    EXPECT_EQ(lumoGetDeviceParameter(H, DpidI2CControllerAddress), 41.0);
    EXPECT_EQ(lumoGetDeviceParameter(H, DpidTriggerCapabilities), TriggerCanShowACQState);
    // The "#" makes a buffer that was never written differ from an empty answer.
    char Text[64] = "#";
    ASSERT_EQ(lumoGetDeviceParameterStringA(H, DpidAccessorySerial, Text, sizeof Text), 0);
    EXPECT_STREQ(Text, "ACC-9");
}

TEST_F(UsbParams, FolderSurvivesTheDeviceMemory) {
    const int32_t H = PluggedDevice();
    // Two separate folders: what turns up in Target can only have come through the device memory.
    TempFolder Source, Target;
    WriteFile(Source / "a.ini", "[x]\nk=1\n");
    // Comparing all 5000 bytes afterwards would show a lost or repeated piece of the archive.
    WriteFile(Source / "b.krd", std::string(5000, 'b'));
    ASSERT_EQ(lumoSetDeviceParameterStringA(H, DpidDirectoryToDevice, Source.Path().c_str()), 0);
    ASSERT_EQ(lumoSetDeviceParameterStringA(H, DpidDeviceToDirectory, Target.Path().c_str()), 0);
    EXPECT_EQ(ReadFile(Target / "a.ini"), "[x]\nk=1\n");
    EXPECT_EQ(ReadFile(Target / "b.krd"), std::string(5000, 'b'));
}

TEST_F(UsbParams, StoredArchiveCannotLeaveTheFolder) {
    const int32_t H = PluggedDevice();
    // SetUncompressed takes the entry's index in the order added: 0 is "../x", 1 is "inside.txt".
    // The bad entry comes first, so finding the second one extracted shows that the refusal
    // doesn't end the extraction.
    TZipFile Zip;
    Zip.AddFile("../x", 0);
    Zip.SetUncompressed(0, "outside");
    Zip.AddFile("inside.txt", 0);
    Zip.SetUncompressed(1, "inside");
    TMemoryStream Stream;
    Zip.SaveToStream(Stream);
    TLumoHardwarePrim& D = Dev(H);
    // Gives the archive functions the device's own EEPROM access. The lambdas hold D by reference,
    // so the device must outlive Memory.
    const TArchiveMemory Memory{
        [&](uint8_t Bank, void* B, uint16_t A, uint16_t C) { return D.ReadI2CEProm(Bank, B, A, C, ArchiveChunkSize); },
        [&](uint8_t Bank, const void* B, uint16_t A, uint16_t C) {
            return D.WriteI2CEProm(Bank, B, A, C, ArchiveChunkSize);
        }};
    // Stored directly, not with DpidDirectoryToDevice, because a folder holds no file named "../x"
    // to archive.
    StoreArchive(Memory, ProbeArchiveHeader(Memory), Stream.DataString());

    TempFolder Outer;
    // The target lies one level down, so "../x" would land in Outer, where the test can look for
    // it.
    std::filesystem::create_directories(Outer / "target");
    // One refused entry fails the whole call, although the other file is written.
    EXPECT_EQ(lumoSetDeviceParameterStringA(H, DpidDeviceToDirectory, (Outer / "target").c_str()), ErrorUnknown);
    EXPECT_EQ(lumoGetError(H), ErrorUnknown);
    EXPECT_FALSE(std::filesystem::exists(Outer / "x"));
    EXPECT_EQ(ReadFile(Outer / "target/inside.txt"), "inside");
}

// What a station host sets and reads, on either kind of device: every call succeeds (the
// unassigned mpid 9 aside) and leaves no error behind.
TEST_F(UsbParams, StationHostParameters) {
    const int32_t Usb = PluggedDevice();
    const int32_t Demo = lumoCreateDevice();
    WriteFile(Path("demo.ini"), UsbConfig);
    ASSERT_EQ(lumoSetDeviceParameterStringA(Demo, DpidConfigFileName, "demo.ini"), 0);
    ASSERT_EQ(lumoInitialize(Demo, 0), ErrorNoCalibrationFile);

    // Handle -1 stands for settings that belong to no single device; the last line of the test
    // reads one back the same way.
    ASSERT_EQ(lumoSetDeviceParameter(-1, DpidDebugLogLevel, 1), 0);
    ASSERT_EQ(lumoSetDeviceParameter(-1, DpidBakFileMode, 1), 0);
    ASSERT_EQ(lumoSetDeviceParameterStringA(-1, DpidLogFileName, Path("host.log").c_str()), 0);
    for (const int32_t H : {Usb, Demo}) {
        SCOPED_TRACE(H == Usb ? "USB" : "demo");
        // "\xB2" is a single byte above 127, and the unit must come back with it unchanged.
        const struct {
            int32_t Dpid;
            const char* Text;
        } Texts[] = {{DpidConfigFileName, H == Usb ? "usb.ini" : "demo.ini"},
                     {DpidCalibrationFileName, "cal.krd"},
                     {DpidCalibrationUnit, "mW/(m\xB2 nm)"}};
        for (const auto& T : Texts) {
            ASSERT_EQ(lumoSetDeviceParameterStringA(H, T.Dpid, T.Text), 0);
            char Buffer[64];
            ASSERT_EQ(lumoGetDeviceParameterStringA(H, T.Dpid, Buffer, sizeof Buffer), 0);
            EXPECT_STREQ(Buffer, T.Text);
        }
        for (const int32_t Dpid : {DpidMaxCounts, DpidFilterRetries, DpidShutterRetries}) {
            ASSERT_EQ(lumoSetDeviceParameter(H, Dpid, 2), 0) << Dpid;
            EXPECT_EQ(lumoGetDeviceParameter(H, Dpid), 2.0) << Dpid;
        }
        // Replaces the 2 that the loop above left as the count limit.
        ASSERT_EQ(lumoSetDeviceParameter(H, DpidMaxCounts, 30000), 0);
        const struct {
            int32_t Mpid;
            double Value;
        } Settings[] = {{MpidIntegrationTime, 100}, {MpidAccumulations, 3}, {MpidAutoIntegrationMinLevel, 40},
                        {MpidAutoIntegrationMaxLevel, 90}, {MpidCRIMode, 1}};
        for (const auto& S : Settings) {
            ASSERT_EQ(lumoSetMeasurementParameter(H, S.Mpid, S.Value), 0) << S.Mpid;
            EXPECT_EQ(lumoGetMeasurementParameter(H, S.Mpid), S.Value) << S.Mpid;
        }
        // These values depend on the device, so only the stored error is checked. The result alone
        // can't tell a reading from an error code, since both come back as a double.
        for (const int32_t Mpid : {MpidMaxAdcValue, MpidActualFilter, MpidBackgroundAge, MpidRelativeSaturation,
                                   MpidCCDTemperature}) {
            const double Value = lumoGetMeasurementParameter(H, Mpid);
            EXPECT_EQ(lumoGetError(H), 0) << Mpid << " read " << Value;
        }
        // The unassigned number answers with the error code -57 in place of a value.
        EXPECT_EQ(lumoGetMeasurementParameter(H, 9), -57.0);
    }
    EXPECT_EQ(lumoGetDeviceParameter(-1, DpidBakFileMode), 1.0);
}

}  // namespace
}  // namespace lumo::test
