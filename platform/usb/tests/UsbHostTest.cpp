// The host layer on the simulated bus: notifications and the pump, and the handles' answers as
// the recorder sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/DateTime.h"
#include "rtl/Format.h"
#include "rtl/Timing.h"
#include "seam/Seam.h"
#include "sim/usb/SimBus.h"
#include "sim/usb/SimGenericDevice.h"
#include "usb/UsbDevice.h"
#include "usb/UsbHost.h"
#include "usb/UsbNotification.h"

namespace usb_host_test {

namespace {

using namespace lumo::usb;
using sim::usb::SimBus;
using sim::usb::SimGenericDevice;
using sim::usb::SimRecordFilter;
using sim::usb::SimRecordKind;

// Drives the USB host layer against an in-memory bus: a test plugs in simulated devices, opens a
// notification port, and takes arrivals either straight from an iterator or through callbacks run
// by PumpUSBEvents. The bus is installed as the backend override when the fixture is built, so it
// is in place before Start creates a port. From a device the tests go on to its interfaces and
// pipes, and compare the returned codes with the lines the bus recorder kept. The static callbacks
// reach the fixture through RefCon and share its log and its list of arrived devices.
std::shared_ptr<SimGenericDevice> Generic(uint16_t Product = 0x0478) {
    return std::make_shared<SimGenericDevice>(0x1102, Product, 0xFF, std::vector<uint8_t>{0x01, 0x81, 0x82});
}

class UsbHost : public ::testing::Test {
protected:
    std::shared_ptr<SimBus> Bus = std::make_shared<SimBus>();
    // Must stay declared after Bus: members are initialised in declaration order, and this
    // initialiser reads Bus.
    station::ScopedOverride<std::shared_ptr<UsbBackend>> Override{SetBackendOverride, Bus};
    std::vector<std::string> Log;  // "+@14100000" arrivals, "-@14100000" removals
    std::vector<UsbDevicePtr> Arrived;
    size_t TakeAtMost = SIZE_MAX;  // services a callback takes per call
    std::function<void()> DuringCallback;

    // Static, since the port takes a plain function and a context pointer. Tests also call it
    // directly to take devices that wait in an iterator without a pump.
    static void Added(void* RefCon, UsbIterator& It) {
        auto* T = static_cast<UsbHost*>(RefCon);
        // With TakeAtMost at 0 the loop never calls Next, so the services stay in the iterator; at
        // SIZE_MAX it runs until Next gives null.
        for (size_t N = 0; N < T->TakeAtMost; ++N) {
            auto S = It.Next();
            if (!S) break;
            T->Log.push_back(lumo::Format("+@%.8x", {S->Device()->LocationID()}));
            T->Arrived.push_back(S->Device());
        }
        if (T->DuringCallback) T->DuringCallback();
    }
    // A removed service has no device to ask, so the location comes from the property recorded
    // with the removal; "-?" stands for a removal without one.
    static void Removed(void* RefCon, UsbIterator& It) {
        auto* T = static_cast<UsbHost*>(RefCon);
        while (auto S = It.Next()) {
            const auto L = S->Property("locationID");
            T->Log.push_back(L ? lumo::Format("-@%.8x", {static_cast<uint32_t>(L->Value)}) : "-?");
        }
        if (T->DuringCallback) T->DuringCallback();
    }

    // The iterators are addresses of objects the port returned by reference and are not owned
    // here, so they are to be used only while Port is held.
    struct Monitor {
        std::unique_ptr<UsbNotificationPort> Port;
        UsbIterator* FirstMatch;
        UsbIterator* Terminate;
    };
    // Registers for arrivals first, then removals, both with the fixture as context. Devices
    // already plugged in end up pending in FirstMatch and Added is not called for them.
    Monitor Start() {
        Monitor M{UsbNotificationPort::Create(), nullptr, nullptr};
        M.FirstMatch = &M.Port->AddFirstMatchNotification(Added, this);
        M.Terminate = &M.Port->AddTerminateNotification(Removed, this);
        return M;
    }
    // The one arrival pending in the first-match iterator, taken now.
    UsbDevicePtr TakeDevice(Monitor& M) {
        Added(this, *M.FirstMatch);
        return Arrived.empty() ? nullptr : Arrived.back();
    }
    std::string Lines() const { return Bus->Recorder().Lines(); }
};

// The precision and the width are minimums, so a value of eight digits is not cut to four; zero
// needs the .8 form to get its eight digits.
TEST(UsbResultText, PrintsEightDigitsUnderBothFormats) {
    EXPECT_EQ(lumo::Format("%.4x", {kUsbPipeStalled}), "E000404F");
    EXPECT_EQ(lumo::Format("%4x", {kUsbPipeStalled}), "E000404F");
    EXPECT_EQ(lumo::Format("%.8x", {kUsbSuccess}), "00000000");
}

// Covers the two ways an arrival is seen: devices present at registration wait in the iterator,
// while a later one is an event that reaches the callback only through a pump.
TEST_F(UsbHost, PresentDevicesWaitInFirstMatchAndLaterOnesOnlyComeByPump) {
    Bus->Plug(Generic(), 0x14100000);
    Bus->Plug(Generic(), 0x14200000);
    Monitor M = Start();
    EXPECT_EQ(M.FirstMatch->Pending(), 2u);
    EXPECT_TRUE(Log.empty());
    Added(this, *M.FirstMatch);
    EXPECT_EQ(Log, (std::vector<std::string>{"+@14100000", "+@14200000"}));

    Log.clear();
    Bus->Plug(Generic(), 0x14300000);
    // Plugging only queues: the log stays empty and one event is counted until the pump runs.
    EXPECT_TRUE(Log.empty());
    EXPECT_EQ(M.Port->QueuedEvents(), 1u);
    PumpUSBEvents();
    EXPECT_EQ(Log, std::vector<std::string>{"+@14300000"});
    // A second pump has nothing left to deliver, so the log keeps its single entry.
    PumpUSBEvents();
    EXPECT_EQ(Log.size(), 1u);
}

// One replug queues two events, and a single pump delivers both in order. The device comes back as
// a new handle: the one taken before stays detached although the location is the same.
TEST_F(UsbHost, ReplugDeliversRemovalThenArrival) {
    Bus->Plug(Generic(), 0x14100000);
    Monitor M = Start();
    Added(this, *M.FirstMatch);
    Log.clear();
    Bus->Replug(0x14100000);
    PumpUSBEvents();
    EXPECT_EQ(Log, (std::vector<std::string>{"-@14100000", "+@14100000"}));
    EXPECT_FALSE(Arrived[0]->Attached());
    EXPECT_TRUE(Arrived[1]->Attached());
}

// A pump delivers what was queued when it began. The unplug made inside the arrival callback is
// therefore still queued after the first pump and logged by the second.
TEST_F(UsbHost, EventPostedInsideACallbackWaitsForTheNextPump) {
    Monitor M = Start();
    Bus->Plug(Generic(), 0x14100000);
    DuringCallback = [&] {
        DuringCallback = nullptr;
        Bus->Unplug(0x14100000);
    };
    PumpUSBEvents();
    EXPECT_EQ(Log, std::vector<std::string>{"+@14100000"});
    EXPECT_EQ(M.Port->QueuedEvents(), 1u);
    PumpUSBEvents();
    EXPECT_EQ(Log, (std::vector<std::string>{"+@14100000", "-@14100000"}));
}

// Two events are queued, and the first callback queues a third and pumps again. The log still has
// one entry after that inner call; the outer pump then delivers the second event and leaves the
// third queued.
TEST_F(UsbHost, NestedPumpReturnsAtOnce) {
    Monitor M = Start();
    Bus->Plug(Generic(), 0x14100000);
    Bus->Plug(Generic(), 0x14200000);
    DuringCallback = [&] {
        DuringCallback = nullptr;
        Bus->Plug(Generic(), 0x14300000);
        PumpUSBEvents();  // must neither deliver the second event nor the new one
        EXPECT_EQ(Log.size(), 1u);
    };
    PumpUSBEvents();
    EXPECT_EQ(Log, (std::vector<std::string>{"+@14100000", "+@14200000"}));
    EXPECT_EQ(M.Port->QueuedEvents(), 1u);
}

TEST_F(UsbHost, ServicesACallbackLeavesStayInItsIterator) {
    Monitor M = Start();
    // The callback still runs for both arrivals but takes nothing, so the pump empties the queue
    // while the iterator fills up.
    TakeAtMost = 0;
    Bus->Plug(Generic(), 0x14100000);
    Bus->Plug(Generic(), 0x14200000);
    PumpUSBEvents();
    EXPECT_TRUE(Log.empty());
    EXPECT_EQ(M.FirstMatch->Pending(), 2u);
    TakeAtMost = SIZE_MAX;
    Added(this, *M.FirstMatch);
    EXPECT_EQ(Log, (std::vector<std::string>{"+@14100000", "+@14200000"}));
}

// Plug, unplug and plug make three undelivered events. A new port starts from the state of the
// bus, where only 0x14200000 is present, so it has one pending device and an empty queue.
TEST_F(UsbHost, DestroyingThePortDropsItsQueue) {
    {
        Monitor M = Start();
        Bus->Plug(Generic(), 0x14100000);
        Bus->Unplug(0x14100000);
        Bus->Plug(Generic(), 0x14200000);
        EXPECT_EQ(M.Port->QueuedEvents(), 3u);
    }
    Monitor M = Start();
    EXPECT_EQ(M.FirstMatch->Pending(), 1u);  // the device present now, nothing stale
    EXPECT_EQ(M.Port->QueuedEvents(), 0u);
    PumpUSBEvents();
    EXPECT_TRUE(Log.empty());
    EXPECT_EQ(M.Terminate->Pending(), 0u);
}

// One device is removed with the properties the bus gives by default, the other with a set given
// by the test, in which the types differ and the product is absent.
TEST_F(UsbHost, RemovalCarriesTypedPropertiesOrWhatTheBusLost) {
    auto Odd = Generic();
    UsbRemoval Props;
    Props.LocationID = UsbNumber{UsbNumberType::SInt64, 0x14200000};
    Props.VendorID = UsbNumber{UsbNumberType::SInt16, 0x1102};
    Odd->Faults().SetRemovalProperties(Props);
    Bus->Plug(Generic(), 0x14100000);
    Bus->Plug(Odd, 0x14200000);
    Monitor M = Start();
    // Registers again without a callback; Removed would take both services during the pump, and
    // the checks below need them left in the iterator.
    M.Port->AddTerminateNotification(nullptr, nullptr);
    Bus->Unplug(0x14100000);
    Bus->Unplug(0x14200000);
    PumpUSBEvents();
    ASSERT_EQ(M.Terminate->Pending(), 2u);
    const auto Plain = M.Terminate->Next();
    EXPECT_EQ(Plain->Device(), nullptr);
    EXPECT_EQ(Plain->Property("idVendor")->Type, UsbNumberType::SInt32);
    EXPECT_EQ(Plain->Property("idProduct")->Value, 0x0478);
    EXPECT_EQ(Plain->Property("locationID")->Value, 0x14100000);
    const auto Lost = M.Terminate->Next();
    EXPECT_EQ(Lost->Property("locationID")->Type, UsbNumberType::SInt64);
    EXPECT_EQ(Lost->Property("idVendor")->Type, UsbNumberType::SInt16);
    // SetRemovalProperties was given no ProductID, so the lookup comes back empty instead of
    // falling back to the model's product.
    EXPECT_FALSE(Lost->Property("idProduct"));
}

// A failed start still yields a usable port: it carries the result and the reason, shows none of
// the plugged devices, and gets no event for a later plug.
TEST_F(UsbHost, BackendThatCannotStartGivesAnEmptyBusAndItsReason) {
    Bus->Plug(Generic(), 0x14100000);
    Bus->FailStart(kUsbNotPrivileged, "no permission");
    Monitor M = Start();
    EXPECT_EQ(M.Port->BackendStatus().Result, kUsbNotPrivileged);
    EXPECT_EQ(M.Port->BackendStatus().Reason, "no permission");
    EXPECT_EQ(M.FirstMatch->Pending(), 0u);
    Bus->Plug(Generic(), 0x14200000);
    PumpUSBEvents();
    EXPECT_TRUE(Log.empty());
}

TEST_F(UsbHost, DeviceDescriptorIsReadableUnopenedAndRequestsReachTheModel) {
    auto Dev = Generic();
    // The reply is keyed by request type and request only; value 0xE600 and index 0 in the request
    // below play no part in finding it.
    Dev->SetControlReply(0xC0, 0xA0, {0x01});
    Bus->Plug(Dev, 0x14100000);
    Monitor M = Start();
    UsbDevicePtr D = TakeDevice(M);
    EXPECT_EQ(D->VendorID(), 0x1102);
    EXPECT_EQ(D->ProductID(), 0x0478);
    EXPECT_EQ(D->DeviceClass(), 0xFF);
    ASSERT_EQ(D->Open(), kUsbSuccess);
    uint8_t Byte = 0;
    UsbDeviceRequest R{0xC0, 0xA0, 0xE600, 0, 1, &Byte, 0, 0, 1000};
    EXPECT_EQ(D->DeviceRequest(R), kUsbSuccess);
    EXPECT_EQ(R.LengthDone, 1u);
    EXPECT_EQ(Byte, 0x01);
    // No reply was set for 40 D2, so the model stalls, and the recorder shows the error code in
    // place of data.
    UsbDeviceRequest Unknown{0x40, 0xD2, 0, 0, 0, nullptr, 0, 0, 1000};
    EXPECT_EQ(D->DeviceRequest(Unknown), kUsbPipeStalled);
    EXPECT_EQ(Lines(), "open -> ok\nC0 A0 E600 0000 0001 -> 01\n40 D2 0000 0000 0000 -> E000404F\n");
    const auto Control = Bus->Recorder().Select(SimRecordFilter::Of(SimRecordKind::Control));
    EXPECT_EQ(Control[0].CompletionTimeout, 1000u);
    EXPECT_EQ(Control[0].Location, 0x14100000u);
}

// Pipe references count from 1 in endpoint order: 1 is 0x01 (OUT), 2 is 0x81 and 3 is 0x82 (both
// IN). That makes 0 and 4 out of range, and 1 and 3 wrong for a read and a write respectively.
TEST_F(UsbHost, PipeReferencesOutsideTheEndpointsAreRefusedBeforeTheBus) {
    Bus->Plug(Generic(), 0x14100000);
    Monitor M = Start();
    UsbDevicePtr D = TakeDevice(M);
    ASSERT_EQ(D->Open(), kUsbSuccess);
    auto Interfaces = D->Interfaces();
    ASSERT_EQ(Interfaces.size(), 1u);
    UsbInterfacePtr I = Interfaces[0];
    ASSERT_EQ(I->Open(), kUsbSuccess);
    EXPECT_EQ(I->EndpointCount(), 3u);
    // Drops the lines of the two opens, so that the empty text at the end proves no refused
    // transfer reached the bus.
    Bus->Recorder().Clear();
    uint8_t Buf[8];
    struct Case {
        uint8_t Ref;
        bool Read;
    };
    for (const Case C : {Case{0, true}, Case{4, true}, Case{0, false}, Case{4, false},
                         Case{1, true} /* OUT endpoint read */, Case{3, false} /* IN written */}) {
        uint32_t Size = sizeof Buf;
        const UsbResult R = C.Read ? I->ReadPipe(C.Ref, Buf, Size, 0, 100) : I->WritePipe(C.Ref, Buf, Size, 0, 100);
        EXPECT_EQ(R, kUsbBadArgument) << int(C.Ref) << C.Read;
        EXPECT_EQ(Size, 0u);
    }
    EXPECT_EQ(Lines(), "");
}

// A model that claims more than it was asked for.
class Boastful : public SimGenericDevice {
public:
    // Has a single IN endpoint, which is why the test below reads pipe reference 1.
    Boastful() : SimGenericDevice(0x1102, 0x0478, 0, {0x81}) {}
    UsbResult ControlRequest(const UsbSetup& Setup, uint8_t* Data, uint32_t& Done) override {
        // Fills only the space the caller gave; the excess is in the reported count alone, so no
        // memory is overrun.
        std::fill_n(Data, Setup.Length, 0xAA);
        Done = Setup.Length + 100u;
        return kUsbSuccess;
    }
    UsbResult ReadPipe(uint8_t, uint8_t* Data, uint32_t& Size) override {
        std::fill_n(Data, Size, 0xAA);
        Size += 100;
        return kUsbSuccess;
    }
};

// The model reports 104 bytes for each 4-byte transfer, and the host layer has to cut both counts
// back to 4.
TEST_F(UsbHost, NoTransferReportsMoreThanAsked) {
    Bus->Plug(std::make_shared<Boastful>(), 0x14100000);
    Monitor M = Start();
    UsbDevicePtr D = TakeDevice(M);
    ASSERT_EQ(D->Open(), kUsbSuccess);
    uint8_t Buf[4];
    UsbDeviceRequest R{0xC0, 0x01, 0, 0, 4, Buf, 0, 0, 0};
    EXPECT_EQ(D->DeviceRequest(R), kUsbSuccess);
    EXPECT_EQ(R.LengthDone, 4u);
    UsbInterfacePtr I = D->Interfaces()[0];
    ASSERT_EQ(I->Open(), kUsbSuccess);
    uint32_t Size = 4;
    EXPECT_EQ(I->ReadPipe(1, Buf, Size, 0, 0), kUsbSuccess);
    EXPECT_EQ(Size, 4u);
}

// Closing the device first succeeds but takes effect late: the recorder shows "close" only after
// "close 0", and control requests work until then. Once the interface is closed the same request
// answers not open.
TEST_F(UsbHost, DeviceClosedWhileItsInterfaceIsOpenWorksUntilTheInterfaceCloses) {
    auto Dev = Generic();
    const uint8_t Data[] = {1, 2, 3};
    Dev->QueuePipeData(0x82, Data);
    Dev->SetControlReply(0x40, 0xD3, {});
    Bus->Plug(Dev, 0x14100000);
    Monitor M = Start();
    UsbDevicePtr D = TakeDevice(M);
    ASSERT_EQ(D->Open(), kUsbSuccess);
    UsbInterfacePtr I = D->Interfaces()[0];
    ASSERT_EQ(I->Open(), kUsbSuccess);
    EXPECT_EQ(D->Close(), kUsbSuccess);
    uint8_t Buf[8];
    uint32_t Size = sizeof Buf;
    EXPECT_EQ(I->ReadPipe(3, Buf, Size, 0, 100), kUsbSuccess);
    EXPECT_EQ(Size, 3u);
    UsbDeviceRequest R{0x40, 0xD3, 1, 2, 0, nullptr, 0, 0, 0};
    EXPECT_EQ(D->DeviceRequest(R), kUsbSuccess);
    EXPECT_EQ(I->Close(), kUsbSuccess);
    EXPECT_EQ(D->DeviceRequest(R), kUsbNotOpen);
    EXPECT_EQ(Lines(), "open -> ok\nopen 0 -> ok\nR 82 8 -> 3\n40 D3 0001 0002 0000 -> ok\nclose 0\nclose\n");
}

TEST_F(UsbHost, UnpluggedDeviceAnswersNoDeviceToEveryHandle) {
    auto Dev = Generic();
    Dev->SetControlReply(0x40, 0xD3, {});
    Bus->Plug(Dev, 0x14100000);
    Monitor M = Start();
    UsbDevicePtr D = TakeDevice(M);
    ASSERT_EQ(D->Open(), kUsbSuccess);
    UsbInterfacePtr I = D->Interfaces()[0];
    ASSERT_EQ(I->Open(), kUsbSuccess);
    // Taken before the unplug, so that a handle which was never opened is tested as well.
    UsbInterfacePtr Unopened = D->Interfaces()[0];
    Bus->Unplug(0x14100000);
    Bus->Recorder().Clear();

    uint8_t Buf[4];
    uint32_t Size = 4;
    UsbDeviceRequest R{0x40, 0xD3, 0, 0, 0, nullptr, 0, 0, 0};
    EXPECT_EQ(D->DeviceRequest(R), kUsbNoDevice);
    EXPECT_EQ(I->ReadPipe(3, Buf, Size, 0, 0), kUsbNoDevice);
    // Set again because a transfer overwrites Size with the count it moved.
    Size = 4;
    EXPECT_EQ(I->WritePipe(1, Buf, Size, 0, 0), kUsbNoDevice);
    EXPECT_EQ(Unopened->Open(), kUsbNoDevice);
    EXPECT_EQ(D->Open(), kUsbNoDevice);
    EXPECT_EQ(I->Close(), kUsbNoDevice);
    EXPECT_EQ(D->Close(), kUsbNoDevice);
    EXPECT_EQ(Lines(), "");
}

// After a refused open, a lack of privilege keeps being reported as such, whereas exclusive access
// turns into a plain not open. Each refusal gets a bus of its own, so the recorder holds one round
// only.
TEST_F(UsbHost, RefusedOpenLeavesRequestsAnsweringNotOpenOrNotPrivileged) {
    for (const UsbResult Refusal : {kUsbExclusiveAccess, kUsbNotPrivileged}) {
        Bus = std::make_shared<SimBus>();
        SetBackendOverride(Bus);
        auto Dev = Generic();
        Dev->SetControlReply(0x40, 0xD3, {});
        Dev->Faults().RefuseOpen(Refusal);
        Bus->Plug(Dev, 0x14100000);
        Monitor M = Start();
        UsbDevicePtr D = TakeDevice(M);
        EXPECT_EQ(D->Open(), Refusal);
        const UsbResult Expected = Refusal == kUsbNotPrivileged ? kUsbNotPrivileged : kUsbNotOpen;
        UsbDeviceRequest R{0x40, 0xD3, 0, 0, 0, nullptr, 0, 0, 0};
        EXPECT_EQ(D->DeviceRequest(R), Expected);
        EXPECT_EQ(D->Interfaces()[0]->Open(), Expected);
        // Only the refused open is recorded: the request and the interface open that follow are
        // answered without touching the bus.
        EXPECT_EQ(Bus->Recorder().Lines(), lumo::Format("open -> %.8x\n", {Refusal}));
        Arrived.clear();
    }
}

TEST_F(UsbHost, TransferThatWouldWaitTimesOutAtOnceOnTheVirtualClock) {
    Bus->Plug(Generic(), 0x14100000);
    // Ties the run-time clock to the bus, so Now and Sleep follow simulated milliseconds and the
    // test does not really wait.
    Bus->DriveRuntimeClock(true);
    Monitor M = Start();
    UsbDevicePtr D = TakeDevice(M);
    ASSERT_EQ(D->Open(), kUsbSuccess);
    UsbInterfacePtr I = D->Interfaces()[0];
    ASSERT_EQ(I->Open(), kUsbSuccess);
    const lumo::TDateTime Before = lumo::Now();
    uint8_t Buf[4];
    uint32_t Size = 4;
    EXPECT_EQ(I->ReadPipe(3, Buf, Size, 0, 2500), kUsbTransactionTimeout);
    Size = 4;
    EXPECT_EQ(I->ReadPipe(3, Buf, Size, 0, 0), kUsbTransactionTimeout);  // no limit: at once too
    // Only the limited read moved the clock: 2500 ms for the first, nothing for the one without a
    // limit. The sleep of 500 then brings it to 3000.
    EXPECT_EQ(Bus->Milliseconds(), 2500u);
    lumo::Sleep(500);  // the run-time sleep advances the bus
    EXPECT_EQ(Bus->Milliseconds(), 3000u);
    // TDateTime counts days, so the difference is scaled to milliseconds; the tolerance covers
    // rounding in the floating-point value.
    EXPECT_NEAR((lumo::Now() - Before) * lumo::MSecsPerDay, 3000.0, 1e-3);
    // A read is stamped with the time it began, 0, not the 2500 at which it timed out.
    EXPECT_EQ(Bus->Recorder().Select(SimRecordFilter::Of(SimRecordKind::PipeRead))[0].Time, 0u);
}

}  // namespace

}  // namespace usb_host_test
