// Spectrum files of the device and the geometry of the VISO probe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "devices/tests/DeviceTestSupport.h"
#include "base/tests/TempFolder.h"
#include "base/zkNumNode.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"

namespace lumo {
namespace {

using lumo::testing::TempFolder;
using lumo::testing::ReadFile;
using lumo::testing::WriteFile;

// Seven aperture entries, the last two of size 0, with a neutral distance scale. Index 2 holds
// 1.0, which at a distance of 500 gives a spot of 50.
class Viso : public test::WithDevice {
protected:
    void SetUp() override {
        WithDevice::SetUp();
        Device->VisoApertureSizes = {0.25, 0.5, 1.0, 1.5, 3.0, 0, 0};
        Device->DistanceDenominator = 1;
        Device->DistanceOffset = 0;
    }
};

TEST_F(Viso, SpotSizeAndFieldOfView) {
    EXPECT_DOUBLE_EQ(Device->CalculateVISOSpotSize(500, 2), 50.0);
    // The full angle of the spot seen from the distance: 2 x atan(25 / 500) is 5.72481 degrees.
    EXPECT_NEAR(Device->CalculateVISOFieldOfView(500, 50), 5.72481, 1e-4);
    // The first index past the table and the first before it. The -1 for an unknown aperture is
    // passed on unscaled as the spot size.
    for (int32_t Aperture : {7, -1}) {
        EXPECT_EQ(Device->GetViso100ApertureSize(Aperture), -1.0) << Aperture;
        EXPECT_EQ(Device->CalculateVISOSpotSize(500, Aperture), -1.0) << Aperture;
    }
    // The -1 of an unknown aperture is not filtered here. It enters the formula as a size and
    // gives the small negative angle 2 x atan(-0.5 / 500).
    EXPECT_NEAR(Device->CalculateVISOFieldOfView(500, -1), -0.114592, 1e-6);
    EXPECT_EQ(Device->CalculateVISOSpotSize(500, 5), 0.0);
    EXPECT_EQ(Device->CalculateVISOFieldOfView(0, 50), 0.0);

    // A zero denominator must yield 0 and not a division by zero.
    Device->DistanceDenominator = 0;
    EXPECT_EQ(Device->CalculateVISOSpotSize(500, 2), 0.0);
    EXPECT_EQ(Device->CalculateVISOFieldOfView(500, 0), 0.0);
}

TEST_F(Viso, TheCurrentSetsApertureAndDistance) {
    // The getters take aperture and distance from the current set and must agree with the direct
    // calls above for index 2 and 500.
    Device->SetViso100(2);
    Device->SetViso100Distance(500);
    EXPECT_DOUBLE_EQ(Device->GetViso100SpotSize(), 50.0);
    EXPECT_NEAR(Device->GetViso100FieldOfView(), 5.72481, 1e-4);
}

class SpectrumFiles : public test::WithDevice {
protected:
    TempFolder Folder;
};

TEST_F(SpectrumFiles, LoadData) {
    // An invalid non-null pointer, so the null checks prove that LoadData writes its output on
    // failure too. It must not be dereferenced or freed.
    TZkDataNode* Node = reinterpret_cast<TZkDataNode*>(1);
    for (const std::string& Name : {std::string(), Folder / "missing.krd", Folder / "no/such.krd"}) {
        EXPECT_FALSE(TLumoHardwarePrim::LoadData(Name, Node)) << Name;
        EXPECT_EQ(Node, nullptr);
    }
    WriteFile(Folder / "empty.krd", "");
    // An empty file counts as no data and returns false, while the oversized file below raises an
    // exception.
    EXPECT_FALSE(TLumoHardwarePrim::LoadData(Folder / "empty.krd", Node));
    EXPECT_EQ(Node, nullptr);

    // A file the reader refuses: larger than any spectrum file, without taking the space.
    const std::string Huge = Folder / "huge.krd";
    const int Fd = ::open(Huge.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(Fd, 0);
    // ftruncate sets the length without writing any data, which keeps the test quick.
    ASSERT_EQ(::ftruncate(Fd, 257LL * 1024 * 1024), 0);
    ::close(Fd);
    EXPECT_THROW(TLumoHardwarePrim::LoadData(Huge, Node), EInOutError);

    TZkNumNode* Curve = TZkNumNode::Create("Curve", nullptr, 3, 1, dtDouble, {});
    // More digits than the file keeps, over very different magnitudes and with one negative value,
    // so that rounding and sign both show.
    const double Values[] = {1.234567, -0.000123456, 98765.4321};
    for (int32_t I = 0; I < 3; ++I) {
        Curve->PutX(I, 400 + I);
        Curve->PutExtended(I, 0, Values[I]);
    }
    const std::string Saved = Folder / "curve.krd";
    TLumoHardwarePrim::SaveData(Saved, Curve);
    Curve->Free();
    // LoadData builds a separate tree that belongs to the caller, which is why the saved curve can
    // be freed first and Node is freed at the end.
    ASSERT_TRUE(TLumoHardwarePrim::LoadData(Saved, Node));
    ASSERT_NE(Node, nullptr);
    ASSERT_EQ(Node->GetXDim(), 3);
    for (int32_t I = 0; I < 3; ++I) {
        EXPECT_EQ(Node->GetX(I), 400 + I);
        // The file holds five significant digits, so the values are compared as text of that
        // length. 1.234567 would not equal the loaded number directly.
        EXPECT_EQ(FloatToStrGeneral(Node->GetExtended(I, 0), 5), FloatToStrGeneral(Values[I], 5));
    }
    Node->Free();
}

TEST_F(SpectrumFiles, SaveSpectrumWritesTheVisiblePixelsAndTheConditions) {
    // Of 1024 pixels 10 are dead and 1000 visible, so the file must cover pixels 10 to 1009 and
    // drop 14 at the end.
    Device->SetPixels(1024);
    Device->SetDeadPixels(10);
    Device->SetVisiblePixels(1000);
    for (int32_t P = 0; P < 1024; ++P) {
        // Wavelength and value differ from pixel to pixel, so a start shifted by one pixel shows
        // in the first data row.
        Device->SetXArray(P, 370.123456 + 0.5 * P);
        Device->SetData(P, 1.0 / (P + 3));
    }
    Device->SetIntegrationTime(200);
    Device->CalibrationUnit = "W/(sr nm)";
    const std::string Path = Folder / "spectrum.krd";
    ASSERT_EQ(Device->SaveSpectrum(Path), 0);
    EXPECT_EQ(Device->DataNode->GetXDim(), 1000);

    const std::string Text = ReadFile(Path);
    std::vector<std::string> Lines;
    for (size_t Start = 0, End; Start < Text.size(); Start = End + 1) {
        // find returns npos for a last line without a newline, and the minimum turns that into the
        // end of the text.
        End = std::min(Text.find('\n', Start), Text.size());
        Lines.push_back(Text.substr(Start, End - Start));
    }
    auto Has = [&](const std::string& Line) {
        return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
    };
    for (const char* Line :
         {"[Curve Information]", "Name=LumoData", "Data=LumoData", "[Measurement Conditions]",
          "Range [nm]=380..780", "Integration Time [ms]=200", "VISO100File=", "NumberOfDataX=1000",
          "NumberOfDataY=2", "X-Unit=nm", "Y-Unit=W/sr nm"})
        EXPECT_TRUE(Has(Line)) << Line;
    // The data lines follow the line that gives the number of rows; the first is pixel 10.
    auto First = std::find(Lines.begin(), Lines.end(), "NumberOfDataY=2");
    // The empty test must come before the first character is read, and the cast is needed because
    // isdigit is undefined for negative char values.
    while (First != Lines.end() && (First->empty() || !std::isdigit(static_cast<unsigned char>((*First)[0]))))
        ++First;
    ASSERT_NE(First, Lines.end());
    // A row is the wavelength, a tab and the value, each with five digits. Pixel 10 lies at
    // 370.123456 + 5 nm.
    EXPECT_EQ(*First, FloatToStrGeneral(Device->GetXArray(10), 5) + "\t" +
                          FloatToStrGeneral(Device->GetData(10), 5));

    TZkDataNode* Back = nullptr;
    ASSERT_TRUE(TLumoHardwarePrim::LoadData(Path, Back));
    EXPECT_EQ(Back->GetXDim(), 1000);
    TZkDataNode* Conditions = Back->FindChild("Measurement Conditions");
    ASSERT_NE(Conditions, nullptr);
    const char* const Names[] = {"MaxCounts", "Range", "Integration Time", "Averaging",
                                 "Spectrometer Type", "VISO100 Aperture", "VISO100 Distance",
                                 "Density Filter", "Configuration", "Calibration", "VISO100File",
                                 "Offset", "CCDTemperature", "SerialNumber"};
    // The count is asserted first because the loop reads the nodes by index. The order of the
    // names is part of what is checked.
    ASSERT_EQ(Conditions->GetNodeCount(), 14);
    for (int32_t I = 0; I < 14; ++I) EXPECT_EQ(Conditions->GetNode(I)->GetName(), Names[I]);
    Back->Free();

    // Saving raises for a folder that does not exist and does not create it on the way.
    EXPECT_THROW(Device->SaveSpectrum(Folder / "missing/spectrum.krd"), EInOutError);
    EXPECT_FALSE(std::filesystem::exists(Folder / "missing"));
}

}  // namespace
}  // namespace lumo
