// Calibration files: loading and saving the calibration, the transmission and test spectra,
// the clear operations, filter names and the colorimetry window in pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "devices/tests/ConfigTestSupport.h"
#include "base/zkData.h"
#include "base/zkNumNode.h"
#include "rtl/FileNames.h"

namespace lumo {
namespace {

using test::CodeOf;
using test::KrdCurve;
using test::KrdFile;
using test::KrdText;
using test::MakeDevice;
using test::WriteFile;

using NodePtr = TZkNodePtr;

// 100 pixels at 300, 305, ... 795 nm, all visible.
class Calibration : public test::WithDeviceFiles {
protected:
    // The base set-up comes first because Shape writes through Device, which must exist by then.
    void SetUp() override {
        WithDeviceFiles::SetUp();
        Shape(*Device);
    }
    // Static and given the device, so that tests which make a second device can put it on the same
    // axis. XArray is written directly, without calibration points; pixel 37, for example, lies at
    // 300 + 5 * 37 = 485 nm.
    static void Shape(TLumoHardwarePrim& D) {
        D.SetPixels(100);
        D.SetVisiblePixels(100);
        for (int32_t P = 0; P < 100; ++P) D.XArray[P] = static_cast<float>(300 + 5 * P);
    }
    // Writes the calibration file cal.krd with a flat curve of 2.0 and the given sections, and
    // loads it.
    void LoadCalibration(const std::string& Sections, const std::string& Unit = "") {
        // The curve runs to 800 nm, so that the last pixel at 795 nm still lies inside it.
        // Sections is appended as raw text behind the curve, and the tests use it to add child
        // nodes or malformed ones.
        WriteFile(Path("cal.krd"), KrdFile("Cal", KrdCurve("Cal", {300, 800}, {2, 2}, Unit) + Sections));
        Device->CalibrationFileName = Path("cal.krd");
        Device->LoadCalibration();
    }
    // The names of the children of the file's tree, sorted.
    std::vector<std::string> Children(const std::string& FileName) {
        // LoadData hands out a raw node, which goes straight into a NodePtr so that it is released
        // on return. EXPECT_TRUE does not stop the function, hence the null check in the loop: a
        // failed load gives an empty list in place of a crash.
        TZkDataNode* Loaded = nullptr;
        EXPECT_TRUE(TLumoHardwarePrim::LoadData(FileName, Loaded));
        const NodePtr Tree(Loaded);
        std::vector<std::string> Names;
        for (int32_t I = 0; Tree && I < Tree->GetNodeCount(); ++I) Names.push_back(Tree->GetNode(I)->GetName());
        // Sorting makes the comparisons independent of the order in which the nodes stand in the
        // file.
        std::sort(Names.begin(), Names.end());
        return Names;
    }
};

// Saves from one device and loads into another, so that no value can pass the checks by still
// being in memory. The two serial numbers differ on purpose: the file must carry DeviceSerial, not
// the number of the calibration loaded before. The VISO factors and distance factors are set but
// do not appear among the children, so the loader ends up with ones and an empty table.
TEST_F(Calibration, SavedFileLoadsBack) {
    Device->DeviceSerial = "S7";
    Device->CalibSerialNumber = "other";
    Device->SpectralSensitivity.fill(4.0f);
    Device->DensityFactors = {1, 2, 3, 4, 5, 6, 7, 8};
    Device->Viso100Factors.fill(3.0);
    Device->Viso100DistanceFactors = {{1, 2}};
    // The bounds enclose the whole axis, so nothing is cut and the loader reports the range 300 to
    // 795 nm, its first and last wavelength.
    Device->SaveCalibration(Path("saved.krd"), 0, 100000);
    EXPECT_EQ(Children(Path("saved.krd")), (std::vector<std::string>{"DensityFilter", "SerialNumber"}));

    auto Loader = MakeDevice();
    Shape(*Loader);
    Loader->CalibrationFileName = Path("saved.krd");
    Loader->LoadCalibration();
    EXPECT_EQ(Loader->Error, 0);
    EXPECT_EQ(Loader->CalibSerialNumber, "S7");
    EXPECT_EQ(Loader->SpectralSensitivity[37], 4.0f);
    EXPECT_EQ(Loader->DensityFactors, Device->DensityFactors);
    EXPECT_EQ(Loader->Viso100Factors, (TViso100Factors{1, 1, 1, 1, 1, 1, 1}));
    EXPECT_TRUE(Loader->Viso100DistanceFactors.empty());
    EXPECT_EQ(Loader->CalibrationRangeStart, 300);
    EXPECT_EQ(Loader->CalibrationRangeStop, 795);
    // The effective sensitivity is the reciprocal of the loaded curve, 1 / 4 = 0.25. The density
    // factor that enters here is the 1 of filter 0; filter 1 would give 0.5.
    EXPECT_FLOAT_EQ(Loader->GetSensitivity(37), 0.25f);
}

TEST_F(Calibration, SavedFilterSpectraAndBounds) {
    // One pixel that differs from the neutral 1 is enough to have the spectrum of filter 2
    // written, even though pixel 99 lies at 795 nm, outside the saved 400 to 700 nm. The other
    // filters stay neutral and get no node.
    Device->DensitySpectral[2][99] = 0.5f;
    Device->SaveCalibration(Path("saved.krd"), 400, 700);
    EXPECT_EQ(Children(Path("saved.krd")),
              (std::vector<std::string>{"DensityFilter", "DensityTransmission2", "SerialNumber"}));
    TZkDataNode* Loaded = nullptr;
    ASSERT_TRUE(TLumoHardwarePrim::LoadData(Path("saved.krd"), Loaded));
    const NodePtr Tree(Loaded);
    // Both bounds belong to the saved range: (700 - 400) / 5 + 1 = 61 points.
    EXPECT_EQ(Tree->GetXDim(), 61);
    EXPECT_EQ(Tree->GetX(0), 400);
    EXPECT_EQ(Tree->GetX(60), 700);

    // A lower bound beyond the last wavelength cuts nothing; nothing is left behind.
    try {
        Device->SaveCalibration(Path("bad.krd"), 900, 1000);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Error: Cutposition (795 nm) is outside range (900..795 nm)!");
    }
    EXPECT_FALSE(FileExists(Path("bad.krd")));
}

TEST_F(Calibration, FactorsFromTheFile) {
    LoadCalibration(KrdCurve("DensityFilter", {0, 1, 2}, {10, 20, 30}));
    // The file has three values, for filters 0 to 2; the five filters it does not mention get the
    // neutral factor 1.
    EXPECT_EQ(Device->DensityFactors, (TDensityFactors{10, 20, 30, 1, 1, 1, 1, 1}));

    struct Case {
        TVISOType Probe;
        TViso100Factors Factors;
        TVISOType After;
    };
    const std::string Viso = KrdCurve("VISO100Factors", {0, 1, 2, 3, 4, 5}, {2, 3, 4, 5, 6, 7});
    // How the six values 2 to 7 are stored depends on the probe. For ttVISO200 they go to entries
    // 0 to 5 as they stand. For ttVISO100 they move down by one: entry 0 gets the 3 from index 1,
    // entry 4 the 7 from index 5, and entry 5 gets 0, as the file has no index 6. Entry 6 stays 1
    // in both. Without a probe type the load sets ttVISO100 and moves the values likewise.
    for (const Case& C : {Case{ttVISO100, {3, 4, 5, 6, 7, 0, 1}, ttVISO100},
                          Case{ttVISO200, {2, 3, 4, 5, 6, 7, 1}, ttVISO200},
                          Case{ttNone, {3, 4, 5, 6, 7, 0, 1}, ttVISO100}}) {
        // Set anew for each case, since a load can change the probe type, as the ttNone case
        // shows.
        Device->VISOType = C.Probe;
        LoadCalibration(Viso);
        EXPECT_EQ(Device->Viso100Factors, C.Factors) << C.Probe;
        EXPECT_EQ(Device->VISOType, C.After) << C.Probe;
    }

    LoadCalibration(KrdCurve("DistanceFactors", {100, 200}, {1, 3}) + KrdText("SerialNumber", "C9"), "W/(sr nm)");
    // The unit of the calibration curve also decides the derived units: W/(sr nm) gives cd for the
    // photometric and W/sr for the radiometric value.
    EXPECT_EQ(Device->CalibrationUnit, "W/(sr nm)");
    EXPECT_EQ(Device->PhotoUnit, "cd");
    EXPECT_EQ(Device->RadioUnit, "W/sr");
    // ASSERT, because the next lines index the second entry and must not run on a shorter table.
    ASSERT_EQ(Device->Viso100DistanceFactors.size(), 2u);
    EXPECT_EQ(Device->Viso100DistanceFactors[1].Distance, 200);
    EXPECT_EQ(Device->Viso100DistanceFactors[1].Factor, 3);
    EXPECT_EQ(Device->CalibSerialNumber, "C9");
}

TEST_F(Calibration, ChildrenOfAnotherKindCountAsMissing) {
    // The sections have the right names but the wrong shape: a text where a curve is expected, a
    // curve where a text is expected, and a block with one number per line. The load must succeed
    // with Error 0 and use the neutral factors and an empty serial number, just as if the nodes
    // were absent.
    LoadCalibration(KrdText("DensityFilter", "7") + KrdCurve("SerialNumber", {0}, {5}) +
                    "[Data]\nName=VISO100Factors\nType=Double\nNumberOfDataX=3\nNumberOfDataY=1\nData\n1\n2\n3\n\n");
    EXPECT_EQ(Device->Error, 0);
    EXPECT_EQ(Device->DensityFactors, (TDensityFactors{1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(Device->Viso100Factors, (TViso100Factors{1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(Device->CalibSerialNumber, "");
}

TEST_F(Calibration, MissingOrUnusableFiles) {
    Device->SpectralSensitivity.fill(3.0f);
    Device->DensityFactors.fill(2.0);
    // Gives the set a value that can be recognised later: density factor 2 over spectral
    // sensitivity 3 is 2/3. A failed load puts SpectralSensitivity back to 1 but does not
    // recalculate, so the set must still hold 2/3 after each case.
    Device->CalculateSensitivities();
    struct Case {
        const char* Name;
        std::function<void()> Arrange;
    };
    const Case Cases[] = {
        {"missing", [&] { Device->CalibrationFileName = Path("gone.krd"); }},
        {"empty name", [&] { Device->CalibrationFileName = ""; }},
        {"text root",
         [&] {
             WriteFile(Path("text.krd"), KrdFile("T", KrdText("T", "x")));
             Device->CalibrationFileName = Path("text.krd");
         }},
        {"no curve",
         [&] {
             WriteFile(Path("empty.krd"), KrdFile("T", "[Data]\nName=T\nType=Double\nNumberOfDataX=0\nNumberOfDataY=2\nData\n\n"));
             Device->CalibrationFileName = Path("empty.krd");
         }},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        C.Arrange();
        // The failure shows in two places, the code of the exception and the Error field, and
        // callers may look at either.
        EXPECT_EQ(CodeOf([&] { Device->LoadCalibration(); }), -19);
        EXPECT_EQ(Device->Error, -19);
        // The spectra are reset; factors and the sets' sensitivities stay.
        EXPECT_EQ(Device->SpectralSensitivity[5], 1.0f);
        EXPECT_EQ(Device->DensityFactors[0], 2.0);
        EXPECT_FLOAT_EQ(Device->CurrentSet->Sensitivity[5], 2.0f / 3.0f);
    }

    // A path that is there but cannot be read is no missing file: a folder gives the in-out
    // error with the path and the reason, as a file that may not be read does.
    Device->CalibrationFileName = Folder.Path();
    try {
        Device->LoadCalibration();
        ADD_FAILURE() << "no exception";
    } catch (const EInOutError& E) {
        // 21 is EISDIR, the system's error number for reading a folder as a file.
        EXPECT_EQ(E.Message(), "Cannot read file \"" + Folder.Path() + "\" (I/O error 21)");
    }
    EXPECT_EQ(Device->Error, -19);
}

TEST_F(Calibration, Transmission) {
    WriteFile(Path("trans.krd"), KrdFile("T", KrdCurve("T", {300, 500, 800}, {0, 0.5, 0.5})));
    Device->TransmissionFileName = Path("trans.krd");
    Device->LoadTransmission();
    // The curve is 0 at 300 nm, but the transmission is a divisor, so the load stores the tiny
    // 1e-20 in place of zero.
    EXPECT_EQ(Device->Transmission[0], 1e-20f);
    EXPECT_EQ(Device->Transmission[40], 0.5f);
    // Pixel 40 lies at 500 nm, where the curve is 0.5. The set holds the sensitivity divided by
    // the transmission, 1 / 0.5 = 2. Index 100, checked next, is past the 100 pixels and stays
    // neutral although the curve runs on to 800 nm.
    EXPECT_FLOAT_EQ(Device->CurrentSet->Transmission[40], 2.0f);
    EXPECT_EQ(Device->Transmission[100], 1.0f);

    Device->TransmissionFileName = Path("gone.krd");
    Device->LoadTransmission();
    // A missing transmission file raises nothing and must not leave the previous curve in force,
    // so the 0.5 goes back to 1.
    EXPECT_EQ(Device->Transmission[40], 1.0f);

    // A name that cannot be read as a file is a failure, not a missing file.
    Device->TransmissionFileName = Folder.Path();
    EXPECT_THROW(Device->LoadTransmission(), EInOutError);
}

TEST_F(Calibration, TestData) {
    // With the 1-based polynomial the axis runs from 375 + 5 = 380 nm at pixel 0 to 375 + 5 * 100
    // = 875 nm at pixel 99.
    WriteFile(Path("dev42.ini"), "[Spectrometer]\nPixel=100\n[Wavelength Calibration]\nC0=375\nC1=5\n");
    WriteFile(Path("cal.krd"), KrdFile("Cal", KrdCurve("Cal", {300, 800}, {2, 2})));
    WriteFile(Path("test.krd"), KrdFile("T", KrdCurve("T", {380, 780}, {2, 2})));
    Device->ConfigFileName = "dev42.ini";
    Device->CalibrationFileName = "cal.krd";
    Device->LoadTestData(Path("test.krd"));
    EXPECT_EQ(Device->Error, 0);
    // Pixel 99 at 875 nm lies beyond the end of the test curve at 780 nm and still reads its end
    // value. The reading is the 2.0 of the test file, not changed by the calibration curve, which
    // is 2.0 too.
    for (int32_t P : {0, 50, 99}) EXPECT_EQ(Device->GetData(P), 2.0) << P;

    Device->LoadTestData(Path("gone.krd"));
    // A missing test file is reported through Error alone, while a missing configuration, tried
    // below, raises an exception with code -1003.
    EXPECT_EQ(Device->Error, -1);
    EXPECT_EQ(Device->GetData(50), 0);  // left as the configuration load put it

    Device->ConfigFileName = "gone.ini";
    EXPECT_EQ(CodeOf([&] { Device->LoadTestData(Path("test.krd")); }), -1003);
}

TEST_F(Calibration, ClearOperations) {
    struct Case {
        const char* Name;
        std::function<void(TLumoHardwarePrim&)> Clear;
        std::function<bool(TLumoHardwarePrim&)> Cleared;
        bool Recomputes;
    };
    // Index 4095 is checked to show that the whole array is cleared, not just the 100 pixels in
    // use. After all points are cleared the axis falls back to pixel numbers. With the point at
    // pixel 0 removed, the one at pixel 99 with 800 nm is left and the axis runs through it at 1
    // nm per pixel: 800 - (99 - 50) = 751.
    const Case Cases[] = {
        {"density", [](auto& D) { D.ClearDensityCalibration(); },
         [](auto& D) { return D.DensityFactors[3] == 1.0 && D.DensitySpectral[3][4095] == 1.0f; }, true},
        {"spectral", [](auto& D) { D.ClearSpectralCalibration(); },
         [](auto& D) { return D.SpectralSensitivity[4095] == 1.0f; }, true},
        {"viso", [](auto& D) { D.ClearViso100Factors(); }, [](auto& D) { return D.Viso100Factors[6] == 1.0; }, false},
        {"transmission", [](auto& D) { D.ClearTransmission(); }, [](auto& D) { return D.Transmission[4095] == 1.0f; },
         true},
        {"all points", [](auto& D) { D.ClearWLCalibration(-1); },
         [](auto& D) { return D.WLCalibration.Count() == 0 && D.XArray[50] == 50.0f; }, false},
        {"one point", [](auto& D) { D.ClearWLCalibration(0); },
         [](auto& D) { return D.WLCalibration.Count() == 1 && D.XArray[50] == 751.0f; }, false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Each case gets its own device with all fields away from neutral, so a clear cannot pass
        // on the work of the case before it.
        auto D = MakeDevice();
        Shape(*D);
        D->DensityFactors.fill(2.0);
        for (TFloatArray& F : D->DensitySpectral) F.fill(0.5f);
        D->SpectralSensitivity.fill(0.5f);
        D->Viso100Factors.fill(2.0);
        D->Transmission.fill(0.5f);
        D->WLCalibration.SetCalibPoint(0, 300);
        D->WLCalibration.SetCalibPoint(99, 800);
        D->SetDensityFilter(3);
        // A marker that shows whether the clear recalculated. The fields above are filled with 2
        // and 0.5, and products and quotients of these are powers of two, so a recalculation
        // cannot give 9 by chance. It is written last, after SetDensityFilter, so that the set-up
        // cannot overwrite it.
        D->CurrentSet->Sensitivity[10] = 9.0f;
        C.Clear(*D);
        EXPECT_TRUE(C.Cleared(*D));
        EXPECT_EQ(D->CurrentSet->Sensitivity[10] != 9.0f, C.Recomputes);
    }
}

TEST_F(Calibration, FilterNamesAndWindowPixels) {
    // An index without a name gives a generated one and no error. This holds for the empty list
    // here and, below, on both sides of a list with two names.
    EXPECT_EQ(Device->GetFilterNames(5), "Filter 5");
    Device->FilterNames = {"A", "B"};
    EXPECT_EQ(Device->GetFilterNames(1), "B");
    EXPECT_EQ(Device->GetFilterNames(-1), "Filter -1");
    EXPECT_EQ(Device->GetFilterNames(2), "Filter 2");

    Device->SetDeadPixels(10);
    Device->SetVisiblePixels(80);
    struct Case {
        double Start, Stop;
        int32_t First, Last;
    };
    // Visible are pixels 10 to 89. Start 380 is pixel (380 - 300) / 5 = 16. Stop 502 lies between
    // pixel 40 at 500 nm and pixel 41 at 505 nm and gives 40. Stop 0 means no upper limit, so the
    // last visible pixel is used. Limits outside the visible range are drawn back into it: stop
    // 300 would be pixel 0 and becomes 10, and a start of 5000 that no pixel reaches falls back to
    // 10.
    for (const Case& C : {Case{380, 0, 16, 89}, Case{380, 502, 16, 40}, Case{380, 500, 16, 40},
                          Case{0, 5000, 10, 89}, Case{5000, 300, 10, 10}}) {
        Device->SetColormetricStart(C.Start);
        Device->SetColormetricStop(C.Stop);
        EXPECT_EQ(Device->ColormetricFirstPixel(), C.First) << C.Start;
        EXPECT_EQ(Device->ColormetricLastPixel(), C.Last) << C.Stop;
    }
    // The window stays within the arrays when the visible range reaches past them.
    Device->SetPixels(4096);
    // Dead and visible pixels together would reach index 4000 + 4096 - 1 = 8095, far past the last
    // element, 4095.
    Device->SetDeadPixels(4000);
    Device->SetVisiblePixels(4096);
    Device->SetColormetricStop(0);
    EXPECT_EQ(Device->ColormetricLastPixel(), 4095);
}

}  // namespace
}  // namespace lumo
