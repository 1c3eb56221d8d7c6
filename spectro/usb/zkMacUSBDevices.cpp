/*
 * Turns the host layer's arrival and termination notifications into calls to DoArrivalOrRemoval,
 * which offers each device to the registered classes. StartMonitoring creates the port and two
 * iterators, then drains both; the port's callbacks and AddClass run the same two drain methods
 * later. The iterators come from the port, so they are dropped before it goes. One process-wide
 * registry is made on demand and freed at finalisation.
 */
#include "usb/zkMacUSBDevices.h"

#include <exception>
#include <string>

#include "base/zkDebug.h"
#include "rtl/Format.h"
#include "usb/UsbLogTexts.h"

namespace lumo {

namespace {

// Null before the first USBDevices call and again after finalisation, so a later call makes a
// fresh registry.
TzkMacUSBDevices* FUSBDevices = nullptr;

// Sends a message of the registry to the debug controller, when there is one.
void Report(TObject* Sender, const std::string& Text, TZkDebugMessageType Type) {
    if (TzkDebugController* C = ZkDebugController()) C->Debug(Sender, Text, Type);
}

// The value of a removal property when the bus reported it as a 32-bit number; a property of
// another number type is logged under Name, a missing one is silently absent.
bool ReadNumber(TObject* Sender, const usb::UsbService& Service, const char* Property,
                const char* Name, uint32_t& Value) {
    // Value is written only on success, so a caller can reuse one variable for several properties
    // and must test the result before using it.
    const std::optional<usb::UsbNumber> N = Service.Property(Property);
    if (!N) return false;
    if (N->Type != usb::UsbNumberType::SInt32) {
        Report(Sender,
               std::string("Unexpected number type for ") + Name +
                   " in registry upon device removal",
               dmtError);
        return false;
    }
    // The number is signed on the bus; the cast keeps its bits, so -2147483648 becomes 0x80000000.
    Value = static_cast<uint32_t>(N->Value);
    return true;
}

// The backend the bus runs on, as the log names it: what started, not what was asked for, so a
// record of simulated spectra says so.
std::string BackendInUse(const usb::UsbBackendStatus& Status) {
    if (Status.Result != usb::kUsbSuccess) return LUMO_LOG_USB_BACKEND_NONE;  // an empty bus in its place
    // The case with a devices file must come first, since the plain "sim" test below would match
    // it too.
    if (Status.Name == "sim" && !Status.DevicesFile.empty())
        return Format(LUMO_LOG_USB_BACKEND_SIM_FORMAT, {Status.DevicesFile});
    if (Status.Name == "sim") return LUMO_LOG_USB_BACKEND "sim (simulated spectrometers)";
    return LUMO_LOG_USB_BACKEND + Status.Name;
}

}  // namespace

TzkMacUSBDevices::~TzkMacUSBDevices() {
    // The device objects are freed while the port still exists; the base destructor's own Clear
    // then finds an empty list.
    Clear();
    FAddedIterator = nullptr;
    FRemovedIterator = nullptr;
    FNotifyPort.reset();
}

void TzkMacUSBDevices::AddClass(const TClass* AClass) {
    TzkUSBDevices::AddClass(AClass);
    // Before monitoring starts there is nothing to drain: the first StartMonitoring will offer the
    // devices present to this class.
    if (!FNotifyPort) return;
    usb::PumpUSBEvents();
    DeviceAdded(*FAddedIterator);
    DeviceRemoved(*FRemovedIterator);
}

void TzkMacUSBDevices::StartMonitoring() {
    // Starting without a class would drain the devices present with nobody to accept them.
    if (Classes().empty()) return;
    // The port doubles as the "already running" mark. It is set before the first drain, so a
    // nested call from a device class pumps events instead of making a second port.
    if (FNotifyPort) {
        usb::PumpUSBEvents();
        return;
    }
    FNotifyPort = usb::UsbNotificationPort::Create();
    const usb::UsbBackendStatus& Status = FNotifyPort->BackendStatus();
    // A failed backend is reported but does not end the method: the notifications are still
    // registered on the port.
    if (Status.Result != usb::kUsbSuccess) {
        Report(this, Format(LUMO_LOG_NO_BACKEND_FORMAT, {Status.Result}),
               dmtError);
        if (!Status.Reason.empty()) Report(this, Status.Reason, dmtError);
    }
    Report(this, BackendInUse(Status), dmtInfo);
    // The callbacks cast the void pointer back to TObject, so it must be stored as exactly that
    // type.
    void* RefCon = static_cast<TObject*>(this);
    FAddedIterator = &FNotifyPort->AddFirstMatchNotification(StaticDeviceAdded, RefCon);
    DeviceAdded(*FAddedIterator);
    FRemovedIterator = &FNotifyPort->AddTerminateNotification(StaticDeviceRemoved, RefCon);
    DeviceRemoved(*FRemovedIterator);
}

void TzkMacUSBDevices::DeviceAdded(usb::UsbIterator& Iterator) {
    while (std::optional<usb::UsbService> Service = Iterator.Next()) {
        // The try block sits inside the loop, so one device that raises does not keep those behind
        // it from being handled.
        try {
            const usb::UsbDevicePtr& Device = Service->Device();
            // A service without a device object is passed over silently.
            if (!Device) continue;
            TzkUSBDeviceInfo Info;
            Info.VendorID = Device->VendorID();
            Info.ProductID = Device->ProductID();
            Info.DeviceInterface = Device;
            Info.Path = USBLocationPath(Device->LocationID());
            Report(this,
                   Format(LUMO_LOG_ARRIVAL LUMO_LOG_DEVICE_FORMAT,
                          {Info.VendorID, Info.ProductID, Info.Path}),
                   dmtError);
            DoArrivalOrRemoval(Info, true);
        } catch (const std::exception& E) {
            Report(this, E.what(), dmtError);
        }
    }
}

void TzkMacUSBDevices::DeviceRemoved(usb::UsbIterator& Iterator) {
    while (std::optional<usb::UsbService> Service = Iterator.Next()) {
        try {
            // The identity is read from the service's properties and DeviceInterface stays empty.
            // A property that cannot be read leaves its default: an empty path or a zero id.
            TzkUSBDeviceInfo Info;
            uint32_t Value = 0;
            if (ReadNumber(this, *Service, "locationID", "locationID", Value))
                Info.Path = USBLocationPath(Value);
            if (ReadNumber(this, *Service, "idVendor", "VendorID", Value))
                Info.VendorID = static_cast<uint16_t>(Value);
            if (ReadNumber(this, *Service, "idProduct", "ProductID", Value))
                Info.ProductID = static_cast<uint16_t>(Value);
            Report(this,
                   Format(LUMO_LOG_REMOVAL LUMO_LOG_DEVICE_FORMAT,
                          {Info.VendorID, Info.ProductID, Info.Path}),
                   dmtInfo);
            DoArrivalOrRemoval(Info, false);
        } catch (const std::exception& E) {
            Report(this, E.what(), dmtError);
        }
    }
}

void TzkMacUSBDevices::StaticDeviceAdded(void* RefCon, usb::UsbIterator& Iterator) {
    // A null RefCon, or an object of another class, makes the cast yield null and the notification
    // is ignored.
    if (auto* Devices = dynamic_cast<TzkMacUSBDevices*>(static_cast<TObject*>(RefCon)))
        Devices->DeviceAdded(Iterator);
}

void TzkMacUSBDevices::StaticDeviceRemoved(void* RefCon, usb::UsbIterator& Iterator) {
    if (auto* Devices = dynamic_cast<TzkMacUSBDevices*>(static_cast<TObject*>(RefCon)))
        Devices->DeviceRemoved(Iterator);
}

TzkMacUSBDevices* USBDevices() {
    if (!FUSBDevices) FUSBDevices = new TzkMacUSBDevices;
    return FUSBDevices;
}

void InitializeZkMacUSBDevices() { USBDevices(); }

void FinalizeZkMacUSBDevices() noexcept {
    // A second finalisation, or one without a registry, does nothing.
    if (!FUSBDevices) return;
    // The objects go while the registry is still reachable by those who hear of their freeing.
    FUSBDevices->Clear();
    delete FUSBDevices;
    FUSBDevices = nullptr;
}

}  // namespace lumo
