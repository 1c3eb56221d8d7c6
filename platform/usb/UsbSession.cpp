/*
 * Chooses a USB backend, starts it and passes its events on while it runs. Start tries the
 * override, then LUMO4_USB_BACKEND, and hands the choice to Begin; a backend that cannot be loaded
 * or started ends in FailOver, which puts an empty bus in its place and records the reason in the
 * status. If the backend brings a virtual clock, the run-time clock and sleep follow it until
 * Retire. Teardown order matters: clock, backend, then the library that may hold the backend's
 * code.
 */
#include "usb/UsbSession.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string_view>

#include "files/Files.h"
#include "seam/Seam.h"
#include "usb/UsbHost.h"
#ifdef LUMO_USB_LIBUSB
#include "usb/LibusbBackend.h"
#endif

namespace lumo::usb {

namespace {

// A bus without devices that posts nothing. It also serves after a failure, so Backend() still has
// an object to return.
class NoneBackend final : public UsbBackend {
public:
    const char* Name() const override { return "none"; }
    UsbStartResult Start(UsbEventSink&) override { return {}; }
    void Poll() override {}
    void Stop() override {}
    std::vector<std::shared_ptr<UsbBackendDevice>> PresentDevices() override { return {}; }
};

// A function-local static is built on first use, so the override can be set even during static
// initialization.
station::Seam<std::shared_ptr<UsbBackend>>& OverrideSeam() {
    static station::Seam<std::shared_ptr<UsbBackend>> S;
    return S;
}

station::Seam<std::string>& SimPathSeam() {
    static station::Seam<std::string> S;
    return S;
}

constexpr const char* SimLibraryName = "libLumoUsbSim.so";

// The simulator beside the object that holds this layer (libLUMO4.so, or a test executable),
// else the name alone for the loader's search path.
std::string SimulatorPath() {
    // A path that was set is not checked here; a wrong one shows up as a failed dlopen in Start.
    if (std::string Path = SimPathSeam().Get(); !Path.empty()) return Path;
    Dl_info Info{};
    // The address of this very function makes dladdr name the object that contains it. From
    // /opt/a/libLUMO4.so the candidate becomes /opt/a/libLumoUsbSim.so; a name without a slash
    // skips this step.
    if (dladdr(reinterpret_cast<void*>(&SimulatorPath), &Info) != 0 && Info.dli_fname) {
        std::string Folder = Info.dli_fname;
        const size_t Slash = Folder.rfind('/');
        if (Slash != std::string::npos) {
            const std::string Beside = Folder.substr(0, Slash + 1) + SimLibraryName;
            if (station::files::IsRegularFile(Beside)) return Beside;
        }
    }
    return SimLibraryName;
}

}  // namespace

std::shared_ptr<UsbBackend> SetBackendOverride(std::shared_ptr<UsbBackend> Backend) {
    return OverrideSeam().Set(std::move(Backend));
}

std::string SetSimulatorLibraryPath(std::string Path) { return SimPathSeam().Set(std::move(Path)); }

bool LibusbBackendBuilt() {
#ifdef LUMO_USB_LIBUSB
    return true;
#else
    return false;
#endif
}

std::shared_ptr<UsbSession> UsbSession::Start(UsbEventSink& Events) {
    std::shared_ptr<UsbSession> S(new UsbSession());
    S->Events = &Events;
    if (auto Override = OverrideSeam().Get()) {
        // Read first, because the next line moves Override away.
        const std::string Name = Override->Name();
        S->Begin(std::move(Override), nullptr, Name);
        return S;
    }
    const char* Env = std::getenv("LUMO4_USB_BACKEND");
    // Unset means real devices: a build without the libusb backend says so rather than showing
    // an empty bus.
    const std::string_view Choice = Env ? Env : "libusb";
    if (Choice == "sim") {
        const std::string Path = SimulatorPath();
        // RTLD_NOW makes an unresolved symbol fail here, with a reason, and not at a later call.
        void* Library = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!Library) {
            const char* Why = dlerror();
            S->FStatus.Name = "sim";
            S->FailOver(kUsbError, std::string("cannot load the USB simulator: ") + (Why ? Why : Path));
            return S;
        }
        auto Entry = reinterpret_cast<UsbSimEntry>(dlsym(Library, kUsbSimEntryName));
        const char* File = std::getenv("LUMO4_SIM_DEVICES");
        UsbBackend* Backend = Entry ? Entry(kUsbBackendVersion, File ? File : "") : nullptr;
        if (!Backend) {
            // The session does not own Library yet, so FailOver would not close it.
            dlclose(Library);
            S->FStatus.Name = "sim";
            S->FailOver(kUsbUnsupported, Path + (Entry ? ": interface version not supported"
                                                       : ": no entry point LumoUsbSimCreateBackend"));
            return S;
        }
        S->FStatus.DevicesFile = File ? File : "";
        S->Begin(std::shared_ptr<UsbBackend>(Backend), Library, "sim");
        return S;
    }
    if (Choice == "libusb") {
#ifdef LUMO_USB_LIBUSB
        S->Begin(MakeLibusbBackend(), nullptr, "libusb");
#else
        S->FStatus.Name = "libusb";
        S->FailOver(kUsbUnsupported,
                    "this build has no libusb backend (libusb-1.0 was not found when it was configured)");
#endif
        return S;
    }
    // Begin sets the status name, so an unknown choice overwrites the status afterwards while the
    // empty bus stays in place.
    S->Begin(std::make_shared<NoneBackend>(), nullptr, "none");
    if (Choice != "none")
        S->FStatus = {"none", kUsbUnsupported,
                      "unknown LUMO4_USB_BACKEND \"" + std::string(Choice) + "\"; no USB devices", ""};
    return S;
}

void UsbSession::Begin(std::shared_ptr<UsbBackend> Backend, void* Lib, std::string Name) {
    FBackend = std::move(Backend);
    Library = Lib;
    FStatus.Name = std::move(Name);
    // Running is still false, so events posted from inside Start are dropped; the devices present
    // are asked for separately.
    const UsbStartResult R = FBackend->Start(*this);
    if (R.Result != kUsbSuccess) {
        // Retire stops a backend only when Running was set, so a failed one is stopped here.
        FBackend->Stop();
        FailOver(R.Result, R.Reason);
        return;
    }
    Running = true;
    if (UsbVirtualClock* Clock = FBackend->RuntimeClock()) {
        // The run-time clock reads the bus's milliseconds from now on; a sleep advances them.
        const TDateTime Base = Now();
        const uint64_t Start = Clock->Milliseconds();
        // The clock counts in days: 1500 ms after Start it reads Base + 1500 / MSecsPerDay. Both
        // functions keep a raw pointer to Clock, so Retire must put the previous ones back before
        // the backend goes.
        PreviousClock = SetClock([Clock, Base, Start] {
            return Base + static_cast<double>(Clock->Milliseconds() - Start) / MSecsPerDay;
        });
        PreviousSleep = SetSleep([Clock](uint32_t Ms) { Clock->Advance(Ms); });
        ClockFollows = true;
    }
}

// An empty bus in place of a backend that could not start, which is released now.
void UsbSession::FailOver(UsbResult Result, std::string Reason) {
    // Drops the failed backend while its library is still loaded; its destructor may be code of
    // that library.
    FBackend = std::make_shared<NoneBackend>();
    if (Library) {
        dlclose(Library);
        Library = nullptr;
    }
    // A session that failed over never reports success, whatever code came in.
    FStatus.Result = Result != kUsbSuccess ? Result : kUsbError;
    FStatus.Reason = std::move(Reason);
}

void UsbSession::Retire() {
    if (ClockFollows) {
        SetSleep(std::move(PreviousSleep));
        SetClock(std::move(PreviousClock));
        ClockFollows = false;
    }
    if (Running) {
        // Cleared before Stop, so events posted while stopping no longer reach the ports.
        Running = false;
        FBackend->Stop();
    }
}

UsbSession::~UsbSession() {
    Retire();
    // Must come before dlclose, for the same reason as in FailOver. A device handle may be what
    // kept the session until now, long after the ports went.
    FBackend.reset();
    if (Library) dlclose(Library);
}

void UsbSession::DeviceArrived(std::shared_ptr<UsbBackendDevice> Device) {
    if (Running) Events->DeviceArrived(std::move(Device));
}

void UsbSession::DeviceRemoved(const UsbRemoval& Removal) {
    if (Running) Events->DeviceRemoved(Removal);
}

}  // namespace lumo::usb
