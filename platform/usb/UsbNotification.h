// Arrival and removal notifications and the run loop that delivers them. There is no thread and
// no lock: events wait in their port until the caller's thread runs PumpUSBEvents.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "usb/UsbBackend.h"
#include "usb/UsbDevice.h"

namespace lumo::usb {

// A device that arrived (with its handle) or left (with the properties the bus reported).
class UsbService {
public:
    static UsbService Arrival(UsbDevicePtr Device);
    static UsbService Removal(const UsbRemoval& Properties);

    // The arrived device; null for a removal.
    const UsbDevicePtr& Device() const { return FDevice; }
    // "locationID", "idVendor" or "idProduct"; none when the bus did not report it.
    std::optional<UsbNumber> Property(std::string_view Name) const;

private:
    UsbDevicePtr FDevice;
    UsbRemoval Properties;
};

class UsbIterator {
public:
    // Takes the next pending service; none when the iterator is drained.
    std::optional<UsbService> Next();
    size_t Pending() const { return Services.size(); }

private:
    friend class UsbNotificationPort;
    friend void PumpUSBEvents();
    std::deque<UsbService> Services;
};

// Called after a service was added to Iterator; it should drain it.
using UsbNotificationCallback = void (*)(void* RefCon, UsbIterator& Iterator);

class UsbNotificationPort {
public:
    // Starts the backend when no port exists (choosing it anew); never raises for a backend
    // that cannot start. The first-match iterator starts with the devices present.
    static std::unique_ptr<UsbNotificationPort> Create();
    // Drops the events still queued; the last port stops the backend.
    ~UsbNotificationPort();
    UsbNotificationPort(const UsbNotificationPort&) = delete;
    UsbNotificationPort& operator=(const UsbNotificationPort&) = delete;

    const UsbBackendStatus& BackendStatus() const;

    UsbIterator& AddFirstMatchNotification(UsbNotificationCallback Callback, void* RefCon);
    UsbIterator& AddTerminateNotification(UsbNotificationCallback Callback, void* RefCon);
    // Events waiting for the next pump.
    size_t QueuedEvents() const;

    struct State;

private:
    explicit UsbNotificationPort(std::shared_ptr<State> S);
    std::shared_ptr<State> S;
};

// The main run loop, in the caller's thread: polls the backend, then hands the events queued when
// it began to their iterators one at a time, calling the iterator's callback after each. Events
// posted meanwhile wait for the next pump; a pump inside a callback returns at once.
void PumpUSBEvents();

}  // namespace lumo::usb
