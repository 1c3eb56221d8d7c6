#pragma once
// The library over a simulated bus with one device plugged at SimBusLocation and a handle on it:
// where the fuzz targets of the USB transports start. Standard output and the recorder are off.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "rtl/StdOut.h"
#include "sim/usb/SimBus.h"
#include "spectro/LumoInit.h"
#include "usb/UsbHost.h"
#include "usb/UsbNotification.h"

inline constexpr uint32_t SimBusLocation = 0x14100000;

template <class TDevice>
struct SimBusRig {
    std::shared_ptr<sim::usb::SimBus> Bus = std::make_shared<sim::usb::SimBus>();
    std::shared_ptr<TDevice> Device;
    std::unique_ptr<lumo::usb::UsbNotificationPort> Port;
    lumo::usb::UsbDevicePtr Handle;

    explicit SimBusRig(std::shared_ptr<TDevice> Plugged) : Device(std::move(Plugged)) {
        lumo::InitializeLibrary();
        lumo::SetStdOutSink([](std::string_view) {});
        lumo::usb::SetBackendOverride(Bus);
        Bus->Recorder().SetEnabled(false);
        Bus->Plug(Device, SimBusLocation);
        Port = lumo::usb::UsbNotificationPort::Create();
        auto& Arrivals = Port->AddFirstMatchNotification(nullptr, nullptr);
        while (auto S = Arrivals.Next())
            if (S->Device()) Handle = S->Device();
        if (!Handle) std::abort();
    }
};
