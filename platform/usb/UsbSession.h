// The running backend behind the ports and the handles (internal to the host layer). Ports keep
// it posting; handles keep it loaded, so a loaded simulator goes away only with the last handle.
#pragma once

#include <memory>

#include "rtl/DateTime.h"
#include "rtl/Timing.h"
#include "usb/UsbBackend.h"

namespace lumo::usb {

class UsbSession final : public UsbEventSink {
public:
    // Chooses the backend (override, else LUMO4_USB_BACKEND) and starts it; its arrivals and
    // removals go to Events while it runs.
    static std::shared_ptr<UsbSession> Start(UsbEventSink& Events);
    ~UsbSession();
    UsbSession(const UsbSession&) = delete;
    UsbSession& operator=(const UsbSession&) = delete;

    UsbBackend& Backend() { return *FBackend; }
    const UsbBackendStatus& Status() const { return FStatus; }
    // Stops the backend posting (the last port went); idempotent.
    void Retire();

    void DeviceArrived(std::shared_ptr<UsbBackendDevice> Device) override;
    void DeviceRemoved(const UsbRemoval& Removal) override;

private:
    UsbSession() = default;
    void Begin(std::shared_ptr<UsbBackend> Backend, void* Library, std::string Name);
    void FailOver(UsbResult Result, std::string Reason);

    UsbEventSink* Events = nullptr;
    void* Library = nullptr;  // the loaded simulator; released last
    std::shared_ptr<UsbBackend> FBackend;
    UsbBackendStatus FStatus;
    bool Running = false;
    bool ClockFollows = false;
    ClockFunction PreviousClock;
    SleepFunction PreviousSleep;
};

}  // namespace lumo::usb
