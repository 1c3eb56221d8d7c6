// Calibration tables, clearing, the calibration and spectrum files, serial numbers and file
// names through the C interface, on the configured demo.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "base/ZkFilterKrdPrim.h"
#include "base/zkData.h"
#include "base/zkStringNode.h"
#include "capi/tests/CapiHardwareSupport.h"
#include "rtl/FileNames.h"
#include "rtl/Format.h"
#include "testing/SaveTargets.h"

namespace lumo::test {
namespace {

using NodePtr = TZkNodePtr;

NodePtr ReadKrd(const std::string& Path) {
    TZkDataNode* Node = nullptr;
    TLumoHardwarePrim::LoadData(Path, Node);
    return NodePtr(Node);
}

std::vector<std::string> ChildNames(const TZkDataNode& Node) {
    std::vector<std::string> Names;
    for (int32_t I = 0; I < Node.GetNodeCount(); ++I) Names.push_back(Node.GetNode(I)->GetName());
    std::sort(Names.begin(), Names.end());
    return Names;
}

class CapiCalibration : public CapiHardware {
protected:
    double Get(int32_t What, int32_t Index, int32_t Extra) { return lumoGetCalibrationFactors(H, What, Index, Extra); }
    void Set(int32_t What, int32_t Index, int32_t Extra, double Value) {
        lumoSetCalibrationFactors(H, What, Index, Extra, Value);
    }
    int32_t H = -1;
};

TEST_F(CapiCalibration, WavelengthPoints) {
    H = Demo();
    EXPECT_EQ(Get(6, -1, 0), 0.0);
    Set(7, 100, 0, 550.0);
    Set(7, 100, 0, 550.0);
    EXPECT_EQ(Get(6, -1, 0), 1.0);
    EXPECT_EQ(Get(6, 0, 0), 100.0);
    EXPECT_EQ(Get(7, 0, 0), 550.0);
    EXPECT_EQ(lumoGetXArray(H, 0), 450.0);
    EXPECT_EQ(lumoGetXArray(H, 1023), 1473.0);

    EXPECT_EQ(Get(7, -1, 0), ErrorOutOfRange);
    EXPECT_EQ(lumoGetError(H), ErrorOutOfRange);
    // Pixels outside the device are ignored.
    Set(7, 1024, 0, 600.0);
    Set(7, -1, 0, 600.0);
    Set(7, 200, 0, std::nan(""));
    Set(7, 200, 0, HUGE_VAL);
    EXPECT_EQ(Get(6, -1, 0), 1.0);

    // The points go into the configuration file; the polynomial stays.
    Set(8, 0, 0, 0.0);
    EXPECT_EQ(lumoGetError(H), 0);
    const std::string Saved = lumo::testing::ReadFile(Path("dev.ini"));
    EXPECT_NE(Saved.find("100=550\r\n"), std::string::npos) << Saved;
    for (int I = 0; I < 5; ++I) EXPECT_NE(Saved.find(Format("C%d=", {I})), std::string::npos) << I;

    // Extra 1 deletes the point of a pixel, Extra 2 every point; clearing makes the wavelengths
    // the pixel indices.
    Set(7, 200, 0, 600.0);
    Set(6, 100, 1, 0.0);
    EXPECT_EQ(Get(6, -1, 0), 1.0);
    EXPECT_EQ(Get(6, 0, 0), 200.0);
    Set(6, 0, 2, 0.0);
    EXPECT_EQ(Get(6, -1, 0), 0.0);
    Set(7, 10, 0, 400.0);
    lumoClearCalibration(H, 6);
    EXPECT_EQ(Get(6, -1, 0), 0.0);
    for (int32_t P : {0, 500, 1023}) EXPECT_EQ(lumoGetXArray(H, P), P);
}

// The write-back of the configuration into a folder the user may not write, over a file the
// user may: the file is overwritten in place, without a backup, and the call succeeds.
TEST_F(CapiCalibration, WriteBackIntoAFolderTheUserMayNotWrite) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    using station::test::Nobody;
    H = Demo();
    std::optional<station::test::TempFolder> Held;
    const std::string Closed = station::test::FolderReachableBy(Nobody, Folder.Path(), Held, "closed", 0755);
    if (Closed.empty()) GTEST_SKIP() << "nobody reaches no temporary folder";
    const std::string Ini = Closed + "/dev.ini";
    lumo::testing::WriteFile(Ini, lumo::testing::ReadFile(Path("dev.ini")));
    ASSERT_EQ(::chown(Ini.c_str(), Nobody, Nobody), 0);
    Dev(H).ConfigFileName = Ini;
    EXPECT_EQ(station::test::InChild(
                  [&] {
                      Set(7, 100, 0, 550.0);
                      Set(8, 0, 0, 0.0);
                      return std::to_string(lumoGetError(H));
                  },
                  Nobody),
              "0");
    const std::vector<std::string> Left = station::test::Listing(Closed);
    ASSERT_EQ(Left.size(), 1u);
    EXPECT_NE(Left[0].find("100=550\r\n"), std::string::npos) << Left[0];
}

TEST_F(CapiCalibration, GetterRefusals) {
    H = Demo();
    struct Case {
        int32_t What, Index, Extra;
        double Result;
        const char* Message;
    };
    const Case Cases[] = {
        {8, 0, 0, ErrorInvalidParameter, "Invalid AWhat"},
        {10, 0, 0, ErrorInvalidParameter, "Invalid AWhat"},
        {-1, 0, 0, ErrorInvalidParameter, "Invalid AWhat"},
        {0, 0, 8, ErrorOutOfRange, "Index out of range"},
        {0, 1024, 0, ErrorOutOfRange, "Index out of range"},
        {1, -1, 0, ErrorOutOfRange, "Index out of range"},
        {2, 1024, 0, ErrorOutOfRange, "Index out of range"},
        {3, 8, 0, ErrorOutOfRange, "Index out of range"},
        {4, 7, 0, ErrorOutOfRange, "Index out of range"},
        {5, 0, 1, ErrorOutOfRange, "Index out of range"},
        {6, 0, 0, ErrorOutOfRange, "Index out of range"},
        {9, 7, -2, ErrorOutOfRange, "Index out of range"},
        {9, 5000, 0, ErrorOutOfRange, "Index out of range"},
        {9, 0, 7, ErrorOutOfRange, "Extra out of range"},
        {9, 0, -3, ErrorOutOfRange, "Extra out of range"},
        {11, 0, 3, ErrorOutOfRange, "Extra out of range"},
        {12, 151, 0, ErrorOutOfRange, "Index out of range"},
        {12, 0, 2, ErrorOutOfRange, "Extra out of range"},
        {13, 0, 2, ErrorOutOfRange, "Extra out of range"},
    };
    TDebugLevel Level(1);
    for (const Case& C : Cases) {
        Out.clear();
        EXPECT_EQ(Get(C.What, C.Index, C.Extra), C.Result) << C.What << " " << C.Index << " " << C.Extra;
        EXPECT_EQ(lumoGetError(H), static_cast<int32_t>(C.Result)) << C.What;
        EXPECT_TRUE(Logged(std::string("\"") + C.Message + "\"")) << C.What << " " << C.Index << " " << C.Extra;
    }
    EXPECT_EQ(lumoGetCalibrationFactors(99, 1, 0, 0), ErrorDeviceNotFound);
}

TEST_F(CapiCalibration, PerPixelAndFilterTables) {
    H = Demo();
    struct Case {
        int32_t What, Index, Extra;
    };
    for (const Case& C : {Case{0, 5, 2}, Case{1, 1023, 0}, Case{2, 0, 0}, Case{3, 7, 0}, Case{4, 6, 0}}) {
        EXPECT_EQ(Get(C.What, C.Index, C.Extra), 1.0) << C.What;
        Set(C.What, C.Index, C.Extra, 0.25);
        EXPECT_EQ(Get(C.What, C.Index, C.Extra), 0.25) << C.What;
    }
    EXPECT_EQ(Dev(H).DensitySpectral[2][5], 0.25f);
    EXPECT_EQ(Dev(H).DensitySpectral[5][2], 1.0f);
    // Setters ignore what the getters refuse.
    Set(0, 5, 8, 9.0);
    Set(1, 1024, 0, 9.0);
    Set(3, 8, 0, 9.0);
    Set(4, -1, 0, 9.0);
    Set(10, 0, 0, 9.0);
    EXPECT_EQ(lumoGetError(H), 0);

    // The sensitivities change only when recomputed.
    const float Before = Dev(H).CurrentSet->Sensitivity[1023];
    Set(1, 1023, 0, 0.5);
    EXPECT_EQ(Dev(H).CurrentSet->Sensitivity[1023], Before);
    lumoUpdateCalibrations(H);
    EXPECT_EQ(Dev(H).CurrentSet->Sensitivity[1023], 2.0f);

    lumoClearCalibration(H, 3);  // no such table: nothing
    EXPECT_EQ(Get(3, 7, 0), 0.25);
    lumoClearCalibration(H, 0);
    EXPECT_EQ(Get(0, 5, 2), 1.0);
    EXPECT_EQ(Get(3, 7, 0), 1.0);
    lumoClearCalibration(H, 1);
    EXPECT_EQ(Get(1, 1023, 0), 1.0);
    EXPECT_EQ(Dev(H).CurrentSet->Sensitivity[1023], 1.0f);
    lumoClearCalibration(H, 2);
    EXPECT_EQ(Get(2, 0, 0), 1.0);
    lumoClearCalibration(H, 4);
    EXPECT_EQ(Get(4, 6, 0), 1.0);
}

TEST_F(CapiCalibration, DistanceFactors) {
    H = Demo();
    Set(5, -1, 0, 2.4);
    EXPECT_EQ(Get(5, -1, 0), 2.0);
    Set(5, -1, 0, 2.5);
    EXPECT_EQ(Get(5, -1, 0), 2.0);
    for (double Ignored : {0.0, -3.0, 1e9, 65536.5 + 1, std::nan("")}) {
        Set(5, -1, 0, Ignored);
        EXPECT_EQ(Get(5, -1, 0), 2.0) << Ignored;
    }
    Set(5, 1, 1, 300.0);
    Set(5, 1, 2, 1.5);
    Set(5, 1, 3, 9.0);
    Set(5, 2, 1, 9.0);
    EXPECT_EQ(Get(5, 1, 1), 300.0);
    EXPECT_EQ(Get(5, 1, 2), 1.5);
    EXPECT_EQ(Get(5, 0, 1), 0.0);
    EXPECT_EQ(Get(5, 0, 3), ErrorOutOfRange);
    EXPECT_EQ(Get(5, 2, 1), ErrorOutOfRange);
    Set(5, -1, 0, 3.0);  // grows, keeping the entries
    EXPECT_EQ(Get(5, 1, 1), 300.0);
    lumoClearCalibration(H, 5);
    EXPECT_EQ(Get(5, -1, 0), 0.0);
}

TEST_F(CapiCalibration, DarkCurrentArrayRefusesOutsideItsTable) {
    H = Demo();
    EXPECT_EQ(Get(9, 0, -1), 7.0);
    EXPECT_EQ(Get(9, 6, -2), 5000.0);
    EXPECT_EQ(Get(9, 4095, 6), 0.0);
    Set(9, 6, -2, 4000.4);
    EXPECT_EQ(Get(9, 6, -2), 4000.0);
    for (double Bad : {-1.0, 1e6, 1e12, std::nan("")}) {
        Set(9, 0, -1, Bad);
        EXPECT_EQ(lumoGetError(H), ErrorOutOfRange) << Bad;
        EXPECT_EQ(Get(9, 0, -1), 7.0) << Bad;
    }
    Set(9, 7, -2, 100.0);
    EXPECT_EQ(lumoGetError(H), ErrorOutOfRange);
    Set(9, 0, 3, 100.0);  // not a settable entry: ignored
    EXPECT_EQ(lumoGetError(H), 0);
    Set(9, 0, -1, 0.0);
    EXPECT_EQ(lumoGetError(H), 0);
    EXPECT_EQ(Get(9, 0, -1), 0.0);
    EXPECT_EQ(Get(9, 0, -2), ErrorOutOfRange);
}

TEST_F(CapiCalibration, ProbeLinearityAndTolerances) {
    H = Demo("");
    EXPECT_EQ(Get(13, 0, 0), 0.0);
    Configure(H, DemoConfig);
    EXPECT_EQ(Get(13, 0, 0), 5.0);
    EXPECT_EQ(Get(13, 0, 1), 0.003);
    EXPECT_EQ(Get(11, 7, 0), -1.0);
    EXPECT_EQ(Get(11, 0, 0), 0.25);
    EXPECT_EQ(Get(11, 256 + 1, 0), 0.5);  // the aperture counts in 8 bits
    EXPECT_EQ(Get(11, 0, 1), 1.0);
    EXPECT_EQ(Get(11, 0, 2), 0.0);

    Set(12, 3, 300, 1.02);
    EXPECT_EQ(Get(12, 3, 0), 300.0);
    EXPECT_EQ(Get(12, 3, 1), 1.02);
    Set(12, 151, 300, 1.02);
    lumoClearCalibration(H, 12);
    for (int32_t I : {0, 3, 150}) {
        EXPECT_EQ(Get(12, I, 0), 2147483647.0) << I;
        EXPECT_EQ(Get(12, I, 1), 1.0) << I;
    }
}

TEST_F(CapiCalibration, CalibrationFile) {
    H = Demo();
    const std::string File = Path("cal.krd");
    lumoSaveCalibrationA(H, File.c_str());
    EXPECT_EQ(lumoGetError(H), 0);
    {
        NodePtr Root = ReadKrd(File);
        ASSERT_TRUE(Root);
        EXPECT_EQ(ChildNames(*Root), (std::vector<std::string>{"DensityFilter", "SerialNumber"}));
        EXPECT_EQ(Root->GetXDim(), 1024);
    }
    // Loaded back as the device's calibration.
    lumoSetCalibrationFileName(H, File.c_str());
    Dev(H).LoadCalibration();
    EXPECT_EQ(Dev(H).CalibSerialNumber, "DEMO-1");

    // A filter spectrum that is not flat is saved too.
    Set(0, 10, 4, 0.5);
    const std::string Ex = Path("cal-ex.krd");
    lumoSaveCalibrationEx(H, Ex.c_str(), 400.0L, 700.0L, 12345);
    {
        NodePtr Root = ReadKrd(Ex);
        ASSERT_TRUE(Root);
        EXPECT_EQ(ChildNames(*Root), (std::vector<std::string>{"DensityFilter", "DensityTransmission4", "SerialNumber"}));
        ASSERT_GT(Root->GetXDim(), 0);
        EXPECT_GE(Root->GetX(0), 400.0L);
        EXPECT_LE(Root->GetX(Root->GetXDim() - 1), 700.0L);
    }
    const std::string Narrow = Path("cal-w.krd");
    std::vector<uint16_t> W(Narrow.begin(), Narrow.end());
    W.push_back(0);
    lumoSaveCalibrationExW(H, W.data(), 500.0, 600.0, 0);
    {
        NodePtr Root = ReadKrd(Path("cal-w.krd"));
        ASSERT_TRUE(Root);
        EXPECT_GE(Root->GetX(0), 500.0L);
        EXPECT_LE(Root->GetX(Root->GetXDim() - 1), 600.0L);
    }

    // Bounds outside the pixels' wavelengths: a failure without code, stored.
    lumoSaveCalibrationExA(H, Path("none.krd").c_str(), 1500.0, 1600.0, 0);
    EXPECT_EQ(lumoGetError(H), ErrorUnknown);
    char Message[200];
    lumoGetErrorMessageA(ErrorUnknown, Message, sizeof Message);
    EXPECT_EQ(std::string(Message).rfind("Unknown Error\nError: Cutposition (", 0), 0u) << Message;
    EXPECT_FALSE(FileExists(Path("none.krd")));
}

// A calibration save that fails stores its code and logs that code: before a configuration gave
// the device its pixels there is no calibration to save, and nothing is written; a file that
// cannot be made fails without a code of its own, ErrorUnknown, never as "No Error".
TEST_F(CapiCalibration, FailedSavesStoreAndLogTheirCode) {
    const int32_t Unconfigured = Demo("");
    H = Demo();
    const TDebugLevel Level(1);
    const std::string Missing = Path("missing/cal.krd");
    const struct {
        const char* What;
        int32_t Handle;
        std::string File;
        int32_t Code;
        std::string Line;
    } Cases[] = {
        {"no configuration", Unconfigured, Path("cal.krd"), ErrorNoCalibration,
         "Error \"Software: No calibration in memory\" (-65) a.k.a \"Software: No calibration in memory\""},
        {"no folder", H, Missing, ErrorUnknown,
         "Error \"Cannot create file \"" + Missing + "\" (I/O error 2)\" (-1) a.k.a \"Unknown Error\""},
    };
    for (const auto& C : Cases) {
        Out.clear();
        lumoSaveCalibrationA(C.Handle, C.File.c_str());
        EXPECT_EQ(lumoGetError(C.Handle), C.Code) << C.What;
        ASSERT_FALSE(Out.empty()) << C.What;
        EXPECT_EQ(Out.front(), C.Line) << C.What;
        EXPECT_FALSE(FileExists(C.File)) << C.What;
    }
}

// A calibration save the KRD writer refuses (a unit holding "=") leaves the file it would have
// replaced as it was, also where no backup can be made (a folder at the ".bak" name).
TEST_F(CapiCalibration, RefusedSaveKeepsThePreviousFile) {
    H = Demo();
    const std::string File = Path("u.krd");
    lumo::testing::WriteFile(File, "previous");
    std::filesystem::create_directory(Path("u.bak"));
    lumo::testing::WriteFile(Path("u.bak/in"), "kept");
    ASSERT_EQ(lumoSetDeviceParameterStringA(H, DpidCalibrationUnit, "W=m"), 0);
    lumoSaveCalibrationA(H, File.c_str());
    EXPECT_EQ(lumoGetError(H), ErrorUnknown);
    EXPECT_TRUE(Logged("Generic exception: Cannot write the data unit of node "));
    EXPECT_EQ(lumo::testing::ReadFile(File), "previous");
    EXPECT_EQ(lumo::testing::ReadFile(Path("u.bak/in")), "kept");
}

// A calibration file cut short loads as no calibration: lumoInitialize refuses it with
// ErrorFileCutShort, names the section in its log line, and none of its sensitivity
// stays in the device, wherever the cut lies. The cuts: a file cut at a share of its bytes, and
// a save over the previous file in a folder that takes no new file, stopped by a file-size
// limit (the previous bytes written back stop there too).
TEST_F(CapiCalibration, CalibrationCutShortIsRefused) {
    H = Demo();
    ASSERT_EQ(lumoSetDeviceParameterStringA(H, DpidCalibrationUnit, "W/nm"), 0);
    for (int32_t P = 0; P < 1024; ++P) Set(1, P, 0, 1.0 + P / 100.0);
    const std::string Whole = Path("whole.krd");
    lumoSaveCalibrationA(H, Whole.c_str());
    ASSERT_EQ(lumoGetError(H), 0);
    const std::string Bytes = lumo::testing::ReadFile(Whole);
    ASSERT_GT(Bytes.size(), 8192u);

    using station::test::Nobody;
    std::optional<TempFolder> Held;
    const bool Root = ::geteuid() == 0;
    const std::string Where = Root ? station::test::ReachableBy(Nobody, Folder.Path(), Held) : Folder.Path();
    ASSERT_FALSE(Where.empty());
    const std::string Locked = Where + "/locked";
    ASSERT_EQ(::mkdir(Locked.c_str(), 0755), 0);
    const std::string Cal = Locked + "/cal.krd";
    ASSERT_EQ(lumoSetDeviceParameterStringA(H, DpidCalibrationFileName, Cal.c_str()), 0);
    lumo::testing::WriteFile(Cal, Bytes);
    ASSERT_EQ(lumoInitialize(H, 0), 0);
    EXPECT_EQ(Get(1, 1000, 0), 11.0);

    const TDebugLevel Level(1);
    for (const int Percent : {99, 90, 75, 50, 30}) {
        lumo::testing::WriteFile(Cal, Bytes.substr(0, Bytes.size() * Percent / 100));
        Out.clear();
        EXPECT_EQ(lumoInitialize(H, 0), ErrorFileCutShort) << Percent;
        EXPECT_EQ(lumoGetError(H), ErrorFileCutShort) << Percent;
        EXPECT_EQ(Get(1, 1000, 0), 1.0) << Percent;
        EXPECT_TRUE(Logged("Error \"Calibration file \"" + Cal + "\" is cut short: data section \"Sensitivity\" "))
            << Percent;
    }

    // The save, as a user who owns the file but may not make files in its folder.
    lumo::testing::WriteFile(Cal, Bytes);
    ASSERT_EQ(::chmod(Locked.c_str(), 0555), 0);
    const auto Save = [&] {
        lumoSaveCalibrationA(H, Cal.c_str());
        return std::to_string(lumoGetError(H));
    };
    if (Root) {
        ASSERT_EQ(::chown(Where.c_str(), Nobody, Nobody), 0);
        ASSERT_EQ(::chown(Cal.c_str(), Nobody, Nobody), 0);
    }
    EXPECT_EQ(station::test::InChild(Save, Root ? std::optional<uid_t>(Nobody) : std::nullopt, 4096), "-1");
    ::chmod(Locked.c_str(), 0755);
    ASSERT_EQ(lumo::testing::ReadFile(Cal).size(), 4096u);
    EXPECT_EQ(lumoInitialize(H, 0), ErrorFileCutShort);
    EXPECT_EQ(Get(1, 1000, 0), 1.0);
}

// Every load of measured data refuses a file cut short as the calibration load does: a spectrum
// (lumoLoadTestDataA) and a transmission (lumoInitialize) cut at ten shares of their bytes and
// 200 bytes short each fail with ErrorFileCutShort, stored, and what the device held stays; the
// whole files load.
TEST_F(CapiCalibration, MeasuredDataCutShortIsRefused) {
    H = Demo();
    ASSERT_EQ(lumoSetDeviceParameterStringA(H, DpidCalibrationUnit, "W/nm"), 0);
    const std::string Calibration = Path("cal.krd");
    lumoSaveCalibrationA(H, Calibration.c_str());
    const std::string Transmission = Path("trans.krd");
    for (int32_t P = 0; P < 1024; ++P) Set(1, P, 0, 0.5 + P / 2048.0);
    lumoSaveCalibrationA(H, Transmission.c_str());
    ASSERT_EQ(lumoGetError(H), 0);
    ASSERT_EQ(lumoSetDeviceParameterStringA(H, DpidCalibrationFileName, Calibration.c_str()), 0);
    ASSERT_EQ(lumoSetDeviceParameterStringA(H, DpidTransmissionFileName, Transmission.c_str()), 0);
    ASSERT_EQ(lumoInitialize(H, 0), 0);
    ASSERT_EQ(lumoSetMeasurementParameter(H, MpidIntegrationTime, 100), 0);
    ASSERT_EQ(lumoMeasure(H), 0);
    const std::string Spectrum = Path("spectrum.krd");
    ASSERT_EQ(lumoSaveSpectrumA(H, Spectrum.c_str()), 0);
    const auto Values = [&](int32_t What) {
        std::vector<double> Row;
        for (int32_t P = 0; P < 1024; ++P) Row.push_back(What < 0 ? lumoGetData(H, P) : Get(What, P, 0));
        return Row;
    };
    const std::vector<double> Measured = Values(-1);

    const struct {
        const char* What;
        std::string File;
        std::string Loaded;  // where the load reads
        std::function<int32_t()> Load;
        int32_t Values;  // -1 the data, else the calibration table
    } Cases[] = {
        {"spectrum", Spectrum, Path("test.krd"),
         [&] { return lumoLoadTestDataA(H, Path("test.krd").c_str()), lumoGetError(H); }, -1},
        {"transmission", Transmission, Transmission, [&] { return lumoInitialize(H, 0); }, CalibrationTransmission},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        const std::string Bytes = lumo::testing::ReadFile(C.File);
        ASSERT_GT(Bytes.size(), 8192u);
        lumo::testing::WriteFile(C.Loaded, Bytes);
        ASSERT_EQ(C.Load(), 0);
        const std::vector<double> Whole = Values(C.Values);
        // The file keeps five significant digits (and its wavelengths those of single precision).
        for (int32_t P : {0, 500, 1023}) {
            const double Expected = C.Values < 0 ? Measured[P] : 0.5 + P / 2048.0;
            EXPECT_NEAR(Whole[P], Expected, std::fabs(Expected) * 1e-4 + 1e-5) << P;
        }
        std::vector<size_t> Lengths;
        for (const int Percent : {5, 10, 20, 30, 40, 50, 60, 75, 90, 99}) Lengths.push_back(Bytes.size() * Percent / 100);
        Lengths.push_back(Bytes.size() - 200);
        for (const size_t Length : Lengths) {
            lumo::testing::WriteFile(C.Loaded, Bytes.substr(0, Length));
            EXPECT_EQ(C.Load(), ErrorFileCutShort) << Length;
            EXPECT_EQ(lumoGetError(H), ErrorFileCutShort) << Length;
            EXPECT_EQ(Values(C.Values), Whole) << Length;
        }
        lumo::testing::WriteFile(C.Loaded, Bytes);
    }
}

// Where the first calibration lands and where lumoInitialize looks, as LUMO4.h says: the save
// takes its name as given, so a bare name is written in the working folder, while a bare
// calibration name is looked up in the host program's folder. LUMO4.h's step names one path with
// a folder for both, and the next lumoInitialize reads what the save wrote.
TEST_F(CapiCalibration, FirstCalibrationIsFoundWhereItWasSaved) {
    H = Demo();
    ASSERT_EQ(lumoSetDeviceParameterStringA(H, DpidCalibrationUnit, "W/nm"), 0);
    Set(1, 500, 0, 4.0);
    const std::string Work = Path("work");
    ASSERT_EQ(::mkdir(Work.c_str(), 0755), 0);
    const std::string Previous = std::filesystem::current_path();
    ASSERT_EQ(::chdir(Work.c_str()), 0);
    lumoSaveCalibrationA(H, "bare.krd");
    ASSERT_EQ(::chdir(Previous.c_str()), 0);
    EXPECT_EQ(lumoGetError(H), 0);
    EXPECT_TRUE(FileExists(Work + "/bare.krd"));
    EXPECT_FALSE(FileExists(Path("bare.krd")));
    ASSERT_EQ(lumoSetDeviceParameterStringA(H, DpidCalibrationFileName, "bare.krd"), 0);
    EXPECT_EQ(lumoInitialize(H, 0), ErrorNoCalibrationFile);

    // The step as LUMO4.h gives it: one path with a folder.
    const std::string Calibration = Path("first_calibration.krd");
    Set(1, 500, 0, 4.0);
    lumoSaveCalibrationA(H, Calibration.c_str());
    ASSERT_EQ(lumoGetError(H), 0);
    ASSERT_EQ(lumoSetDeviceParameterStringA(H, DpidCalibrationFileName, Calibration.c_str()), 0);
    EXPECT_EQ(lumoInitialize(H, 0), 0);
    EXPECT_EQ(Get(1, 500, 0), 4.0);
}

TEST_F(CapiCalibration, SpectrumFile) {
    H = Demo();
    const std::string File = Path("spectrum.krd");
    EXPECT_EQ(lumoSaveSpectrumA(H, File.c_str()), ErrorNoSpectrum);
    EXPECT_FALSE(FileExists(File));
    ASSERT_EQ(lumoMeasure(H), 0);
    EXPECT_EQ(lumoSaveSpectrumA(H, File.c_str()), 0);
    NodePtr Root = ReadKrd(File);
    ASSERT_TRUE(Root);
    EXPECT_EQ(Root->GetXDim(), 1024);
    EXPECT_NE(Root->FindNode("Measurement Conditions"), nullptr);

    EXPECT_EQ(lumoSaveSpectrum(H, Path("missing/x.krd").c_str()), ErrorUnknown);
    EXPECT_EQ(lumoGetError(H), ErrorUnknown);
    EXPECT_EQ(lumoSaveSpectrumW(99, nullptr), ErrorDeviceNotFound);
}

// A W file or folder name is UTF-8 on disk, as every Linux tool names files, so the W and the A
// form of a name reach one file and a W getter gives the name back as it was set. A name holding
// a lone surrogate, which UTF-8 cannot carry, is refused by every W form that takes a file or
// folder name, with nothing read or written. Other texts keep the narrowing.
TEST_F(CapiCalibration, WideFileNamesAreUtf8) {
    H = Demo("");
    const std::string Station = Path("Pr\xC3\xBC" "fstand");  // as mkdir(1) makes it
    ASSERT_EQ(::mkdir(Station.c_str(), 0755), 0);
    lumo::testing::WriteFile(Station + "/dev.ini", DemoConfig);
    const auto Wide = [&](const std::u16string& Name) {
        return std::u16string(Folder.Path().begin(), Folder.Path().end()) + u"/" + Name;
    };
    const auto W = [](const std::u16string& Text) { return reinterpret_cast<const uint16_t*>(Text.c_str()); };
    const auto Listing = [](const std::string& Where) {
        std::vector<std::string> Names;
        for (const auto& Entry : std::filesystem::directory_iterator(Where)) Names.push_back(Entry.path().filename());
        std::sort(Names.begin(), Names.end());
        return Names;
    };

    // The configuration, named through the W form, loads; both getters give the name back.
    const std::u16string Config = Wide(u"Pr\u00FCfstand/dev.ini");
    ASSERT_EQ(lumoSetDeviceParameterStringW(H, DpidConfigFileName, W(Config)), 0);
    char A[512] = "";
    ASSERT_EQ(lumoGetDeviceParameterStringA(H, DpidConfigFileName, A, sizeof A), 0);
    EXPECT_EQ(std::string(A), Station + "/dev.ini");
    uint16_t Back[512] = {};
    ASSERT_EQ(lumoGetDeviceParameterStringW(H, DpidConfigFileName, Back, 512), 0);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(Back)), Config);
    EXPECT_EQ(lumoInitialize(H, 0), ErrorNoCalibrationFile);
    EXPECT_EQ(Dev(H).GetPixels(), 1024);

    // A calibration and spectra saved and read through W names.
    lumoSaveCalibrationW(H, W(Wide(u"Pr\u00FCfstand/cal-\u00E9.krd")));
    ASSERT_EQ(lumoGetError(H), 0);
    ASSERT_EQ(lumoSetDeviceParameterStringW(H, DpidCalibrationFileName, W(Wide(u"Pr\u00FCfstand/cal-\u00E9.krd"))), 0);
    EXPECT_EQ(lumoInitialize(H, 0), 0);
    ASSERT_EQ(lumoMeasure(H), 0);
    EXPECT_EQ(lumoSaveSpectrumW(H, W(Wide(u"Pr\u00FCfstand/lat-\u00E9x\u00FC.krd"))), 0);
    EXPECT_EQ(lumoSaveSpectrumW(H, W(Wide(u"Pr\u00FCfstand/\U0001F4C8.krd"))), 0);
    // The A form with the UTF-8 name replaces the same file, keeping the first as its backup.
    EXPECT_EQ(lumoSaveSpectrumA(H, (Station + "/lat-\xC3\xA9x\xC3\xBC.krd").c_str()), 0);
    EXPECT_EQ(Listing(Station), (std::vector<std::string>{"cal-\xC3\xA9.krd", "dev.ini", "lat-\xC3\xA9x\xC3\xBC.bak",
                                                          "lat-\xC3\xA9x\xC3\xBC.krd", "\xF0\x9F\x93\x88.krd"}));
    EXPECT_EQ(Listing(Folder.Path()), (std::vector<std::string>{"Pr\xC3\xBC" "fstand"}));

    const std::string Empty = Path("w");
    ASSERT_EQ(::mkdir(Empty.c_str(), 0755), 0);
    for (const std::u16string& Name : {Wide(u"w/lone\xD800.krd"), Wide(u"w/\xDC00lone.krd"),
                                       Wide(u"w/\xDC00\xD800.krd")}) {
        const struct {
            const char* What;
            std::function<int32_t()> Call;
            bool Stored = true;
        } Cases[] = {
            {"lumoSaveSpectrumW", [&] { return lumoSaveSpectrumW(H, W(Name)); }},
            {"lumoSaveCalibrationW", [&] { return lumoSaveCalibrationW(H, W(Name)), lumoGetError(H); }},
            {"lumoSaveCalibrationExW", [&] { return lumoSaveCalibrationExW(H, W(Name), 0, 1000, 0), lumoGetError(H); }},
            {"lumoMultiTrackSaveDataW", [&] { return lumoMultiTrackSaveDataW(H, W(Name)); }},
            {"lumoMultiTrackLoadDataW", [&] { return lumoMultiTrackLoadDataW(H, W(Name)); }},
            {"lumoLoadTestDataW", [&] { return lumoLoadTestDataW(H, W(Name)), lumoGetError(H); }},
            {"DpidCalibrationFileName",
             [&] { return lumoSetDeviceParameterStringW(H, DpidCalibrationFileName, W(Name)); }},
            {"DpidConfigFileName", [&] { return lumoSetDeviceParameterStringW(H, DpidConfigFileName, W(Name)); }},
            {"DpidTransmissionFileName",
             [&] { return lumoSetDeviceParameterStringW(H, DpidTransmissionFileName, W(Name)); }},
            {"DpidDeviceToDirectory", [&] { return lumoSetDeviceParameterStringW(H, DpidDeviceToDirectory, W(Name)); }},
            // Process-wide: no device stores it.
            {"DpidLogFileName", [&] { return lumoSetDeviceParameterStringW(H, DpidLogFileName, W(Name)); }, false},
        };
        for (const auto& C : Cases) {
            EXPECT_EQ(C.Call(), ErrorInvalidParameter) << C.What;
            if (C.Stored) {
                EXPECT_EQ(lumoGetError(H), ErrorInvalidParameter) << C.What;
            }
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(Empty));
    ASSERT_EQ(lumoGetDeviceParameterStringA(H, DpidConfigFileName, A, sizeof A), 0);
    EXPECT_EQ(std::string(A), Station + "/dev.ini");

    // A text that is no file name keeps the narrowing.
    EXPECT_EQ(lumoSetDeviceParameterStringW(H, DpidCalibrationUnit, W(u"W/\u6E2C")), 0);
    ASSERT_EQ(lumoGetDeviceParameterStringA(H, DpidCalibrationUnit, A, sizeof A), 0);
    EXPECT_STREQ(A, "W/?");
}

// What a saved spectrum says is what was measured: a failed measurement at another time leaves
// the spectrum and the conditions it was measured with. A configuration in a folder whose name
// holds "=" does not block the save: its path is written escaped, and the file reads back.
TEST_F(CapiCalibration, SavedSpectrumKeepsItsConditions) {
    H = Demo("");
    const std::string Config = Path("run=5/dev.ini");
    ASSERT_EQ(::mkdir(Path("run=5").c_str(), 0755), 0);
    lumo::testing::WriteFile(Config, DemoConfig);
    ASSERT_EQ(lumoSetDeviceParameterStringA(H, DpidConfigFileName, Config.c_str()), 0);
    ASSERT_EQ(lumoInitialize(H, 0), ErrorNoCalibrationFile);
    ASSERT_EQ(lumoSetMeasurementParameter(H, MpidIntegrationTime, 100), 0);
    ASSERT_EQ(lumoSetMeasurementParameter(H, MpidAccumulations, 3), 0);
    ASSERT_EQ(lumoMeasure(H), 0);
    const double Measured = lumoGetData(H, 500);
    ASSERT_EQ(lumoSetMeasurementParameter(H, MpidIntegrationTime, -20), 0);
    ASSERT_EQ(lumoSetMeasurementParameter(H, MpidAccumulations, 1), 0);
    ASSERT_EQ(lumoMeasure(H), ErrorOutOfRange);

    const std::string File = Path("spectrum.krd");
    ASSERT_EQ(lumoSaveSpectrumA(H, File.c_str()), 0);
    NodePtr Root = ReadKrd(File);
    ASSERT_TRUE(Root);
    EXPECT_EQ(Root->GetXDim(), 1024);
    // The file keeps five significant digits.
    EXPECT_NEAR(static_cast<double>(Root->GetExtended(500, 0)), Measured, Measured * 1e-4);
    const TZkDataNode* Conditions = Root->FindChild("Measurement Conditions");
    ASSERT_NE(Conditions, nullptr);
    EXPECT_EQ(Conditions->FindChild("Integration Time")->GetExtended(0, 0), 100);
    EXPECT_EQ(Conditions->FindChild("Averaging")->GetExtended(0, 0), 3);
    EXPECT_EQ(Conditions->FindChild("Configuration")->GetString(0, 0, ""), Path("run%3D5/dev.ini"));
    // The settings themselves stay as they were set.
    EXPECT_EQ(lumoGetMeasurementParameter(H, MpidIntegrationTime), -20);
}

TEST_F(CapiCalibration, SerialNumbersAndFileNames) {
    H = Demo();
    char B[200] = "unchanged";
    EXPECT_EQ(lumoGetSerialNumberA(99, B, sizeof B), nullptr);
    EXPECT_STREQ(B, "unchanged");
    EXPECT_EQ(lumoGetSerialNumber(H, B, sizeof B), B);
    EXPECT_STREQ(B, "DEMO-1");
    uint16_t W[8];
    EXPECT_EQ(lumoGetSerialNumberW(H, W, 8), W);
    EXPECT_EQ(std::u16string(W, W + 7), std::u16string(u"DEMO-1\0", 7));

    EXPECT_EQ(lumoGetSerialNumberExA(H, 2, B, 200), 0);
    EXPECT_STREQ(B, "Type: LUMO7CT;ADC-Bits: 15;MaxAdcRange: 31130;SerialNumber: DEMO-1;Pixels: 1024;"
                    "ActivePixels: 1024;");
    EXPECT_EQ(lumoGetSerialNumberExA(H, 1, B, 200), 0);
    EXPECT_STREQ(B, "");
    std::strcpy(B, "unchanged");
    EXPECT_EQ(lumoGetSerialNumberExA(99, 0, B, 200), ErrorDeviceNotFound);
    EXPECT_STREQ(B, "unchanged");
    EXPECT_EQ(lumoGetSerialNumberEx(H, 0, B, 4), 0);
    EXPECT_STREQ(B, "DEM");

    // The base class keeps no serial number in the device.
    lumoSetSerialNumberA(H, 0, "OTHER");
    EXPECT_EQ(lumoGetError(H), 0);
    EXPECT_STREQ(lumoGetSerialNumberA(H, B, sizeof B), "DEMO-1");

    struct Names {
        void (*SetName)(int32_t, const char*);
        char* (*GetName)(int32_t, char*, uint16_t);
    };
    for (const Names& N : {Names{lumoSetConfigFileName, lumoGetConfigFileName},
                           Names{lumoSetCalibrationFileName, lumoGetCalibrationFileName},
                           Names{lumoSetTransmissionFileName, lumoGetTransmissionFileName}}) {
        N.SetName(H, "some/where.ini");
        EXPECT_STREQ(N.GetName(H, B, sizeof B), "some/where.ini");
        EXPECT_EQ(N.GetName(99, B, sizeof B), B);
        EXPECT_STREQ(B, "");
        EXPECT_EQ(N.GetName(H, nullptr, 10), nullptr);
    }
}

}  // namespace
}  // namespace lumo::test
