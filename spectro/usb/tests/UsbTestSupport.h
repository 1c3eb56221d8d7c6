#pragma once
// Helpers of the USB driver tests: the library started over a simulated bus, standard output
// captured, and handles on devices of the bus taken through a port of the test's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "devices/CommonTypes.h"
#include "rtl/StdOut.h"
#include "seam/Seam.h"
#include "sim/usb/SimBus.h"
#include "sim/usb/SimGenericDevice.h"
#include "spectro/LumoInit.h"
#include "usb/UsbHost.h"
#include "usb/UsbNotification.h"

namespace lumo::test {

using Lines = std::vector<std::string>;

// A generic device as the spectrometers enumerate: one interface with bulk endpoints 0x01 out,
// 0x81 and 0x82 in (pipes 0, 1, 2).
inline std::shared_ptr<sim::usb::SimGenericDevice> GenericDevice(uint16_t Product = 0x0478,
                                                                 uint16_t Vendor = 0x1102) {
    return std::make_shared<sim::usb::SimGenericDevice>(Vendor, Product, 0xFF,
                                                        std::vector<uint8_t>{0x01, 0x81, 0x82});
}

class UsbFixture : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeLibrary();
        Previous = SetStdOutSink([this](std::string_view Line) { Out.emplace_back(Line); });
    }
    void TearDown() override {
        FinalizeLibrary();
        SetStdOutSink(Previous);
    }

    // A handle on the device of the bus at Location, taken through the test's own port.
    usb::UsbDevicePtr HandleAt(uint32_t Location) {
        if (!Port) {
            Port = usb::UsbNotificationPort::Create();
            Arrivals = &Port->AddFirstMatchNotification(nullptr, nullptr);
        } else {
            usb::PumpUSBEvents();
        }
        while (auto S = Arrivals->Next())
            if (S->Device()) Handles.push_back(S->Device());
        usb::UsbDevicePtr Found;
        for (const auto& H : Handles)
            if (H->LocationID() == Location && H->Attached()) Found = H;
        return Found;
    }

    // Whether a line equal to Line was written.
    bool Wrote(const std::string& Line) const {
        return std::find(Out.begin(), Out.end(), Line) != Out.end();
    }
    std::string Traffic() const { return Bus->Recorder().Lines(); }

    std::shared_ptr<sim::usb::SimBus> Bus = std::make_shared<sim::usb::SimBus>();
    station::ScopedOverride<std::shared_ptr<usb::UsbBackend>> Override{usb::SetBackendOverride,
                                                                       Bus};
    std::unique_ptr<usb::UsbNotificationPort> Port;
    usb::UsbIterator* Arrivals = nullptr;
    std::vector<usb::UsbDevicePtr> Handles;
    Lines Out;
    StdOutSink Previous;
};

}  // namespace lumo::test
