// Helpers of the C-interface tests: the library started and finalised around each test (so
// handles start at 0), standard output captured, the C interface's switches at their load values.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capi/LumoCapi.h"
#include "devices/CommonTypes.h"
#include "rtl/StdOut.h"
#include "spectro/LumoInit.h"
#include "usb/UsbLogTexts.h"

namespace lumo::test {

class CapiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeLibrary();
        capi::RaiseExceptions = false;
        capi::AllowWriteData = true;
        capi::AllowLoadTestData = true;
        Previous = SetStdOutSink([this](std::string_view Line) { Out.emplace_back(Line); });
    }
    void TearDown() override {
        FinalizeLibrary();
        SetStdOutSink(Previous);
    }

    // Out without the USB backend's line, which the first lookup of a handle writes as it starts
    // the bus.
    std::vector<std::string> OutBesideTheBusStart() const {
        std::vector<std::string> Lines;
        for (const std::string& Line : Out)
            if (!Line.starts_with(LUMO_LOG_USB_BACKEND)) Lines.push_back(Line);
        return Lines;
    }

    std::vector<std::string> Out;
    StdOutSink Previous;
};

}  // namespace lumo::test
