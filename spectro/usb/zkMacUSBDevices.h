#pragma once
// The registry on the USB host layer: arrival and removal notifications of every USB device,
// delivered in the caller's thread, and the process-wide registry USBDevices.

#include <memory>

#include "usb/UsbNotification.h"
#include "usb/zkUSBDevices.h"

namespace lumo {

class TzkMacUSBDevices : public TzkUSBDevices {
public:
    TzkMacUSBDevices() = default;
    // Frees every device object, then the notification port (dropping what it still queues).
    ~TzkMacUSBDevices() override;

    // Registers the class; once monitoring runs, what is pending is delivered now.
    void AddClass(const TClass* AClass) override;
    // Does nothing while no class is registered. The first call makes the notification port
    // and hands the devices present to the classes; every later call runs the event pump, so
    // arrivals and removals reach the classes at every access. A bus that cannot be reached
    // is logged once and monitored as an empty bus.
    void StartMonitoring();
    // Drain an iterator: each service is handled on its own, a failure only logged.
    void DeviceAdded(usb::UsbIterator& Iterator);
    void DeviceRemoved(usb::UsbIterator& Iterator);
    // The callbacks of the notifications; RefCon is the registry.
    static void StaticDeviceAdded(void* RefCon, usb::UsbIterator& Iterator);
    static void StaticDeviceRemoved(void* RefCon, usb::UsbIterator& Iterator);

    usb::UsbNotificationPort* NotifyPort() const { return FNotifyPort.get(); }
    usb::UsbIterator* AddedIterator() const { return FAddedIterator; }
    usb::UsbIterator* RemovedIterator() const { return FRemovedIterator; }

private:
    std::unique_ptr<usb::UsbNotificationPort> FNotifyPort;
    usb::UsbIterator* FAddedIterator = nullptr;
    usb::UsbIterator* FRemovedIterator = nullptr;
};

// The registry, made on first use; freed by the library's finalisation.
TzkMacUSBDevices* USBDevices();

// Library start-up step "USB registry". The finalisation frees the registry with every device
// object and its notification port, which stops the bus backend; the next start chooses it anew.
void InitializeZkMacUSBDevices();
void FinalizeZkMacUSBDevices() noexcept;

}  // namespace lumo
