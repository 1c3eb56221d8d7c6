// The libusb backend against simulated devices behind usbdevfs: enumeration, hot-plug,
// control and bulk transfers, a cancelled time-out, and the simulator's faults as the kernel
// reports them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <numeric>
#include <set>
#include <thread>
#include <vector>

#include "sim/usb/SimGenericDevice.h"
#include "sim/usb/SimLumo.h"
#include "sim/usbdevfs/UsbdevfsBus.h"
#include "usb/LibusbBackend.h"

namespace libusb_over_usbdevfs_test {

namespace {

using namespace lumo::usb;
using sim::usb::SimBus;
using sim::usb::SimGenericDevice;
using sim::usbdevfs::UsbdevfsBus;

constexpr uint32_t At = 0x14100000;
constexpr UsbEndpoint BulkOut{0x01, UsbEndpointType::Bulk};
constexpr UsbEndpoint ScanIn{0x82, UsbEndpointType::Bulk};

std::shared_ptr<SimGenericDevice> Generic(uint16_t Product = 0x0478) {
    return std::make_shared<SimGenericDevice>(0x1102, Product, 0xFF, std::vector<uint8_t>{0x01, 0x81, 0x82});
}

class LibusbOverUsbdevfs : public ::testing::Test, private UsbEventSink {
protected:
    void TearDown() override { Backend->Stop(); }

    void Start() { ASSERT_EQ(Backend->Start(*this).Result, kUsbSuccess); }
    // Polls the backend until Condition holds; false after a generous deadline.
    bool PollUntil(const std::function<bool()>& Condition) {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < Deadline) {
            Backend->Poll();
            if (Condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    std::shared_ptr<UsbBackendDevice> Present(uint32_t Location) {
        for (auto& D : Backend->PresentDevices())
            if (D->Description().LocationID == Location) return D;
        return nullptr;
    }
    // The device at At, opened with its interface claimed.
    std::unique_ptr<UsbBackendHandle> Opened() {
        std::unique_ptr<UsbBackendHandle> H;
        const auto D = Present(At);
        EXPECT_TRUE(D);
        if (!D || D->Open(H) != kUsbSuccess || H->ClaimInterface(0) != kUsbSuccess) ADD_FAILURE() << "not opened";
        return H;
    }
    UsbResult Read(UsbBackendHandle& H, std::vector<uint8_t>& Data, uint32_t Timeout = 2000) {
        uint32_t Size = static_cast<uint32_t>(Data.size());
        const UsbResult R = H.Transfer(0, ScanIn, Data.data(), Size, Timeout, Timeout);
        Data.resize(Size);
        return R;
    }

    void DeviceArrived(std::shared_ptr<UsbBackendDevice> Device) override { Arrived.push_back(Device); }
    void DeviceRemoved(const UsbRemoval& Removal) override { Removed.push_back(Removal); }

    UsbdevfsBus Bus;  // outlives the backend
    std::shared_ptr<UsbBackend> Backend = MakeLibusbBackend();
    std::vector<std::shared_ptr<UsbBackendDevice>> Arrived;
    std::vector<UsbRemoval> Removed;
};

TEST_F(LibusbOverUsbdevfs, EnumeratesDescriptorsAndLocations) {
    Bus.Plug(Generic(), At);
    // Behind a hub at port 2: port 3 of the hub.
    Bus.Plug(std::make_shared<sim::usb::SimLumoDevice>(sim::usb::SimLumoModel::LUMO7, true), 0x14230000);
    Start();
    const auto G = Present(At);
    ASSERT_TRUE(G);
    EXPECT_EQ(G->Description().VendorID, 0x1102);
    EXPECT_EQ(G->Description().ProductID, 0x0478);
    EXPECT_EQ(G->Description().DeviceClass, 0xFF);
    ASSERT_EQ(G->Description().Interfaces.size(), 1u);
    std::vector<uint8_t> Addresses;
    for (const UsbEndpoint& E : G->Description().Interfaces[0].Endpoints) {
        Addresses.push_back(E.Address);
        EXPECT_EQ(E.Type, UsbEndpointType::Bulk);
    }
    EXPECT_EQ(Addresses, (std::vector<uint8_t>{0x01, 0x81, 0x82}));
    const auto L = Present(0x14230000);
    ASSERT_TRUE(L);
    EXPECT_EQ(L->Description().ProductID, 0x0476);
    EXPECT_EQ(L->Description().DeviceClass, 0x00);  // its interface firmware runs
    const auto Hub = Present(0x14200000);
    ASSERT_TRUE(Hub);
    EXPECT_EQ(Hub->Description().DeviceClass, 9);
}

TEST_F(LibusbOverUsbdevfs, HotPlugArrivalAndRemoval) {
    Start();
    EXPECT_FALSE(Present(At));
    Bus.Plug(Generic(), At);
    ASSERT_TRUE(PollUntil([&] { return !Arrived.empty(); }));
    ASSERT_EQ(Arrived.size(), 1u);
    const auto Device = Arrived[0];
    EXPECT_EQ(Device->Description().LocationID, At);
    EXPECT_TRUE(Device->Attached());

    ASSERT_TRUE(Bus.Unplug(At));
    ASSERT_TRUE(PollUntil([&] { return !Removed.empty(); }));
    EXPECT_EQ(Removed[0].LocationID->Value, At);
    EXPECT_EQ(Removed[0].VendorID->Value, 0x1102);
    EXPECT_EQ(Removed[0].ProductID->Value, 0x0478);
    EXPECT_FALSE(Device->Attached());
    std::unique_ptr<UsbBackendHandle> H;
    EXPECT_EQ(Device->Open(H), kUsbNoDevice);
}

TEST_F(LibusbOverUsbdevfs, ControlTransfersInAndOut) {
    const auto Device = Generic();
    Device->SetControlReply(0xC0, 0x12, {1, 2, 3});
    Device->SetControlReply(0x40, 0x13, {});
    Bus.Plug(Device, At);
    Start();
    const auto H = Opened();
    ASSERT_TRUE(H);
    uint8_t In[8] = {};
    uint32_t Done = 0;
    EXPECT_EQ(H->ControlRequest({0xC0, 0x12, 0x1234, 0x5678, 8}, In, 500, 500, Done), kUsbSuccess);
    EXPECT_EQ(Done, 3u);
    EXPECT_EQ(std::vector<uint8_t>(In, In + 3), (std::vector<uint8_t>{1, 2, 3}));
    uint8_t Out[4] = {9, 8, 7, 6};
    EXPECT_EQ(H->ControlRequest({0x40, 0x13, 1, 2, 4}, Out, 500, 500, Done), kUsbSuccess);
    EXPECT_EQ(Done, 4u);
    // What the device saw: the setup stages and the data going out.
    const auto Controls = Bus.WithBus([](SimBus& B) {
        return B.Recorder().Select(sim::usb::SimRecordFilter::Of(sim::usb::SimRecordKind::Control));
    });
    ASSERT_EQ(Controls.size(), 2u);
    EXPECT_EQ(Controls[0].Setup.Value, 0x1234);
    EXPECT_EQ(Controls[0].Setup.Index, 0x5678);
    EXPECT_EQ(Controls[1].Data, (std::vector<uint8_t>{9, 8, 7, 6}));
    EXPECT_EQ(Bus.UrbsOutstanding(), 0u);
}

TEST_F(LibusbOverUsbdevfs, BulkReadsInSeveralRequestsAndAWrite) {
    const auto Device = Generic();
    std::vector<uint8_t> Sent(3000);
    std::iota(Sent.begin(), Sent.end(), uint8_t{0});
    Device->QueuePipeData(0x82, Sent);
    Bus.Plug(Device, At);
    Start();
    const auto H = Opened();
    ASSERT_TRUE(H);
    std::vector<uint8_t> Received;
    std::vector<uint32_t> Sizes;
    while (Received.size() < Sent.size()) {
        std::vector<uint8_t> Piece(1024);
        ASSERT_EQ(Read(*H, Piece), kUsbSuccess);
        Sizes.push_back(static_cast<uint32_t>(Piece.size()));
        Received.insert(Received.end(), Piece.begin(), Piece.end());
    }
    EXPECT_EQ(Sizes, (std::vector<uint32_t>{1024, 1024, 952}));
    EXPECT_EQ(Received, Sent);
    uint8_t Out[5] = {1, 2, 3, 4, 5};
    uint32_t Size = sizeof Out;
    EXPECT_EQ(H->Transfer(0, BulkOut, Out, Size, 500, 500), kUsbSuccess);
    EXPECT_EQ(Size, 5u);
    EXPECT_EQ(Bus.WithBus([&](SimBus&) { return Device->Written(0x01); }), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

TEST_F(LibusbOverUsbdevfs, ATimeOutIsCancelledAndTheNextReadWorks) {
    const auto Device = Generic();
    Bus.Plug(Device, At);
    Start();
    const auto H = Opened();
    ASSERT_TRUE(H);
    std::vector<uint8_t> Data(64);
    // Nothing queued: the URB waits until libusb discards it at its time-out.
    EXPECT_EQ(Read(*H, Data, 50), kUsbTransactionTimeout);
    EXPECT_EQ(Bus.UrbsOutstanding(), 0u);
    Bus.WithBus([&](SimBus&) { Device->QueuePipeData(0x82, std::vector<uint8_t>{7, 7}); });
    Data.resize(64);
    EXPECT_EQ(Read(*H, Data), kUsbSuccess);
    EXPECT_EQ(Data, (std::vector<uint8_t>{7, 7}));
}

// Each fault of the simulator as libusb gets it from the kernel, and the device still usable.
TEST_F(LibusbOverUsbdevfs, FaultsReachLibusbAsTheKernelReportsThem) {
    struct Case {
        const char* Name;
        std::function<void(sim::usb::SimFaults&)> Set;
        UsbResult Result;
        size_t Bytes;
    };
    const Case Cases[] = {
        {"stall", [](auto& F) { F.FailControl(0x12, true, 1, kUsbPipeStalled); }, kUsbPipeStalled, 0},
        {"time-out", [](auto& F) { F.TimeoutRead(0x82, 1); }, kUsbTransactionTimeout, 0},
        {"short read", [](auto& F) { F.ShortRead(0x82, 1, 10); }, kUsbSuccess, 10},
        {"zero-length packet", [](auto& F) { F.ZeroLengthReads(0x82, 1, 1); }, kUsbSuccess, 0},
    };
    const auto Device = Generic();
    Device->SetControlReply(0xC0, 0x12, {1, 2, 3, 4});
    Bus.Plug(Device, At);
    Start();
    const auto H = Opened();
    ASSERT_TRUE(H);
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Bus.WithBus([&](SimBus&) {
            Device->Faults().Clear();
            C.Set(Device->Faults());
            Device->QueuePipeData(0x82, std::vector<uint8_t>(100, 5));
        });
        std::vector<uint8_t> Data(100);
        uint32_t Done = 0;
        const bool Control = std::string(C.Name) == "stall";
        const UsbResult R = Control ? H->ControlRequest({0xC0, 0x12, 0, 0, 4}, Data.data(), 500, 500, Done)
                                    : Read(*H, Data, 100);
        EXPECT_EQ(R, C.Result);
        EXPECT_EQ(Control ? Done : Data.size(), C.Bytes);
        EXPECT_EQ(Bus.UrbsOutstanding(), 0u);
        // The next transfer works.
        Data.resize(4);
        EXPECT_EQ(H->ControlRequest({0xC0, 0x12, 0, 0, 4}, Data.data(), 500, 500, Done), kUsbSuccess);
        Bus.WithBus([&](SimBus&) { Device->Faults().Clear(); });
        // What a fault left queued is read away.
        while (Bus.WithBus([&](SimBus&) { return Device->PipeDataQueued(0x82); }) > 0) {
            Data.resize(100);
            ASSERT_EQ(Read(*H, Data), kUsbSuccess);
        }
    }
}

TEST_F(LibusbOverUsbdevfs, UnplugDuringATransferEndsItWithNoDevice) {
    Bus.Plug(Generic(), At);
    Start();
    const auto Device = Present(At);
    const auto H = Opened();
    ASSERT_TRUE(H);
    // The read waits for data that never comes; the device leaves meanwhile.
    Bus.UnplugAfter(At, 100);
    std::vector<uint8_t> Data(64);
    EXPECT_EQ(Read(*H, Data, 20000), kUsbNoDevice);
    EXPECT_FALSE(Device->Attached());  // told by the kernel, before the hot-plug event
    EXPECT_EQ(Bus.UrbsOutstanding(), 0u);
    uint32_t Done = 0;
    EXPECT_EQ(H->ControlRequest({0xC0, 0x12, 0, 0, 4}, Data.data(), 500, 500, Done), kUsbNoDevice);
    ASSERT_TRUE(PollUntil([&] { return !Removed.empty(); }));
}

// A release after the device left is the kernel saying it left: the handle's next claim is
// refused with no device, though libusb keeps the interface marked claimed after such a release.
TEST_F(LibusbOverUsbdevfs, AReleaseAfterTheDeviceLeftIsNoDevice) {
    Bus.Plug(Generic(), At);
    Start();
    const auto Device = Present(At);
    const auto H = Opened();
    ASSERT_TRUE(H);
    ASSERT_TRUE(Bus.Unplug(At));
    H->ReleaseInterface(0);
    EXPECT_FALSE(Device->Attached());
    EXPECT_EQ(H->ClaimInterface(0), kUsbNoDevice);
}

// An interface belongs to the open file that claimed it, as in the kernel: another file's claim,
// and its transfer on the interface, answer EBUSY, its release does not free it;
// once the owner closes, the other claims it.
TEST_F(LibusbOverUsbdevfs, AnInterfaceClaimedThroughOneFileIsBusyForAnother) {
    const auto Device = Generic();
    Device->SetControlReply(0xC0, 0x12, {1, 2, 3, 4});
    Bus.Plug(Device, At);
    Start();
    auto Owner = Opened();
    ASSERT_TRUE(Owner);
    std::unique_ptr<UsbBackendHandle> Other;
    ASSERT_EQ(Present(At)->Open(Other), kUsbSuccess);
    EXPECT_EQ(Other->ClaimInterface(0), kUsbExclusiveAccess);
    std::vector<uint8_t> Data(4);
    EXPECT_NE(Read(*Other, Data, 100), kUsbSuccess);  // libusb reports a refused submission as an I/O error
    Other->ReleaseInterface(0);
    // The device's own requests need no claim.
    uint32_t Done = 0;
    EXPECT_EQ(Other->ControlRequest({0xC0, 0x12, 0, 0, 4}, Data.data(), 500, 500, Done), kUsbSuccess);
    const std::vector<uint8_t> Queued{7, 8};
    Bus.WithBus([&](SimBus&) { Device->QueuePipeData(0x82, Queued); });
    Data.resize(64);
    EXPECT_EQ(Read(*Owner, Data), kUsbSuccess);
    EXPECT_EQ(Data, Queued);
    // The testbed hears of the closed file on its own thread.
    Owner.reset();
    EXPECT_TRUE(PollUntil([&] { return Other->ClaimInterface(0) == kUsbSuccess; }));
}

// Device numbers run to 127 and start again at 2, past those in use, as the kernel gives them.
TEST_F(LibusbOverUsbdevfs, DeviceNumbersWrapPastThoseInUse) {
    constexpr uint32_t Stays = 0x14200000;
    Bus.Plug(Generic(0x0476), Stays);
    const uint32_t Kept = Bus.DeviceNumber(Stays);
    std::set<uint32_t> Given;
    for (int I = 0; I < 130; ++I) {
        Bus.Plug(Generic(), At);
        const uint32_t Number = Bus.DeviceNumber(At);
        ASSERT_NE(Number, Kept);
        Given.insert(Number);
        ASSERT_TRUE(Bus.Unplug(At));
    }
    EXPECT_EQ(Given.size(), 125u);  // 2 to 127 but the one kept
    EXPECT_EQ(*Given.begin(), Kept == 2 ? 3u : 2u);
    EXPECT_EQ(*Given.rbegin(), 127u);
    EXPECT_EQ(Bus.DeviceNumber(Stays), Kept);
    Bus.Plug(Generic(), At);
    Start();
    for (const uint32_t Location : {Stays, At}) {
        const auto D = Present(Location);
        ASSERT_TRUE(D) << std::hex << Location;
        std::unique_ptr<UsbBackendHandle> H;
        EXPECT_EQ(D->Open(H), kUsbSuccess) << std::hex << Location;
    }
}

}  // namespace

}  // namespace libusb_over_usbdevfs_test
