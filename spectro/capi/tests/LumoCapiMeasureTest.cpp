// Measuring through the exports on scripted devices: the saturation line, failures and where
// they are stored, device actions, the split acquisition, flash and parameter-set functions,
// stored test spectra.
#include <gtest/gtest.h>

#include <deque>

#include "capi/tests/CapiDeviceSupport.h"
#include "devices/tests/ConfigTestSupport.h"

namespace lumo::test {
namespace {

// Drives the measuring exports by handle against scripted devices and checks the returned code
// together with the error stored on the device. A test adds a device, steers it through its scene,
// its scripted failures or queued answers, makes the call, then reads the result through the
// getters or straight from the device object. The saturation test also depends on DebugLogLevel
// and on the lines captured in Out, which it empties before each measurement. The stored-spectrum
// tests first fill the data with a known value, so that a replaced spectrum and an untouched one
// can be told apart.
constexpr const char* LoadTestDataKey = "{C48D1F62-9A35-4B70-8E2D-3B6A5F0C91E7}";

class CapiMeasure : public CapiDevices {
protected:
    // The cast is unchecked, so the handle must belong to a TScriptedDevice or a class derived
    // from it.
    TScriptedDevice& Scripted(int32_t Handle) { return static_cast<TScriptedDevice&>(Dev(Handle)); }
};

TEST_F(CapiMeasure, SaturationLineAtLevelTwo) {
    const int32_t H = AddScripted();
    TScriptedDevice& D = Scripted(H);
    ASSERT_EQ(D.MaxCounts, 31130);
    D.SetIntegrationTime(100);
    // 1000 counts per ms over 100 ms would give 100000, far above the maximum, so the clip level
    // alone decides the peak.
    D.Scene.SetLightRate(1000);
    const std::string Line = "Saturation! Device=0, ADC Counts=31130, Max=31130, IntTime=100 ms, Filter=";

    struct Case {
        int32_t Level;
        double Clip;
        int16_t NewFilter;
        std::vector<std::string> Expected;
    };
    // The line needs both level 2 and a peak that reaches MaxCounts: one count less (31129) or
    // level 1 prints nothing. The filter shown is the requested one, -1 included.
    for (const Case& C : {Case{2, 31130, 0, {Line + "0"}}, Case{2, 31130, -1, {Line + "-1"}},
                          Case{1, 31130, 0, {}}, Case{2, 31129, 0, {}}}) {
        // Folds level and clip into one number, 231130 for level 2 at 31130. The first two rows
        // share it and differ only in the filter.
        SCOPED_TRACE(C.Level * 100000 + C.Clip);
        D.Scene.ClipLevel = C.Clip;
        D.SetNewDensityFilter(C.NewFilter);
        DebugLogLevel = C.Level;
        Out.clear();
        EXPECT_EQ(lumoMeasure(H), 0);
        EXPECT_EQ(OutBesideTheBusStart(), C.Expected);
    }
}

TEST_F(CapiMeasure, ScanFailuresAreReturnedAndStored) {
    const int32_t H = AddScripted();
    TScriptedDevice& D = Scripted(H);
    D.SetIntegrationTime(100);
    // Each call fails first and then succeeds, which shows that a success also replaces the stored
    // -5 with 0.
    for (auto* Call : {&lumoMeasure, &lumoMeasureDarkCurrent, &lumoStart}) {
        D.FailStart(0, -5);
        EXPECT_EQ(Call(H), -5);
        EXPECT_EQ(lumoGetError(H), -5);
        D.ClearFailures();
        EXPECT_EQ(Call(H), 0);
        EXPECT_EQ(lumoGetError(H), 0);
    }
    EXPECT_EQ(lumoMeasure(77), ErrorDeviceNotFound);
}

TEST_F(CapiMeasure, InvalidActionIsNotStored) {
    const int32_t H = AddScripted();
    for (int32_t Action : {0, 5}) {
        // The planted -5 makes the later 0 meaningful: the call clears the stored error, but its
        // own refusal is only returned.
        Dev(H).SetError(-5);
        EXPECT_EQ(lumoPerformAction(H, Action), ErrorInvalidParameter);
        EXPECT_EQ(lumoGetError(H), 0);
    }
    EXPECT_EQ(lumoPerformAction(H, ActionPrepareMeasurement), 0);
    EXPECT_EQ(lumoPerformAction(H, ActionHardwarePresent), 0);
}

// Answers the serial checks from scripts, one answer a call.
class TSerialDevice : public TScriptedDevice {
public:
    // One class record serves the whole process, built on the first call. Its factory hands the
    // object out as a TLumoHardwarePrim, so the test has to cast it back.
    static const TLumoClass* StaticClass() {
        static const TLumoClass Class("TSerialDevice", TScriptedDevice::StaticClass(),
                                      [] { return static_cast<TLumoHardwarePrim*>(new TSerialDevice); });
        return &Class;
    }
    const TLumoClass* ClassType() const override { return StaticClass(); }
    bool CheckConfigFileSerial() override { return Next(Config); }
    bool CheckCalibFileSerial() override { return Next(Calib); }

    std::deque<bool> Config, Calib;

private:
    static bool Next(std::deque<bool>& Answers) {
        // An exhausted script answers true, so a row lists only the answers that matter and an
        // empty list means the check passes.
        if (Answers.empty()) return true;
        const bool Answer = Answers.front();
        Answers.pop_front();
        return Answer;
    }
};

TEST_F(CapiMeasure, ValidateFilesTriesTwice) {
    auto* D = static_cast<TSerialDevice*>(TSerialDevice::StaticClass()->Create());
    const int32_t H = Add(D);
    struct Case {
        std::deque<bool> Config, Calib;
        int32_t Expected;
    };
    // Two rounds are shared by both checks, and a failed configuration check ends its round. In
    // the last row round one stops at the configuration; round two passes it and meets the
    // calibration's false, which is final although a third answer would be true.
    for (const Case& C : {Case{{false, false}, {}, ErrorConfigSerial}, Case{{true, true}, {false, false}, ErrorCalibSerial},
                          Case{{false, true}, {true}, 0}, Case{{true}, {false, true}, 0},
                          Case{{false, true}, {false}, ErrorCalibSerial}}) {
        // The action and the direct export must behave alike. The scripts are refilled for each,
        // because a call uses up its answers.
        for (bool Action : {true, false}) {
            D->Config = C.Config;
            D->Calib = C.Calib;
            EXPECT_EQ(Action ? lumoPerformAction(H, ActionValidateFiles) : lumoValidateConfigAndCalibFile(H), C.Expected);
            EXPECT_EQ(lumoGetError(H), 0);
        }
    }
}

TEST_F(CapiMeasure, SplitAcquisition) {
    const int32_t H = AddScripted();
    TScriptedDevice& D = Scripted(H);
    D.SetIntegrationTime(10);
    D.Scene.SetLightRate(3);
    EXPECT_EQ(lumoFIFOHasData(H), 0);
    EXPECT_EQ(lumoStart(H), 0);
    EXPECT_EQ(lumoFIFOHasData(H), 1);
    EXPECT_EQ(lumoGetFIFOData(H), 0);
    // 3 counts per ms over 10 ms give 30. The value is in the current set only after the data has
    // been fetched, and fetching empties the FIFO.
    EXPECT_EQ(D.CurrentSet->RawData[5], 30.0f);
    EXPECT_EQ(lumoFIFOHasData(H), 0);
}

TEST_F(CapiMeasure, FlashFlagsAndParameterSets) {
    const int32_t H = AddScripted();
    TLumoHardwarePrim& D = Dev(H);
    // Values beyond either end are clamped: -1 is stored as ftNone and 7 as ftSoftware.
    for (auto [Set, Stored] : {std::pair{-1, ftNone}, {1, ftHardware}, {7, ftSoftware}}) {
        lumoSetFlash(H, Set);
        EXPECT_EQ(D.FlashType, Stored);
        EXPECT_EQ(lumoGetFlash(H), Stored);
    }
    lumoSetFlashOptions(H, 6);
    EXPECT_EQ(lumoGetFlashOptions(H), 6);
    lumoAbortWaitFlipFlop(H);
    EXPECT_TRUE(D.AbortFlipFlop);
    EXPECT_EQ(lumoGetThreadRunning(H), 0);

    lumoSetParamSets(H, 3);
    EXPECT_EQ(lumoGetParamSets(H), 3);
    lumoSetParamSet(H, 2);
    EXPECT_EQ(lumoGetParamSet(H), 2);
    lumoSetParamSet(H, 65536);  // low 16 bits
    EXPECT_EQ(lumoGetParamSet(H), 0);
    lumoSetParamSet(H, 9);  // refused, selection kept
    EXPECT_EQ(lumoGetParamSet(H), 0);
    // Set 1 exists among the three, so two remain; the refused index 5 leaves that count alone.
    EXPECT_EQ(lumoDeleteParamSet(H, 1), 0);
    EXPECT_EQ(lumoDeleteParamSet(H, 5), ErrorWrongParamSet);
    EXPECT_EQ(lumoGetParamSets(H), 2);

    lumoSetNeedBackground(H, 1);
    EXPECT_EQ(lumoGetNeedBackground(H), 1);
    lumoSetNeedBackground(H, 0);
    EXPECT_EQ(lumoGetNeedBackground(H), 0);
}

// The device is only given the names of its configuration and calibration files; nothing is loaded
// here, so a reload seen in a test comes from the call under test.
class CapiTestData : public CapiMeasure {
protected:
    void SetUp() override {
        CapiMeasure::SetUp();
        H = AddScripted();
        WriteFile(Path("dev.ini"), Config401);
        WriteFile(Path("cal.krd"), KrdFile("Cal", KrdCurve("Cal", {300, 800}, {1, 1})));
        // The curve is 2 at both ends and the calibration curve is 1 at both, so the expected
        // result is a flat 2 that does not depend on interpolation.
        WriteFile(Path("test.krd"), KrdFile("T", KrdCurve("T", {380, 780}, {2, 2})));
        Dev(H).ConfigFileName = Path("dev.ini");
        Dev(H).CalibrationFileName = Path("cal.krd");
        for (int32_t P = 0; P < MaxPixels; ++P) lumoSetData(H, P, 5.0);
    }
    bool DataAre(double Value, int32_t Count) {
        for (int32_t P = 0; P < Count; ++P)
            if (lumoGetData(H, P) != Value) return false;
        return true;
    }

    int32_t H = 0;
};

TEST_F(CapiTestData, CurveReplacesTheData) {
    lumoLoadTestDataA(H, Path("test.krd").c_str());
    EXPECT_EQ(lumoGetError(H), 0);
    EXPECT_TRUE(DataAre(2.0, 401));

    const std::string Name = Path("test.krd");
    // Widening byte by byte gives valid UTF-16 only while the path is plain ASCII.
    const std::u16string Wide(Name.begin(), Name.end());
    // Spoils one pixel, so the check below passes only if the W form really writes the data again.
    lumoSetData(H, 7, 0.0);
    lumoLoadTestDataW(H, reinterpret_cast<const uint16_t*>(Wide.c_str()));
    EXPECT_TRUE(DataAre(2.0, 401));
}

TEST_F(CapiTestData, FailuresAreStored) {
    Dev(H).ConfigFileName = Path("missing.ini");
    lumoLoadTestDataA(H, Path("test.krd").c_str());
    EXPECT_EQ(lumoGetError(H), ErrorNoConfigFile);  // the reload comes first
    EXPECT_TRUE(DataAre(5.0, 401));

    Dev(H).ConfigFileName = Path("dev.ini");
    lumoLoadTestData(H, Path("missing.krd").c_str());
    EXPECT_EQ(lumoGetError(H), -1);
}

TEST_F(CapiTestData, SwitchedOffOrNilDoesNothing) {
    Dev(H).SetError(-5);
    // The nil calls come while loading is still switched on, so it is the nil name that stops them
    // and not the switch.
    lumoLoadTestDataA(H, nullptr);
    lumoLoadTestDataW(H, nullptr);
    lumoSetAdvOptions(LoadTestDataKey, 0);
    lumoLoadTestDataA(H, Path("test.krd").c_str());
    lumoLoadTestDataA(99, Path("test.krd").c_str());
    EXPECT_EQ(lumoGetError(H), -5);
    EXPECT_TRUE(DataAre(5.0, MaxPixels));
    EXPECT_EQ(Dev(H).GetPixels(), 1024);  // no reload either
    EXPECT_EQ(OutBesideTheBusStart(), std::vector<std::string>{});
}

}  // namespace
}  // namespace lumo::test
