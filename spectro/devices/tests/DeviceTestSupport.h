#pragma once
// Helpers of the device tests: a fixture with the library started and a fresh base device, an
// owning pointer that frees devices through Free(), and the bytes of a file.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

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

// The bytes of a file, each given as an int.
inline std::string Bytes(std::initializer_list<int> Values) {
    std::string Out;
    for (int V : Values) Out.push_back(static_cast<char>(V));
    return Out;
}

}  // namespace lumo::test
