// The simulated USB bus: a backend of the host layer whose devices are models in this process.
// Events are posted as a real bus posts them; a virtual millisecond clock replaces waiting, so a
// transfer that would wait ends at once with a time-out and advances the clock by it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/usb/SimDevice.h"
#include "sim/usb/SimRecorder.h"
#include "usb/UsbBackend.h"

namespace sim::usb {

class SimAttachment;

class SimBus final : public lumo::usb::UsbBackend, private lumo::usb::UsbVirtualClock {
public:
    SimBus();
    ~SimBus() override;
    SimBus(const SimBus&) = delete;
    SimBus& operator=(const SimBus&) = delete;

    // Puts Device on the bus at Location and posts its arrival. Raises std::invalid_argument when
    // the location is taken or the device is on a bus already.
    void Plug(std::shared_ptr<SimDevice> Device, uint32_t Location);
    // Takes the device at Location off the bus and posts its removal; false when there is none.
    bool Unplug(uint32_t Location);
    // Removal, then arrival of the same device at Location.
    bool Replug(uint32_t Location);
    std::shared_ptr<SimDevice> DeviceAt(uint32_t Location) const;
    // Locations in the order the devices were plugged.
    std::vector<uint32_t> Locations() const;

    uint64_t Milliseconds() const override { return Clock; }
    void Advance(uint32_t Milliseconds) override { Clock += Milliseconds; }
    // While on, the host layer makes the run-time clock and sleep follow this bus.
    void DriveRuntimeClock(bool On) { ClockDrives = On; }
    SimRecorder& Recorder() { return FRecorder; }

    // A start that fails with this result and reason (a devices file that was refused).
    void FailStart(UsbResult Result, std::string Reason);

    const char* Name() const override { return "sim"; }
    lumo::usb::UsbStartResult Start(lumo::usb::UsbEventSink& Sink) override;
    void Poll() override {}
    void Stop() override { FSink = nullptr; }
    std::vector<std::shared_ptr<lumo::usb::UsbBackendDevice>> PresentDevices() override;
    lumo::usb::UsbVirtualClock* RuntimeClock() override { return ClockDrives ? this : nullptr; }

private:
    friend class SimDevice;
    friend class SimHandle;
    friend class SimAttachment;
    struct Slot {
        std::shared_ptr<SimDevice> Device;
        std::shared_ptr<SimAttachment> Attachment;
    };
    void Enumerate(Slot& S);
    void Detach(Slot& S, bool PowerLost);
    void Reenumerate(SimDevice& Device);
    Slot* Find(uint32_t Location);

    std::vector<Slot> Slots;
    lumo::usb::UsbEventSink* FSink = nullptr;
    uint64_t Clock = 0;
    bool ClockDrives = false;
    SimRecorder FRecorder;
    lumo::usb::UsbStartResult StartFailure;
};

}  // namespace sim::usb
