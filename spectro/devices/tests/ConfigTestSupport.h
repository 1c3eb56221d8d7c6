// Helpers of the configuration and calibration tests: a device whose files live in a temporary
// folder that also stands in for the host executable's folder, KRD texts of small curves, and a
// device class that records its hardware initialisation and answers scripted serial checks.
#pragma once

#include <string>
#include <vector>

#include "devices/tests/DeviceTestSupport.h"
#include "base/tests/TempFolder.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/HostPath.h"

namespace lumo::test {

using lumo::testing::ReadFile;
using lumo::testing::TempFolder;
using lumo::testing::WriteFile;

// One KRD data section of a single-row numeric node.
inline std::string KrdCurve(const std::string& Name, const std::vector<double>& X, const std::vector<double>& Y,
                            const std::string& Unit = "") {
    std::string Text = "[Data]\nName=" + Name + "\nType=Double\nNumberOfDataX=" + std::to_string(X.size()) +
                       "\nNumberOfDataY=2\n";
    if (!Unit.empty()) Text += "X-Unit=nm\nY-Unit=" + Unit + "\n";
    Text += "Data\n";
    for (size_t I = 0; I < X.size(); ++I) Text += Format("%g\t%g\n", {X[I], Y[I]});
    return Text + "\n";
}

// One KRD data section of a 1 x 1 text node.
inline std::string KrdText(const std::string& Name, const std::string& Value) {
    return "[Data]\nName=" + Name + "\nType=String\nNumberOfDataX=1\nNumberOfDataY=1\nData\n" + Value + "\n\n";
}

// A KRD file whose curve is the section named Curve, followed by the other sections.
inline std::string KrdFile(const std::string& Curve, const std::string& Sections) {
    return "[Curve Information]\nName=" + Curve + "\nData=" + Curve + "\n\n" + Sections;
}

// A base device with a temporary folder that is the host executable's folder during the test.
class WithDeviceFiles : public WithDevice {
protected:
    void SetUp() override {
        WithDevice::SetUp();
        PreviousHostFolder = SetHostExecutableFolder(Folder.Path() + "/");
    }
    void TearDown() override {
        SetHostExecutableFolder(PreviousHostFolder);
        WithDevice::TearDown();
    }

    std::string Path(const std::string& Name) const { return Folder / Name; }
    // Writes the configuration dev42.ini and loads it.
    void LoadIni(const std::string& Text) {
        WriteFile(Path("dev42.ini"), Text);
        Device->ConfigFileName = Path("dev42.ini");
        Device->LoadConfig(Path("dev42.ini"));
    }

    TempFolder Folder;
    std::string PreviousHostFolder;
};

// Records Initialize calls; answers the serial checks and may raise from Initialize.
class TSpyDevice : public TLumoHardwarePrim {
public:
    static const TLumoClass* StaticClass() {
        static const TLumoClass Class("TSpyDevice", TLumoHardwarePrim::StaticClass(),
                                      [] { return static_cast<TLumoHardwarePrim*>(new TSpyDevice); });
        return &Class;
    }
    const TLumoClass* ClassType() const override { return StaticClass(); }

    int16_t Initialize(bool Force) override {
        Forces.push_back(Force);
        if (Raise) throw Exception("raised", RaiseCode);
        Initialized = true;
        return 0;
    }
    bool CheckConfigFileSerial() override { return ConfigSerialOk; }
    bool CheckCalibFileSerial() override { return CalibSerialOk; }

    std::vector<bool> Forces;
    bool ConfigSerialOk = true;
    bool CalibSerialOk = true;
    bool Raise = false;
    int RaiseCode = 0;
};

}  // namespace lumo::test
