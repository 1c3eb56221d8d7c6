/*
 * Puts libusb behind the backend interface, making its calls through the LibusbApi table. Start
 * creates the context, registers for hot-plug events where they are supported and reads the device
 * list; Poll then turns recorded events, or a scan about once a second, into arrivals and removals
 * for the sink. Opening a present device gives a handle for control requests, claims and
 * transfers. A device and its handles share one attached flag, so whichever first learns that the
 * device is gone tells the others.
 */
#include "usb/LibusbBackend.h"

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cmath>
#include <string>
#include <vector>

#include "rtl/DateTime.h"

namespace lumo::usb {

const LibusbApi& RealLibusb() {
    // The entries are matched to the members of LibusbApi by position, so both lists must keep the
    // same order. The compiler does not notice a swap of entries with the same signature, such as
    // claim and release, or bulk and interrupt transfer.
    static const LibusbApi Api{
        libusb_init,
        libusb_exit,
        libusb_error_name,
        libusb_has_capability,
        libusb_hotplug_register_callback,
        libusb_hotplug_deregister_callback,
        libusb_handle_events_timeout_completed,
        libusb_get_device_list,
        libusb_free_device_list,
        libusb_ref_device,
        libusb_unref_device,
        libusb_get_device_descriptor,
        libusb_get_bus_number,
        libusb_get_port_numbers,
        libusb_get_active_config_descriptor,
        libusb_free_config_descriptor,
        libusb_open,
        libusb_close,
        libusb_set_auto_detach_kernel_driver,
        libusb_claim_interface,
        libusb_release_interface,
        libusb_control_transfer,
        libusb_bulk_transfer,
        libusb_interrupt_transfer,
    };
    return Api;
}

// The errno counts only for codes without a case of their own: LIBUSB_ERROR_IO with EACCES gives
// kUsbNotPrivileged, and with 0 it gives kUsbError.
UsbResult LibusbResult(int Error, int Errno) {
    switch (Error) {
        case LIBUSB_SUCCESS: return kUsbSuccess;
        case LIBUSB_ERROR_ACCESS: return kUsbNotPrivileged;
        case LIBUSB_ERROR_BUSY: return kUsbExclusiveAccess;
        case LIBUSB_ERROR_NO_DEVICE:
        case LIBUSB_ERROR_NOT_FOUND: return kUsbNoDevice;
        case LIBUSB_ERROR_TIMEOUT: return kUsbTransactionTimeout;
        case LIBUSB_ERROR_PIPE: return kUsbPipeStalled;
        case LIBUSB_ERROR_OVERFLOW: return kUsbOverrun;
        case LIBUSB_ERROR_INVALID_PARAM: return kUsbBadArgument;
        case LIBUSB_ERROR_NOT_SUPPORTED: return kUsbUnsupported;
        case LIBUSB_ERROR_NO_MEM: return kUsbNoMemory;
        case LIBUSB_ERROR_INTERRUPTED: return kUsbAborted;
        default: return Errno == EACCES || Errno == EPERM ? kUsbNotPrivileged : kUsbError;
    }
}

// Bus 1 with ports 2 and 3 gives 0x01000000 | 2 << 20 | 3 << 16 = 0x01230000. The sixth port lands
// at shift 0, which is why the loop stops there. A Count of 0 leaves the bus number alone.
uint32_t LibusbLocation(uint8_t Bus, const uint8_t* Ports, int Count) {
    uint32_t Location = static_cast<uint32_t>(Bus) << 24;
    for (int I = 0; I < Count && I < 6; ++I)
        Location |= static_cast<uint32_t>(Ports[I] > 15 ? 15 : Ports[I]) << (20 - 4 * I);
    return Location;
}

namespace {

// The failing call's result, with the errno it left.
UsbResult Failed(int Error) { return LibusbResult(Error, errno); }

// Whether a device is still on the bus, shared by the device and its handles: the kernel's
// "no device" tells a handle before the hot-plug event reaches the backend.
using AttachedFlag = std::shared_ptr<bool>;

// Callers name an interface by its index in the description, while libusb wants the interface
// number. Numbers translates between them and Claimed, with the same indexes, records what has to
// be released.
class LibusbHandle final : public UsbBackendHandle {
public:
    LibusbHandle(const LibusbApi& Api, libusb_device_handle* H, const UsbDeviceDescription& D, AttachedFlag Attached)
        : Api(Api), H(H), Attached(std::move(Attached)), Claimed(D.Interfaces.size(), false) {
        for (const auto& I : D.Interfaces) Numbers.push_back(I.Number);
    }
    // Claims are given back while the libusb handle is still open, since it may not be used after
    // close.
    ~LibusbHandle() override {
        for (size_t I = 0; I < Claimed.size(); ++I)
            if (Claimed[I]) Api.release_interface(H, Numbers[I]);
        Api.close(H);
    }

    UsbResult ControlRequest(const UsbSetup& Setup, uint8_t* Data, uint32_t NoDataTimeout,
                             uint32_t CompletionTimeout, uint32_t& Done) override {
        Done = 0;
        // Cleared so that an EACCES or EPERM left by some earlier call cannot turn this call's
        // failure into kUsbNotPrivileged.
        errno = 0;
        // A result of zero or more is the number of bytes transferred, and a negative one is a
        // libusb error code.
        const int N = Api.control_transfer(H, Setup.RequestType, Setup.Request, Setup.Value, Setup.Index,
                                           Data, Setup.Length, Timeout(NoDataTimeout, CompletionTimeout));
        if (N < 0) return Result(N);
        Done = static_cast<uint32_t>(N);
        return kUsbSuccess;
    }

    UsbResult ClaimInterface(uint8_t Index) override {
        if (Index >= Claimed.size()) return kUsbBadArgument;
        // Asked before libusb, which can still hold the interface as claimed after a failed
        // release and would then report success for a device that is gone.
        if (!*Attached) return kUsbNoDevice;
        errno = 0;
        const int R = Api.claim_interface(H, Numbers[Index]);
        if (R != LIBUSB_SUCCESS) return Result(R);
        Claimed[Index] = true;
        return kUsbSuccess;
    }

    void ReleaseInterface(uint8_t Index) override {
        if (Index >= Claimed.size() || !Claimed[Index]) return;
        // Cleared whatever the release answers, so the destructor does not release the interface a
        // second time.
        Claimed[Index] = false;
        // A release the kernel refuses as the device is gone says so as any call does; libusb
        // then keeps the interface marked claimed and would answer a new claim without asking.
        if (const int R = Api.release_interface(H, Numbers[Index]); R == LIBUSB_ERROR_NO_DEVICE) Result(R);
    }

    UsbResult Transfer(uint8_t, const UsbEndpoint& Endpoint, uint8_t* Data, uint32_t& Size,
                       uint32_t NoDataTimeout, uint32_t CompletionTimeout) override {
        // libusb takes the length as an int, so a larger request is cut to INT32_MAX. The caller
        // learns the real amount from Size.
        const int Asked = Size > INT32_MAX ? INT32_MAX : static_cast<int>(Size);
        int Done = 0;
        errno = 0;
        const auto Fn = Endpoint.Type == UsbEndpointType::Interrupt ? Api.interrupt_transfer : Api.bulk_transfer;
        const int R = Fn(H, Endpoint.Address, Data, Asked, &Done, Timeout(NoDataTimeout, CompletionTimeout));
        // Set on failure as well, because a transfer can time out after moving part of its data:
        // with 512 bytes asked and 100 moved, Size is 100 beside kUsbTransactionTimeout.
        Size = Done > 0 ? static_cast<uint32_t>(Done) : 0;
        return R == LIBUSB_SUCCESS ? kUsbSuccess : Result(R);
    }

private:
    // A failure's result; once the kernel says the device is gone, it is gone for every handle.
    UsbResult Result(int Error) {
        if (Error == LIBUSB_ERROR_NO_DEVICE) *Attached = false;
        return Failed(Error);
    }
    // libusb takes a single time-out, so the completion limit wins when there is one: 500 and 2000
    // give 2000, 500 and 0 give 500. Two zeros stay 0, which libusb treats as no limit.
    static unsigned Timeout(uint32_t NoData, uint32_t Completion) { return Completion != 0 ? Completion : NoData; }

    const LibusbApi& Api;
    libusb_device_handle* const H;
    const AttachedFlag Attached;
    std::vector<uint8_t> Numbers;  // interface numbers by index
    std::vector<bool> Claimed;
};

// One enumerated device, referenced for as long as the object lives.
class LibusbDevice final : public UsbBackendDevice {
public:
    // The reference keeps the libusb_device from being freed and its address from being reused,
    // which the pointer comparisons in TakeHotplugEvents and Scan depend on.
    LibusbDevice(const LibusbApi& Api, libusb_device* Dev, UsbDeviceDescription D)
        : Api(Api), Dev(Api.ref_device(Dev)), D(std::move(D)) {}
    ~LibusbDevice() override { Api.unref_device(Dev); }

    const UsbDeviceDescription& Description() const override { return D; }
    bool Attached() const override { return *FAttached; }
    UsbResult Open(std::unique_ptr<UsbBackendHandle>& Handle) override {
        if (!*FAttached) return kUsbNoDevice;
        libusb_device_handle* H = nullptr;
        errno = 0;
        const int R = Api.open(Dev, &H);
        if (R == LIBUSB_ERROR_NO_DEVICE) *FAttached = false;
        // Success without a handle is treated as LIBUSB_ERROR_OTHER, so that the caller is never
        // told of an open device it did not get.
        if (R != LIBUSB_SUCCESS || !H) return Failed(R != LIBUSB_SUCCESS ? R : LIBUSB_ERROR_OTHER);
        // Where a kernel driver holds an interface, claiming it detaches the driver.
        Api.set_auto_detach_kernel_driver(H, 1);
        Handle = std::make_unique<LibusbHandle>(Api, H, D, FAttached);
        return kUsbSuccess;
    }

    libusb_device* Device() const { return Dev; }
    // Clears the flag that open handles share, so their next claim is refused as well.
    void Detach() { *FAttached = false; }

private:
    const LibusbApi& Api;
    libusb_device* const Dev;
    const UsbDeviceDescription D;
    const AttachedFlag FAttached = std::make_shared<bool>(true);
};

// No member is guarded by a lock, so calls on the backend and its devices must not overlap between
// threads.
class LibusbBackend final : public UsbBackend {
public:
    explicit LibusbBackend(const LibusbApi& Api) : Api(Api) {}
    // Device references, pending or held by Present, are let go before the context they belong to
    // is closed.
    ~LibusbBackend() override {
        Stop();
        Present.clear();
        if (Ctx) Api.exit(Ctx);
    }

    const char* Name() const override { return "libusb"; }

    UsbStartResult Start(UsbEventSink& EventSink) override {
        // Stop keeps the context, so a later Start uses it again and only repeats the registration
        // and the scan.
        if (!Ctx) {
            const int R = InitWithSignalsBlocked(Ctx);
            if (R != LIBUSB_SUCCESS) {
                // Left null so that the next Start tries again and the destructor does not close a
                // context that was never made.
                Ctx = nullptr;
                return {Failed(R), std::string("libusb_init failed: ") + Api.error_name(R)};
            }
        }
        Sink = &EventSink;
        Hotplug = Api.has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0;
        // Registered before the list is read, without enumeration: nothing falls between the two.
        if (Hotplug && Api.hotplug_register_callback(
                           Ctx, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT,
                           0, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                           LIBUSB_HOTPLUG_MATCH_ANY, OnHotplug, this, &HotplugHandle) != LIBUSB_SUCCESS)
            Hotplug = false;
        // Hotplug selects how Poll works, while Registered says whether there is a callback for
        // Stop to take back.
        Registered = Hotplug;
        Present.clear();
        // This first scan posts nothing to the sink; devices already there are found through
        // PresentDevices. One that arrives between registration and scan can show up in both, and
        // TakeHotplugEvents then ignores its event.
        const UsbStartResult Listed = Scan(false);
        if (Listed.Result != kUsbSuccess) {
            Stop();
            return Listed;
        }
        LastScan = Now();
        return {};
    }

    void Poll() override {
        if (!Sink) return;
        if (Hotplug) {
            // A zero time-out handles what is already waiting and returns without blocking.
            timeval Zero{0, 0};
            Api.handle_events_timeout_completed(Ctx, &Zero, nullptr);
            TakeHotplugEvents();
        } else if (std::llround((Now() - LastScan) * MSecsPerDay) >= 1000) {
            // Set before the scan, so one that fails is also retried only after the interval.
            // Times are in days, hence the factor in the condition, and rounding to whole
            // milliseconds keeps a floating-point 999.9999 from missing the limit of 1000.
            LastScan = Now();
            Scan(true);
        }
    }

    void Stop() override {
        // The callback goes first, so nothing can be added to Pending once its references are
        // being returned. Running Stop again is harmless, as by then there is nothing left to
        // undo.
        if (Registered) Api.hotplug_deregister_callback(Ctx, HotplugHandle);
        Registered = false;
        for (const auto& P : Pending) Api.unref_device(P.Device);
        Pending.clear();
        Sink = nullptr;
    }

    std::vector<std::shared_ptr<UsbBackendDevice>> PresentDevices() override {
        return {Present.begin(), Present.end()};
    }

private:
    // libusb_init starts libusb's event thread, which inherits the caller's signal mask: with
    // every signal blocked there, a signal sent to the process reaches the host's threads only,
    // so a host that blocks a signal later (to read it from a signalfd or sigwait) still gets it.
    int InitWithSignalsBlocked(libusb_context*& Context) {
        sigset_t All, Previous;
        sigfillset(&All);
        pthread_sigmask(SIG_SETMASK, &All, &Previous);
        errno = 0;
        const int R = Api.init(&Context);
        // Kept across the restoring of the mask, so that Failed in Start sees the errno of
        // libusb_init.
        const int Error = errno;
        pthread_sigmask(SIG_SETMASK, &Previous, nullptr);
        errno = Error;
        return R;
    }

    struct HotplugEvent {
        libusb_device* Device;  // referenced
        bool Arrived;
    };

    // Only records the event: libusb calls this inside handle_events.
    static int LIBUSB_CALL OnHotplug(libusb_context*, libusb_device* Device, libusb_hotplug_event Event,
                                     void* Self) {
        auto* B = static_cast<LibusbBackend*>(Self);
        // The reference keeps the device alive until TakeHotplugEvents or Stop gives it back.
        B->Pending.push_back({B->Api.ref_device(Device), Event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED});
        // Zero keeps the callback registered; libusb would drop it on a return of 1.
        return 0;
    }

    // Returns null when the device descriptor cannot be read, and callers then pass over the
    // device. A missing active configuration is no failure: the device is listed with no
    // interfaces.
    std::shared_ptr<LibusbDevice> Describe(libusb_device* Dev) {
        libusb_device_descriptor Desc{};
        if (Api.get_device_descriptor(Dev, &Desc) != LIBUSB_SUCCESS) return nullptr;
        UsbDeviceDescription D;
        D.VendorID = Desc.idVendor;
        D.ProductID = Desc.idProduct;
        D.DeviceClass = Desc.bDeviceClass;
        uint8_t Ports[8];
        const int Depth = Api.get_port_numbers(Dev, Ports, static_cast<int>(sizeof Ports));
        // A negative depth is an error code and counts as no ports, which leaves a location made
        // of the bus number alone.
        D.LocationID = LibusbLocation(Api.get_bus_number(Dev), Ports, Depth > 0 ? Depth : 0);
        libusb_config_descriptor* Config = nullptr;
        if (Api.get_active_config_descriptor(Dev, &Config) == LIBUSB_SUCCESS && Config) {
            for (int I = 0; I < Config->bNumInterfaces; ++I) {
                const libusb_interface& Intf = Config->interface[I];
                // An interface skipped here takes no index, so indexes can differ from positions
                // in the configuration. LibusbHandle therefore goes by the stored Number.
                if (Intf.num_altsetting < 1) continue;
                const libusb_interface_descriptor& Alt = Intf.altsetting[0];
                UsbInterfaceDescription Out;
                Out.Number = Alt.bInterfaceNumber;
                // Only alternate setting 0 is read, and its endpoint order fixes the pipe
                // references. The low two bits of bmAttributes are the transfer type in the order
                // of UsbEndpointType, so 0x03 is Interrupt.
                for (int E = 0; E < Alt.bNumEndpoints; ++E)
                    Out.Endpoints.push_back({Alt.endpoint[E].bEndpointAddress,
                                             static_cast<UsbEndpointType>(Alt.endpoint[E].bmAttributes & 3)});
                D.Interfaces.push_back(std::move(Out));
            }
            Api.free_config_descriptor(Config);
        }
        return std::make_shared<LibusbDevice>(Api, Dev, std::move(D));
    }

    void Remove(size_t I) {
        // This copy keeps the device alive after the erase, as its description is still needed for
        // the removal. Detach precedes the post, so the sink already sees the device as gone.
        std::shared_ptr<LibusbDevice> Gone = Present[I];
        Present.erase(Present.begin() + static_cast<std::ptrdiff_t>(I));
        Gone->Detach();
        const UsbDeviceDescription& D = Gone->Description();
        UsbRemoval R;
        // Value has 64 bits, so a location on bus 128 or above stays positive although the type
        // says SInt32.
        R.LocationID = UsbNumber{UsbNumberType::SInt32, D.LocationID};
        R.VendorID = UsbNumber{UsbNumberType::SInt32, D.VendorID};
        R.ProductID = UsbNumber{UsbNumberType::SInt32, D.ProductID};
        if (Sink) Sink->DeviceRemoved(R);
    }

    void TakeHotplugEvents() {
        std::vector<HotplugEvent> Events;
        // Events recorded while the sink is being called go into the emptied Pending and wait for
        // the next poll, leaving this loop's list untouched.
        Events.swap(Pending);
        for (const HotplugEvent& E : Events) {
            size_t I = 0;
            while (I < Present.size() && Present[I]->Device() != E.Device) ++I;
            // An arrival of a device already present and a departure of an unknown one both fall
            // through without a post.
            if (E.Arrived && I == Present.size()) {
                if (auto D = Describe(E.Device)) {
                    Present.push_back(D);
                    if (Sink) Sink->DeviceArrived(D);
                }
            } else if (!E.Arrived && I < Present.size()) {
                Remove(I);
            }
            // Returns the reference taken in OnHotplug. A device added above holds its own.
            Api.unref_device(E.Device);
        }
    }

    // Reads the device list. When Post, compares it with the devices present by location: a
    // location gone or held by another device posts a removal, a new device an arrival.
    UsbStartResult Scan(bool Post) {
        libusb_device** List = nullptr;
        errno = 0;
        const ssize_t Count = Api.get_device_list(Ctx, &List);
        if (Count < 0) {
            const int R = static_cast<int>(Count);
            return {Failed(R), std::string("libusb_get_device_list failed: ") + Api.error_name(R)};
        }
        // Devices are matched by their libusb_device pointer. A known one keeps its existing
        // object, which lets the comparisons below go by shared pointer and clients keep the same
        // device from scan to scan.
        std::vector<std::shared_ptr<LibusbDevice>> Found;
        for (ssize_t N = 0; N < Count; ++N) {
            size_t I = 0;
            while (I < Present.size() && Present[I]->Device() != List[N]) ++I;
            if (I < Present.size())
                Found.push_back(Present[I]);
            else if (auto D = Describe(List[N]))
                Found.push_back(D);
        }
        // The 1 also drops the list's reference on each device, so this has to wait until Describe
        // has taken its own.
        Api.free_device_list(List, 1);
        if (!Post) {
            Present = std::move(Found);
            return {};
        }
        // Runs backwards because Remove erases from Present, which would shift the indexes still
        // to be visited. Removals go out before arrivals, so a replugged device is reported gone
        // before its successor appears.
        for (size_t I = Present.size(); I-- > 0;) {
            bool Kept = false;
            for (const auto& F : Found) Kept = Kept || F == Present[I];
            if (!Kept) Remove(I);
        }
        for (const auto& F : Found) {
            bool Known = false;
            for (const auto& P : Present) Known = Known || P == F;
            if (Known) continue;
            Present.push_back(F);
            if (Sink) Sink->DeviceArrived(F);
        }
        return {};
    }

    const LibusbApi& Api;
    libusb_context* Ctx = nullptr;
    UsbEventSink* Sink = nullptr;
    bool Hotplug = false;
    bool Registered = false;
    libusb_hotplug_callback_handle HotplugHandle = 0;
    std::vector<HotplugEvent> Pending;
    std::vector<std::shared_ptr<LibusbDevice>> Present;
    TDateTime LastScan = 0;
};

}  // namespace

std::shared_ptr<UsbBackend> MakeLibusbBackend(const LibusbApi& Api) {
    return std::make_shared<LibusbBackend>(Api);
}

}  // namespace lumo::usb
