// Measurement parameters through the exports: the conversions of each kind of row, the
// read-only and unknown identifiers, the filter and background readings, and the trace line.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "capi/tests/CapiDeviceSupport.h"
#include "colour/Fmc7.h"
#include "rtl/DateTime.h"
#include "rtl/Timing.h"

namespace lumo::test {
namespace {

using Lines = std::vector<std::string>;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

class MeasurementParams : public CapiDevices {
protected:
    void SetUp() override {
        CapiDevices::SetUp();
        SavedCRIMode = CRIMode;
        SavedObserver = Observer;
    }
    void TearDown() override {
        CRIMode = SavedCRIMode;
        Observer = SavedObserver;
        CapiDevices::TearDown();
    }
    TCRIMode SavedCRIMode{};
    uint8_t SavedObserver = 0;
};

// Each row sets a value on one demo device, in order, and reads the parameter back: the
// result, the last error it leaves and the value read.
TEST_F(MeasurementParams, SetThenGetConvertsByRow) {
    struct Case {
        int32_t Mpid;
        double In;
        int32_t Code;
        double Out;
    };
    const Case Cases[] = {
        // Rounded, ties to even; a value without a 64-bit integer is refused, unchanged.
        {MpidIntegrationTime, 120, 0, 120},
        {MpidIntegrationTime, NaN, -57, 120},
        {MpidIntegrationTime, Inf, -57, 120},
        {MpidIntegrationTime, -Inf, -57, 120},
        {MpidIntegrationTime, 1e300, -57, 120},
        {MpidIntegrationTime, 9223372036854775808.0, -57, 120},
        // Accumulations within 1 .. AccumulationsMax.
        {MpidAccumulations, 0.4, 0, 1},
        {MpidAccumulations, 2.5, 0, 2},
        {MpidAccumulations, 3.5, 0, 4},
        {MpidAccumulations, 1e9, 0, 65535},
        {MpidAccumulations, 1e18, 0, 65535},
        // 16-bit cuts.
        {MpidDelayTime, 70000, 0, 4464},
        {MpidDelayTime, 40000, 0, -25536},
        {MpidCheckStart, -65537, 0, -1},
        // Unsigned 32 bits, read as unsigned.
        {MpidTimeout, 4294967295.0, 0, 4294967295.0},
        {MpidTimeout, -1, 0, 4294967295.0},
        {MpidTimeout, 4294967296.0 + 7, 0, 7},
        // Clamped enumerations.
        {MpidScanMode, 9, 0, 5},
        {MpidScanMode, -3, 0, 0},
        {MpidTriggerSource, 7, 0, 3},
        // Percent clamped unrounded, read back as set.
        {MpidAutoIntegrationMinLevel, 150, 0, 100},
        {MpidAutoIntegrationMinLevel, 37.5, 0, 37.5},
        {MpidAutoIntegrationMinLevel, 33.3, 0, 33.3},
        {MpidAutoIntegrationMinLevel, -4, 0, 0},
        {MpidAutoIntegrationMinLevel, NaN, -57, 0},
        {MpidAutoIntegrationMaxLevel, 87.1, 0, 87.1},
        // Rounded nonzero against the value itself.
        {MpidSkipLevelEnabled, 0.4, 0, 0},
        {MpidSkipLevelEnabled, 0.6, 0, 1},
        {MpidSkipLevel, 0.4, 0, 0.4},
        // Bits read back.
        {MpidCalibrationParts, -1, 0, 511},
        {MpidCalibrationParts, 5, 0, 5},
        {MpidTriggerOptions, 0xFF, 0, 0},  // the demo device has no trigger options
        // Negative intervals become 0; 8-bit lines.
        {MpidBackgroundRemeasureInterval, -5, 0, 0},
        {MpidBackgroundRemeasureInterval, 2500, 0, 2500},
        {MpidAcqStateLine, 258, 0, 2},
        {MpidBusyStateLinePolarity, 0.4, 0, 0},
        {MpidBoxCarCount, -2, 0, -2},
        // Apertures 0 .. 6 after the 8-bit cut; a refusal keeps the aperture.
        {MpidViso100, 2, 0, 2},
        {MpidViso100, 7, -57, 2},
        {MpidViso100, 259, 0, 3},
        {MpidViso100Distance, 123.25, 0, 123.25},
        // The density filter -1 .. 7.
        {MpidDensityFilter, 3, 0, 3},
        {MpidDensityFilter, 8, -57, 3},
        {MpidNewDensityFilter, -2, -57, 3},  // the request of the move above
        // Process-wide colorimetry settings test the rounded value.
        {MpidCRIMode, 1.4, 0, 1},
        {MpidCRIMode, 1.6, -59, 1},
        {MpidCRIMode, -0.4, 0, 0},
        {MpidCRIMode, NaN, -57, 0},
        {MpidObserver, 1.4, 0, 1},
        {MpidObserver, 2, -59, 1},
        {MpidObserver, -0.4, 0, 0},
    };
    const int32_t H = lumoCreateDevice();
    ASSERT_EQ(H, 0);
    for (const Case& C : Cases) {
        SCOPED_TRACE(::testing::Message() << "mpid " << C.Mpid << " := " << C.In);
        EXPECT_EQ(lumoSetMeasurementParameter(H, C.Mpid, C.In), C.Code);
        EXPECT_EQ(lumoGetError(H), C.Code);
        EXPECT_EQ(lumoGetMeasurementParameter(H, C.Mpid), C.Out);
    }
    EXPECT_EQ(lumoGetMeasurementParameter(H, MpidAutoIntegrationMinLevel), 0.0);
    EXPECT_EQ(Dev(H).AutoIntegrationMaxLevel, static_cast<Extended>(87.1) / 100);
}

TEST_F(MeasurementParams, RefusedDensityFilterChangesNoSensitivity) {
    const int32_t H = lumoCreateDevice();
    ASSERT_EQ(lumoSetMeasurementParameter(H, MpidDensityFilter, 2), 0);
    const TFloatArray Before = Dev(H).CurrentSet->Sensitivity;
    EXPECT_EQ(lumoSetMeasurementParameter(H, MpidDensityFilter, 8), -57);
    EXPECT_EQ(lumoSetMeasurementParameter(H, MpidDensityFilter, 65536.0 + 8), -57);
    EXPECT_EQ(Dev(H).DensityFilter, 2);
    EXPECT_EQ(Dev(H).CurrentSet->Sensitivity, Before);
}

TEST_F(MeasurementParams, UnknownAndReadOnlyIdentifiersFail) {
    const int32_t H = lumoCreateDevice();
    for (const int32_t Mpid : {9, 0, 50, -1}) {
        ASSERT_EQ(lumoSetMeasurementParameter(H, MpidIntegrationTime, 100), 0);
        EXPECT_EQ(lumoGetMeasurementParameter(H, Mpid), -57.0) << Mpid;
        EXPECT_EQ(lumoGetError(H), -57);
        EXPECT_EQ(lumoSetMeasurementParameter(H, Mpid, 1), -57) << Mpid;
    }
    for (const int32_t Mpid : {MpidAcqTime, MpidMaxAdcValue, MpidMaxAdcPixel, MpidScanStartTime, MpidActualFilter,
                               MpidBackgroundAge, MpidRelativeSaturation, MpidViso100SpotSize, MpidAutoFlowTime,
                               MpidViso100FieldOfView, MpidCurrentCCDTemperature, MpidCCDTemperature,
                               MpidDCCCDTemperature}) {
        EXPECT_EQ(lumoSetMeasurementParameter(H, Mpid, 1), -57) << Mpid;
        EXPECT_EQ(lumoGetError(H), -57);
    }
    // A bad handle fails before the identifier is looked at, and stores nothing.
    EXPECT_EQ(lumoGetMeasurementParameter(H + 1, MpidIntegrationTime), -1010.0);
    EXPECT_EQ(lumoSetMeasurementParameter(H + 1, 9, 1), -1010);
    EXPECT_EQ(lumoGetError(H), -57);
}

TEST_F(MeasurementParams, FilterValuesNeedTheFilterOption) {
    const int32_t H = lumoCreateDevice();
    ASSERT_EQ(lumoSetMeasurementParameter(H, MpidNewDensityFilter, 4), 0);
    EXPECT_EQ(lumoGetMeasurementParameter(H, MpidNewDensityFilter), 4.0);
    lumoSetOptions(H, 0);
    for (const int32_t Mpid : {MpidDensityFilter, MpidActualFilter, MpidNewDensityFilter})
        EXPECT_EQ(lumoGetMeasurementParameter(H, Mpid), -1.0) << Mpid;
}

TEST_F(MeasurementParams, BackgroundAgeFollowsTheClock) {
    TDateTime Clock = 46000.5;
    const ClockFunction PreviousClock = SetClock([&] { return Clock; });
    const SleepFunction PreviousSleep = SetSleep([](uint32_t) {});
    const int32_t H = lumoCreateDevice();
    EXPECT_EQ(lumoGetMeasurementParameter(H, MpidBackgroundAge), -1.0);
    ASSERT_EQ(Dev(H).MeasureBackground(), 0);
    EXPECT_EQ(lumoGetMeasurementParameter(H, MpidBackgroundAge), 0.0);
    Clock += 1500.0 / MSecsPerDay;
    EXPECT_EQ(lumoGetMeasurementParameter(H, MpidBackgroundAge), 1500.0);
    SetSleep(PreviousSleep);
    SetClock(PreviousClock);
}

TEST_F(MeasurementParams, SettingsAreTracedBeforeTheLookup) {
    DebugLogLevel = 4;
    EXPECT_EQ(lumoSetMeasurementParameter(999, 1, 2.5), -1010);
    EXPECT_EQ(OutBesideTheBusStart(), (Lines{"Setting mpid 1 for Device 999 to 2.5",
                          "Error \"Device Handle Error. Handle=999\" (-1010) a.k.a \"Software: Device Not Found\""}));
    Out.clear();
    const int32_t H = lumoCreateDevice();
    EXPECT_EQ(lumoSetMeasurementParameter(H, MpidIntegrationTime, NaN), -57);
    ASSERT_EQ(Out.size(), 2u);
    EXPECT_EQ(Out[0].rfind("Setting mpid 1 for Device 0 to ", 0), 0u) << Out[0];
    Out.clear();
    DebugLogLevel = 3;
    EXPECT_EQ(lumoSetMeasurementParameter(999, 1, 2.5), -1010);
    EXPECT_EQ(Out.size(), 1u);
}

}  // namespace
}  // namespace lumo::test
