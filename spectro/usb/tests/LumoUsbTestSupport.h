#pragma once
// Helpers of the EZ-USB and interface-electronics tests: device objects made for a test and
// freed after it, attached to a device of the simulated bus, and the control traffic in short.

#include <cstdio>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "sim/usb/SimLumo.h"
#include "usb/tests/UsbTestSupport.h"
#include "usb/zkFX2WinUSB.h"

namespace lumo::test {

inline constexpr uint32_t LumoAt = 0x14100000;

class LumoUsbFixture : public UsbFixture {
protected:
    void TearDown() override {
        for (TzkUSBDevice* D : Made) D->Free();
        UsbFixture::TearDown();
    }
    // A new object of T, freed after the test.
    template <class T>
    T* Make() {
        Made.push_back(T::StaticClass()->Create());
        return static_cast<T*>(Made.back());
    }
    // An object of T holding Device, plugged at LumoAt; not yet open itself.
    template <class T>
    T* Attached(std::shared_ptr<sim::usb::SimDevice> Device) {
        const auto& D = Device->Description();
        const uint16_t Vendor = D.VendorID, Product = D.ProductID;
        Bus->Plug(std::move(Device), LumoAt);
        T* Object = Make<T>();
        Object->SetDeviceInfo({USBLocationPath(LumoAt), Vendor, Product, HandleAt(LumoAt)});
        return Object;
    }
    std::shared_ptr<sim::usb::SimLumoDevice> Lumo(sim::usb::SimLumoModel Model, bool Running) {
        return std::make_shared<sim::usb::SimLumoDevice>(Model, Running);
    }
    // Control requests since the last Clear, as "RT RQ VVVV IIII LLLL" (the setup stage).
    std::vector<std::string> Requests() const {
        std::vector<std::string> Lines;
        for (const auto& R : Bus->Recorder().Select(
                 sim::usb::SimRecordFilter::Of(sim::usb::SimRecordKind::Control))) {
            char Buf[32];
            std::snprintf(Buf, sizeof Buf, "%02X %02X %04X %04X %04X", R.Setup.RequestType,
                          R.Setup.Request, R.Setup.Value, R.Setup.Index, R.Setup.Length);
            Lines.emplace_back(Buf);
        }
        return Lines;
    }
    void Clear() { Bus->Recorder().Clear(); }

    std::vector<TzkUSBDevice*> Made;
};

// What F raises as exactly E, with its message and help context.
template <class E, class Fn>
inline std::pair<std::string, int> Raised(Fn&& F) {
    try {
        F();
    } catch (const E& X) {
        EXPECT_EQ(typeid(X), typeid(E)) << X.what();
        return {X.Message(), X.HelpContext()};
    }
    ADD_FAILURE() << "nothing raised";
    return {};
}

}  // namespace lumo::test
