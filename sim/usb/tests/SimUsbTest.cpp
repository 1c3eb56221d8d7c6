// The simulated bus on its own: the devices file, the recorder, fault injection and the generic
// model, driven through the backend interface as the host layer drives it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/usb/SimBus.h"
#include "sim/usb/SimDevicesFile.h"
#include "sim/usb/SimGenericDevice.h"

namespace sim_usb_test {

namespace {

using namespace lumo::usb;
using namespace sim::usb;

// Keeps what the bus reports in the order it reports it; the shared pointers in Arrivals hold a
// device even after it left the bus, so a test can still open or ask it.
class Sink : public UsbEventSink {
public:
    void DeviceArrived(std::shared_ptr<UsbBackendDevice> D) override { Arrivals.push_back(std::move(D)); }
    void DeviceRemoved(const UsbRemoval& R) override { Removals.push_back(R); }
    std::vector<std::shared_ptr<UsbBackendDevice>> Arrivals;
    std::vector<UsbRemoval> Removals;
};

// A started bus with one generic device, opened, its interface claimed.
struct Rig {
    // Declared first so that it is destroyed last: H, and the device it belongs to, go before the
    // bus does.
    SimBus Bus;
    Sink Events;
    // The high bit of an endpoint address marks the direction to the host: 0x81 and 0x82 are read,
    // 0x01 is written. In and Out below must name addresses of this list.
    std::shared_ptr<SimGenericDevice> Dev =
        std::make_shared<SimGenericDevice>(0x1102, 0x0478, 0xFF, std::vector<uint8_t>{0x01, 0x81, 0x82});
    std::unique_ptr<UsbBackendHandle> H;
    UsbEndpoint In{0x82, UsbEndpointType::Bulk};
    UsbEndpoint Out{0x01, UsbEndpointType::Bulk};

    // The sink is handed over before the plugging, because Open takes its device from
    // Events.Arrivals and back() on an empty vector is undefined.
    Rig() {
        Bus.Start(Events);
        Bus.Plug(Dev, 0x14100000);
    }
    // Returns the result of opening only; what the claim returned is dropped. A test about
    // claiming has to open the device and claim the interface itself.
    UsbResult Open() {
        const UsbResult R = Events.Arrivals.back()->Open(H);
        if (R == kUsbSuccess) H->ClaimInterface(0);
        return R;
    }
    // The size of Data becomes wLength, so it must fit 16 bits, and one buffer serves both
    // directions: a vector of two bytes asks for two with type 0xC0 and sends its two with 0x40.
    // Value and index stay 0.
    UsbResult Control(uint8_t Type, uint8_t Request, std::vector<uint8_t>& Data, uint32_t& Done) {
        return H->ControlRequest({Type, Request, 0, 0, static_cast<uint16_t>(Data.size())}, Data.data(), 0,
                                 1000, Done);
    }
    // Size goes in as the room in Buf and comes back as the count of bytes read, so a caller that
    // reads in a loop sets it again before each call.
    UsbResult Read(uint32_t& Size, uint8_t* Buf, uint32_t Timeout = 100) {
        return H->Transfer(0, In, Buf, Size, 0, Timeout);
    }
};

TEST(SimDevicesFile, ExampleFilePlugsItsDevicesInFileOrder) {
    SimBus Bus;
    LoadDevicesFile(Bus, SIM_USB_EXAMPLE);
    // Fatal on failure, since the lines below dereference DeviceAt for both of these locations.
    ASSERT_EQ(Bus.Locations(), (std::vector<uint32_t>{0x14100000, 0x14200000}));
    const auto& First = Bus.DeviceAt(0x14100000)->Description();
    EXPECT_EQ(First.VendorID, 0x1102);
    EXPECT_EQ(First.ProductID, 0x0478);
    EXPECT_EQ(First.DeviceClass, 0xFF);
    ASSERT_EQ(First.Interfaces.at(0).Endpoints.size(), 3u);
    EXPECT_EQ(First.Interfaces[0].Endpoints[2].Address, 0x82);
    const auto& Second = Bus.DeviceAt(0x14200000)->Description();
    EXPECT_EQ(Second.VendorID, 0x1234);
    EXPECT_EQ(Second.ProductID, 1);
    EXPECT_EQ(Second.Interfaces.at(0).Endpoints.size(), 2u);
}

// Each text is compared with the whole message, so the file name, the line counted from 1 and the
// quoted value are all part of what is fixed here. A device without a Location is reported at its
// section header, as no line of its own is at fault.
TEST(SimDevicesFile, AnyFaultRefusesTheWholeFileWithItsLine) {
    struct Case {
        const char* Text;
        const char* Error;
    };
    // Locations are compared as numbers, so 1 and 0x01 clash though written differently, and keys
    // regardless of case, so "location" repeats "Location". The message quotes a bad number as
    // written, while a repeated endpoint is named in decimal: 0x81 is 129.
    const Case Cases[] = {
        {"[a]\nLocation=1\n[b]\nLocation=0x01\n", "f.ini:4: location 0x01 used twice"},
        {"[a]\nVendorID=1\n", "f.ini:1: device \"a\" has no Location"},
        {"[a]\nLocation=1\nModel=LUMO9\n", "f.ini:3: unknown model \"LUMO9\""},
        {"[a]\nLocation=1\nColour=red\n", "f.ini:3: unknown key \"Colour\" for model generic"},
        {"[a]\nLocation=1\nVendorID=0x10000\n", "f.ini:3: bad number \"0x10000\" for VendorID (at most 65535)"},
        {"[a]\nLocation=-1\n", "f.ini:2: bad number \"-1\" for Location"},
        {"[a]\nLocation=0x1FFFFFFFF\n", "f.ini:2: bad number \"0x1FFFFFFFF\" for Location"},
        {"[a]\nLocation=1\nDisconnectAfter=0\n", "f.ini:3: bad number \"0\" for DisconnectAfter (1 .. 4294967295)"},
        {"[a]\nLocation=1\nDisconnectAfter=-2\n", "f.ini:3: bad number \"-2\" for DisconnectAfter (1 .. 4294967295)"},
        {"[a]\nLocation=1\nEndpoints=0x01,,0x81\n", "f.ini:3: bad number \"\" in Endpoints"},
        {"[a]\nLocation=1\nEndpoints=0x01,0x81,\n", "f.ini:3: empty item in Endpoints"},
        {"[a]\nLocation=1\nEndpoints=0x00\n", "f.ini:3: bad endpoint address 0"},
        {"[a]\nLocation=1\nEndpoints=0x81,0x81\n", "f.ini:3: endpoint 129 listed twice"},
        {"[a]\nLocation=1\nlocation=2\n", "f.ini:3: duplicate key \"location\""},
        {"Location=1\n", "f.ini:1: key outside a device section"},
        {"[a]\nLocation 1\n", "f.ini:2: expected key = value"},
        {"[a\n", "f.ini:1: section header without \"]\""},
        {"[ ]\n", "f.ini:1: section without a name"},
    };
    for (const Case& C : Cases) {
        try {
            ReadDevicesText(C.Text, "f.ini");
            // Reached only when the text was accepted. An exception of another type is not caught
            // here and fails the test through gtest.
            ADD_FAILURE() << C.Text;
        } catch (const SimConfigError& E) {
            EXPECT_STREQ(E.what(), C.Error) << C.Text;
        }
    }
}

TEST(SimDevicesFile, CommentsCaseAndLineEndsAreAccepted) {
    // The commented-out VendorID must leave the field at 0, the hex prefix and the key may be in
    // capitals, and the last line ends without a line break.
    const auto Devices = ReadDevicesText("; devices\r\n[a]\r\n  LOCATION = 0X0A \r\n;VendorID=7\r\nmodel=GENERIC", "f");
    ASSERT_EQ(Devices.size(), 1u);
    EXPECT_EQ(Devices[0].Location, 10u);
    EXPECT_EQ(Devices[0].Device->Description().VendorID, 0);

    // A UTF-8 byte-order mark, as editors of other systems write it, before the first section.
    const auto Marked = ReadDevicesText("\xEF\xBB\xBF[a]\nLocation=0x0B\nModel=generic\n", "f");
    ASSERT_EQ(Marked.size(), 1u);
    EXPECT_EQ(Marked[0].Location, 11u);
}

// A device of the file that leaves the bus after its second transfer, counted from its plugging.
TEST(SimDevicesFile, DisconnectAfterIsEveryModelsFault) {
    auto Devices = ReadDevicesText("[a]\nLocation=0x14100000\nVendorID=0x1102\ndisconnectafter=2\n", "f");
    ASSERT_EQ(Devices.size(), 1u);
    SimBus Bus;
    Sink Events;
    Bus.Start(Events);
    // The file's reader only plans devices; the test plugs this one itself, with its own sink, to
    // see the removal.
    Bus.Plug(Devices[0].Device, Devices[0].Location);
    std::unique_ptr<UsbBackendHandle> H;
    ASSERT_EQ(Events.Arrivals.back()->Open(H), kUsbSuccess);
    uint32_t Done = 0;
    // No reply is set for this request, so it stalls, and the test shows that a stalled request
    // counts as a transfer: the device is still there after the first and gone after the second,
    // which yet returns its own result.
    const UsbSetup Setup{0x40, 0xD9, 0, 0, 0};
    EXPECT_EQ(H->ControlRequest(Setup, nullptr, 0, 1000, Done), kUsbPipeStalled);
    EXPECT_EQ(Bus.Locations().size(), 1u);
    EXPECT_EQ(H->ControlRequest(Setup, nullptr, 0, 1000, Done), kUsbPipeStalled);
    EXPECT_TRUE(Bus.Locations().empty());
    EXPECT_EQ(Events.Removals.size(), 1u);
}

TEST(SimDevicesFile, RefusedOrMissingFileFailsTheStartAndPlugsNothing) {
    const auto Dir = std::filesystem::path(::testing::TempDir()) / "simdevfile";
    std::filesystem::create_directories(Dir);
    const std::string Broken = (Dir / "broken.ini").string();
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // loop reads it.
    std::ofstream(Broken) << "[a]\nLocation=1\n[b]\nLocation=2\nVendorID=x\n";
    const std::string Fifo = (Dir / "fifo.ini").string();
    // A FIFO left by an earlier run would make mkfifo fail, as it does not replace an existing
    // name. A plain open for reading would block on it until a writer came, so it has to be
    // refused by its type.
    std::filesystem::remove(Fifo);
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    struct Case {
        std::string Path;
        std::string Reason;
    };
    for (const Case& C : {Case{Broken, Broken + ":5: bad number \"x\" for VendorID (at most 65535)"},
                          Case{(Dir / "absent.ini").string(), (Dir / "absent.ini").string() +
                                                                   ": cannot read: No such file or directory"},
                          Case{Fifo, Fifo + ": cannot read: not a regular file"},
                          Case{"", "no devices file: LUMO4_SIM_DEVICES is not set"}}) {
        SimBus Bus;
        Sink Events;
        LoadDevicesFile(Bus, C.Path);
        const UsbStartResult R = Bus.Start(Events);
        EXPECT_EQ(R.Result, kUsbError);
        EXPECT_EQ(R.Reason, C.Reason);
        EXPECT_TRUE(Bus.Locations().empty());
        EXPECT_TRUE(Bus.PresentDevices().empty());
    }
}

TEST(SimGenericDevice, QueuedRepliesComeBeforeTheStandingOneAndUnknownRequestsStall) {
    Rig R;
    // The standing reply is set first and still answers last: the calls get 8 0 (the 9 is cut
    // off), then the queued overrun, then 7 0 once the queue is empty.
    R.Dev->SetControlReply(0xC0, 0xDC, {7, 0});
    R.Dev->QueueControlReply(0xC0, 0xDC, {8, 0, 9});
    R.Dev->QueueControlReply(0xC0, 0xDC, {}, kUsbOverrun);
    ASSERT_EQ(R.Open(), kUsbSuccess);
    std::vector<uint8_t> Two(2);
    uint32_t Done = 0;
    EXPECT_EQ(R.Control(0xC0, 0xDC, Two, Done), kUsbSuccess);  // cut to wLength
    EXPECT_EQ(Done, 2u);
    EXPECT_EQ(R.Control(0xC0, 0xDC, Two, Done), kUsbOverrun);
    EXPECT_EQ(R.Control(0xC0, 0xDC, Two, Done), kUsbSuccess);
    EXPECT_EQ(R.Control(0xC0, 0xDD, Two, Done), kUsbPipeStalled);
    // Replies are kept by type and request together: 0xDC is known for 0xC0 only, so the same code
    // with 0x40 stalls.
    EXPECT_EQ(R.Control(0x40, 0xDC, Two, Done), kUsbPipeStalled);
    // The last request goes out with 07 00 because Two still holds the third reply; the stalled
    // request in between left the buffer alone.
    EXPECT_EQ(R.Bus.Recorder().Lines(SimRecordFilter::Of(SimRecordKind::Control)),
              "C0 DC 0000 0000 0002 -> 08 00\n"
              "C0 DC 0000 0000 0002 -> E00002E8\n"
              "C0 DC 0000 0000 0002 -> 07 00\n"
              "C0 DD 0000 0000 0002 -> E000404F\n"
              "40 DC 0000 0000 0002 07 00 -> E000404F\n");
}

TEST(SimFaults, ControlFaultHitsOnlyTheNthRequestOfItsCodeAndDirection) {
    Rig R;
    R.Dev->SetControlReply(0x40, 0xA0, {});
    R.Dev->SetControlReply(0xC0, 0xA0, {1});
    // The count runs over requests of this code in the one direction. Of 0x40, 0xC0, 0x40, 0x40
    // the second is not counted, so the third call is the fault's number 2, and the fourth
    // succeeds again.
    R.Dev->Faults().FailControl(0xA0, false, 2, kUsbTransactionTimeout);
    ASSERT_EQ(R.Open(), kUsbSuccess);
    std::vector<uint8_t> One(1);
    uint32_t Done = 0;
    std::vector<UsbResult> Results;
    for (uint8_t Type : {0x40, 0xC0, 0x40, 0x40}) Results.push_back(R.Control(Type, 0xA0, One, Done));
    EXPECT_EQ(Results, (std::vector<UsbResult>{kUsbSuccess, kUsbSuccess, kUsbTransactionTimeout, kUsbSuccess}));
    EXPECT_EQ(R.Bus.Milliseconds(), 1000u);  // the time-out was waited for, virtually
}

// The faults combine by read number, counted from 1. Read 1 gets bytes 0 to 29, read 2 times out
// and takes nothing, read 3 takes the piece 30 to 59 but hands over 10 of it, reads 4 and 5 are
// empty, read 6 gets 60 to 89 and read 7 the last ten.
TEST(SimFaults, SplitShortTimedOutAndZeroLengthReads) {
    Rig R;
    std::vector<uint8_t> Data(100);
    for (size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<uint8_t>(I);
    R.Dev->QueuePipeData(0x82, Data);
    R.Dev->Faults().SplitReads(0x82, 30);
    R.Dev->Faults().TimeoutRead(0x82, 2);
    R.Dev->Faults().ShortRead(0x82, 3, 10);
    R.Dev->Faults().ZeroLengthReads(0x82, 4, 2);
    ASSERT_EQ(R.Open(), kUsbSuccess);
    uint8_t Buf[100];
    std::vector<std::pair<UsbResult, uint32_t>> Reads;
    for (int N = 0; N < 7; ++N) {
        uint32_t Size = sizeof Buf;
        const UsbResult Result = R.Read(Size, Buf);
        Reads.push_back({Result, Size});
        // N counts from 0, so this is read 3, and N == 5 below is read 6.
        if (N == 2) {
            EXPECT_EQ(Buf[0], 30);  // the short read lost bytes 40 .. 59
        }
        if (N == 5) {
            EXPECT_EQ(Buf[0], 60);  // nothing went to the zero-length packets
        }
    }
    EXPECT_EQ(Reads, (std::vector<std::pair<UsbResult, uint32_t>>{{kUsbSuccess, 30},
                                                                  {kUsbTransactionTimeout, 0},
                                                                  {kUsbSuccess, 10},
                                                                  {kUsbSuccess, 0},
                                                                  {kUsbSuccess, 0},
                                                                  {kUsbSuccess, 30},
                                                                  {kUsbSuccess, 10}}));
    // Only the timed-out read moved the virtual clock, by its time-out of 100 ms.
    EXPECT_EQ(R.Bus.Milliseconds(), 100u);
}

TEST(SimFaults, DisconnectAfterTransfersAndRefusedInterface) {
    Rig R;
    R.Dev->SetControlReply(0x40, 0xD9, {});
    // Control requests and pipe transfers share one count, and neither opening nor claiming adds
    // to it: the request below is the first and the write the second. That write still succeeds
    // and its bytes are kept; the device leaves after it.
    R.Dev->Faults().DisconnectAfter(2);
    ASSERT_EQ(R.Open(), kUsbSuccess);
    std::vector<uint8_t> None;
    uint32_t Done = 0;
    EXPECT_EQ(R.Control(0x40, 0xD9, None, Done), kUsbSuccess);
    uint32_t Size = 3;
    const uint8_t Bytes[3] = {1, 2, 3};
    // Transfer takes a writable buffer because the same call serves reads; the cast is for a
    // write.
    EXPECT_EQ(R.H->Transfer(0, R.Out, const_cast<uint8_t*>(Bytes), Size, 0, 0), kUsbSuccess);
    EXPECT_EQ(R.Dev->Written(0x01), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(R.Bus.Locations().empty());
    ASSERT_EQ(R.Events.Removals.size(), 1u);
    EXPECT_EQ(R.Events.Removals[0].LocationID->Value, 0x14100000);
    // The handle outlives the device's stay on the bus, and a request through it then reports the
    // missing device.
    EXPECT_EQ(R.Control(0x40, 0xD9, None, Done), kUsbNoDevice);

    Rig Refusing;
    Refusing.Dev->Faults().RefuseInterfaceOpen(kUsbExclusiveAccess);
    ASSERT_EQ(Refusing.Events.Arrivals.back()->Open(Refusing.H), kUsbSuccess);
    EXPECT_EQ(Refusing.H->ClaimInterface(0), kUsbExclusiveAccess);
}

SimRecordFilter ReadsOf(uint8_t Endpoint) {
    SimRecordFilter F = SimRecordFilter::Of(SimRecordKind::PipeRead);
    F.Endpoint = Endpoint;
    return F;
}

// Sets no kind, so records of any kind at this location match.
SimRecordFilter At(uint32_t Location) {
    SimRecordFilter F;
    F.Location = Location;
    return F;
}

// Opening, claiming, the request and the read make four records. Data beyond 16 bytes is cut in
// the line and its full length added: 20 bytes, wLength 0014 in hex.
TEST(SimRecorder, LinesFiltersCapAndSwitch) {
    Rig R;
    R.Dev->SetControlReply(0x40, 0xD1, {});
    R.Dev->QueuePipeData(0x82, std::vector<uint8_t>(20, 0x55));
    ASSERT_EQ(R.Open(), kUsbSuccess);
    std::vector<uint8_t> Block(20, 0xCB);
    uint32_t Done = 0;
    R.Control(0x40, 0xD1, Block, Done);
    uint8_t Buf[64];
    uint32_t Size = 64;
    R.Read(Size, Buf);
    SimRecorder& Rec = R.Bus.Recorder();
    EXPECT_EQ(Rec.Lines(),
              "open -> ok\nopen 0 -> ok\n"
              "40 D1 0000 0000 0014 CB CB CB CB CB CB CB CB CB CB CB CB CB CB CB CB ... (20 bytes) -> ok\n"
              "R 82 64 -> 20\n");
    EXPECT_EQ(Rec.Count(ReadsOf(0x82)), 1u);
    EXPECT_EQ(Rec.Count(At(0x14200000)), 0u);
    EXPECT_EQ(Rec.Count(SimRecordFilter::ControlOf(0xD1)), 1u);

    // Lowering the capacity drops records at once: four become two, so two count as dropped.
    Rec.SetCapacity(2);
    EXPECT_EQ(Rec.Dropped(), 2u);
    Rec.SetEnabled(false);
    // Not recorded while switched off, and not counted as dropped either: Dropped moves from 2 to
    // 3 only with the next request.
    R.Control(0x40, 0xD1, Block, Done);
    EXPECT_EQ(Rec.Records().size(), 2u);
    Rec.SetEnabled(true);
    R.Control(0x40, 0xD1, Block, Done);
    EXPECT_EQ(Rec.Records().size(), 2u);
    EXPECT_EQ(Rec.Dropped(), 3u);
    // When full, an older record makes room and the new one is kept.
    EXPECT_EQ(Rec.Records().back().Kind, SimRecordKind::Control);
}

}  // namespace

}  // namespace sim_usb_test
