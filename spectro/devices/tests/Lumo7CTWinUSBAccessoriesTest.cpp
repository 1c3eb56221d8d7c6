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
#include "rtl/Timing.h"
#include "sim/usb/SimI2C.h"
#include "usb/Lumo7IfeHardware.h"
#include "usb/tests/LumoUsbTestSupport.h"
#include "usb/zkMacUSBDevices.h"

namespace lumo::test {
namespace {

using sim::usb::SimFilterController;
using sim::usb::SimLumoDevice;
using sim::usb::SimLumoI2C;
using sim::usb::SimLumoModel;

struct FreeDevice {
    void operator()(TLumoHardwarePrim* D) const { D->Free(); }
};
using DevicePtr = std::unique_ptr<TLumo7WinUSB, FreeDevice>;

constexpr uint32_t L1 = 0x14100000, L2 = 0x14200000;

int32_t CodeOf(const std::function<void()>& Call) {
    try {
        Call();
    } catch (const Exception& E) {
        return E.HelpContext() ? E.HelpContext() : -1;
    }
    return 0;
}

std::string MessageOf(const std::function<void()>& Call) {
    try {
        Call();
    } catch (const Exception& E) {
        return E.Message();
    }
    return "";
}

class Plugged : public LumoUsbFixture {
protected:
    void SetUp() override {
        LumoUsbFixture::SetUp();
        NoSleep = SetSleep([](uint32_t) {});
        USBDevices()->StartMonitoring();
    }
    void TearDown() override {
        SetSleep(NoSleep);
        LumoUsbFixture::TearDown();
    }
    // A running LUMO electronics whose controller holds Serial.
    std::shared_ptr<SimLumoDevice> Electronics(const std::string& Serial, uint16_t Flags = 15,
                                               uint16_t Version = 0x106,
                                               SimLumoModel Model = SimLumoModel::LUMO7) {
        auto D = Lumo(Model, true);
        D->I2C().Controller().WriteRecord(SimFilterController::RecordKind::Valid, Flags, Version, Serial);
        return D;
    }
    std::shared_ptr<SimLumoDevice> PlugAt(uint32_t Location, std::shared_ptr<SimLumoDevice> D) {
        Bus->Plug(D, Location);
        USBDevices()->StartMonitoring();
        return D;
    }
    DevicePtr New(int32_t Option) {
        return DevicePtr(
            static_cast<TLumo7WinUSB*>(InternalDeviceList().CreateDevicePrim(USBInterfaceType, Option)));
    }
    // A device of 4711 plugged at L1, initialised, with a filter wheel and a shutter.
    DevicePtr Ready(std::shared_ptr<SimLumoDevice>& D, uint16_t Flags = 15) {
        D = PlugAt(L1, Electronics("4711", Flags));
        DevicePtr Device = New(4711);
        Device->FilterFitted = 8;
        Device->ShutterFitted = 1;
        Device->Initialize(true);
        Clear();
        return Device;
    }
    SimFilterController& Controller(SimLumoDevice& D) { return D.I2C().Controller(); }

    SleepFunction NoSleep;
};

TEST_F(Plugged, TypeOptionsCountEveryTransport) {
    PlugAt(L1, Electronics("4711"));
    PlugAt(L2, Electronics("4712", 15, 0x106, SimLumoModel::LUMO5));
    DevicePtr Absent = New(99);
    EXPECT_EQ(CodeOf([&] { Absent->GetUSBLumo(); }), -14);
    const TLumoClass* C = TLumo7WinUSB::StaticClass();
    ASSERT_EQ(C->GetDeviceTypeOptions(), 3);
    EXPECT_EQ(C->GetDeviceTypeOption(0), 4711);
    EXPECT_EQ(C->GetDeviceTypeOption(1), 4712);
    EXPECT_EQ(C->GetDeviceTypeOption(2), 99);
    EXPECT_EQ(C->GetDeviceTypeOptionName(0), "4711");
    EXPECT_EQ(C->GetDeviceTypeOptionName(1), "4712");
    EXPECT_EQ(C->GetDeviceTypeOptionName(2), "99??");
    EXPECT_EQ(C->GetDeviceTypeOption(3), -1);
    EXPECT_EQ(C->GetDeviceTypeOptionName(3), "N/A");
}

TEST_F(Plugged, BindingFollowsTheDevice) {
    for (SimLumoModel Model : {SimLumoModel::LUMO7, SimLumoModel::LUMO5}) {
        DevicePtr D = New(4711);
        EXPECT_EQ(CodeOf([&] { D->GetUSBLumo(); }), -14);
        auto E = PlugAt(L1, Electronics("4711", 15, 0x106, Model));
        EXPECT_EQ(D->GetUSBLumo()->GetSerialNumber(), "4711");
        EXPECT_EQ(D->Initialize(true), 0);

        Bus->Unplug(L1);
        USBDevices()->StartMonitoring();
        EXPECT_EQ(CodeOf([&] { D->GetDigitalIn(1); }), -14);
        PlugAt(L1, E);
        EXPECT_EQ(CodeOf([&] { D->GetDigitalIn(1); }), 0);

        Clear();
        D.reset();  // closes the transport, sends no request
        EXPECT_TRUE(Requests().empty());
        Bus->Unplug(L1);
        USBDevices()->StartMonitoring();
        USBDevices()->Clear();
    }
}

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
    const TsoOptions Mapped{soGetFilter, soGetShutter, soGetAccessories, soGetTemperature,
                            soCanSwitchLEDOff};
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Version * 100 + C.Flags);
        PlugAt(L1, Electronics("4711", C.Flags, C.Version));
        DevicePtr D = New(4711);
        D->Options = {soGetFilter, soGetShutter, soGetAccessories, soGetTemperature};
        EXPECT_EQ(D->Initialize(false), 0);
        EXPECT_EQ(D->GetOptions() * Mapped, C.Expected);
        EXPECT_EQ(D->ForceFilter, (C.Flags & 1) != 0);
        Clear();
        EXPECT_EQ(D->Initialize(false), 0);
        EXPECT_EQ(Traffic(), "");
        D.reset();
        Bus->Unplug(L1);
        USBDevices()->StartMonitoring();
        USBDevices()->Clear();
    }
}

TEST_F(Plugged, InitializeWithoutHardware) {
    DevicePtr D = New(4711);
    D->Options = {soGetFilter, soGetShutter, soGetAccessories, soGetTemperature};
    EXPECT_EQ(CodeOf([&] { D->Initialize(true); }), -14);
    EXPECT_FALSE(D->GetHardwarePresent());
    const TsoOptions Accessories{soGetFilter, soGetShutter, soGetAccessories, soGetTemperature};
    EXPECT_EQ(D->GetOptions() * Accessories, TsoOptions{});
}

TEST_F(Plugged, InGaAsModelSetsTheTransportFlag) {
    PlugAt(L1, Electronics("4711"));
    DevicePtr D = New(4711);
    D->Model = stLumo7CTInGaAs;
    D->Initialize(true);
    EXPECT_TRUE(D->GetUSBLumo()->ForceInGaAs);
    D->Model = stLUMO7C;
    D->Initialize(true);
    EXPECT_FALSE(D->GetUSBLumo()->ForceInGaAs);
}

TEST_F(Plugged, SerialTextAndFileChecks) {
    auto E = PlugAt(L1, Electronics("4711", 0));
    DevicePtr D = New(4711);
    D->Initialize(true);
    EXPECT_EQ(D->GetDeviceSerialNumber(0), "4711");

    D->SerialNumber = "";
    D->CalibSerialNumber = "";
    EXPECT_TRUE(D->CheckConfigFileSerial());
    EXPECT_TRUE(D->CheckCalibFileSerial());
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

TEST_F(Plugged, SerialTextWithAccessoryAndProbe) {
    auto E = PlugAt(L1, Electronics("4711", 4));
    E->I2C().SetAccessory(SimLumoI2C::Accessory::WordAddress, "ACC-9");
    DevicePtr D = New(4711);
    D->Initialize(true);
    EXPECT_EQ(D->DeviceSerial, "4711;ACC-9");
    EXPECT_EQ(D->GetDeviceSerialNumber(1), "ACC-9");

    E->I2C().SetAccessory(SimLumoI2C::Accessory::None);
    D->SetError(5);
    D->Initialize(true);
    EXPECT_EQ(D->DeviceSerial, "4711");
    EXPECT_EQ(D->Error, 0);
    EXPECT_EQ(D->GetDeviceSerialNumber(1), "");

    D->VISOType = ttVISO150;
    D->VisoSerial = "123;abc";
    D->Initialize(true);
    EXPECT_EQ(D->DeviceSerial, "4711;123");
}

TEST_F(Plugged, VersionZeroTakesTheConfigurationSerial) {
    PlugAt(L1, Electronics("4711", 1, 0));
    DevicePtr D = New(4711);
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
    DevicePtr D = Ready(E);

    D->FilterFitted = 0;
    D->SetDensityFilter(3);
    EXPECT_EQ(Traffic(), "");
    D->FilterFitted = 8;
    const int16_t Before = D->DensityFilter;
    for (int16_t Bad : {8, -1}) {
        EXPECT_EQ(MessageOf([&] { D->SetDensityFilter(Bad); }), Format("Set Filter Error %d", {Bad}));
        EXPECT_EQ(CodeOf([&] { D->SetDensityFilter(Bad); }), -59);
    }
    EXPECT_EQ(D->DensityFilter, Before);
    EXPECT_EQ(Traffic(), "");

    // In position at the third state read.
    Controller(*E).SetFilterSettle(2);
    const uint32_t Timeout = D->GetUSBLumo()->GetTimeout(0);
    D->SetDensityFilter(3);
    EXPECT_EQ(std::count(Controller(*E).Commands().begin(), Controller(*E).Commands().end(), 4), 3);
    EXPECT_EQ(D->FilterRetries, 2);
    EXPECT_EQ(D->GetActualFilter(), 3);
    EXPECT_EQ(D->Error, 0);
    EXPECT_EQ(D->GetUSBLumo()->GetTimeout(0), Timeout);

    // Never in position.
    Controller(*E).SetFilterSettle(std::nullopt);
    const size_t Sent = Controller(*E).Commands().size();
    EXPECT_EQ(MessageOf([&] { D->SetDensityFilter(5); }), "FilterError");
    EXPECT_EQ(Controller(*E).Commands().size() - Sent, 6u);
    EXPECT_EQ(D->GetActualFilter(), -1);
    EXPECT_EQ(D->DensityFilter, -1);
    EXPECT_EQ(D->FilterRetries, 6);
    EXPECT_EQ(D->Error, -54);
}

TEST_F(Plugged, FilterWithoutPositionReading) {
    std::shared_ptr<SimLumoDevice> E;
    DevicePtr D = Ready(E, 14);
    const size_t Sent = Controller(*E).Commands().size();
    EXPECT_EQ(MessageOf([&] { D->SetDensityFilter(2); }),
              "Devices without soGetFilter are no longer supported!!");
    EXPECT_EQ(CodeOf([&] { D->SetDensityFilter(2); }), -1);
    EXPECT_EQ(Controller(*E).Commands().size() - Sent, 12u);
    EXPECT_EQ(D->FilterRetries, 6);
}

TEST_F(Plugged, ShutterMovesAndReads) {
    std::shared_ptr<SimLumoDevice> E;
    DevicePtr D = Ready(E);
    D->SetShutter(ssOn);
    EXPECT_EQ(Controller(*E).Commands().back(), 0x21);
    EXPECT_EQ(D->ShutterRetries, 0);
    EXPECT_EQ(D->GetShutter(), ssOn);
    D->SetShutter(ssInvalid);
    EXPECT_EQ(D->ShutterRetries, 0);

    Controller(*E).SetShutterStuck(true);
    const size_t Sent = Controller(*E).Commands().size();
    EXPECT_EQ(MessageOf([&] { D->SetShutter(ssOn); }), "ShutterPos not ON");
    EXPECT_EQ(CodeOf([&] { D->SetShutter(ssOn); }), -53);
    EXPECT_EQ(Controller(*E).Commands().size() - Sent, 12u);
    EXPECT_EQ(D->ShutterRetries, 6);

    D->ShutterFitted = 0;
    Clear();
    D->SetShutter(ssOff);
    EXPECT_EQ(Traffic(), "");
}

TEST_F(Plugged, ShutterStateWithoutReading) {
    std::shared_ptr<SimLumoDevice> E;
    DevicePtr D = Ready(E, 13);
    D->ShutterState = ssOn;
    Clear();
    EXPECT_EQ(D->GetShutter(), ssOn);
    EXPECT_EQ(Traffic(), "");
}

TEST_F(Plugged, SerialMemories) {
    std::shared_ptr<SimLumoDevice> E;
    DevicePtr D = Ready(E);
    E->I2C().SetDeviceSerial("DEV-1");
    EXPECT_EQ(D->ReadI2CSerialNumber(0), "DEV-1");
    E->I2C().SetDeviceSerial("ABCDEFGHIJKLMNOPQ");
    EXPECT_EQ(D->ReadI2CSerialNumber(0), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(MessageOf([&] { D->ReadI2CSerialNumber(1); }), "Failed to read I2CSerial Number");
    EXPECT_EQ(MessageOf([&] { D->ReadI2CSerialNumber(2); }), "Failed to read I2CSerial Number");

    // The accessory record, from 0x53, else from 0x57.
    E->I2C().SetAccessory(SimLumoI2C::Accessory::ByteAddress, "SEVEN");
    EXPECT_EQ(D->ReadI2CSerialNumber(1), "SEVEN");
    E->I2C().SetAccessory(SimLumoI2C::Accessory::WordAddress, "X");
    std::vector<uint8_t>& Record = E->I2C().AccessoryMemory(0x53)->Contents();
    std::memset(Record.data() + 8, 'Z', 16);
    EXPECT_EQ(D->ReadI2CSerialNumber(1), std::string(16, 'Z'));
}

TEST_F(Plugged, AccessorySerialWrite) {
    std::shared_ptr<SimLumoDevice> E;
    DevicePtr D = Ready(E);
    E->I2C().SetAccessory(SimLumoI2C::Accessory::WordAddress, "OLD");
    std::vector<uint8_t>& M = E->I2C().AccessoryMemory(0x53)->Contents();
    for (int I = 0; I < 8; ++I) M[I] = static_cast<uint8_t>(0xA0 + I);
    for (int I = 24; I < 32; ++I) M[I] = static_cast<uint8_t>(I);
    const std::vector<uint8_t> Before(M.begin(), M.begin() + 36);

    EXPECT_TRUE(D->SetDeviceSerialNumber(1, "ABCDEFGHIJKLMNOPQRST"));
    EXPECT_EQ(std::string(M.begin() + 8, M.begin() + 24), std::string("ABCDEFGHIJKLMNO") + '\0');
    EXPECT_TRUE(std::equal(M.begin(), M.begin() + 8, Before.begin()));
    EXPECT_TRUE(std::equal(M.begin() + 24, M.begin() + 32, Before.begin() + 24));
    const uint32_t CRC = sim::usb::SimCRC32(M.data(), 32);
    EXPECT_EQ(M[32] | M[33] << 8 | M[34] << 16 | uint32_t(M[35]) << 24, CRC);
    EXPECT_EQ(D->GetDeviceSerialNumber(1), "ABCDEFGHIJKLMNO");

    // Without the two-byte memory the field alone goes to 8 of 0x57.
    E->I2C().SetAccessory(SimLumoI2C::Accessory::ByteAddress);
    EXPECT_TRUE(D->SetDeviceSerialNumber(1, "NEW"));
    std::vector<uint8_t>& F = E->I2C().AccessoryMemory(0x57)->Contents();
    EXPECT_EQ(std::string(F.begin() + 8, F.begin() + 12), std::string("NEW") + '\0');

    Clear();
    for (int32_t Index : {2, -1, 4}) EXPECT_FALSE(D->SetDeviceSerialNumber(Index, "X"));
    EXPECT_EQ(Traffic(), "");
}

TEST_F(Plugged, ControllerSerialWrite) {
    std::shared_ptr<SimLumoDevice> E;
    DevicePtr D = Ready(E, 15);
    D->Options.Exclude(soGetShutter);
    EXPECT_TRUE(D->SetDeviceSerialNumber(0, "5150"));
    EXPECT_EQ(Controller(*E).Commands().back(), 0x90);
    EXPECT_EQ(D->GetUSBLumo()->GetSerialNumber(), "5150");
    EXPECT_EQ(D->GetUSBLumo()->ControllerConfig.ConfigFlags, 13);
    EXPECT_EQ(D->GetDeviceSerialNumber(3), "5150");
    Bus->Replug(L1);
    USBDevices()->StartMonitoring();
    DevicePtr Other = New(5150);
    EXPECT_EQ(Other->GetUSBLumo()->GetSerialNumber(), "5150");
}

TEST_F(Plugged, InformationText) {
    auto E = Lumo(SimLumoModel::LUMO7, true);
    E->I2C().Controller().WriteRecord(SimFilterController::RecordKind::Valid, 15, 0x106, "4711");
    E->I2C().SetHardwareBlock(SimLumoI2C::HardwareBlock::Present, 11, 10, 256);
    PlugAt(L1, E);
    DevicePtr D = New(4711);
    D->Initialize(true);
    const std::string Text = D->GetDeviceSerialNumber(2);
    const std::string Tail =
        "FEE-Type = 11;Sensor-Type = 10;Sensor-BlindTime = 1.365 ms;Filter Controller Philips;"
        "I2CFilterController Version: 106;I2CFilterController ConfigFlags: 15;"
        "I2CFilterController Serial#: 4711;CRC valid";
    ASSERT_GE(Text.size(), Tail.size());
    EXPECT_EQ(Text.substr(Text.size() - Tail.size()), Tail);
}

}  // namespace
}  // namespace lumo::test
