// The single-property functions (C names, not exported) and the VISO spot and field of view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "capi/LumoCapiParams.h"
#include "capi/tests/CapiDeviceSupport.h"

namespace lumo::test {
namespace {

// Checks the single-property functions against the device object they act on. A table drives most
// of them: a value goes in through the setter or straight into the object, comes out through the
// getter, and the getter is then tried with a handle that has no device. The setters return
// nothing, so their effect shows only in a later read or in the stored error. The last test checks
// the spot and angle computed for a configured VISO100.
class Properties : public CapiDevices {};

// Each row writes a value (through its setter, or on the device where there is none), reads it
// through the getter, and reads again with a bad handle.
TEST_F(Properties, EachGetterReadsWhatItsSetterWrote) {
    struct Case {
        const char* Name;
        // Empty for rows whose value was put on the device before the table was built.
        std::function<void(int32_t)> Set;
        // Returns double so that integer and floating-point getters fit one table; 32-bit integers
        // convert exactly.
        std::function<double(int32_t)> Get;
        double Expected;
        // Most getters answer a bad handle with -1010; the AmpOffset and SkipLevel rows override
        // this with 0.0.
        double BadHandle = -1010;
    };
    const int32_t H = lumoCreateDevice();
    TLumoHardwarePrim& D = Dev(H);
    D.Model = stLUMO7C;
    D.AdcBits = 14;
    D.IntTimeMin = 7;
    D.IntTimeMax = 9000;
    D.DeadPixels = 12;
    D.VisiblePixels = 300;
    D.MaxCounts = 16000;
    D.SetMaxAdcValue(1234);
    // Above the int32_t maximum of 2147483647, so the getter returns it wrapped: 4000000000 -
    // 4294967296 = -294967296.
    D.AcqTime = 4000000000u;
    D.ScanStartTime = 77;
    D.SetAmpOffset(12.5);
    // Several rows pass more bits than are kept. CheckStart 0x10005 keeps its low 16 bits, 5;
    // CheckStop 0xFFFF reads as a signed 16-bit -1; DelayTime gives 70000 - 65536 = 4464; Viso100
    // 0x104 keeps its low byte, 4. SkipLevelEnabled turns any nonzero value, here 5, into 1.
    const Case Cases[] = {
        {"Model", nullptr, lumoGetModel, stLUMO7C},
        {"AdcBits", nullptr, lumoGetAdcBits, 14},
        {"Pixels", nullptr, lumoGetPixels, static_cast<double>(D.GetPixels())},
        {"IntTimeMin", nullptr, lumoGetIntTimeMin, 7},
        {"IntTimeMax", nullptr, lumoGetIntTimeMax, 9000},
        {"DeadPixels", nullptr, lumoGetDeadPixels, 12},
        {"VisiblePixels", nullptr, lumoGetVisiblePixels, 300},
        {"AdcRange", nullptr, lumoGetAdcRange, 16000},
        {"MaxAdcValue", nullptr, lumoGetMaxAdcValue, 1234},
        {"ACQTime", nullptr, lumoGetACQTime, -294967296},
        {"StartTime", nullptr, lumoGetStartTime, 77},
        {"AmpOffset", nullptr, lumoGetAmpOffset, 12.5, 0.0},
        {"IntegrationTime", [](int32_t h) { lumoSetIntegrationTime(h, 250); }, lumoGetIntegrationTime, 250},
        {"Accumulations", [](int32_t h) { lumoSetAccumulations(h, 7); }, lumoGetAccumulations, 7},
        {"CheckStart", [](int32_t h) { lumoSetCheckStart(h, 0x10005); }, lumoGetCheckStart, 5},
        {"CheckStop", [](int32_t h) { lumoSetCheckStop(h, 0xFFFF); }, lumoGetCheckStop, -1},
        {"TriggerSource", [](int32_t h) { lumoSetTriggerSource(h, 2); }, lumoGetTriggerSource, 2},
        {"DelayTime", [](int32_t h) { lumoSetDelayTime(h, 70000); }, lumoGetDelayTime, 4464},
        {"FlashDelayTime", [](int32_t h) { lumoSetFlashDelayTime(h, 33); }, lumoGetFlashDelayTime, 33},
        {"Timeout", [](int32_t h) { lumoSetTimeout(h, 6000); }, lumoGetTimeout, 6000},
        {"Viso100", [](int32_t h) { lumoSetViso100(h, 0x104); }, lumoGetViso100, 4},
        {"Viso100Distance", [](int32_t h) { lumoSetViso100Distance(h, 321.5); }, lumoGetViso100Distance, 321.5},
        {"ColormetricStart", [](int32_t h) { lumoSetColormetricStart(h, 380.5); }, lumoGetColormetricStart, 380.5},
        {"ColormetricStop", [](int32_t h) { lumoSetColormetricStop(h, 779.5); }, lumoGetColormetricStop, 779.5},
        {"SkipLevel", [](int32_t h) { lumoSetSkipLevel(h, 0.25); }, lumoGetSkipLevel, 0.25, 0.0},
        {"SkipLevelEnabled", [](int32_t h) { lumoSetSkipLevelEnabled(h, 5); }, lumoGetSkipLevelEnabled, 1},
        {"AutoIntegrationLevel", [](int32_t h) { lumoSetAutoIntegrationLevel(h, 0.625); },
         lumoGetAutoIntegrationLevel, 0.625},
        {"AutoIntegrationTimeMax", [](int32_t h) { lumoSetAutoIntegrationTimeMax(h, 5000); },
         lumoGetAutoIntegrationTimeMax, 5000},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Calling an empty std::function throws, hence the test.
        if (C.Set) C.Set(H);
        EXPECT_EQ(lumoGetError(H), 0);
        EXPECT_EQ(C.Get(H), C.Expected);
        EXPECT_EQ(C.Get(H + 1), C.BadHandle);
        if (C.Set) C.Set(H + 1);  // only logged
    }
    lumoSetCalibrationUnit(H, "mW/sr");
    // Filled with marks so that the cut is visible: a size of 4 leaves room for three characters
    // and the terminator, "mW/".
    char Unit[8] = "#######";
    EXPECT_EQ(lumoGetCalibrationUnit(H, Unit, 4), Unit);
    EXPECT_STREQ(Unit, "mW/");
    // With a bad handle the buffer is still returned, but holding an empty string, not the old
    // text.
    EXPECT_EQ(lumoGetCalibrationUnit(H + 1, Unit, sizeof Unit), Unit);
    EXPECT_STREQ(Unit, "");
    // A null unit is accepted and clears the stored one.
    lumoSetCalibrationUnit(H, nullptr);
    EXPECT_EQ(D.CalibrationUnit, "");
}

TEST_F(Properties, SettersTakeValuesUnclampedAndStoreNoFailure) {
    const int32_t H = lumoCreateDevice();
    // Only the low byte counts: 0x107 becomes 7.
    lumoSetTriggerSource(H, 0x107);
    EXPECT_EQ(lumoGetMeasurementParameter(H, MpidTriggerSource), 7.0);
    lumoSetViso100(H, 7);  // refused by the device: logged, not stored
    EXPECT_EQ(lumoGetError(H), 0);
    EXPECT_EQ(lumoGetViso100(H), 0);
    // The same level in two scales: a fraction here, a percentage in the measurement parameter, so
    // 0.5 reads as 50.
    lumoSetAutoIntegrationLevel(H, 0.5);
    EXPECT_EQ(lumoGetMeasurementParameter(H, MpidAutoIntegrationMinLevel), 50.0);
}

TEST_F(Properties, VisoSpotAndFieldOfView) {
    const int32_t H = lumoCreateDevice();
    Configure(H, "[Spectrometer]\nPixel=401\n[VISO]\nType=VISO100\n");
    struct Case {
        int32_t Aperture;
        double Distance;
        double Spot, FieldOfView;
    };
    // Aperture 258 is 0x102, whose low byte is 2, so it gives the same results as 2. The angle is
    // the full one in degrees: 2 * atan(25 / 500) = 5.7248 for a spot of 50 at 500. Distance 0
    // gives zeros for both.
    for (const Case& C : {Case{2, 500, 50.0, 5.7248}, Case{258, 500, 50.0, 5.7248}, Case{2, 0, 0.0, 0.0}}) {
        // No row expects -99, so an output left unwritten fails the checks.
        double Spot = -99, View = -99;
        EXPECT_EQ(lumoCalculateVISOParameter(H, C.Aperture, C.Distance, &Spot, &View), 0);
        EXPECT_EQ(Spot, C.Spot) << C.Aperture;
        EXPECT_NEAR(View, C.FieldOfView, 1e-4) << C.Aperture;
    }
    double Spot = 0, View = 0;
    // An unknown aperture doesn't fail the call; it shows only in the negative results.
    EXPECT_EQ(lumoCalculateVISOParameter(H, 7, 500, &Spot, &View), 0);
    EXPECT_EQ(Spot, -1.0);
    EXPECT_LT(View, 0.0);
    // Either output may be null, and the other is still computed. Each held a negative value
    // before, so a correct one must be new.
    EXPECT_EQ(lumoCalculateVISOParameter(H, 2, 500, nullptr, &View), 0);
    EXPECT_NEAR(View, 5.7248, 1e-4);
    EXPECT_EQ(lumoCalculateVISOParameter(H, 2, 500, &Spot, nullptr), 0);
    EXPECT_EQ(Spot, 50.0);

    Spot = View = -99;
    // A bad handle leaves both outputs untouched, unlike lumoGetCalibrationUnit, which empties its
    // buffer.
    EXPECT_EQ(lumoCalculateVISOParameter(H + 1, 2, 500, &Spot, &View), -1010);
    EXPECT_EQ(Spot, -99.0);
    EXPECT_EQ(View, -99.0);
}

}  // namespace
}  // namespace lumo::test
