// Measuring on the demo device through the exports: the split acquisition and a dark-current
// measurement with the shutter closed.
#include <gtest/gtest.h>

#include "capi/tests/CapiDeviceSupport.h"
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
    Dev(H).SetShutter(ssOn);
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

    Dev(H).SetShutter(ssOff);
    SetRandSeed(99);
    ASSERT_EQ(lumoMeasure(H), 0);
    const TFloatArray WithDark = Data();
    ASSERT_EQ(lumoClearDarkCurrent(H), 0);
    SetRandSeed(99);
    ASSERT_EQ(lumoMeasure(H), 0);
    EXPECT_EQ(Data(), WithDark);
}

}  // namespace
}  // namespace lumo::test
