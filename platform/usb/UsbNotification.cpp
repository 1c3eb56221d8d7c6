/*
 * Fans the session's arrivals and removals out to one queue per port and delivers them in
 * PumpUSBEvents, on the caller's thread. The ports share one session: the first Create starts it,
 * later ones join it, and the destructor of the last port retires it. An event comes from the
 * backend through the session to PortEvents, which queues it on the live ports; the pump then
 * moves it into the first-match or terminate iterator and calls that iterator's callback. A port's
 * state is held by shared pointer, so a pump can finish with it after the port is gone.
 */
#include "usb/UsbNotification.h"

#include <algorithm>
#include <vector>

#include "usb/UsbSession.h"

namespace lumo::usb {

namespace {

struct Event {
    std::shared_ptr<UsbBackendDevice> Device;  // null for a removal
    UsbRemoval Removal;
};

struct Notification {
    UsbIterator Iterator;
    UsbNotificationCallback Callback = nullptr;
    void* RefCon = nullptr;
};

}  // namespace

struct UsbNotificationPort::State {
    std::shared_ptr<UsbSession> Session;
    std::deque<Event> Queue;
    Notification FirstMatch;
    Notification Terminate;
    // Set by the port's destructor; a pump that still holds this state tests it before each event.
    bool Destroyed = false;
};

namespace {

// The live ports, in creation order, and the session they share. Plain globals: the layer has no
// thread and takes no lock.
std::vector<std::shared_ptr<UsbNotificationPort::State>> Ports;
// Not owning: the live ports hold the session, so this is cleared when the last of them goes.
UsbSession* ActiveSession = nullptr;
bool Pumping = false;

// Counts of the events each port held when a pump began; kept to avoid allocating per pump.
std::vector<size_t> Snapshot;

// The session's events, queued on every live port.
struct PortEvents final : UsbEventSink {
    void DeviceArrived(std::shared_ptr<UsbBackendDevice> Device) override;
    void DeviceRemoved(const UsbRemoval& Removal) override;
} Events;

}  // namespace

UsbService UsbService::Arrival(UsbDevicePtr Device) {
    UsbService S;
    S.FDevice = std::move(Device);
    return S;
}

UsbService UsbService::Removal(const UsbRemoval& Properties) {
    UsbService S;
    S.Properties = Properties;
    return S;
}

// An arrival answers from its device descriptor, a removal from what the bus reported. Names match
// exactly; an unknown one gives none.
std::optional<UsbNumber> UsbService::Property(std::string_view Name) const {
    if (FDevice) {
        const auto Number = [](int64_t V) { return UsbNumber{UsbNumberType::SInt32, V}; };
        if (Name == "locationID") return Number(FDevice->LocationID());
        if (Name == "idVendor") return Number(FDevice->VendorID());
        if (Name == "idProduct") return Number(FDevice->ProductID());
        return std::nullopt;
    }
    if (Name == "locationID") return Properties.LocationID;
    if (Name == "idVendor") return Properties.VendorID;
    if (Name == "idProduct") return Properties.ProductID;
    return std::nullopt;
}

std::optional<UsbService> UsbIterator::Next() {
    if (Services.empty()) return std::nullopt;
    UsbService S = std::move(Services.front());
    Services.pop_front();
    return S;
}

std::unique_ptr<UsbNotificationPort> UsbNotificationPort::Create() {
    auto S = std::make_shared<State>();
    // A non-null ActiveSession means a port is live, so Ports.front() exists.
    if (ActiveSession)
        S->Session = Ports.front()->Session;
    else
        S->Session = UsbSession::Start(Events);
    // The new port is not in Ports yet, so events posted while the backend starts are not queued
    // for it; this list supplies those devices. They go straight into the iterator, without a
    // callback.
    for (auto& Device : S->Session->Backend().PresentDevices())
        S->FirstMatch.Iterator.Services.push_back(
            UsbService::Arrival(std::make_shared<UsbDevice>(S->Session, std::move(Device))));
    ActiveSession = S->Session.get();
    Ports.push_back(S);
    return std::unique_ptr<UsbNotificationPort>(new UsbNotificationPort(std::move(S)));
}

UsbNotificationPort::UsbNotificationPort(std::shared_ptr<State> S) : S(std::move(S)) {}

UsbNotificationPort::~UsbNotificationPort() {
    S->Destroyed = true;
    // Together with Destroyed this ends the loop of a pump that is working on a copy of the port
    // list.
    S->Queue.clear();
    Ports.erase(std::find(Ports.begin(), Ports.end(), S));
    if (Ports.empty()) {
        ActiveSession = nullptr;
        // Stops the posting only; devices made from this session still hold it.
        S->Session->Retire();
    }
}

const UsbBackendStatus& UsbNotificationPort::BackendStatus() const { return S->Session->Status(); }

UsbIterator& UsbNotificationPort::AddFirstMatchNotification(UsbNotificationCallback Callback,
                                                            void* RefCon) {
    S->FirstMatch.Callback = Callback;
    S->FirstMatch.RefCon = RefCon;
    return S->FirstMatch.Iterator;
}

UsbIterator& UsbNotificationPort::AddTerminateNotification(UsbNotificationCallback Callback,
                                                           void* RefCon) {
    S->Terminate.Callback = Callback;
    S->Terminate.RefCon = RefCon;
    return S->Terminate.Iterator;
}

size_t UsbNotificationPort::QueuedEvents() const { return S->Queue.size(); }

void PortEvents::DeviceArrived(std::shared_ptr<UsbBackendDevice> Device) {
    for (auto& Port : Ports) Port->Queue.push_back(Event{Device, {}});
}

void PortEvents::DeviceRemoved(const UsbRemoval& Removal) {
    for (auto& Port : Ports) Port->Queue.push_back(Event{nullptr, Removal});
}

void PumpUSBEvents() {
    if (Pumping || !ActiveSession) return;
    Pumping = true;
    struct Done {
        // Clears the flag on the early return below and when a callback throws, too.
        ~Done() { Pumping = false; }
    } Guard;
    ActiveSession->Backend().Poll();

    bool Any = false;
    Snapshot.resize(Ports.size());
    for (size_t I = 0; I < Ports.size(); ++I) {
        // Counted after Poll, so what Poll posted is delivered now. With 2 counted, a third event
        // posted by a callback stays queued.
        Snapshot[I] = Ports[I]->Queue.size();
        Any = Any || Snapshot[I] > 0;
    }
    if (!Any) return;

    // Callbacks may destroy or create ports: work on a copy of the list.
    const std::vector<std::shared_ptr<UsbNotificationPort::State>> Busy(Ports);
    const std::vector<size_t> Counts(Snapshot);
    for (size_t I = 0; I < Busy.size(); ++I) {
        const auto& Port = Busy[I];
        for (size_t N = 0; N < Counts[I] && !Port->Destroyed && !Port->Queue.empty(); ++N) {
            Event E = std::move(Port->Queue.front());
            Port->Queue.pop_front();
            Notification& To = E.Device ? Port->FirstMatch : Port->Terminate;
            To.Iterator.Services.push_back(
                E.Device ? UsbService::Arrival(std::make_shared<UsbDevice>(Port->Session, std::move(E.Device)))
                         : UsbService::Removal(E.Removal));
            // Without a callback the service waits in the iterator until the port's owner takes
            // it.
            if (To.Callback) To.Callback(To.RefCon, To.Iterator);
        }
    }
}

}  // namespace lumo::usb
