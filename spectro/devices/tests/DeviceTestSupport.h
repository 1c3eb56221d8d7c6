#pragma once
// Helpers of the device tests: a fixture with the library started and a fresh base device, and
// an owning pointer that frees devices through Free().

#include <gtest/gtest.h>

#include <memory>

#include "spectro/LumoInit.h"
#include "devices/Prim.h"

namespace lumo::test {

template <class T = TLumoHardwarePrim>
using DevicePtr = TLumoDeviceOwner<T>;

template <class T = TLumoHardwarePrim>
DevicePtr<T> MakeDevice() {
    return DevicePtr<T>(CreateDevice<T>());
}

// The error code an ELumoError or general exception carries; 0 when Fn does not raise.
template <class Fn>
int CodeOf(Fn&& Call) {
    try {
        Call();
    } catch (const Exception& E) {
        return E.HelpContext();
    }
    return 0;
}

class WithDevice : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeLibrary();
        Device = MakeDevice();
    }
    void TearDown() override {
        Device.reset();
        FinalizeLibrary();
    }

    DevicePtr<> Device;
};

}  // namespace lumo::test
