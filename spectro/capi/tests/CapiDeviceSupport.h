// Helpers of the C-interface tests of measuring, data and colour: scripted devices in the device
// list, a temporary folder standing in for the host executable's folder, and the configuration
// of 401 pixels at 380 .. 780 nm.
#pragma once

#include <string>

#include "base/tests/TempFolder.h"
#include "capi/tests/CapiTestSupport.h"
#include "devices/LumoDeviceList.h"
#include "devices/tests/support/ScriptedDevice.h"
#include "rtl/HostPath.h"

namespace lumo::test {

using lumo::testing::TempFolder;
using lumo::testing::WriteFile;

inline constexpr const char* Config401 =
    "[Spectrometer]\nPixel=401\nActivePixel=401\nADC_BITS=15\nIntTimeMin=10\n"
    "[Wavelength Calibration]\nC0=379\nC1=1\n";

class CapiDevices : public CapiFixture {
protected:
    void SetUp() override {
        CapiFixture::SetUp();
        PreviousHostFolder = SetHostExecutableFolder(Folder.Path() + "/");
    }
    void TearDown() override {
        SetHostExecutableFolder(PreviousHostFolder);
        CapiFixture::TearDown();
    }

    std::string Path(const std::string& Name) const { return Folder / Name; }
    static TLumoHardwarePrim& Dev(int32_t Handle) { return *DeviceList().GetDevice(Handle); }

    // A device taken into the device list; its handle.
    static int32_t Add(TLumoHardwarePrim* Device) { return DeviceList().AddEx(Device); }
    static int32_t AddScripted(const TScriptedGeometry& Geometry = {}) {
        auto* Device = CreateDevice<TScriptedDevice>();
        Device->Setup(Geometry);
        return Add(Device);
    }
    // Writes dev.ini (Config401 unless given) as the device's configuration and loads it.
    void Configure(int32_t Handle, const std::string& Text = Config401) {
        WriteFile(Path("dev.ini"), Text);
        Dev(Handle).ConfigFileName = Path("dev.ini");
        Dev(Handle).LoadConfig(Path("dev.ini"));
    }

    TempFolder Folder;
    std::string PreviousHostFolder;
};

}  // namespace lumo::test
