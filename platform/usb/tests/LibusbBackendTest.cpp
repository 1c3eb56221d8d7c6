// The libusb backend: its error table and locations, against a fake table of libusb functions,
// and a start against the real library.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rtl/Timing.h"
#include "seam/Seam.h"
#include "usb/LibusbBackend.h"
#include "usb/UsbHost.h"
#include "usb/UsbNotification.h"

namespace libusb_backend_test {

namespace {

using namespace lumo::usb;

// For LIBUSB_ERROR_IO and LIBUSB_ERROR_OTHER the errno decides: EACCES or EPERM makes them
// kUsbNotPrivileged, while 0 or ENOENT leaves the general kUsbError.
TEST(LibusbBackend, ErrorTable) {
    struct Case {
        int Error;
        int Errno;
        UsbResult Result;
    };
    const Case Cases[] = {
        {LIBUSB_SUCCESS, 0, kUsbSuccess},
        {LIBUSB_ERROR_ACCESS, 0, kUsbNotPrivileged},
        {LIBUSB_ERROR_IO, EACCES, kUsbNotPrivileged},
        {LIBUSB_ERROR_OTHER, EPERM, kUsbNotPrivileged},
        {LIBUSB_ERROR_BUSY, 0, kUsbExclusiveAccess},
        {LIBUSB_ERROR_NO_DEVICE, 0, kUsbNoDevice},
        {LIBUSB_ERROR_NOT_FOUND, 0, kUsbNoDevice},
        {LIBUSB_ERROR_TIMEOUT, 0, kUsbTransactionTimeout},
        {LIBUSB_ERROR_PIPE, 0, kUsbPipeStalled},
        {LIBUSB_ERROR_OVERFLOW, 0, kUsbOverrun},
        {LIBUSB_ERROR_INVALID_PARAM, 0, kUsbBadArgument},
        {LIBUSB_ERROR_NOT_SUPPORTED, 0, kUsbUnsupported},
        {LIBUSB_ERROR_NO_MEM, 0, kUsbNoMemory},
        {LIBUSB_ERROR_INTERRUPTED, 0, kUsbAborted},
        {LIBUSB_ERROR_IO, 0, kUsbError},
        {LIBUSB_ERROR_OTHER, ENOENT, kUsbError},
    };
    // The rows share this line, so the printed error and errno tell which one failed.
    for (const Case& C : Cases) EXPECT_EQ(LibusbResult(C.Error, C.Errno), C.Result) << C.Error << " " << C.Errno;
}

// The bus is the top byte and each port on the path takes one hex digit below it, from the left.
// Bus 0x03 with ports 2, 1, 4 gives 0x03214000. A port above 15 becomes F, so 16 and 200 give FF,
// and a seventh port has no digit left: 1 to 7 give 0x02123456.
TEST(LibusbBackend, LocationFromBusAndPorts) {
    struct Case {
        uint8_t Bus;
        std::vector<uint8_t> Ports;
        uint32_t Location;
    };
    const Case Cases[] = {
        {0x14, {1}, 0x14100000},
        {0x14, {}, 0x14000000},
        {0x03, {2, 1, 4}, 0x03214000},
        {0x01, {16, 200}, 0x01FF0000},
        {0x02, {1, 2, 3, 4, 5, 6, 7}, 0x02123456},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(LibusbLocation(C.Bus, C.Ports.data(), static_cast<int>(C.Ports.size())), C.Location);
}

// A fake libusb: devices are objects of the test, pointers passed as the opaque libusb types.
struct FakeDevice {
    uint16_t Vendor = 0x1102;
    uint16_t Product = 0x0478;
    uint8_t Bus = 0x14;
    // With bus 0x14 this makes location 0x14100000; the fixture gives B ports 2 and 3, hence
    // 0x14230000.
    std::vector<uint8_t> Ports{1};
    // Raised by the list and ref entries of FakeApi, lowered by their counterparts; it must return
    // to 0 when the backend lets go.
    int Refs = 0;
    libusb_endpoint_descriptor Endpoints[3]{};
    libusb_interface_descriptor Alt{};
    libusb_interface Interface{};
    libusb_config_descriptor Config{};

    // The descriptors point at one another inside this object, so a copy would still refer to its
    // source. The tests pass addresses only.
    FakeDevice() {
        // Bit 7 marks an IN endpoint, so PipeRef 1 writes and PipeRefs 2 and 3 read.
        const uint8_t Addresses[] = {0x01, 0x81, 0x82};
        for (int I = 0; I < 3; ++I) {
            Endpoints[I].bEndpointAddress = Addresses[I];
            Endpoints[I].bmAttributes = LIBUSB_TRANSFER_TYPE_BULK;
        }
        Alt.bNumEndpoints = 3;
        Alt.endpoint = Endpoints;
        Interface.altsetting = &Alt;
        Interface.num_altsetting = 1;
        Config.bNumInterfaces = 1;
        Config.interface = &Interface;
    }
};

// The state behind FakeApi: a test sets the results before a call and reads the counters after it.
struct FakeLibusb {
    int InitResult = LIBUSB_SUCCESS;
    bool Hotplug = true;
    int OpenResult = LIBUSB_SUCCESS;
    int OpenErrno = 0;
    int TransferResult = LIBUSB_SUCCESS;
    std::vector<FakeDevice*> List;
    libusb_hotplug_callback_fn Callback = nullptr;
    void* User = nullptr;
    // True stands for an arrival, false for a removal.
    std::vector<std::pair<FakeDevice*, bool>> HotplugQueue;  // fired at handle_events
    int OpenHandles = 0;
    int Claims = 0;
    bool Exited = false;
};

// The lambdas of FakeApi capture nothing and find the running test's state through this pointer.
FakeLibusb* F = nullptr;
// The fake passes these two on without dereferencing them; they just have to be non-null.
libusb_context* const Ctx = reinterpret_cast<libusb_context*>(0x1);
libusb_device_handle* const Handle = reinterpret_cast<libusb_device_handle*>(0x2);

FakeDevice* Of(libusb_device* D) { return reinterpret_cast<FakeDevice*>(D); }
libusb_device* As(FakeDevice* D) { return reinterpret_cast<libusb_device*>(D); }

// Initialized by position, so the entries must keep the member order of LibusbApi. Neighbours of
// one type, such as the two that count Claims up and down, would swap without a compile error.
const LibusbApi FakeApi{
    [](libusb_context** C) {
        *C = F->InitResult == LIBUSB_SUCCESS ? Ctx : nullptr;
        return F->InitResult;
    },
    [](libusb_context*) { F->Exited = true; },
    [](int) { return "LIBUSB_ERROR_FAKE"; },
    [](uint32_t) { return F->Hotplug ? 1 : 0; },
    [](libusb_context*, int, int, int, int, int, libusb_hotplug_callback_fn Fn, void* User,
       libusb_hotplug_callback_handle* H) {
        F->Callback = Fn;
        F->User = User;
        *H = 7;
        return 0;
    },
    [](libusb_context*, libusb_hotplug_callback_handle) { F->Callback = nullptr; },
    [](libusb_context*, timeval*, int*) {
        // Moved out first, so an event added from a callback waits for the next call. Callback is
        // tested for each event because a deregistration clears it.
        auto Queue = std::move(F->HotplugQueue);
        F->HotplugQueue.clear();
        for (auto [Dev, Arrived] : Queue)
            if (F->Callback)
                F->Callback(Ctx, As(Dev), Arrived ? LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED : LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT,
                            F->User);
        return 0;
    },
    [](libusb_context*, libusb_device*** L) -> ssize_t {
        // One slot more for the null that ends the list; the entry that frees the list stops
        // there.
        auto** Array = new libusb_device*[F->List.size() + 1];
        for (size_t I = 0; I < F->List.size(); ++I) {
            Array[I] = As(F->List[I]);
            // As in libusb, the list holds a reference on each device, dropped on freeing only if
            // Unref is set.
            ++F->List[I]->Refs;
        }
        Array[F->List.size()] = nullptr;
        *L = Array;
        return static_cast<ssize_t>(F->List.size());
    },
    [](libusb_device** L, int Unref) {
        for (size_t I = 0; L[I]; ++I) Of(L[I])->Refs -= Unref ? 1 : 0;
        delete[] L;
    },
    [](libusb_device* D) {
        ++Of(D)->Refs;
        return D;
    },
    [](libusb_device* D) { --Of(D)->Refs; },
    [](libusb_device* D, libusb_device_descriptor* Desc) {
        *Desc = {};
        Desc->idVendor = Of(D)->Vendor;
        Desc->idProduct = Of(D)->Product;
        Desc->bDeviceClass = 0xFF;
        return 0;
    },
    [](libusb_device* D) { return Of(D)->Bus; },
    [](libusb_device* D, uint8_t* Ports, int Len) {
        const auto& P = Of(D)->Ports;
        const int N = std::min(Len, static_cast<int>(P.size()));
        std::copy_n(P.begin(), N, Ports);
        return N;
    },
    [](libusb_device* D, libusb_config_descriptor** C) {
        *C = &Of(D)->Config;
        return 0;
    },
    [](libusb_config_descriptor*) {},
    [](libusb_device*, libusb_device_handle** H) {
        // Written on each open, so an errno left by an earlier call cannot decide the result.
        errno = F->OpenErrno;
        if (F->OpenResult != LIBUSB_SUCCESS) return F->OpenResult;
        ++F->OpenHandles;
        *H = Handle;
        return 0;
    },
    [](libusb_device_handle*) { --F->OpenHandles; },
    [](libusb_device_handle*, int) { return 0; },
    [](libusb_device_handle*, int) {
        ++F->Claims;
        return 0;
    },
    [](libusb_device_handle*, int) {
        --F->Claims;
        return 0;
    },
    [](libusb_device_handle*, uint8_t, uint8_t, uint16_t, uint16_t, unsigned char*, uint16_t Length, unsigned) {
        // A control transfer returns its byte count or a negative error, whereas the pipe
        // transfers below return a status and give the count through Done.
        return F->TransferResult != LIBUSB_SUCCESS ? F->TransferResult : static_cast<int>(Length);
    },
    [](libusb_device_handle*, unsigned char, unsigned char*, int Length, int* Done, unsigned) {
        *Done = F->TransferResult == LIBUSB_ERROR_TIMEOUT ? Length / 2 : Length;
        // On a time-out half the data counts as transferred, 4 of 8 bytes, and the error is
        // returned all the same.
        return F->TransferResult;
    },
    [](libusb_device_handle*, unsigned char, unsigned char*, int, int* Done, unsigned) -> int {
        *Done = 0;
        // The fake devices have bulk endpoints only, so a pipe transfer that lands here fails
        // visibly.
        return LIBUSB_ERROR_NOT_SUPPORTED;
    },
};

class LibusbFake : public ::testing::Test {
protected:
    FakeLibusb Fake;
    FakeDevice A, B;
    // Lets a test move time by hand, so the one-second rescan needs no real waiting.
    lumo::VirtualTime Clock;
    std::vector<std::string> Log;

    LibusbFake() {
        F = &Fake;
        B.Ports = {2, 3};
        B.Product = 0x0476;
        Fake.List = {&A};
    }
    // Ports and devices are locals of the test bodies, so the backend's last calls into the fake
    // come before F is cleared.
    ~LibusbFake() override { F = nullptr; }

    // Port is declared after Override and so destroyed first; the previous override returns once
    // the port is gone.
    struct Monitor {
        station::ScopedOverride<std::shared_ptr<UsbBackend>> Override;
        std::unique_ptr<UsbNotificationPort> Port;
        UsbIterator* Added = nullptr;
    };
    // Locations are logged in decimal, which is why the expectations go through std::to_string.
    static void OnAdded(void* RefCon, UsbIterator& It) {
        while (auto S = It.Next())
            static_cast<LibusbFake*>(RefCon)->Log.push_back("+" + std::to_string(S->Device()->LocationID()));
    }
    static void OnRemoved(void* RefCon, UsbIterator& It) {
        // A removal has no device, so the location comes from the reported properties.
        while (auto S = It.Next())
            static_cast<LibusbFake*>(RefCon)->Log.push_back("-" + std::to_string(S->Property("locationID")->Value));
    }
    std::unique_ptr<Monitor> Start() {
        // The override must be set before Create, which chooses a backend only when no port is
        // live. A test therefore drops one Monitor before it starts the next.
        auto M = std::unique_ptr<Monitor>(new Monitor{{SetBackendOverride, MakeLibusbBackend(FakeApi)}, nullptr});
        M->Port = UsbNotificationPort::Create();
        // Registering calls nothing: the devices listed at the start stay pending until the test
        // takes them.
        M->Added = &M->Port->AddFirstMatchNotification(OnAdded, this);
        M->Port->AddTerminateNotification(OnRemoved, this);
        return M;
    }
};

TEST_F(LibusbFake, StartListsDevicesWithTheirLocationsAndInterfaces) {
    Fake.List = {&A, &B};
    auto M = Start();
    EXPECT_EQ(M->Port->BackendStatus().Name, "libusb");
    EXPECT_EQ(M->Port->BackendStatus().Result, kUsbSuccess);
    ASSERT_EQ(M->Added->Pending(), 2u);
    UsbDevicePtr First = M->Added->Next()->Device();
    UsbDevicePtr Second = M->Added->Next()->Device();
    EXPECT_EQ(First->LocationID(), 0x14100000u);
    EXPECT_EQ(Second->LocationID(), 0x14230000u);
    EXPECT_EQ(Second->ProductID(), 0x0476);
    EXPECT_EQ(First->DeviceClass(), 0xFF);
    ASSERT_EQ(First->Open(), kUsbSuccess);
    auto I = First->Interfaces().at(0);
    EXPECT_EQ(I->EndpointCount(), 3u);
    ASSERT_EQ(I->Open(), kUsbSuccess);
    EXPECT_EQ(Fake.Claims, 1);
    uint8_t Buf[8];
    uint32_t Size = 8;
    Fake.TransferResult = LIBUSB_ERROR_TIMEOUT;
    // PipeRef 3 is the third endpoint, 0x82. Size goes in as 8 and comes back as the count
    // transferred, even with an error.
    EXPECT_EQ(I->ReadPipe(3, Buf, Size, 0, 100), kUsbTransactionTimeout);
    EXPECT_EQ(Size, 4u);  // what arrived before the time-out
    Fake.TransferResult = LIBUSB_ERROR_PIPE;
    // 0xC0 is a vendor request to the device that reads data. Length is 8, and the last three
    // fields are LengthDone, NoDataTimeout and CompletionTimeout.
    UsbDeviceRequest R{0xC0, 0xDB, 0, 0, 8, Buf, 0, 0, 1000};
    EXPECT_EQ(First->DeviceRequest(R), kUsbPipeStalled);
    // Dropped before the device is closed, because an open interface would put that close off.
    I.reset();
    First->Close();
    EXPECT_EQ(Fake.Claims, 0);
    EXPECT_EQ(Fake.OpenHandles, 0);
}

TEST_F(LibusbFake, OpenRefusedForAccessAnswersNotPrivileged) {
    // Access can be refused by libusb's own code or by a general I/O error whose errno is EACCES;
    // both must give the same answer.
    for (const auto& [Error, Errno] : {std::pair{LIBUSB_ERROR_ACCESS, 0}, std::pair{LIBUSB_ERROR_IO, EACCES}}) {
        Fake.OpenResult = Error;
        Fake.OpenErrno = Errno;
        auto M = Start();
        UsbDevicePtr D = M->Added->Next()->Device();
        EXPECT_EQ(D->Open(), kUsbNotPrivileged);
        uint8_t Byte;
        UsbDeviceRequest R{0xC0, 0xDB, 0, 0, 1, &Byte, 0, 0, 0};
        // The answer is not kUsbNotOpen: the device remembers why its open failed. TransferResult
        // is still success, so the error cannot come from a transfer.
        EXPECT_EQ(D->DeviceRequest(R), kUsbNotPrivileged);
    }
}

TEST_F(LibusbFake, HotplugEventsWaitForThePumpAndListedArrivalsAreDropped) {
    auto M = Start();
    EXPECT_EQ(M->Added->Pending(), 1u);
    // Takes A out by hand, since no callback runs for devices found at the start.
    OnAdded(this, *M->Added);
    Log.clear();
    Fake.HotplugQueue = {{&A, true}, {&B, true}};  // A was listed already
    // Queued hotplug events reach the backend only when the pump polls it.
    EXPECT_TRUE(Log.empty());
    PumpUSBEvents();
    EXPECT_EQ(Log, std::vector<std::string>{"+" + std::to_string(0x14230000)});
    // A's removal is reported although its arrival came from the list. Log is not cleared, so the
    // expectation still starts with B's arrival.
    Fake.HotplugQueue = {{&B, false}, {&A, false}};
    PumpUSBEvents();
    EXPECT_EQ(Log, (std::vector<std::string>{"+" + std::to_string(0x14230000), "-" + std::to_string(0x14230000),
                                             "-" + std::to_string(0x14100000)}));
}

TEST_F(LibusbFake, WithoutHotplugAPumpRescansOncePerSecond) {
    Fake.Hotplug = false;
    auto M = Start();
    OnAdded(this, *M->Added);
    Log.clear();
    Fake.List = {&B};
    // One millisecond short of the interval, so this pump must not notice the changed list. The
    // next step reaches 1000 ms, and the rescan reports A's removal before B's arrival.
    Clock.Advance(999);
    PumpUSBEvents();
    EXPECT_TRUE(Log.empty());
    Clock.Advance(1);
    PumpUSBEvents();
    EXPECT_EQ(Log, (std::vector<std::string>{"-" + std::to_string(0x14100000), "+" + std::to_string(0x14230000)}));
    // No time has passed since the rescan, so nothing is added.
    PumpUSBEvents();
    EXPECT_EQ(Log.size(), 2u);
}

TEST_F(LibusbFake, InitFailureGivesAnEmptyBusAndItsReason) {
    // Create still returns a port; the failure shows in its status, with the code mapped as in the
    // error table.
    Fake.InitResult = LIBUSB_ERROR_ACCESS;
    auto M = Start();
    EXPECT_EQ(M->Port->BackendStatus().Result, kUsbNotPrivileged);
    EXPECT_EQ(M->Port->BackendStatus().Reason, "libusb_init failed: LIBUSB_ERROR_FAKE");
    EXPECT_EQ(M->Added->Pending(), 0u);
}

TEST_F(LibusbFake, DevicesAreReleasedWithTheLastHandle) {
    {
        auto M = Start();
        UsbDevicePtr D = M->Added->Next()->Device();
        // Destroys the last port and takes the override away, which leaves D's session as the
        // holder of the backend.
        M.reset();
        EXPECT_FALSE(Fake.Exited);  // the handle keeps the context
        EXPECT_GT(A.Refs, 0);
    }
    EXPECT_TRUE(Fake.Exited);
    EXPECT_EQ(A.Refs, 0);
}

// The vendor's devices that sysfs lists, the oracle for the real library.
size_t VendorDevicesInSysfs(const std::string& Vendor) {
    size_t N = 0;
    std::error_code Ec;
    // With an error code passed in, a missing directory gives an empty range and not an exception,
    // so the count is 0.
    for (const auto& E : std::filesystem::directory_iterator("/sys/bus/usb/devices", Ec)) {
        std::ifstream In(E.path() / "idVendor");
        std::string Id;
        // Entries without an idVendor file, such as interfaces, fail the read and are skipped. The
        // file holds hex digits without a prefix, so the ID is compared as text.
        if (In >> Id && Id == Vendor) ++N;
    }
    return N;
}

TEST(LibusbReal, StartListsDevicesOrSaysWhyWithoutRaising) {
    station::ScopedOverride<std::shared_ptr<UsbBackend>> Override(SetBackendOverride, MakeLibusbBackend());
    std::unique_ptr<UsbNotificationPort> Port;
    ASSERT_NO_THROW(Port = UsbNotificationPort::Create());
    UsbIterator& Added = Port->AddFirstMatchNotification(nullptr, nullptr);
    const UsbBackendStatus& S = Port->BackendStatus();
    // Both outcomes pass: where libusb cannot start, the status must give a reason and the bus
    // must be empty.
    if (S.Result != kUsbSuccess) {
        EXPECT_FALSE(S.Reason.empty());
        EXPECT_EQ(Added.Pending(), 0u);
    }
    size_t Ours = 0;
    while (auto Service = Added.Next()) Ours += Service->Device()->VendorID() == 0x1102 ? 1 : 0;
    // Other vendors' devices are left out on both sides. After a failed start 0 is expected,
    // whatever sysfs lists.
    EXPECT_EQ(Ours, S.Result == kUsbSuccess ? VendorDevicesInSysfs("1102") : 0u);
    ASSERT_NO_THROW(PumpUSBEvents());
}

}  // namespace

}  // namespace libusb_backend_test
