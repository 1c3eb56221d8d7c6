// Measuring on the demo device through the exports: the split acquisition and a dark-current
// measurement with the shutter closed.
#include <gtest/gtest.h>

#include "capi/tests/CapiDeviceSupport.h"
#include "devices/tests/ConfigTestSupport.h"
#include "devices/LumoTest.h"
#include "rtl/Random.h"

namespace lumo::test {
namespace {

class CapiDemo : public CapiDevices {
protected:
    void SetUp() override {
        CapiDevices::SetUp();
        SetRandSeed(1234);
        H = Add(TLumo7BTestPrim::StaticClass()->Create());
        Configure(H);
        Dev(H).SetIntegrationTime(100);
    }
    TFloatArray Data() { return Dev(H).CurrentSet->Data; }

    int32_t H = 0;
};

TEST_F(CapiDemo, SplitAcquisitionReadsANewScan) {
    const TFloatArray Before = Data();
    EXPECT_EQ(lumoStart(H), 0);
    EXPECT_EQ(lumoFIFOHasData(H), 1);
    EXPECT_EQ(lumoGetFIFOData(H), 0);
    EXPECT_NE(Data(), Before);
    EXPECT_GT(lumoGetData(H, 200), 0.0);
}

TEST_F(CapiDemo, DarkCurrentStaysOutOfTheData) {
    lumoSetShutter(H, 1);  // closed
    ASSERT_EQ(lumoMeasureDarkCurrent(H), 0);
    // The noise of a closed shutter: up to IntTimeMin / time of K counts, negated.
    const double K = 100.0 * (Dev(H).MaxCounts / 4.0) / 200;
    bool AllZero = true;
    for (int32_t P = 0; P < 401; ++P) {
        const double V = lumoGetDarkCurrent(H, P);
        ASSERT_GT(V, -(10.0 / 100) * K) << P;
        ASSERT_LE(V, 0.0) << P;
        AllZero = AllZero && V == 0.0;
    }
    EXPECT_FALSE(AllZero);

    lumoSetShutter(H, 0);
    SetRandSeed(99);
    ASSERT_EQ(lumoMeasure(H), 0);
    const TFloatArray WithDark = Data();
    ASSERT_EQ(lumoClearDarkCurrent(H), 0);
    SetRandSeed(99);
    ASSERT_EQ(lumoMeasure(H), 0);
    EXPECT_EQ(Data(), WithDark);
}

// The calls of a host on a demo device it created and initialised from its own files.
using CapiDemoHost = CapiDevices;

TEST_F(CapiDemoHost, MeasuresAndReadsColourOnACreatedDemo) {
    SetRandSeed(77);
    const int32_t H = lumoCreateDevice();
    ASSERT_EQ(lumoGetDeviceType(H), DemoInterfaceType);
    WriteFile(Path("dev.ini"), Config401);
    WriteFile(Path("cal.krd"), KrdFile("Cal", KrdCurve("Cal", {300, 800}, {1, 1}, "W/(sr nm)")));
    Dev(H).ConfigFileName = Path("dev.ini");
    Dev(H).CalibrationFileName = Path("cal.krd");
    ASSERT_EQ(lumoInitialize(H, 0), 0);
    Dev(H).SetIntegrationTime(100);

    lumoSetShutter(H, 1);  // closed
    EXPECT_EQ(lumoMeasureDarkCurrent(H), 0);
    lumoSetShutter(H, 0);
    EXPECT_EQ(lumoMeasure(H), 0);
    EXPECT_EQ(lumoStart(H), 0);
    EXPECT_EQ(lumoFIFOHasData(H), 1);
    EXPECT_EQ(lumoGetFIFOData(H), 0);

    // The raised cosine of the demo: highest in the middle pixel, 580 nm.
    EXPECT_EQ(lumoGetXArray(H, 0), 380.0);
    EXPECT_EQ(lumoGetXArray(H, 200), 580.0);
    EXPECT_GT(lumoGetData(H, 200), lumoGetData(H, 100));
    EXPECT_GT(lumoGetData(H, 100), lumoGetData(H, 10));

    EXPECT_EQ(lumoColorMetric(H), 0);
    const double CCT = lumoGetCCT(H);
    EXPECT_GT(CCT, 1800);
    EXPECT_LT(CCT, 25000);
    EXPECT_EQ(lumoCalculateCRI(H), 0);
    EXPECT_NEAR(lumoGetWidthEx(H, WidthInner), 200, 2);
    EXPECT_NEAR(lumoGetWidthEx(H, WidthInnerCenter), 580, 2);

    double Rad = 0, Phot = 0;
    char Unit[16];
    EXPECT_STREQ(lumoGetRadIntA(H, &Rad, Unit, sizeof Unit), "W/sr");
    EXPECT_STREQ(lumoGetPhotIntA(H, &Phot, Unit, sizeof Unit), "cd");
    EXPECT_GT(Rad, 0);
    EXPECT_GT(Phot, 0);

    double x = 0, y = 0, Wl = 0, Purity = -1;
    lumoGetColorCoordinates(H, &x, &y, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(cmXYToDominantWavelength(x, y, 0, 0, &Wl, &Purity), 0);
    EXPECT_GT(Wl, 380);
    EXPECT_LT(Wl, 780);
    EXPECT_GE(Purity, 0);
    EXPECT_LE(Purity, 1);
    EXPECT_EQ(lumoGetError(H), 0);
    EXPECT_EQ(lumoDoneDevice(H), 0);
}

// A configuration saved with a UTF-8 byte-order mark (as editors of other systems save it) gives
// a created demo the same pixels, measurement and colour values as the same file without it.
TEST_F(CapiDemoHost, AConfigurationWithAByteOrderMarkReadsAsWithout) {
    struct Outcome {
        double Pixels = 0;
        std::vector<double> Data;
        double CCT = 0;
    };
    const auto Run = [&](const std::string& Mark) {
        Outcome O;
        SetRandSeed(77);
        const int32_t H = lumoCreateDevice();
        WriteFile(Path("dev.ini"), Mark + Config401);
        WriteFile(Path("cal.krd"), KrdFile("Cal", KrdCurve("Cal", {300, 800}, {1, 1}, "W/(sr nm)")));
        Dev(H).ConfigFileName = Path("dev.ini");
        Dev(H).CalibrationFileName = Path("cal.krd");
        EXPECT_EQ(lumoInitialize(H, 0), 0);
        O.Pixels = lumoGetDeviceParameter(H, DpidPixels);
        lumoSetMeasurementParameter(H, MpidIntegrationTime, 100);
        EXPECT_EQ(lumoMeasure(H), 0);
        for (int32_t P = 0; P < 401; ++P) O.Data.push_back(lumoGetData(H, P));
        EXPECT_EQ(lumoColorMetric(H), 0);
        O.CCT = lumoGetCCT(H);
        lumoDoneDevice(H);
        return O;
    };
    const Outcome Plain = Run(""), Marked = Run("\xEF\xBB\xBF");
    EXPECT_EQ(Plain.Pixels, 401);
    EXPECT_GT(Plain.CCT, 1800);
    EXPECT_EQ(Marked.Pixels, Plain.Pixels);
    EXPECT_EQ(Marked.Data, Plain.Data);
    EXPECT_EQ(Marked.CCT, Plain.CCT);
}

}  // namespace
}  // namespace lumo::test
