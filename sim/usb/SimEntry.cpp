// The one export of libLumoUsbSim.so: a simulated bus with the devices of a devices file, whose
// clock the host layer's run-time clock follows.
#include <cstdint>

#include "sim/usb/SimBus.h"
#include "sim/usb/SimDevicesFile.h"

extern "C" __attribute__((visibility("default"))) lumo::usb::UsbBackend* LumoUsbSimCreateBackend(
    uint32_t Version, const char* DevicesFile) {
    if (Version != lumo::usb::kUsbBackendVersion) return nullptr;
    try {
        auto* Bus = new sim::usb::SimBus;
        Bus->DriveRuntimeClock(true);
        sim::usb::LoadDevicesFile(*Bus, DevicesFile ? DevicesFile : "");
        return Bus;
    } catch (...) {
        return nullptr;
    }
}
