// The spectrometer drivers over libusb against simulated electronics behind usbdevfs: the
// firmware download and the device's return on a new device number, measurements with the
// simulator's faults, and a device that leaves while it is opened.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "devices/Lumo7CTWinUSB.h"
#include "devices/LumoDeviceList.h"
#include "rtl/HostPath.h"
#include "rtl/StdOut.h"
#include "seam/Seam.h"
#include "sim/usb/SimI2C.h"
#include "sim/usb/SimLumo.h"
#include "sim/usbdevfs/UsbdevfsBus.h"
#include "spectro/LumoInit.h"
#include "testing/MessageOf.h"
#include "testing/TempFolder.h"
#include "usb/LibusbBackend.h"
#include "usb/UsbBackend.h"
#include "usb/Lumo7IfeHardware.h"
#include "usb/UsbDevice.h"
#include "usb/UsbHost.h"
#include "usb/zkMacUSBDevices.h"

namespace lumo {
namespace {

using sim::usb::SimBus;
using sim::usb::SimLumoDevice;
using station::test::MessageOf;

constexpr uint32_t L1 = 0x14100000;
constexpr uint16_t Pixels = 64;

class DriverOverUsbdevfs : public ::testing::Test {
protected:
    void SetUp() override {
        PreviousHost = SetHostExecutableFolder(Folder.Path() + "/");
        PreviousOut = SetStdOutSink([](std::string_view) {});  // the debug lines
        InitializeLibrary();
    }
    void TearDown() override {
        Device.reset();
        FinalizeLibrary();
        SetStdOutSink(PreviousOut);
        SetHostExecutableFolder(PreviousHost);
    }

    // LUMO7 electronics of serial 4711; Running: the interface firmware runs from power-on.
    std::shared_ptr<SimLumoDevice> Electronics(bool Running) {
        auto E = std::make_shared<SimLumoDevice>(sim::usb::SimLumoModel::LUMO7, Running);
        E->Sensor().SetPixels(Pixels);
        E->I2C().SetHardwareBlock(sim::usb::SimLumoI2C::HardwareBlock::Present, 11, 23, Pixels);
        E->I2C().Controller().WriteRecord(sim::usb::SimFilterController::RecordKind::Valid, 0, 0x106, "4711");
        return E;
    }
    // Delivers the registry's events until Condition holds; false after a generous deadline.
    bool PumpUntil(const std::function<bool()>& Condition) {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < Deadline) {
            USBDevices()->StartMonitoring();
            if (Condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // The transports in the registry.
    std::vector<TLUMO7USBHardware*> Transports() const {
        std::vector<TLUMO7USBHardware*> Found;
        for (int32_t I = 0; I < USBDevices()->Count(); ++I)
            if (auto* T = dynamic_cast<TLUMO7USBHardware*>(USBDevices()->Items(I))) Found.push_back(T);
        return Found;
    }
    // The device the one transport in the registry holds.
    std::weak_ptr<usb::UsbDevice> Held() const {
        const auto Found = Transports();
        if (Found.size() != 1) return {};
        return Found[0]->DeviceInterface();
    }
    // Waits until the registry holds the one transport of the device, holding an enumeration
    // on the bus other than Departed: until the removal is delivered, the transport of a device
    // that left keeps its serial.
    void Arrived(const std::weak_ptr<usb::UsbDevice>& Departed = {}) {
        std::vector<std::string> Seen;  // serials ("4711??" for a placeholder); "-" without a new device
        const bool Came = PumpUntil([&] {
            Seen.clear();
            for (TLUMO7USBHardware* T : Transports()) {
                const usb::UsbDevicePtr& D = T->DeviceInterface();
                const bool New = D && D->Attached() && (Departed.owner_before(D) || D.owner_before(Departed));
                Seen.push_back(New ? T->GetSerialNumber() : "-" + T->GetSerialNumber());
            }
            return Seen == std::vector<std::string>{"4711"};
        });
        ASSERT_TRUE(Came) << testing::PrintToString(Seen);
    }
    // The device of serial 4711, configured and initialised, measuring one 1 ms scan.
    TLumo7WinUSB& Ready() {
        Arrived();
        const std::string Name = Folder / "dev4711.ini";
        station::test::WriteFile(Name, "[Spectrometer]\nPixel=" + std::to_string(Pixels) + "\n");
        Device.reset(static_cast<TLumo7WinUSB*>(InternalDeviceList().CreateDevicePrim(USBInterfaceType, 4711)));
        Device->ConfigFileName = Name;
        Device->LoadConfig(Name);
        Device->Initialize(true);
        Device->SetIntegrationTime(1);
        return *Device;
    }
    bool Measures(TLumo7WinUSB& D) {
        D.StartMeasure();
        return D.GetHasData();
    }
    template <class F>
    void Faults(F&& Set) {
        Bus.WithBus([&](SimBus& B) { Set(B.DeviceAt(L1)->Faults()); });
    }

    sim::usbdevfs::UsbdevfsBus Bus;  // outlives the library and its backend
    station::ScopedOverride<std::shared_ptr<usb::UsbBackend>> Override{usb::SetBackendOverride,
                                                                       usb::MakeLibusbBackend()};
    station::test::TempFolder Folder;
    std::string PreviousHost;
    StdOutSink PreviousOut;
    TLumoDeviceOwner<TLumo7WinUSB> Device;
};

TEST_F(DriverOverUsbdevfs, FirmwareDownloadAndReturnOnANewDeviceNumberAfterADelay) {
    Bus.SetReturnDelay(300);
    const auto E = Electronics(false);
    Bus.Plug(E, L1);
    const uint32_t Before = Bus.DeviceNumber(L1);
    ASSERT_NE(Before, 0u);
    // The arrival downloads the firmware; the device leaves and comes back 300 ms later.
    Arrived();
    const uint32_t After = Bus.DeviceNumber(L1);
    EXPECT_NE(After, 0u);
    EXPECT_NE(After, Before);
    EXPECT_EQ(Bus.WithBus([&](SimBus&) { return E->FirmwareStarts(); }), 1u);
    EXPECT_TRUE(Measures(Ready()));
    EXPECT_EQ(Bus.UrbsOutstanding(), 0u);
}

// Every program that opened a device may send it control requests: a device whose interface
// another program holds takes no download from this one (two downloads would interleave). The
// refusal is logged, nothing is sent and nothing is listed; once free, its next arrival downloads.
TEST_F(DriverOverUsbdevfs, NoDownloadIntoADeviceAnotherProgramHolds) {
    struct Ignored final : usb::UsbEventSink {
        void DeviceArrived(std::shared_ptr<usb::UsbBackendDevice>) override {}
        void DeviceRemoved(const usb::UsbRemoval&) override {}
    } Sink;
    std::string Log;
    SetStdOutSink([&](std::string_view Line) { Log += Line; });
    const auto E = Electronics(false);
    Bus.Plug(E, L1);
    // The other program: a libusb context of its own, so a file of the node of its own.
    const auto OtherProgram = usb::MakeLibusbBackend();
    ASSERT_EQ(OtherProgram->Start(Sink).Result, usb::kUsbSuccess);
    std::unique_ptr<usb::UsbBackendHandle> Other;
    for (const auto& D : OtherProgram->PresentDevices())
        if (D->Description().LocationID == L1 && D->Open(Other) != usb::kUsbSuccess) Other.reset();
    ASSERT_TRUE(Other);
    ASSERT_EQ(Other->ClaimInterface(0), usb::kUsbSuccess);
    ASSERT_TRUE(PumpUntil([&] { return Log.find("Error opening") != std::string::npos; })) << Log;
    EXPECT_NE(Log.find("Error opening IntfInterface: returned E00002C5"), std::string::npos) << Log;
    EXPECT_EQ(Log.find("Loading Firmware"), std::string::npos) << Log;
    EXPECT_TRUE(Transports().empty());
    EXPECT_EQ(Bus.WithBus([&](SimBus&) { return E->FirmwareStarts(); }), 0u);
    Other.reset();
    OtherProgram->Stop();
    ASSERT_TRUE(Bus.Unplug(L1));
    Bus.Plug(E, L1);
    Arrived();
    EXPECT_NE(Log.find("Loading Firmware"), std::string::npos) << Log;
    EXPECT_EQ(Bus.WithBus([&](SimBus&) { return E->FirmwareStarts(); }), 1u);
    EXPECT_TRUE(Measures(Ready()));
}

TEST_F(DriverOverUsbdevfs, EachFaultEndsInItsErrorAndTheNextMeasurementWorks) {
    struct Case {
        const char* Name;
        std::function<void(sim::usb::SimFaults&)> Set;
        std::string Message;
    };
    const Case Cases[] = {
        {"start stalled", [](auto& F) { F.FailControl(0xD2, false, 1, usb::kUsbPipeStalled); },
         "Error sending DeviceReqest D2! Returned E000404F"},
        // The pipe's time-out (1002 ms) passes for real before libusb cancels the read.
        {"scan read timed out", [](auto& F) { F.TimeoutRead(0x82, 1); }, "Error reading Pipe 2! Returned E0004051"},
        // The rest of the scan is lost: the block never completes.
        {"short read", [](auto& F) { F.ShortRead(0x82, 1, 10); }, "Error reading Pipe 2! Returned E0004051"},
    };
    Bus.Plug(Electronics(true), L1);
    TLumo7WinUSB& D = Ready();
    ASSERT_TRUE(Measures(D));
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Faults(C.Set);
        EXPECT_EQ(MessageOf([&] { D.StartMeasure(); }), C.Message);
        EXPECT_FALSE(D.GetHasData());
        EXPECT_EQ(Bus.UrbsOutstanding(), 0u);
        Faults([](auto& F) { F.Clear(); });
        EXPECT_TRUE(Measures(D));
    }
}

TEST_F(DriverOverUsbdevfs, ZeroLengthPacketsAreReadPastUntilThePipeTimeout) {
    Bus.Plug(Electronics(true), L1);
    TLumo7WinUSB& D = Ready();
    Faults([](auto& F) { F.ZeroLengthReads(0x82, 1, 5); });
    EXPECT_TRUE(Measures(D));
    Faults([](auto& F) { F.ZeroLengthReads(0x82, 1, UINT32_MAX); });
    EXPECT_EQ(MessageOf([&] { D.StartMeasure(); }), "Error reading Pipe 2! Returned E0004051");
    EXPECT_EQ(Bus.UrbsOutstanding(), 0u);
    Faults([](auto& F) { F.Clear(); });
    EXPECT_TRUE(Measures(D));
}

TEST_F(DriverOverUsbdevfs, UnpluggedDuringAScanReadAndMeasuringOnceBack) {
    const auto E = Electronics(true);
    Bus.Plug(E, L1);
    TLumo7WinUSB& D = Ready();
    // Waiting for a trigger that never comes, the read is under way when the device leaves.
    D.TriggerSource = trgPuls;
    const std::weak_ptr<usb::UsbDevice> Departed = Held();
    ASSERT_FALSE(Departed.expired());
    Bus.UnplugAfter(L1, 200);
    EXPECT_EQ(MessageOf([&] { D.StartMeasure(); }), "Error reading Pipe 2! Returned E00002C0");
    EXPECT_EQ(Bus.UrbsOutstanding(), 0u);
    D.TriggerSource = trgSoftware;
    Bus.Plug(E, L1);
    Arrived(Departed);
    EXPECT_TRUE(Measures(D));
}

TEST_F(DriverOverUsbdevfs, ADeviceLeavingBeforeItsRecordIsReadLeavesNoEntryOfSerialMinusOne) {
    const auto E = Electronics(true);
    // The first transfer after the open (the controller's wake-up read) is its last.
    E->Faults().DisconnectAfter(1);
    Bus.Plug(E, L1);
    USBDevices()->StartMonitoring();
    EXPECT_EQ(Bus.DeviceNumber(L1), 0u);
    Bus.WithBus([&](SimBus&) { E->Faults().Clear(); });
    Bus.Plug(E, L1);
    EXPECT_TRUE(Measures(Ready()));
}

}  // namespace
}  // namespace lumo
