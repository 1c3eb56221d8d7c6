// The USB device object on a generic simulated device, checked on the bus's recorder.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "usb/tests/UsbTestSupport.h"
#include "usb/zkMacUSB.h"

namespace lumo::test {
namespace {

using sim::usb::SimRecordFilter;
using sim::usb::SimRecordKind;

// The location shared by the cases of this test. As a path it reads @14100000, the hex digits
// after an at sign, which is the text the closing message is checked for.
constexpr uint32_t At = 0x14100000;

class MacUSB : public UsbFixture {
protected:
    // The objects go before the base fixture is torn down, because freeing an open object still
    // closes its interface and device on the bus. A test that frees an object itself must first
    // erase it from Made, or it would be freed twice here.
    void TearDown() override {
        for (TMacUSBDevice* D : Made) D->Free();
        UsbFixture::TearDown();
    }
    TMacUSBDevice* Make() {
        Made.push_back(static_cast<TMacUSBDevice*>(TMacUSBDevice::StaticClass()->Create()));
        return Made.back();
    }
    // An object holding the device at At (opened), not yet open itself.
    TMacUSBDevice* Attached(std::shared_ptr<sim::usb::SimDevice> Device = GenericDevice()) {
        Bus->Plug(std::move(Device), At);
        TMacUSBDevice* D = Make();
        // The handle is asked from the bus by location, so the device has to be plugged in before
        // this. Attaching leaves "open -> ok" in the traffic, which tests comparing the whole
        // traffic have to count in.
        D->SetDeviceInfo({USBLocationPath(At), 0x1102, 0x0478, HandleAt(At)});
        return D;
    }
    // The message of what Fn raises as E, and its exact class.
    template <class E, class Fn>
    std::string Raised(Fn&& F) {
        try {
            F();
        } catch (const E& X) {
            // The catch also takes classes derived from E, so the exact class is compared
            // separately. An exception unrelated to E is not caught here and fails the test by
            // itself.
            EXPECT_EQ(typeid(X), typeid(E)) << X.what();
            EXPECT_EQ(X.HelpContext(), 0);
            return X.Message();
        }
        ADD_FAILURE() << "nothing raised";
        return {};
    }
    // Counts the reads and writes recorded so far, so that a test can compare the number before
    // and after calls that must be refused early.
    size_t Pipes() const {
        return Bus->Recorder().Count(SimRecordFilter::Of(SimRecordKind::PipeRead)) +
               Bus->Recorder().Count(SimRecordFilter::Of(SimRecordKind::PipeWrite));
    }

    // The objects TearDown still has to free.
    std::vector<TMacUSBDevice*> Made;
};

TEST_F(MacUSB, TimeoutTableGrowsAndEachPipeUsesItsOwn) {
    TMacUSBDevice* D = Make();
    // Asking for entry 5 of an empty table grows it to six entries, 0 to 5, and answers 0.
    // SetTimeout returns the value it replaces, hence 0 and then 1000 for entry 2.
    EXPECT_EQ(D->GetTimeout(5), 0u);
    EXPECT_EQ(D->Timeouts().size(), 6u);
    EXPECT_EQ(D->SetTimeout(1000, 2), 0u);
    EXPECT_EQ(D->SetTimeout(3000, 2), 1000u);
    EXPECT_EQ(D->Timeouts().size(), 6u);

    D = Attached();
    auto Dev = std::static_pointer_cast<sim::usb::SimGenericDevice>(Bus->DeviceAt(At));
    Dev->SetControlReply(0xC0, 0xD4, {1, 2});
    // Entry 0 serves the control request and entry 2 the read on pipe 2. Different values show in
    // the records which entry was used.
    D->SetTimeout(250, 0);
    D->SetTimeout(40, 2);
    D->Open();
    uint8_t Buf[4];
    // Four bytes are asked for and the prepared reply has two, so the count transferred is 2.
    D->VendorOrClassRequest(0xD4, 0xFFFF, 0, 1, 2, 1, Buf, 4, 0);
    EXPECT_EQ(D->LastTransferred(), 2u);
    // Nothing is queued for the pipe, so the read raises, but it has reached the bus and its
    // record carries the time-out.
    EXPECT_THROW(D->BulkRead(2, Buf, 4), EzkUSBException);
    const auto Control = Bus->Recorder().Select(SimRecordFilter::ControlOf(0xD4));
    ASSERT_EQ(Control.size(), 1u);
    EXPECT_EQ(Control[0].NoDataTimeout, 250u);
    EXPECT_EQ(Control[0].CompletionTimeout, 250u);
    const auto Read = Bus->Recorder().Select(SimRecordFilter::Of(SimRecordKind::PipeRead));
    ASSERT_EQ(Read.size(), 1u);
    // Pipe numbers count through the device's endpoints from 0: with 01, 81 and 82, pipe 2 is
    // endpoint 82.
    EXPECT_EQ(Read[0].Endpoint, 0x82);
    EXPECT_EQ(Read[0].CompletionTimeout, 40u);
}

TEST_F(MacUSB, RequestTypeFromDirectionTypeAndRecipient) {
    TMacUSBDevice* D = Attached();
    // Direction gives bit 7, type bits 5 and 6, recipient bits 0 to 4, and higher bits of each are
    // dropped. Direction 3, type 7, recipient FF give 80 + 60 + 1F = FF; direction 2, type 4,
    // recipient 20 lose all their bits and give 00.
    struct Case {
        uint8_t Direction, Type, Recipient, Expected;
    } Cases[] = {
        {0, 2, 0, 0x40}, {1, 2, 0, 0xC0}, {0, 1, 1, 0x21}, {3, 7, 0xFF, 0xFF}, {2, 4, 0x20, 0x00},
    };
    uint8_t Buf[2] = {7, 8};
    for (const Case& C : Cases) {
        // Cleared for each case, so that exactly one record is found below.
        Bus->Recorder().Clear();
        // The device has no reply for D2, so the call raises, but only after the setup packet was
        // recorded. The length 10002 (hex) becomes 2, the size of Buf.
        EXPECT_THROW(D->VendorOrClassRequest(0xD2, 1, 2, C.Direction, C.Type, 1, Buf, 0x10002,
                                             C.Recipient),
                     EzkUSBException);
        const auto R = Bus->Recorder().Select(SimRecordFilter::ControlOf(0xD2));
        ASSERT_EQ(R.size(), 1u);
        EXPECT_EQ(R[0].Setup.RequestType, C.Expected) << int(C.Direction) << int(C.Type);
        EXPECT_EQ(R[0].Setup.Length, 2);  // the length cut to 16 bits
    }
}

TEST_F(MacUSB, WithoutDeviceNothingReachesTheBus) {
    TMacUSBDevice* D = Make();
    uint8_t Buf[4];
    const auto Request = [&] { D->VendorOrClassRequest(0xD2, 0, 0, 0, 2, 1, Buf, 4, 0); };
    EXPECT_EQ(Raised<EzkUSBException>(Request), "Error sending DeviceReqest D2! Device not open");
    // The class query raises the plain Exception, not the USB one, and the helper's comparison of
    // exact classes tells them apart.
    EXPECT_EQ(Raised<Exception>([&] { D->GetDeviceClass(); }), "Device Not Open");
    EXPECT_EQ(Raised<EzkUSBException>([&] { D->Open(); }), "MacUSBDevice.Open failed");

    // A closed object that holds its device refuses pipe transfers itself.
    D = Attached();
    // The device class is answered from the device held, even though the object has not been
    // opened.
    EXPECT_EQ(D->GetDeviceClass(), 0xFF);
    EXPECT_EQ(Raised<EzkUSBException>([&] { D->BulkRead(2, Buf, 4); }),
              "Error reading Pipe 2! Device not open");
    EXPECT_EQ(Raised<EzkUSBException>([&] { D->BulkWrite(0, Buf, 4); }),
              "Error writing to Pipe 0! Device not open");
    EXPECT_EQ(Traffic(), "open -> ok\n");

    // Closing an object that was never opened only clears its mark.
    D->Close();
    EXPECT_FALSE(D->Opened());
    EXPECT_EQ(Traffic(), "open -> ok\n");
}

TEST_F(MacUSB, StalledRequestRaisesAndDumpsAtLevelThree) {
    TMacUSBDevice* D = Attached();
    D->SetTimeout(100, 0);
    uint8_t Buf[4] = {};
    const auto Request = [&] { D->VendorOrClassRequest(0xD2, 1, 2, 4, 1, 2, 1, Buf, 4, 0); };
    EXPECT_EQ(Raised<EzkUSBException>(Request), "Error sending DeviceReqest D2! Returned E000404F");
    EXPECT_TRUE(Out.empty());

    DebugLogLevel = 3;
    Raised<EzkUSBException>(Request);
    ASSERT_EQ(Out.size(), 4u);
    EXPECT_EQ(Out[0], "Error sending DeviceReqest D2! Result=E000404F, Value=1, Index=2, Len=4, "
                      "timeout=100");
    EXPECT_EQ(Out[1], "DevReq:");
    // Bytes 8-15 hold the buffer's address: masked.
    std::string First = Out[2];
    // A dump row starts with six characters of offset, then three for each byte: byte 8 stands at
    // 30 and byte 15 at 51.
    for (int K = 8; K < 16; ++K) First.replace(6 + 3 * K, 2, "..");
    // 54 is 6 + 16 * 3, the offset and the sixteen bytes; what follows them in the row is not
    // compared.
    EXPECT_EQ(First.substr(0, 54),
              "0000: C0 D2 01 00 02 00 04 00 .. .. .. .. .. .. .. .. ");
    // The time-out of 100 is hex 64 and stands twice, little-endian, at bytes 20 and 24 of the
    // record.
    EXPECT_EQ(Out[3].substr(0, 54),
              "0010: 00 00 00 00 64 00 00 00 64 00 00 00 00 00 00 00 ");
    usb::UsbDeviceRequest Req;
    Req.Data = Buf;
    const auto Record = DeviceRequestRecord(Req);
    uint64_t Address = 0;
    // The address is little-endian in the record, so it is put together from byte 15 down to byte
    // 8.
    for (int I = 7; I >= 0; --I) Address = Address << 8 | Record[8 + I];
    EXPECT_EQ(Address, reinterpret_cast<uintptr_t>(Buf));
}

TEST_F(MacUSB, PipeTransfers) {
    // A device that takes only two bytes of each write.
    struct ShortWrites : sim::usb::SimGenericDevice {
        ShortWrites() : SimGenericDevice(0x1102, 0x0478, 0xFF, {0x01, 0x81, 0x82}) {}
        usb::UsbResult WritePipe(uint8_t Endpoint, const uint8_t* Data, uint32_t& Size) override {
            // Size is cut before the base class is called, so the record shows both numbers: four
            // bytes asked, two taken.
            Size = std::min<uint32_t>(Size, 2);
            return SimGenericDevice::WritePipe(Endpoint, Data, Size);
        }
    };
    auto Dev = std::make_shared<ShortWrites>();
    TMacUSBDevice* D = Attached(Dev);
    D->Open();
    EXPECT_TRUE(D->GetIsOpen());
    const uint8_t Scan[6] = {1, 2, 3, 4, 0xFF, 0};
    Dev->QueuePipeData(0x82, Scan);
    uint8_t Buf[16] = {};
    // The buffer has room for 16 bytes, but the result is the six that were queued.
    EXPECT_EQ(D->BulkRead(2, Buf, 16), 6);
    EXPECT_EQ(std::memcmp(Buf, Scan, 6), 0);
    EXPECT_EQ(D->BulkWrite(0, Scan, 4), 4);  // the size asked, not the count reported
    EXPECT_EQ(Bus->Recorder().Records().back().Line(), "W 01 4 -> 2");

    // Nothing pending: the time-out, with the pipe's line at level 3.
    DebugLogLevel = 3;
    D->SetTimeout(500, 2);
    EXPECT_EQ(Raised<EzkUSBException>([&] { D->BulkRead(2, Buf, 16); }),
              "Error reading Pipe 2! Returned E0004051");
    EXPECT_TRUE(Wrote("LUMO USB ReadPipe Error, Pipe=2, Result=E0004051, len=16, size=0, "
                      "timeout=500"));

    // The control pipe, a pipe past the endpoints and a negative size never reach the bus.
    DebugLogLevel = -1;
    // Counted after the transfers above, so that only the refused calls lie between the two
    // counts.
    const size_t Before = Pipes();
    EXPECT_EQ(Raised<EzkUSBException>([&] { D->BulkRead(255, Buf, 4); }),
              "Error reading Pipe 255! Returned E00002C2");
    EXPECT_EQ(Raised<EzkUSBException>([&] { D->BulkRead(3, Buf, 4); }),
              "Error reading Pipe 3! Returned E00002C2");
    EXPECT_EQ(Raised<EzkUSBException>([&] { D->BulkRead(2, Buf, -1); }),
              "Error reading Pipe 2! Returned E00002C2");
    EXPECT_EQ(Raised<EzkUSBException>([&] { D->BulkWrite(255, Buf, 4); }),
              "Error writing to Pipe 255! Returned E00002C2");
    EXPECT_EQ(Pipes(), Before);
}

TEST_F(MacUSB, OpenKeepsTheLastInterfaceThatOpens) {
    std::vector<usb::UsbInterfaceDescription> Two = {{0, {{0x01}}}, {1, {{0x81}, {0x82}}}};
    auto Dev = std::make_shared<sim::usb::SimDevice>(0x1102, 0x0478, 0xFF, Two);
    TMacUSBDevice* D = Attached(Dev);
    // Another user holds the first interface: only the second opens.
    usb::UsbInterfacePtr First = D->DeviceInterface()->Interfaces()[0];
    // The test opens the same interface object that D would open, so D's attempt on it fails and
    // Open goes on to the next. It is closed again below, or the second half would meet the same
    // refusal.
    ASSERT_EQ(First->Open(), usb::kUsbSuccess);
    D->Open();
    ASSERT_TRUE(D->GetIsOpen());
    EXPECT_EQ(D->InterfaceInterface()->InterfaceNumber(), 1);
    First->Close();

    // Both open: the second replaces the first.
    D->Close();
    // Cleared after closing, so that the traffic holds the second Open alone.
    Bus->Recorder().Clear();
    D->Open();
    // Interface 0 is closed only after interface 1 has opened, so an interface in use is not given
    // up for one that fails.
    EXPECT_EQ(Traffic(), "open 0 -> ok\nopen 1 -> ok\nclose 0\n");
    EXPECT_EQ(D->InterfaceInterface()->InterfaceNumber(), 1);
}

TEST_F(MacUSB, TakeOverLeavesTheDonorEmpty) {
    TMacUSBDevice* Donor = Attached();
    Donor->Open();
    TMacUSBDevice* Taker = Make();
    Taker->TakeOverDevice(Donor);
    EXPECT_EQ(Donor->DeviceInterface(), nullptr);
    EXPECT_EQ(Donor->InterfaceInterface(), nullptr);
    EXPECT_FALSE(Donor->GetIsOpen());
    EXPECT_TRUE(Taker->GetIsOpen());

    Bus->Recorder().Clear();
    // Erased before it is freed, since TearDown frees whatever is still listed.
    Made.erase(std::find(Made.begin(), Made.end(), Donor));
    Donor->Free();
    // The donor has nothing left to close: any traffic here would mean it had closed the device
    // under its new holder.
    EXPECT_EQ(Traffic(), "");
    auto Dev = std::static_pointer_cast<sim::usb::SimGenericDevice>(Bus->DeviceAt(At));
    const uint8_t Two[2] = {5, 6};
    Dev->QueuePipeData(0x81, Two);
    uint8_t Buf[2];
    // A read through the taken interface shows that it still works after the donor is gone. Pipe 1
    // is endpoint 81.
    EXPECT_EQ(Taker->BulkRead(1, Buf, 2), 2);

    // Freeing an open object gives up the device, then the interface: both close.
    Bus->Recorder().Clear();
    Made.erase(std::find(Made.begin(), Made.end(), Taker));
    Taker->Free();
    EXPECT_EQ(Traffic(), "close 0\nclose\n");
}

TEST_F(MacUSB, RefusedOpens) {
    auto Dev = GenericDevice();
    Dev->Faults().RefuseOpen(usb::kUsbNotPrivileged);
    TMacUSBDevice* D = Attached(Dev);
    // Attaching a device that refuses to open does not raise. It logs the result, and the error
    // comes with the first Open or request.
    EXPECT_TRUE(Wrote("Error opening DevInterface: returned E00002C1"));
    uint8_t Buf[4];
    EXPECT_EQ(Raised<EPrivilege>([&] { D->Open(); }), "MacUSBDevice.Open failed");
    // D is captured by reference, so the same lambda later sends its request through the second
    // object.
    const auto Request = [&] { D->VendorOrClassRequest(0xD2, 0, 0, 0, 2, 1, Buf, 4, 0); };
    EXPECT_EQ(Raised<EPrivilege>(Request), "Error sending DeviceReqest D2! Returned E00002C1");

    // Refused for another reason: requests answer "not open".
    Bus->Unplug(At);
    // The request does not repeat this refusal: it ends with E00002CD and the general USB
    // exception, where missing privileges gave EPrivilege.
    Dev->Faults().RefuseOpen(usb::kUsbExclusiveAccess);
    D = Attached(Dev);
    EXPECT_EQ(Raised<EzkUSBException>([&] { D->Open(); }), "MacUSBDevice.Open failed");
    EXPECT_EQ(Raised<EzkUSBException>(Request), "Error sending DeviceReqest D2! Returned E00002CD");
}

TEST_F(MacUSB, CloseAtLevelThreeNamesThePath) {
    TMacUSBDevice* D = Attached();
    D->Open();
    EXPECT_TRUE(D->Opened());
    // Raised only after Open, so the line looked for comes from closing.
    DebugLogLevel = 3;
    D->Close();
    EXPECT_FALSE(D->Opened());
    EXPECT_FALSE(D->GetIsOpen());
    EXPECT_TRUE(Wrote("Closing LUMO USB @ @14100000"));
}

}  // namespace
}  // namespace lumo::test
