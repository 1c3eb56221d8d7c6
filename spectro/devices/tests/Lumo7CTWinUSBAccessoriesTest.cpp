// The USB spectrometer model with its electronics plugged: binding by serial number,
// initialisation from the controller record, the serial-number text and its checks, the filter
// wheel, the shutter, the memories holding serial numbers and the device information text.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "devices/CommonTypes.h"
#include "devices/Lumo7CTWinUSB.h"
#include "devices/LumoDeviceList.h"
#include "rtl/Exceptions.h"
#include "rtl/Timing.h"
#include "sim/usb/SimI2C.h"
#include "usb/Lumo7IfeHardware.h"
#include "usb/UsbResult.h"
#include "base/tests/TempFolder.h"
#include "devices/tests/Lumo7CTWinUSBScanTestSupport.h"
#include "usb/tests/LumoUsbTestSupport.h"
#include "testing/MessageOf.h"
#include "usb/zkMacUSBDevices.h"

namespace lumo::test {
namespace {

using sim::usb::SimFilterController;
using sim::usb::SimLumoDevice;
using sim::usb::SimLumoI2C;
using sim::usb::SimLumoModel;
using sim::usb::SimRecord;
using sim::usb::SimRecordFilter;

// A second bus location beside the fixture's L1, so that two electronics can be plugged at once.
constexpr uint32_t L2 = 0x14200000;

// Tests plug simulated electronics into Bus, make a device for a serial number with New or Ready,
// and then check either the requests recorded on the bus or the state of the simulated controller.
// Every change on the bus must be followed by StartMonitoring, which PlugAt and UnplugAndForget do
// themselves.
class Plugged : public LumoUsbFixture {
protected:
    void SetUp() override {
        LumoUsbFixture::SetUp();
        // SetSleep hands back the function it replaces. With an empty one in force, the waits
        // between filter and shutter retries take no time.
        NoSleep = SetSleep([](uint32_t) {});
        USBDevices()->StartMonitoring();
    }
    void TearDown() override {
        // The sleep function outlives the test, so it is put back here; otherwise later tests in
        // the same process would run without waits.
        SetSleep(NoSleep);
        LumoUsbFixture::TearDown();
    }
    // A running LUMO electronics whose controller holds Serial.
    std::shared_ptr<SimLumoDevice> Electronics(const std::string& Serial, uint16_t Flags = 15,
                                               uint16_t Version = 0x106,
                                               SimLumoModel Model = SimLumoModel::LUMO7) {
        auto D = Lumo(Model, true);
        // The record is in place before the electronics is plugged, because the transport reads
        // serial number, flags and version from it once the device is opened.
        D->I2C().Controller().WriteRecord(SimFilterController::RecordKind::Valid, Flags, Version, Serial);
        return D;
    }
    // Returns the electronics so that a test can go on changing its memories and faults, or plug
    // the same one in again.
    std::shared_ptr<SimLumoDevice> PlugAt(uint32_t Location, std::shared_ptr<SimLumoDevice> D) {
        Bus->Plug(D, Location);
        USBDevices()->StartMonitoring();
        return D;
    }
    // Option is the serial number as a number. No hardware is needed yet: a device for a serial
    // that is not plugged can be made, and fails with -14 when it needs its transport.
    UsbDevicePtr New(int32_t Option) {
        return UsbDevicePtr(
            static_cast<TLumo7WinUSB*>(InternalDeviceList().CreateDevicePrim(USBInterfaceType, Option)));
    }
    // A device of 4711 plugged at L1, initialised, with a filter wheel and a shutter.
    UsbDevicePtr Ready(std::shared_ptr<SimLumoDevice>& D, uint16_t Flags = 15) {
        D = PlugAt(L1, Electronics("4711", Flags));
        UsbDevicePtr Device = New(4711);
        // Eight positions make 0 to 7 valid for SetDensityFilter; 0 here would turn filter moves
        // into no-ops, as ShutterFitted 0 does for the shutter.
        Device->FilterFitted = 8;
        Device->ShutterFitted = 1;
        Device->Initialize(true);
        // Drops the requests of the initialisation, so a test counts its own traffic from zero.
        Clear();
        return Device;
    }
    SimFilterController& Controller(SimLumoDevice& D) { return D.I2C().Controller(); }
    // The controller commands Command sent since the last Clear, refused ones included.
    std::vector<SimRecord> Sent(uint8_t Command) const {
        std::vector<SimRecord> Found;
        // A controller command is a single data byte sent with Value 0x1052. Other 0xD8 requests
        // are passed over, such as the serial memory read with Value 0x21AC.
        for (const SimRecord& R : Bus->Recorder().Select(SimRecordFilter::ControlOf(0xD8)))
            if (R.Setup.Value == 0x1052 && R.Data.size() == 1 && R.Data[0] == Command) Found.push_back(R);
        return Found;
    }
    // Unplugs L1 and frees every transport, so the next plug makes new ones.
    void UnplugAndForget() {
        // Callers reset their devices first, since a device can still hold a pointer to a
        // transport that Clear frees. StartMonitoring comes between the two so that the list has
        // seen the unplugging.
        Bus->Unplug(L1);
        USBDevices()->StartMonitoring();
        USBDevices()->Clear();
    }

    // The sleep function that was in force before SetUp, kept for TearDown; it is not the empty
    // one.
    SleepFunction NoSleep;
};

// The options are the serial numbers of the transports known to the list, in the order they came:
// two plugged ones and one that was merely asked for.
TEST_F(Plugged, TypeOptionsCountEveryTransport) {
    PlugAt(L1, Electronics("4711"));
    PlugAt(L2, Electronics("4712", 15, 0x106, SimLumoModel::LUMO5));
    UsbDevicePtr Absent = New(99);
    EXPECT_EQ(CodeOf([&] { Absent->GetUSBLumo(); }), -14);
    const TLumoClass* C = TLumo7WinUSB::StaticClass();
    ASSERT_EQ(C->GetDeviceTypeOptions(), 3);
    EXPECT_EQ(C->GetDeviceTypeOption(0), 4711);
    EXPECT_EQ(C->GetDeviceTypeOption(1), 4712);
    EXPECT_EQ(C->GetDeviceTypeOption(2), 99);
    EXPECT_EQ(C->GetDeviceTypeOptionName(0), "4711");
    EXPECT_EQ(C->GetDeviceTypeOptionName(1), "4712");
    EXPECT_EQ(C->GetDeviceTypeOptionName(2), "99??");
    // One past the last entry gives -1 and "N/A" instead of raising.
    EXPECT_EQ(C->GetDeviceTypeOption(3), -1);
    EXPECT_EQ(C->GetDeviceTypeOptionName(3), "N/A");
}

// One device object lives through plugging, unplugging and plugging again, and finds its
// electronics by serial number each time without being made anew.
TEST_F(Plugged, BindingFollowsTheDevice) {
    for (SimLumoModel Model : {SimLumoModel::LUMO7, SimLumoModel::LUMO5}) {
        UsbDevicePtr D = New(4711);
        EXPECT_EQ(CodeOf([&] { D->GetUSBLumo(); }), -14);
        auto E = PlugAt(L1, Electronics("4711", 15, 0x106, Model));
        EXPECT_EQ(D->GetUSBLumo()->GetSerialNumber(), "4711");
        EXPECT_EQ(D->Initialize(true), 0);

        Bus->Unplug(L1);
        USBDevices()->StartMonitoring();
        // The device was bound a moment ago; after the unplugging its next request must fail with
        // -14 and not use the old connection.
        EXPECT_EQ(CodeOf([&] { D->GetDigitalIn(1); }), -14);
        PlugAt(L1, E);
        // No Initialize is needed after the replug: the request itself binds the device again.
        EXPECT_EQ(CodeOf([&] { D->GetDigitalIn(1); }), 0);

        Clear();
        D.reset();  // closes the transport, sends no request
        EXPECT_TRUE(Requests().empty());
        Bus->Unplug(L1);
        USBDevices()->StartMonitoring();
        // Frees the transport of 4711, so the second model starts as unknown as the first did.
        USBDevices()->Clear();
    }
}

// Flag bits 1, 2, 4 and 8 of the record stand for filter, shutter, accessories and temperature.
// The LED option depends on the version instead: 0x106 and 0x8100 have it, 0x105 and 0x8101 do
// not.
TEST_F(Plugged, InitializeMapsTheControllerRecord) {
    struct Case {
        uint16_t Flags, Version;
        TsoOptions Expected;
    };
    const TsoOptions LED{soCanSwitchLEDOff};
    const Case Cases[] = {
        {0, 0x106, LED},
        {1, 0x106, TsoOptions{soGetFilter} + LED},
        {2, 0x106, TsoOptions{soGetShutter} + LED},
        {4, 0x106, TsoOptions{soGetAccessories} + LED},
        {8, 0x106, TsoOptions{soGetTemperature} + LED},
        {15, 0x105, {soGetFilter, soGetShutter, soGetAccessories, soGetTemperature}},
        {0, 0x8100, LED},
        {0, 0x8101, {}},
    };
    // The options under test. GetOptions is intersected with this set, so unrelated options cannot
    // disturb the comparison.
    const TsoOptions Mapped{soGetFilter, soGetShutter, soGetAccessories, soGetTemperature,
                            soCanSwitchLEDOff};
    for (const Case& C : Cases) {
        // Flags stay below 100, so the trace number is distinct for each case: version 0x106 is
        // 262, and with flags 15 it gives 26215.
        SCOPED_TRACE(C.Version * 100 + C.Flags);
        PlugAt(L1, Electronics("4711", C.Flags, C.Version));
        UsbDevicePtr D = New(4711);
        // The four accessory options start out set, so a case with flags 0 shows that Initialize
        // takes options away and does not merely add them.
        D->Options = {soGetFilter, soGetShutter, soGetAccessories, soGetTemperature};
        EXPECT_EQ(D->Initialize(false), 0);
        EXPECT_EQ(D->GetOptions() * Mapped, C.Expected);
        EXPECT_EQ(D->ForceFilter, (C.Flags & 1) != 0);
        Clear();
        EXPECT_EQ(D->Initialize(false), 0);
        // Once the record is held, initialising again with false costs no request at all.
        EXPECT_EQ(Traffic(), "");
        D.reset();
        Bus->Unplug(L1);
        USBDevices()->StartMonitoring();
        USBDevices()->Clear();
    }
}

// Options asked for by the configuration must not survive when no electronics is there: Initialize
// raises -14 and still leaves all four accessory options cleared.
TEST_F(Plugged, InitializeWithoutHardware) {
    UsbDevicePtr D = New(4711);
    D->Options = {soGetFilter, soGetShutter, soGetAccessories, soGetTemperature};
    EXPECT_EQ(CodeOf([&] { D->Initialize(true); }), -14);
    EXPECT_FALSE(D->GetHardwarePresent());
    const TsoOptions Accessories{soGetFilter, soGetShutter, soGetAccessories, soGetTemperature};
    EXPECT_EQ(D->GetOptions() * Accessories, TsoOptions{});
}

// Initialize sets the flag from the model each time, so changing back to another model clears it
// again instead of leaving it from the earlier run.
TEST_F(Plugged, InGaAsModelSetsTheTransportFlag) {
    PlugAt(L1, Electronics("4711"));
    UsbDevicePtr D = New(4711);
    D->Model = stLumo7CTInGaAs;
    D->Initialize(true);
    EXPECT_TRUE(D->GetUSBLumo()->ForceInGaAs);
    D->Model = stLUMO7C;
    D->Initialize(true);
    EXPECT_FALSE(D->GetUSBLumo()->ForceInGaAs);
}

TEST_F(Plugged, SerialTextAndFileChecks) {
    // Flags 0 means no accessories, so the serial text is the controller's serial number alone.
    auto E = PlugAt(L1, Electronics("4711", 0));
    UsbDevicePtr D = New(4711);
    D->Initialize(true);
    EXPECT_EQ(D->GetDeviceSerialNumber(0), "4711");

    // A file that names no serial number fits any device.
    D->SerialNumber = "";
    D->CalibSerialNumber = "";
    EXPECT_TRUE(D->CheckConfigFileSerial());
    EXPECT_TRUE(D->CheckCalibFileSerial());
    // The comparison ignores case: "Ab-12" matches both "aB-12" and "AB-12", while "AB-13" fails
    // on its last character.
    D->DeviceSerial = "Ab-12";
    D->SerialNumber = "aB-12";
    D->CalibSerialNumber = "AB-12";
    EXPECT_TRUE(D->CheckConfigFileSerial());
    EXPECT_TRUE(D->CheckCalibFileSerial());
    D->SerialNumber = "AB-13";
    D->CalibSerialNumber = "AB-13";
    EXPECT_FALSE(D->CheckConfigFileSerial());
    EXPECT_FALSE(D->CheckCalibFileSerial());
}

// The serial text is the controller's serial, then a semicolon and the serial of the accessory or
// the probe if there is one. Flag 4 is what makes Initialize look for the accessory.
TEST_F(Plugged, SerialTextWithAccessoryAndProbe) {
    auto E = PlugAt(L1, Electronics("4711", 4));
    E->I2C().SetAccessory(SimLumoI2C::Accessory::WordAddress, "ACC-9");
    UsbDevicePtr D = New(4711);
    D->Initialize(true);
    EXPECT_EQ(D->DeviceSerial, "4711;ACC-9");
    EXPECT_EQ(D->GetDeviceSerialNumber(1), "ACC-9");

    E->I2C().SetAccessory(SimLumoI2C::Accessory::None);
    // An error left from before must be gone after Initialize, even though the search for the
    // accessory finds nothing this time.
    D->SetError(5);
    D->Initialize(true);
    EXPECT_EQ(D->DeviceSerial, "4711");
    EXPECT_EQ(D->Error, 0);
    EXPECT_EQ(D->GetDeviceSerialNumber(1), "");

    D->VISOType = ttVISO150;
    // The probe's serial is used up to its first semicolon, so "123;abc" adds just "123".
    D->VisoSerial = "123;abc";
    D->Initialize(true);
    EXPECT_EQ(D->DeviceSerial, "4711;123");
}

// With record version 0 the controller's 4711 is not used for the text; the configured serial
// takes its place. Both file checks then pass whatever the files say, as "different" and "other"
// show.
TEST_F(Plugged, VersionZeroTakesTheConfigurationSerial) {
    PlugAt(L1, Electronics("4711", 1, 0));
    UsbDevicePtr D = New(4711);
    D->SerialNumber = "CONF-1";
    D->CalibSerialNumber = "other";
    D->Initialize(true);
    EXPECT_EQ(D->DeviceSerial, "CONF-1");
    D->SerialNumber = "different";
    EXPECT_TRUE(D->CheckConfigFileSerial());
    EXPECT_TRUE(D->CheckCalibFileSerial());
}

TEST_F(Plugged, FilterMoves) {
    std::shared_ptr<SimLumoDevice> E;
    UsbDevicePtr D = Ready(E);

    // Without a wheel the call is ignored entirely: the requested position stays as it was and
    // nothing is sent.
    D->FilterFitted = 0;
    const int16_t Requested = D->GetNewDensityFilter();
    D->SetDensityFilter(3);
    EXPECT_EQ(D->GetNewDensityFilter(), Requested);
    EXPECT_EQ(Traffic(), "");
    D->FilterFitted = 8;
    const int16_t Before = D->DensityFilter;
    // With 8 positions fitted, 8 is the first value too high and -1 the first too low. Both are
    // refused before anything reaches the bus, and the held position is kept.
    for (int16_t Bad : {8, -1}) {
        EXPECT_EQ(MessageOf([&] { D->SetDensityFilter(Bad); }), Format("Set Filter Error %d", {Bad}));
        EXPECT_EQ(CodeOf([&] { D->SetDensityFilter(Bad); }), -59);
    }
    EXPECT_EQ(D->DensityFilter, Before);
    EXPECT_EQ(Traffic(), "");

    // In position at the third state read.
    Controller(*E).SetFilterSettle(2);
    // Read beforehand because a move raises the timeout to 10000 for its command and must put the
    // old value back afterwards.
    const uint32_t Timeout = D->GetUSBLumo()->GetTimeout(0);
    D->SetDensityFilter(3);
    // Each attempt sends command 4 again and then reads the state. A settle count of 2 therefore
    // takes three commands, of which two count as retries.
    EXPECT_EQ(std::count(Controller(*E).Commands().begin(), Controller(*E).Commands().end(), 4), 3);
    for (const SimRecord& R : Sent(4)) EXPECT_EQ(R.CompletionTimeout, 10000u);
    EXPECT_EQ(D->FilterRetries, 2);
    EXPECT_EQ(D->GetActualFilter(), 3);
    EXPECT_EQ(D->DensityFilter, 3);
    EXPECT_EQ(D->Error, 0);
    EXPECT_EQ(D->GetUSBLumo()->GetTimeout(0), Timeout);

    // Never in position.
    Controller(*E).SetFilterSettle(std::nullopt);
    // This local count hides the fixture method of the same name until the end of the test.
    const size_t Sent = Controller(*E).Commands().size();
    EXPECT_EQ(MessageOf([&] { D->SetDensityFilter(5); }), "FilterError");
    // The move gives up after six attempts. The position is then unknown, held as -1, and Error is
    // -54.
    EXPECT_EQ(Controller(*E).Commands().size() - Sent, 6u);
    EXPECT_EQ(D->GetActualFilter(), -1);
    EXPECT_EQ(D->DensityFilter, -1);
    EXPECT_EQ(D->FilterRetries, 6);
    EXPECT_EQ(D->Error, -54);
}

TEST_F(Plugged, FilterWithoutPositionReading) {
    std::shared_ptr<SimLumoDevice> E;
    // Flags 14 lack bit 1, so the filter's position cannot be read back and no move can be
    // confirmed.
    UsbDevicePtr D = Ready(E, 14);
    const size_t Sent = Controller(*E).Commands().size();
    EXPECT_EQ(MessageOf([&] { D->SetDensityFilter(2); }),
              "Devices without soGetFilter are no longer supported!!");
    EXPECT_EQ(CodeOf([&] { D->SetDensityFilter(2); }), -1);
    // MessageOf and CodeOf each run the whole move, so two calls of six attempts make 12 commands.
    // FilterRetries is 6 and not 12 because it starts again with each call.
    EXPECT_EQ(Controller(*E).Commands().size() - Sent, 12u);
    EXPECT_EQ(D->FilterRetries, 6);
}

TEST_F(Plugged, ShutterMovesAndReads) {
    std::shared_ptr<SimLumoDevice> E;
    UsbDevicePtr D = Ready(E);
    D->SetShutter(ssOn);
    EXPECT_EQ(Controller(*E).Commands().back(), 0x21);
    EXPECT_EQ(D->ShutterRetries, 0);
    EXPECT_EQ(D->GetShutter(), ssOn);
    // An invalid state is not a position to reach, so it neither raises nor counts a retry.
    D->SetShutter(ssInvalid);
    EXPECT_EQ(D->ShutterRetries, 0);

    Controller(*E).SetShutterStuck(true);
    const size_t Sent = Controller(*E).Commands().size();
    EXPECT_EQ(MessageOf([&] { D->SetShutter(ssOn); }), "ShutterPos not ON");
    EXPECT_EQ(CodeOf([&] { D->SetShutter(ssOn); }), -53);
    // Again two calls of six attempts each, as the stuck shutter never confirms the position.
    EXPECT_EQ(Controller(*E).Commands().size() - Sent, 12u);
    EXPECT_EQ(D->ShutterRetries, 6);

    D->ShutterFitted = 0;
    Clear();
    D->SetShutter(ssOff);
    EXPECT_EQ(Traffic(), "");
}

TEST_F(Plugged, ShutterStateWithoutReading) {
    std::shared_ptr<SimLumoDevice> E;
    // Flags 13 are 8 + 4 + 1, without the shutter bit 2. GetShutter then answers from the stored
    // ShutterState and asks the controller nothing.
    UsbDevicePtr D = Ready(E, 13);
    D->ShutterState = ssOn;
    Clear();
    EXPECT_EQ(D->GetShutter(), ssOn);
    EXPECT_EQ(Traffic(), "");
}

// Index 0 reads the electronics' own serial memory and index 1 the accessory's. An index without a
// memory, like an accessory that is not there, ends in the same error message.
TEST_F(Plugged, SerialMemories) {
    std::shared_ptr<SimLumoDevice> E;
    UsbDevicePtr D = Ready(E);
    E->I2C().SetDeviceSerial("DEV-1");
    EXPECT_EQ(D->ReadI2CSerialNumber(0), "DEV-1");
    E->I2C().SetDeviceSerial("ABCDEFGHIJKLMNOPQ");
    // 17 characters, A to Q, come back cut to the first 15, A to O.
    EXPECT_EQ(D->ReadI2CSerialNumber(0), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(MessageOf([&] { D->ReadI2CSerialNumber(1); }), "Failed to read I2CSerial Number");
    EXPECT_EQ(MessageOf([&] { D->ReadI2CSerialNumber(2); }), "Failed to read I2CSerial Number");

    // The accessory record, from 0x53, else from 0x57.
    E->I2C().SetAccessory(SimLumoI2C::Accessory::ByteAddress, "SEVEN");
    EXPECT_EQ(D->ReadI2CSerialNumber(1), "SEVEN");
    E->I2C().SetAccessory(SimLumoI2C::Accessory::WordAddress, "X");
    std::vector<uint8_t>& Record = E->I2C().AccessoryMemory(0x53)->Contents();
    // Fills the field at bytes 8 to 23 completely, leaving no terminating zero: the read must stop
    // after 16 bytes. The checksum at byte 32 is not renewed, and the text is read all the same.
    std::memset(Record.data() + 8, 'Z', 16);
    EXPECT_EQ(D->ReadI2CSerialNumber(1), std::string(16, 'Z'));
}

TEST_F(Plugged, AccessorySerialWrite) {
    std::shared_ptr<SimLumoDevice> E;
    UsbDevicePtr D = Ready(E);
    E->I2C().SetAccessory(SimLumoI2C::Accessory::WordAddress, "OLD");
    std::vector<uint8_t>& M = E->I2C().AccessoryMemory(0x53)->Contents();
    // Marks the bytes on both sides of the serial field, 0 to 7 and 24 to 31, so that a write
    // spilling over or rebuilding the record would show.
    for (int I = 0; I < 8; ++I) M[I] = static_cast<uint8_t>(0xA0 + I);
    for (int I = 24; I < 32; ++I) M[I] = static_cast<uint8_t>(I);
    const std::vector<uint8_t> Before(M.begin(), M.begin() + 36);

    EXPECT_TRUE(D->SetDeviceSerialNumber(1, "ABCDEFGHIJKLMNOPQRST"));
    // The field has 16 bytes including its terminating zero, so the 20 characters given are cut to
    // 15.
    EXPECT_EQ(std::string(M.begin() + 8, M.begin() + 24), std::string("ABCDEFGHIJKLMNO") + '\0');
    EXPECT_TRUE(std::equal(M.begin(), M.begin() + 8, Before.begin()));
    EXPECT_TRUE(std::equal(M.begin() + 24, M.begin() + 32, Before.begin() + 24));
    // The checksum covers the first 32 bytes, serial field included, and lies behind them with the
    // lowest byte first. A write that changed only the field would leave it stale.
    const uint32_t CRC = sim::usb::SimCRC32(M.data(), 32);
    EXPECT_EQ(M[32] | M[33] << 8 | M[34] << 16 | uint32_t(M[35]) << 24, CRC);
    EXPECT_EQ(D->GetDeviceSerialNumber(1), "ABCDEFGHIJKLMNO");

    // Without the two-byte memory the field alone goes to 8 of 0x57.
    E->I2C().SetAccessory(SimLumoI2C::Accessory::ByteAddress);
    EXPECT_TRUE(D->SetDeviceSerialNumber(1, "NEW"));
    std::vector<uint8_t>& F = E->I2C().AccessoryMemory(0x57)->Contents();
    EXPECT_EQ(std::string(F.begin() + 8, F.begin() + 12), std::string("NEW") + '\0');

    Clear();
    // Serial numbers can be written at indices 0, 1 and 3. Others answer False without touching
    // the bus; 2 is the information text, which can only be read.
    for (int32_t Index : {2, -1, 4}) EXPECT_FALSE(D->SetDeviceSerialNumber(Index, "X"));
    EXPECT_EQ(Traffic(), "");
}

// Indices 0 and 3 both write the controller's record. The new record takes its four low flag bits
// from the device's present options, not from the flags read earlier.
TEST_F(Plugged, ControllerSerialWrite) {
    for (int32_t Index : {0, 3}) {
        SCOPED_TRACE(Index);
        auto E = PlugAt(L1, Electronics("4711", 0x30F));
        UsbDevicePtr D = New(4711);
        D->Initialize(true);
        // Removing the shutter option clears bit 2 in the record written: 0x30F becomes 0x30D.
        D->Options.Exclude(soGetShutter);
        Clear();
        EXPECT_TRUE(D->SetDeviceSerialNumber(Index, "5150"));
        EXPECT_EQ(Controller(*E).Commands().back(), 0x90);
        // Kept to compare with later bindings. The pointer holds until UnplugAndForget frees the
        // transport.
        TLUMO7USBHardware* T = D->GetUSBLumo();
        EXPECT_EQ(T->GetSerialNumber(), "5150");
        EXPECT_EQ(T->ControllerConfig.ConfigFlags, 0x30D);  // the bits above the four kept
        EXPECT_EQ(D->GetDeviceSerialNumber(3), "5150");

        // The transport holds the record it wrote: opened again under its new serial, it
        // reads nothing.
        D->SetUSBLumo(nullptr);
        ASSERT_FALSE(T->GetIsOpen());
        Clear();
        UsbDevicePtr Renamed = New(5150);
        // The list finds the same transport under 5150, so the rename reached the list's lookup
        // and not just the controller.
        EXPECT_EQ(Renamed->GetUSBLumo(), T);
        EXPECT_TRUE(Bus->Recorder().Select(SimRecordFilter::ControlOf(0xD8)).empty());
        Renamed.reset();

        // A new transport reads the new serial from the controller.
        D.reset();
        UnplugAndForget();
        PlugAt(L1, E);
        UsbDevicePtr Other = New(5150);
        EXPECT_EQ(Other->GetUSBLumo()->GetSerialNumber(), "5150");
        EXPECT_EQ(Other->GetUSBLumo()->ControllerConfig.ConfigFlags, 0x30D);
        Other.reset();
        UnplugAndForget();
    }
}

TEST_F(Plugged, InformationText) {
    auto E = Lumo(SimLumoModel::LUMO7, true);
    E->I2C().Controller().WriteRecord(SimFilterController::RecordKind::Valid, 15, 0x106, "4711");
    E->I2C().SetHardwareBlock(SimLumoI2C::HardwareBlock::Present, 11, 10, 256);
    PlugAt(L1, E);
    UsbDevicePtr D = New(4711);
    D->Initialize(true);
    const std::string Text = D->GetDeviceSerialNumber(2);
    // The version is shown in hexadecimal, 0x106 as 106, while the flags are shown in decimal, 15
    // as 15. Just the end of the text is compared.
    const std::string Tail =
        "FEE-Type = 11;Sensor-Type = 10;Sensor-BlindTime = 1.365 ms;Filter Controller Philips;"
        "I2CFilterController Version: 106;I2CFilterController ConfigFlags: 15;"
        "I2CFilterController Serial#: 4711;CRC valid";
    ASSERT_GE(Text.size(), Tail.size());
    EXPECT_EQ(Text.substr(Text.size() - Tail.size()), Tail);
}

// A refused open is told apart from an absent device: it raises EPrivilege, not -14. The device
// still holds the transport afterwards, so the next request can open it once the refusal is gone.
TEST_F(Plugged, ReopenRefusedAsNotPrivileged) {
    auto E = PlugAt(L1, Electronics("4711"));
    UsbDevicePtr D = New(4711);
    EXPECT_EQ(CodeOf([&] { D->GetDigitalIn(1); }), 0);
    TLUMO7USBHardware* T = D->HeldUSBLumo();
    D->SetUSBLumo(nullptr);  // the last lock: the transport closes
    ASSERT_FALSE(T->GetIsOpen());
    E->Faults().RefuseInterfaceOpen(usb::kUsbNotPrivileged);
    EXPECT_THROW(D->GetDigitalIn(1), EPrivilege);
    EXPECT_EQ(D->HeldUSBLumo(), T);
    E->Faults().RefuseInterfaceOpen(usb::kUsbSuccess);
    EXPECT_EQ(CodeOf([&] { D->GetDigitalIn(1); }), 0);
}

// A command that cannot be delivered is tried six times like one that never settles, but ends with
// Error -1 instead of -54. Unplugged, the six attempts are counted although none reaches the bus.
TEST_F(Plugged, FilterCommandFails) {
    struct Case {
        const char* Name;
        bool Unplug;  // else the controller refuses the command byte
        size_t Sent;  // filter commands that reached the bus
    };
    for (const Case& C : {Case{"refused", false, 6}, Case{"unplugged", true, 0}}) {
        SCOPED_TRACE(C.Name);
        std::shared_ptr<SimLumoDevice> E;
        UsbDevicePtr D = Ready(E);
        if (C.Unplug) {
            Bus->Unplug(L1);
            USBDevices()->StartMonitoring();
        } else {
            Controller(*E).RefuseFirstByte(4);
        }
        EXPECT_NE(CodeOf([&] { D->SetDensityFilter(3); }), 0);
        const std::vector<SimRecord> Tries = Sent(4);
        EXPECT_EQ(Tries.size(), C.Sent);
        for (const SimRecord& R : Tries) EXPECT_EQ(R.CompletionTimeout, 10000u);
        EXPECT_EQ(D->FilterRetries, 6);
        EXPECT_EQ(D->GetActualFilter(), -1);
        EXPECT_EQ(D->DensityFilter, -1);
        EXPECT_EQ(D->Error, -1);

        // The wheel is in no known position: the next measurement moves it again.
        if (C.Unplug)
            PlugAt(L1, E);
        else
            Controller(*E).RefuseFirstByte(std::nullopt);
        Clear();
        // The outcome of the measurement does not matter here, just that it moves the wheel first;
        // any exception is therefore dropped.
        try {
            D->PerformMeasurement();
        } catch (const std::exception&) {
        }
        EXPECT_FALSE(Sent(4).empty());
        // Position 3 was asked for in the move that failed, so the request outlived the failure
        // even though DensityFilter fell to -1.
        EXPECT_EQ(Controller(*E).FilterPosition(), 3);
        D.reset();
        UnplugAndForget();
    }
}

TEST_F(Plugged, TriggerOptionsPutTheAcqLineIdle) {
    std::shared_ptr<SimLumoDevice> E;
    UsbDevicePtr D = Ready(E);
    // Turning the option on sends a single 0xD3 request with Index 0; taking it off again sends
    // none.
    D->SetTriggerOptions({trgShowACQState});
    const auto Lines = Bus->Recorder().Select(SimRecordFilter::ControlOf(0xD3));
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0].Setup.Index, 0);
    Clear();
    D->SetTriggerOptions({});
    EXPECT_TRUE(Bus->Recorder().Select(SimRecordFilter::ControlOf(0xD3)).empty());
}

TEST_F(Plugged, StatusLEDNeedsBothOptions) {
    std::shared_ptr<SimLumoDevice> E;
    UsbDevicePtr D = Ready(E);
    const TsoOptions Cases[] = {{}, {soCanSwitchLEDOff}, {soLEDOffWhileMeasuring},
                                {soCanSwitchLEDOff, soLEDOffWhileMeasuring}};
    for (const TsoOptions& O : Cases) {
        // Takes both LED options out and then adds those of the case, so nothing carries over from
        // the case before and the device's other options stay.
        D->Options = D->Options - TsoOptions{soCanSwitchLEDOff, soLEDOffWhileMeasuring} + O;
        const bool Switches = O.Contains(soCanSwitchLEDOff) && O.Contains(soLEDOffWhileMeasuring);
        Clear();
        D->SetStatusLEDOnOff(false);
        EXPECT_EQ(Sent(0x35).size(), Switches ? 1u : 0u);
        // Without both options the call is silent and the LED stays lit. The switch back on below
        // leaves it lit for the next case too.
        EXPECT_EQ(Controller(*E).LEDOn(), !Switches);
        D->SetStatusLEDOnOff(true);
        EXPECT_EQ(Sent(0x36).size(), Switches ? 1u : 0u);
        EXPECT_TRUE(Controller(*E).LEDOn());
    }
}

TEST_F(Plugged, ShutterCommandsAndStateBits) {
    std::shared_ptr<SimLumoDevice> E;
    UsbDevicePtr D = Ready(E);
    D->SetShutter(ssOn);
    ASSERT_EQ(Sent(0x21).size(), 1u);
    // Shutter commands run with a timeout of 2000, against 10000 for the filter wheel.
    EXPECT_EQ(Sent(0x21)[0].CompletionTimeout, 2000u);
    D->SetShutter(ssOff);
    EXPECT_EQ(Sent(0x20).size(), 1u);

    // State bits 7-6: 2 off, 3 on; a failed read is invalid. Each is stored.
    EXPECT_EQ(D->GetShutter(), ssOff);
    EXPECT_EQ(D->ShutterState, ssOff);
    D->SetShutter(ssOn);
    EXPECT_EQ(D->GetShutter(), ssOn);
    E->Faults().FailControl(0xD8, true, 1, usb::kUsbPipeStalled);
    // The stalled read must not leave the earlier ssOn standing: ssInvalid is both returned and
    // stored.
    EXPECT_EQ(D->GetShutter(), ssInvalid);
    EXPECT_EQ(D->ShutterState, ssInvalid);

    // Without a shutter nothing is stored or sent.
    D->ShutterFitted = 0;
    D->ShutterState = ssOff;
    Clear();
    D->SetShutter(ssOn);
    EXPECT_EQ(D->ShutterState, ssOff);
    EXPECT_EQ(Traffic(), "");
}

TEST_F(Plugged, DeviceSerialReadsItsField) {
    std::shared_ptr<SimLumoDevice> E;
    UsbDevicePtr D = Ready(E);
    E->I2C().SetDeviceSerial("DEV-1");
    EXPECT_EQ(D->ReadI2CSerialNumber(0), "DEV-1");
    // One read at memory address 8 of 0x56 (the transport makes transfers even).
    const auto Reads = Bus->Recorder().Select(SimRecordFilter::ControlOf(0xD8));
    ASSERT_EQ(Reads.size(), 1u);
    // The low byte 0xAC is 0x56 shifted left by one, and the low byte of Index below is the memory
    // address 8.
    EXPECT_EQ(Reads[0].Setup.Value, 0x21AC);
    EXPECT_EQ(Reads[0].Setup.Index, 0x1008);
}

// Answers False from the accessory memory where told to and keeps every memory write.
class TFalseMemory : public TLumo7WinUSB {
public:
    // The class needs a record of its own, with a factory making TFalseMemory; the inherited one
    // would create a plain TLumo7WinUSB.
    static const TLumo7WinUSBClass* StaticClass() {
        static const TLumo7WinUSBClass Class("TFalseMemory", TLumo7WinUSB::StaticClass(),
                                             [] { return static_cast<TLumoHardwarePrim*>(new TFalseMemory); });
        return &Class;
    }
    const TLumoClass* ClassType() const override { return StaticClass(); }

    bool ReadI2CEProm(uint8_t Address, void* Buffer, uint16_t Start, uint16_t Count, uint16_t ChunkSize) override {
        // The two-byte accessory memory is addressed here as 0xD3, which is 0x53 with the top bit
        // set. Answering False without raising exercises the path where a memory reports failure
        // by its result.
        if (Address == 0xD3 && FalseRead) return false;
        return TLumo7WinUSB::ReadI2CEProm(Address, Buffer, Start, Count, ChunkSize);
    }
    bool WriteI2CEProm(uint8_t Address, const void* Buffer, uint16_t Start, uint16_t Count,
                       uint16_t ChunkSize) override {
        const auto* B = static_cast<const char*>(Buffer);
        // Recorded before the answer is decided, so refused writes are counted as well.
        Writes.push_back({Address, Start, std::string(B, B + Count)});
        if ((Address == 0xD3 && FalseWrite) || (Address == 0x57 && FalseFallback)) return false;
        return TLumo7WinUSB::WriteI2CEProm(Address, Buffer, Start, Count, ChunkSize);
    }

    struct Write {
        uint8_t Address;
        uint16_t Start;
        std::string Bytes;
    };
    std::vector<Write> Writes;
    // FalseRead and FalseWrite concern the accessory memory at 0xD3, FalseFallback the one at
    // 0x57. With all three off the class behaves like its base.
    bool FalseRead = false, FalseWrite = false, FalseFallback = false;
};

// The record is read before it is written. If the read answers False, the write at 0xD3 is skipped
// and the fallback is the single write; if the write answers False, the fallback is the second.
TEST_F(Plugged, AccessoryWriteFallsBackOnFalse) {
    auto E = PlugAt(L1, Electronics("4711"));
    E->I2C().SetAccessory(SimLumoI2C::Accessory::WordAddress, "OLD");
    // The fallback writes the whole field of 16 bytes, the 3 characters and 13 zeros, so no rest
    // of a longer serial stays behind.
    const std::string Field = std::string("NEW") + std::string(13, '\0');
    struct Case {
        bool FalseRead, FalseWrite;
        size_t Writes;  // the fallback's is the last
    };
    for (const Case& C : {Case{true, false, 1}, Case{false, true, 2}}) {
        SCOPED_TRACE(C.FalseRead);
        TLumoDeviceOwner<TFalseMemory> D(static_cast<TFalseMemory*>(TFalseMemory::StaticClass()->Create()));
        // Created straight from its class and not by the device list, the device has to be told
        // its serial number here.
        D->SetDeviceOption(4711);
        D->FalseRead = C.FalseRead;
        D->FalseWrite = C.FalseWrite;
        EXPECT_TRUE(D->SetDeviceSerialNumber(1, "NEW"));
        ASSERT_EQ(D->Writes.size(), C.Writes);
        EXPECT_EQ(D->Writes.back().Address, 0x57);
        EXPECT_EQ(D->Writes.back().Start, 8);
        EXPECT_EQ(D->Writes.back().Bytes, Field);
        D->FalseRead = false;
        // The accessory record is read in preference to 0x57 and still holds the old text, so the
        // failed attempt changed nothing there.
        EXPECT_EQ(D->ReadI2CSerialNumber(1), "OLD");

        // A fallback answering False is a failure, not a serial written.
        D->FalseRead = C.FalseRead;
        D->FalseFallback = true;
        EXPECT_EQ(MessageOf([&] { D->SetDeviceSerialNumber(1, "NEW"); }), "Failed to write I2CSerial Number");
    }
}

// Files stored in the device and the accessory's serial must not disturb each other: the ini file
// comes back byte for byte after the serial was written, and the serial survives reading the files
// out.
TEST_F(Plugged, ArchiveRestoresAfterAccessorySerialWrite) {
    std::shared_ptr<SimLumoDevice> E;
    UsbDevicePtr D = Ready(E);
    E->I2C().SetAccessory(SimLumoI2C::Accessory::WordAddress, "OLD");
    lumo::testing::TempFolder In, Out;
    lumo::testing::WriteFile(In / "dev.ini", "[Spectrometer]\r\nSerialNumber=4711\r\n");
    D->DirectoryToDevice(In.Path());
    EXPECT_TRUE(D->SetDeviceSerialNumber(1, "NEW-SERIAL"));
    D->DeviceToDirecotry(Out.Path());
    EXPECT_EQ(lumo::testing::ReadFile(Out / "dev.ini"), "[Spectrometer]\r\nSerialNumber=4711\r\n");
    EXPECT_EQ(D->ReadI2CSerialNumber(1), "NEW-SERIAL");
}

// Sensor type 23 gives no blind time, unlike type 10 in the test above.
TEST_F(Plugged, InformationTextVariants) {
    struct Case {
        uint8_t SensorType;
        uint16_t Version;
        SimFilterController::RecordKind Record;
        const char* Tail;
    };
    const Case Cases[] = {
        {23, 0x106, SimFilterController::RecordKind::Valid,
         "FEE-Type = 11;Sensor-Type = 23;Filter Controller Philips;I2CFilterController Version: 106;"
         "I2CFilterController ConfigFlags: 15;I2CFilterController Serial#: 4711;CRC valid"},
        // An older controller's record is taken with its CRC unchecked, and held with a true one.
        {23, 0x100, SimFilterController::RecordKind::BadCRC,
         "Filter Controller Philips;I2CFilterController Version: 100;"
         "I2CFilterController ConfigFlags: 15;I2CFilterController Serial#: 4711;CRC valid"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Version);
        auto E = Lumo(SimLumoModel::LUMO7, true);
        E->I2C().Controller().WriteRecord(C.Record, 15, C.Version, "4711");
        E->I2C().SetHardwareBlock(SimLumoI2C::HardwareBlock::Present, 11, C.SensorType, 256);
        PlugAt(L1, E);
        UsbDevicePtr D = New(4711);
        D->Initialize(true);
        const std::string Text = D->GetDeviceSerialNumber(2);
        const std::string Tail = C.Tail;
        ASSERT_GE(Text.size(), Tail.size());
        EXPECT_EQ(Text.substr(Text.size() - Tail.size()), Tail);
        EXPECT_EQ(Text.find("BlindTime"), std::string::npos);

        // Only a held record changed after loading reads as invalid.
        D->GetUSBLumo()->ControllerConfig.ConfigFlags ^= 0x100;
        const std::string Changed = D->GetDeviceSerialNumber(2);
        // The last 12 characters are exactly the length of ";CRC invalid".
        EXPECT_EQ(Changed.substr(Changed.size() - 12), ";CRC invalid");
        D.reset();
        UnplugAndForget();
    }
}

}  // namespace
}  // namespace lumo::test
