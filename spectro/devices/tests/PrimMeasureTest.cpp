// The measurement pipeline on the scripted device: selection of fixed and auto-ranged
// measurements, the auto-range trials, normal and dark-current array backgrounds, and the
// figures around them. Tests assert the scans the device recorded.

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "devices/tests/DeviceTestSupport.h"
#include "devices/tests/support/ScriptedDevice.h"
#include "rtl/Timing.h"

namespace lumo::test {
namespace {

using TimeAndFilter = std::pair<int32_t, int16_t>;

// Runs the device through scripted scenes under a virtual clock. A test sets light, dark rate and
// offset, calls the device, then compares the recorded scans in order. The library is initialised
// before the device is made, and TearDown drops the device before the library is finalised.
class Pipeline : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeLibrary();
        NewDevice();
    }
    void TearDown() override {
        Device.reset();
        FinalizeLibrary();
    }

    // A fresh device: 64 pixels, 4 dead, 50 visible, 15 bits (MaxCounts 31130), minimum 10 ms.
    void NewDevice(const TScriptedGeometry& Geometry = {.Pixels = 64, .DeadPixels = 4,
                                                         .VisiblePixels = 50, .AdcBits = 15,
                                                         .IntTimeMin = 10}) {
        // Replaces any device a test already has, so table-driven tests start each case with no
        // time, filter or background left from the case before.
        Device = MakeDevice<TScriptedDevice>();
        Device->Setup(Geometry);
        // The limit for starting a background. A reading of 101 is refused with -13 in a test
        // below.
        Device->MaxCCDTemperature = 100;
    }
    TLumoSet& Set() { return *Device->CurrentSet; }

    // Time and filter of every successful scan with light on the sensor.
    std::vector<TimeAndFilter> LightScans() const {
        std::vector<TimeAndFilter> Result;
        // Failed scans, scans with the shutter closed and background scans are left out, so an
        // expected list holds just the light trials.
        for (const TScriptedCall& C : Device->Scans())
            if (C.Error == 0 && C.Shutter != ssOn && !C.MeasuringBackground)
                Result.emplace_back(C.Time, C.Filter);
        return Result;
    }
    std::vector<int32_t> ScanTimes() const {
        std::vector<int32_t> Result;
        // Failed scans are kept here, since the retry tests check the times of attempts that did
        // not succeed.
        for (const TScriptedCall& C : Device->Scans()) Result.push_back(C.Time);
        return Result;
    }

    // Lets a time stamp be compared with Now() for equality. It is declared before the device and
    // therefore destroyed after it.
    VirtualTime Clock;
    DevicePtr<TScriptedDevice> Device;
};

// The code and text of the ELumoError Call raises; {0, ""} when it raises none.
template <class Fn>
std::pair<int, std::string> LumoErrorOf(Fn&& Call) {
    // An exception of another type is not caught and fails the test, so {0, ""} means that nothing
    // was raised.
    try {
        Call();
    } catch (const ELumoError& E) {
        return {E.HelpContext(), E.Message()};
    }
    return {0, ""};
}

// ---- Selection ----

TEST_F(Pipeline, AutoRangingNeedsAShutterOrTheDarkArray) {
    // Neither soShutter nor soUseDarkcurrentArray is set, so there is no way to get a background
    // for a new time. The request is passed over, one fixed scan is made and the option itself
    // stays set.
    Device->SetOptions({soFilter, soAutorangeMeasurement});
    Device->SetIntegrationTime(100);
    Device->Scene.SetLightRate(1);  // far below the band
    EXPECT_EQ(Device->PerformMeasurement(), 0);
    EXPECT_EQ(LightScans(), (std::vector<TimeAndFilter>{{100, 0}}));
    EXPECT_TRUE(Device->GetOptions().Contains(soAutorangeMeasurement));
}

TEST_F(Pipeline, AFilterRequestMovesTheFilterBeforeTheScan) {
    Device->SetIntegrationTime(100);
    Device->DensityFilter = 0;
    Device->SetNewDensityFilter(2);
    Device->PerformMeasurement();
    const auto& Calls = Device->Calls();
    // The move has to come before the start, as the start already reports filter 2.
    ASSERT_EQ(Calls.size(), 3u);
    EXPECT_EQ(Calls[0].Op, TScriptedOp::SetDensityFilter);
    EXPECT_EQ(Calls[0].Filter, 2);
    EXPECT_EQ(Calls[1].Op, TScriptedOp::StartMeasure);
    EXPECT_EQ(Calls[1].Filter, 2);
    EXPECT_EQ(Calls[2].Op, TScriptedOp::ReadData);

    // The filter in place: no move.
    Device->ClearCalls();
    Device->PerformMeasurement();
    EXPECT_EQ(Device->Calls().front().Op, TScriptedOp::StartMeasure);
}

TEST_F(Pipeline, AnAcquisitionErrorRaisesItsCode) {
    Device->SetIntegrationTime(100);
    // The scripted starts are numbered from 0, so this fails the first one. The code must come out
    // unchanged as the code of the exception.
    Device->FailStart(0, -4);
    EXPECT_EQ(LumoErrorOf([&] { Device->PerformMeasurement(); }),
              (std::pair<int, std::string>{-4, "Acquisition Failed"}));
    // Nothing read after a failed start.
    EXPECT_EQ(Device->Calls().back().Op, TScriptedOp::StartMeasure);
}

TEST_F(Pipeline, ASplitAcquisitionFillsTheSetWithoutFilterOrBackground) {
    Device->Scene.SetLightRate(7);
    Device->Scene.Offset = 100;
    Device->SetAmpOffset(100);
    // With the offset of 100 removed, the light gives 7 counts per ms, and adding the background
    // of -1 leaves 6.
    Set().Background.fill(-1.0f);
    Device->SetIntegrationTime(50);
    Device->DensityFilter = 0;
    Device->SetNewDensityFilter(1);
    ASSERT_TRUE(Device->GetNeedBackground());

    EXPECT_EQ(Device->StartMeasure(), 0);
    EXPECT_TRUE(Device->GetHasData());
    Device->ReadData();
    // A copy, because the measurement below may write the same array.
    const TFloatArray Split = Set().Data;
    const int32_t Peak = Device->GetMaxAdcValue();
    ASSERT_EQ(Device->Calls().size(), 3u);
    EXPECT_EQ(Device->Scans().size(), 1u);

    // The fixed measurement must arrive at the data and peak of the separate start and read. It
    // leaves the requested filter unmoved as well, so DensityFilter stays 0.
    Device->DoMeasureFix();
    EXPECT_EQ(Set().Data, Split);
    EXPECT_EQ(Device->GetMaxAdcValue(), Peak);
    EXPECT_FLOAT_EQ(Split[10], 6.0f);  // light rate less the background
    EXPECT_EQ(Device->DensityFilter, 0);
}

// ---- Auto-ranging ----

struct AutoRangeCase {
    const char* Name;
    TsoOptions Options;  // besides soAutorangeMeasurement
    // First integration time in ms and first filter. Trials move on from these two.
    int32_t Start;
    int16_t Filter;
    double Light;                // counts per ms through filter 0
    double Offset = 0;           // amplifier offset of the scene
    int32_t IntTimeMax = 65535;
    // Cutting the table also cuts its longest time: a depth of 4 ends at the 800 ms entry.
    int32_t ArrayDepth = 7;      // entries of the default dark-current array kept
    // Expected light scans in order. The last one also gives the integration time the device must
    // be left with.
    std::vector<TimeAndFilter> Scans;
};

TEST_F(Pipeline, AutoRangeTrials) {
    // MaxCounts 31130, levels 0.5 / 1.0, minimum 10 ms, auto maximum 5000 ms.
    const TsoOptions Shutter{soShutter, soFilter};
    // Each filter step passes a tenth of the light. When saturated at the minimum time, the filter
    // goes up: 1e5 x 10 ms is 1e6 counts, then 1e5, then 1e4 at filter 2, which is low enough to
    // scale the time to 21 ms. Filter 4 is the last step, even if the peak is still too high.
    const TsoOptions Filter{soShutter, soFilter, soAutorangeFilter};
    // The band is 15565 to 31130 counts. Its lower end is inside, as 155.65 x 100 ms ends after
    // one scan, and its upper end counts as saturated, as 311.3 x 100 ms is quartered. A peak in
    // band behind a filter still trades the filter for time: 1000 ms at filter 2 becomes 100 ms at
    // filter 1. A low peak does the same, so a needed 21450 ms becomes 2145 ms at filter 1 and
    // then 214 ms at filter 0.
    const AutoRangeCase Cases[] = {
        {"low, then in band", Shutter, 100, 0, 10, 0, 65535, 7, {{100, 0}, {2145, 0}}},
        {"no upper bound", Shutter, 100, 0, 10, 0, 0, 7, {{100, 0}, {2145, 0}}},
        {"saturated", Shutter, 400, 0, 1e6, 0, 65535, 7, {{400, 0}, {100, 0}, {25, 0}, {10, 0}}},
        {"peak at the lower level", Shutter, 100, 0, 155.65, 0, 65535, 7, {{100, 0}}},
        {"peak at the upper level", Shutter, 100, 0, 311.3, 0, 65535, 7,
         {{100, 0}, {25, 0}, {69, 0}}},
        {"too low for the maximum", Shutter, 100, 0, 1, 0, 65535, 7, {{100, 0}, {5000, 0}}},
        {"peak at the offset", Shutter, 100, 0, 0, 500, 65535, 7, {{100, 0}, {5000, 0}}},
        {"filter up at the minimum", Filter, 10, 0, 1e5, 0, 65535, 7,
         {{10, 0}, {10, 1}, {10, 2}, {21, 2}}},
        {"filter up to 4", Filter, 10, 0, 1e9, 0, 65535, 7,
         {{10, 0}, {10, 1}, {10, 2}, {10, 3}, {10, 4}}},
        {"filter down in band", Filter, 1000, 2, 2000, 0, 65535, 7, {{1000, 2}, {100, 1}}},
        {"in band at filter 0", Filter, 1000, 0, 20, 0, 65535, 7, {{1000, 0}}},
        {"filter down when too low", Filter, 100, 2, 100, 0, 65535, 7,
         {{100, 2}, {2145, 1}, {214, 0}}},
        {"dark array limits the time", {soUseDarkcurrentArray}, 100, 0, 1, 0, 65535, 4,
         {{100, 0}, {800, 0}}},
        // Below the auto maximum of 5000 ms, the time never reaches it: ten counted trials,
        // the last scan stands.
        {"out of trials", Shutter, 100, 0, 1, 0, 1000, 7,
         {{100, 0}, {1000, 0}, {1000, 0}, {1000, 0}, {1000, 0}, {1000, 0}, {1000, 0}, {1000, 0},
          {1000, 0}, {1000, 0}}},
    };
    for (const AutoRangeCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        NewDevice();
        Device->SetOptions(C.Options + TsoOptions{soAutorangeMeasurement});
        Device->SetIntTimeMax(C.IntTimeMax);
        Device->SetBackgroundArrayDepth(C.ArrayDepth);
        Device->SetIntegrationTime(C.Start);
        Device->SetDensityFilter(C.Filter);
        Device->Scene.SetLightRate(C.Light);
        Device->Scene.Offset = C.Offset;
        // Drops whatever the setup recorded, the filter setting above included, so the trials
        // start an empty record.
        Device->ClearCalls();

        EXPECT_EQ(Device->PerformMeasurement(), 0);
        EXPECT_EQ(LightScans(), C.Scans);
        // The time that was found stays on the device and the starting time is not put back,
        // unlike the options, which are restored.
        EXPECT_EQ(Device->GetIntegrationTime(), C.Scans.back().first);
        EXPECT_TRUE(Device->GetOptions().Contains(soAutorangeMeasurement));
        EXPECT_NE(Device->GetShutter(), ssOn);
    }
}

// A light rate of 10 from 100 ms takes two light scans. By default the first waits for the pulse
// and the second runs on the software trigger, since another pulse may not come. The option makes
// both wait.
TEST_F(Pipeline, OnlyTheFirstTrialWaitsForTheTrigger) {
    for (const bool EachTrial : {false, true}) {
        SCOPED_TRACE(EachTrial);
        NewDevice();
        Device->SetOptions({soShutter, soAutorangeMeasurement});
        Device->SetTriggerSource(trgPuls);
        if (EachTrial) Device->SetTriggerOptions({trgForEachAutoRangeTrial});
        Device->SetIntegrationTime(100);
        Device->Scene.SetLightRate(10);
        Device->PerformMeasurement();

        std::vector<TTriggerSource> Light, Dark;
        for (const TScriptedCall& C : Device->Scans())
            (C.MeasuringBackground ? Dark : Light).push_back(C.Trigger);
        EXPECT_EQ(Light, (std::vector<TTriggerSource>{trgPuls, EachTrial ? trgPuls : trgSoftware}));
        // Background scans use the software trigger in either mode, as there is no light event to
        // wait for.
        for (TTriggerSource T : Dark) EXPECT_EQ(T, trgSoftware);
        EXPECT_EQ(Device->TriggerSource, trgPuls);
    }
}

TEST_F(Pipeline, AutoRangingRestoresOptionsTriggerAndShutterOnFailure) {
    Device->SetOptions({soShutter, soAutorangeMeasurement});
    Device->SetTriggerSource(trgPuls);
    Device->SetIntegrationTime(100);
    Device->Scene.SetLightRate(10);
    Device->Scene.Offset = 100;  // each background: four offset scans and one dark scan

    // The light scan of the second trial.
    Device->FailStart(11, -4);
    // Starts count from 0: five background scans (0 to 4), the first light scan (5), five
    // background scans for the new time (6 to 10), then the light scan at 11. That makes the 12
    // scans asserted below.
    EXPECT_EQ(CodeOf([&] { Device->PerformMeasurement(); }), -4);
    const auto Scans = Device->Scans();
    ASSERT_EQ(Scans.size(), 12u);
    EXPECT_FALSE(Scans.back().MeasuringBackground);
    EXPECT_EQ(Scans.back().Error, -4);
    EXPECT_TRUE(Device->GetOptions().Contains(soAutorangeMeasurement));
    EXPECT_EQ(Device->TriggerSource, trgPuls);

    // The first scan of the background.
    Device->ClearCalls();
    // The new time makes the old background unusable, so the first start now belongs to a
    // background, made with the shutter closed. After the failure the shutter must be open again
    // and the background still be marked as needed.
    Device->SetIntegrationTime(300);
    Device->FailStart(0, -4);
    EXPECT_EQ(CodeOf([&] { Device->PerformMeasurement(); }), -4);
    EXPECT_EQ(Device->Scans().size(), 1u);
    EXPECT_EQ(Device->GetShutter(), ssOff);
    EXPECT_TRUE(Device->GetOptions().Contains(soAutorangeMeasurement));
    EXPECT_EQ(Device->TriggerSource, trgPuls);
    EXPECT_TRUE(Device->GetNeedBackground());
    EXPECT_FALSE(Device->MeasuringBackground);
}

// ---- Background ----

TEST_F(Pipeline, MeasureBackgroundReadsTheTemperatureFirst) {
    Device->SetOptions({soShutter, soGetTemperature});
    Device->Temperature = 20;
    // Fills the cache with 20. Without this reading the 22 below would not show that the
    // background bypasses it.
    EXPECT_EQ(Device->GetCCDTemperature(), 20);
    // A fresh reading, although the cached one is still young.
    Device->Temperature = 22;
    Device->ClearCalls();
    Device->MeasureBackground();
    EXPECT_EQ(Device->GetDCCCDTemperature(), 22);
    EXPECT_EQ(Device->Calls().front().Op, TScriptedOp::GetExternalADC);

    Device->ClearCalls();
    // One degree above the limit of the fixture. The check comes before any scan, so no scan may
    // be recorded.
    Device->Temperature = 101;
    EXPECT_EQ(CodeOf([&] { Device->MeasureBackground(); }), -13);
    EXPECT_TRUE(Device->Scans().empty());
}

TEST_F(Pipeline, NormalBackgroundMeasuresOffsetThenDark) {
    // The level of a dark scan is 500 + 2 per ms: 520 at 10 ms and 540 at 20 ms. The line through
    // both meets 0 ms at 500, which is the amplifier offset.
    Device->Scene.Offset = 500;
    Device->Scene.SetDarkRate(2);
    Device->SetIntegrationTime(100);
    Device->SetTriggerSource(trgPuls);
    Device->SetDisableLinearity(false);

    EXPECT_EQ(Device->MeasureBackground(), 0);
    // Two offset trials of two scans with 10 accumulations agree; then the dark scan.
    const auto Scans = Device->Scans();
    ASSERT_EQ(Scans.size(), 5u);
    EXPECT_EQ(ScanTimes(), (std::vector<int32_t>{10, 20, 10, 20, 100}));
    for (size_t I = 0; I < 4; ++I) EXPECT_EQ(Scans[I].Accumulations, 10);
    // The final scan runs at the set's own time and is averaged twice here, independently of the
    // 10 accumulations of the offset scans.
    EXPECT_EQ(Scans[4].Accumulations, 2);
    for (const TScriptedCall& C : Scans) {
        EXPECT_TRUE(C.MeasuringBackground);
        EXPECT_EQ(C.Trigger, trgSoftware);
    }
    EXPECT_DOUBLE_EQ(Device->GetAmpOffset(), 500);
    // The scan at 100 ms reads 700, and (700 - 500) / 100 = 2 per ms. The background is stored
    // with a negative sign, so that correcting the data is an addition.
    for (int32_t P = 0; P < 64; ++P) ASSERT_FLOAT_EQ(Set().Background[P], -2.0f) << P;
    EXPECT_EQ(Set().BackgroundTimeStamp, Now());
    EXPECT_EQ(Device->BackgroundAccumulations, 2);

    // Everything restored.
    EXPECT_FALSE(Device->GetNeedBackground());
    EXPECT_FALSE(Device->MeasuringBackground);
    EXPECT_FALSE(Device->DisableLinearity);
    EXPECT_EQ(Device->GetIntegrationTime(), 100);
    EXPECT_EQ(Device->GetAccumulations(), 1);
    EXPECT_EQ(Device->TriggerSource, trgPuls);

    // A light measurement gives sensitivity x light rate.
    Device->SpectralSensitivity[10] = 0.5f;
    // The spectral value takes effect through this recalculation. 0.5 doubles the sensitivity
    // factor, so pixel 10 gives 3 x 2 = 6 and pixel 11 stays at 3.
    Device->CalculateSensitivities();
    Device->Scene.SetLightRate(3);
    Device->PerformMeasurement();
    EXPECT_NEAR(Set().Data[10], 6.0, 1e-5);
    EXPECT_NEAR(Set().Data[11], 3.0, 1e-5);
}

TEST_F(Pipeline, OffsetScans) {
    struct Case {
        const char* Name;
        int16_t Pixels;
        int32_t Min;
        int32_t FailBelow;  // -5 for scans shorter than this; 0 none
        std::vector<int32_t> Times;
    };
    // A minimum of 0 falls back to 1 and 2 ms, as a line needs two different times. When short
    // scans fail, the time doubles from 10 to 20 to 40, where 40 and 80 work. The second trial
    // starts at 40 and does not repeat the failing times.
    const Case Cases[] = {
        {"minimum 10", 64, 10, 0, {10, 20, 10, 20, 100}},
        {"minimum 0 scans at 1 and 2 ms", 64, 0, 0, {1, 2, 1, 2, 100}},
        {"50 pixels", 50, 10, 0, {10, 20, 10, 20, 100}},
        {"short scans fail", 64, 10, 40, {10, 20, 40, 80, 40, 80, 100}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // No dead pixels and the full width visible, so at 50 pixels the averaging window sits
        // right against the end of the data.
        NewDevice({.Pixels = C.Pixels, .DeadPixels = 0, .VisiblePixels = C.Pixels,
                   .AdcBits = 15, .IntTimeMin = C.Min});
        Device->Scene.Offset = 500;
        Device->Scene.SetDarkRate(2);
        if (C.FailBelow) Device->FailScansShorterThan(C.FailBelow);
        Device->SetIntegrationTime(100);
        EXPECT_EQ(Device->MeasureBackground(), 0);
        EXPECT_EQ(ScanTimes(), C.Times);
        // The intercept exactly: a window reaching past the pixels would average other data.
        EXPECT_DOUBLE_EQ(Device->GetAmpOffset(), 500);
        EXPECT_FLOAT_EQ(Set().Background[C.Pixels - 1], -2.0f);
    }
}

TEST_F(Pipeline, OffsetTrialsStopWhenTwoAgreeOrAfterNine) {
    struct Case {
        const char* Name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        double (*Offset)(int32_t Trial);  // the scene's offset during each trial
        size_t Trials;
        double Result;
    };
    // Two trials agree when their ratio lies within 0.9 to 1.1, and the later one is the result.
    // 89 against 100 is outside and needs a third trial. Two zero offsets do not count as
    // agreeing, nor do opposite signs or steps of 1.25. These run to the ninth trial, whose value
    // stands: index 8 is even and gives +500.
    const Case Cases[] = {
        {"within 0.9", [](int32_t T) { return T == 0 ? 90.0 : 100.0; }, 2, 100},
        {"within 1.1", [](int32_t T) { return T == 0 ? 110.0 : 100.0; }, 2, 100},
        {"outside 0.9 once", [](int32_t T) { return T == 0 ? 89.0 : 100.0; }, 3, 100},
        {"no offset", [](int32_t) { return 0.0; }, 9, 0},
        {"changing sign", [](int32_t T) { return T % 2 == 0 ? 500.0 : -500.0; }, 9, 500},
        {"growing by a quarter", [](int32_t T) { return 64 * std::pow(1.25, T); }, 9, 64 * std::pow(1.25, 8)},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        NewDevice();
        // Two scans make one trial, so halving the scan number gives the trial index. The dark
        // scan that follows already sees the offset of the next index, so the test checks the
        // offset and leaves the background values out. The hook refers to C and must not outlive
        // this pass.
        Device->BeforeScan = [&](int32_t Start) { Device->Scene.Offset = C.Offset(Start / 2); };
        Device->SetIntegrationTime(100);
        EXPECT_EQ(Device->MeasureBackground(), 0);
        std::vector<int32_t> Times;
        for (size_t I = 0; I < C.Trials; ++I) Times.insert(Times.end(), {10, 20});
        Times.push_back(100);
        EXPECT_EQ(ScanTimes(), Times);
        EXPECT_DOUBLE_EQ(Device->GetAmpOffset(), C.Result);
        EXPECT_FALSE(Device->GetNeedBackground());
    }
}

TEST_F(Pipeline, ShortScansFailingBeyondTwentyTimesTheMinimumPropagate) {
    Device->Scene.Offset = 500;
    Device->SetIntegrationTime(100);
    Device->SetAccumulations(3);
    Device->SetTriggerSource(trgPuls);
    Device->FailScansShorterThan(1000);

    EXPECT_EQ(CodeOf([&] { Device->MeasureBackground(); }), -5);
    // Each failure doubles the time. After 160 ms the next would be 320, beyond 20 x 10 ms, so the
    // error is passed on and no dark scan is made.
    EXPECT_EQ(ScanTimes(), (std::vector<int32_t>{10, 20, 40, 80, 160}));
    EXPECT_TRUE(Device->GetNeedBackground());
    EXPECT_FALSE(Device->MeasuringBackground);
    EXPECT_FALSE(Device->DisableLinearity);
    EXPECT_EQ(Device->GetIntegrationTime(), 100);
    // The user's 3 accumulations differ from the 10 of the offset scans, so a missed restore would
    // show even after an exception.
    EXPECT_EQ(Device->GetAccumulations(), 3);
    EXPECT_EQ(Device->TriggerSource, trgPuls);
}

TEST_F(Pipeline, DarkScanAccumulationsFollowTheTime) {
    // Short scans are averaged more often: 1 ms by 50 and 25 ms by 2 both add up to 50 ms. 100 ms
    // still takes 2, and at 30000 ms a single scan has to do.
    const std::pair<int32_t, int32_t> Cases[] = {{1, 50}, {25, 2}, {100, 2}, {30000, 1}};
    for (const auto& [Time, Accumulations] : Cases) {
        SCOPED_TRACE(Time);
        Device->ClearCalls();
        Device->SetIntegrationTime(Time);
        Device->MeasureBackground();
        // The dark scan comes after the offset scans, which is why the last record is the one to
        // look at.
        EXPECT_EQ(Device->Scans().back().Time, Time);
        EXPECT_EQ(Device->Scans().back().Accumulations, Accumulations);
    }
}

// ---- Dark-current array ----

class DarkArray : public Pipeline {
protected:
    // Entries at 100 and 300 ms holding -1 and -5 on every pixel.
    void UseTwoEntries() {
        // The depth has to be set before the times, because an index at or past the depth is
        // refused.
        Device->SetBackgroundArrayDepth(2);
        Device->SetBackgroundArrayMs(0, 100);
        Device->SetBackgroundArrayMs(1, 300);
        Device->BackgroundArray[0].Counts.fill(-1.0f);
        Device->BackgroundArray[1].Counts.fill(-5.0f);
        // A fixed old stamp, so a test can tell whether the array was measured anew.
        Device->DarkArrayTimeStamp = 44000;
        Device->SetOptions({soShutter, soFilter, soUseDarkcurrentArray});
    }
};

TEST_F(DarkArray, BackgroundFromTheArray) {
    UseTwoEntries();
    // Values between entries are interpolated linearly: 250 ms is three quarters of the way from
    // 100 to 300, so -1 + 0.75 x (-4) = -4. Both end points belong to the range.
    const std::pair<int32_t, float> Cases[] = {
        {100, -1.0f}, {300, -5.0f}, {200, -3.0f}, {250, -4.0f}};
    for (const auto& [Time, Expected] : Cases) {
        SCOPED_TRACE(Time);
        Device->SetIntegrationTime(Time);
        Set().NeedBackground = true;
        Device->UpdateCurrentBackgroundFromArray();
        EXPECT_EQ(Set().Background[0], Expected);
        EXPECT_EQ(Set().Background[63], Expected);
        EXPECT_EQ(Set().Background[64], 0.0f);  // beyond the pixels
        // The background takes over the age of the array and not the present time, so an old array
        // does not look fresh.
        EXPECT_EQ(Device->GetBackgroundTimeStamp(), 44000);
        EXPECT_FALSE(Set().NeedBackground);
        EXPECT_FALSE(Device->GetNeedBackgroundFromArray());
    }
}

TEST_F(DarkArray, ATimeTheArrayDoesNotCoverRaises) {
    UseTwoEntries();
    // One millisecond past either end is enough. The array is not extrapolated.
    for (const int32_t Time : {301, 99}) {
        SCOPED_TRACE(Time);
        Device->SetIntegrationTime(Time);
        // Cleared on each pass, so that the -18 checked below comes from this call and not from
        // the time before.
        Device->SetError(0);
        try {
            Device->UpdateCurrentBackgroundFromArray();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& E) {
            EXPECT_EQ(E.HelpContext(), -18);
            EXPECT_EQ(E.Message(), "Background measurement necessary!");
        }
        EXPECT_EQ(Device->Error, -18);
    }
    Device->SetBackgroundArrayDepth(0);
    EXPECT_EQ(CodeOf([&] { Device->UpdateCurrentBackgroundFromArray(); }), -18);
}

TEST_F(DarkArray, MeasurementsUseTheArrayOnlyInsideItsRange) {
    UseTwoEntries();
    Device->Scene.SetDarkRate(0);
    // 50 and 400 ms lie outside the entries of 100 to 300 ms. There the measurement keeps the
    // set's own -7 without raising, although a direct update from the array would raise. At 200 ms
    // the interpolated -3 replaces it.
    for (const auto& [Time, Expected] : {std::pair{50, -7.0f}, {400, -7.0f}, {200, -3.0f}}) {
        SCOPED_TRACE(Time);
        Device->SetIntegrationTime(Time);
        Set().Background.fill(-7.0f);
        Device->SetNeedBackgroundFromArray(true);
        Device->PerformMeasurement();
        EXPECT_EQ(Set().Background[10], Expected);
        EXPECT_FLOAT_EQ(Set().Data[10], Expected);  // no light, no dark
    }
}

TEST_F(DarkArray, ArrayMeasurementScansEveryEntry) {
    Device->SetOptions({soShutter, soFilter, soUseDarkcurrentArray});
    // A second parameter set, to show that each set is told to take its background from the new
    // array.
    Device->SetParamSets(2);
    Device->Scene.Offset = 500;
    Device->Scene.SetDarkRate(2);
    Device->SetIntegrationTime(150);
    Device->SetAccumulations(3);
    Device->SetTriggerSource(trgPuls);

    EXPECT_EQ(Device->MeasureBackground(), 0);
    // A normal background first, then one dark scan per entry.
    const auto Scans = Device->Scans();
    ASSERT_EQ(Scans.size(), 5u + 7u);
    std::vector<std::pair<int32_t, int32_t>> Dark;
    for (size_t I = 5; I < Scans.size(); ++I) {
        EXPECT_TRUE(Scans[I].MeasuringBackground);
        EXPECT_EQ(Scans[I].Trigger, trgSoftware);
        Dark.emplace_back(Scans[I].Time, Scans[I].Accumulations);
    }
    // Entries are scanned in ascending order with the user's 3 accumulations. The 0 ms entry is
    // averaged 50 times.
    EXPECT_EQ(Dark, (std::vector<std::pair<int32_t, int32_t>>{
                        {0, 50}, {100, 3}, {400, 3}, {800, 3}, {1200, 3}, {1700, 3}, {5000, 3}}));
    for (const TBackgroundRec& Entry : Device->BackgroundArray)
        EXPECT_EQ(Entry.Accumulations, Entry.Ms == 0 ? 50 : 3);

    // The entry at 0 ms has no finite dark rate.
    EXPECT_EQ(Device->GetBackgroundArrayValue(0, 10), 0);
    EXPECT_FLOAT_EQ(Device->GetBackgroundArrayValue(1, 10), -2);
    EXPECT_FLOAT_EQ(Device->GetBackgroundArrayValue(6, 63), -2);
    EXPECT_EQ(Device->DarkArrayTimeStamp, Now());
    EXPECT_EQ(Device->BackgroundAccumulations, 0);
    for (const auto& S : Device->ParamList) EXPECT_TRUE(S->NeedBackgroundFromArray);

    // Restored, and the set keeps its normal background.
    EXPECT_EQ(Device->GetIntegrationTime(), 150);
    EXPECT_EQ(Device->GetAccumulations(), 3);
    EXPECT_EQ(Device->TriggerSource, trgPuls);
    EXPECT_FALSE(Device->MeasuringBackground);
    EXPECT_FALSE(Device->GetNeedBackground());
    // Measuring the array must not overwrite this background, as it serves the times that the
    // array does not cover.
    EXPECT_FLOAT_EQ(Set().Background[10], -2.0f);

    // The next measurement interpolates the array.
    Device->PerformMeasurement();
    EXPECT_FALSE(Device->GetNeedBackgroundFromArray());
    // At 150 ms the value lies between the entries at 100 and 400 ms, both -2 per ms, and cancels
    // the dark rate of 2.
    EXPECT_FLOAT_EQ(Set().Data[10], 0.0f);
}

TEST_F(DarkArray, ANormalBackgroundFollowsOnlyWhileOneIsNeeded) {
    for (const bool AutoRemeasure : {false, true}) {
        SCOPED_TRACE(AutoRemeasure);
        NewDevice();
        TsoOptions Options{soShutter, soUseDarkcurrentArray};
        if (AutoRemeasure) Options.Include(soAutoRemeasureBackground);
        Device->SetOptions(Options);
        // An offset other than zero lets two trials agree, which makes a normal background five
        // scans. With zero it would take nine trials and spoil the counts below.
        Device->Scene.Offset = 100;
        // Every reading of the clock is an hour later: each stamp is old at once.
        TDateTime Hours = 45000;
        // The clock function captures Hours by reference, so the previous clock must be put back
        // before Hours goes out of scope.
        const ClockFunction Previous = SetClock([&] { return Hours += 1.0 / 24; });
        Device->MeasureBackground();
        SetClock(Previous);
        // Five scans for the normal background and seven for the array. With the option set, the
        // first background is already too old when the array is done and is measured again, adding
        // five.
        EXPECT_EQ(Device->Scans().size(), AutoRemeasure ? 5u + 7u + 5u : 5u + 7u);
    }
}

TEST_F(DarkArray, AFailedArrayMeasurementKeepsWhatItDidNotMeasure) {
    UseTwoEntries();
    Device->SetBackgroundArrayDepth(3);
    Device->SetBackgroundArrayMs(2, 500);
    Device->BackgroundArray[2].Counts.fill(-9.0f);
    Device->Scene.Offset = 500;
    Device->Scene.SetDarkRate(2);
    Device->SetIntegrationTime(200);

    // The normal background's five scans and the first entry succeed; the second fails.
    Device->FailStart(6, -4);
    // Starts 0 to 4 are the normal background and 5 is the first entry, so start 6 is the second
    // entry.
    EXPECT_EQ(CodeOf([&] { Device->MeasureBackground(); }), -4);
    // Entry 0 has its new value of -2, while entries 1 and 2 keep the -5 and -9 from before. An
    // entry is replaced only after its scan succeeded.
    EXPECT_FLOAT_EQ(Device->GetBackgroundArrayValue(0, 10), -2);
    EXPECT_FLOAT_EQ(Device->GetBackgroundArrayValue(1, 10), -5);
    EXPECT_FLOAT_EQ(Device->GetBackgroundArrayValue(2, 10), -9);
    // The old stamp stays, because an array that is partly new must not pass for a fresh one.
    EXPECT_EQ(Device->DarkArrayTimeStamp, 44000);
    // The set keeps the normal background it measured.
    EXPECT_FLOAT_EQ(Set().Background[10], -2.0f);
    EXPECT_EQ(Device->GetIntegrationTime(), 200);
    EXPECT_FALSE(Device->MeasuringBackground);
}

TEST_F(DarkArray, BelowTheFirstEntryTheNormalBackgroundStands) {
    UseTwoEntries();
    Device->Scene.Offset = 500;
    Device->Scene.SetDarkRate(2);
    // Shorter than the first entry at 100 ms, so the array cannot supply this time.
    Device->SetIntegrationTime(50);
    Device->MeasureBackground();
    EXPECT_FALSE(Device->GetNeedBackground());
    Device->Scene.SetLightRate(4);
    Device->PerformMeasurement();
    // Light and dark give 6 per ms above the offset, and the normal background of -2 leaves the 4
    // of the light.
    EXPECT_NEAR(Set().Data[10], 4.0, 1e-5);
}

TEST_F(DarkArray, AnEmptyArrayIsNeverRead) {
    Device->SetBackgroundArrayDepth(0);
    // The array option by itself allows auto-ranging, even with no entries and no shutter.
    Device->SetOptions({soUseDarkcurrentArray, soAutorangeMeasurement});
    Device->SetIntegrationTime(100);
    Device->Scene.SetLightRate(1);
    EXPECT_EQ(Device->PerformMeasurement(), 0);
    // The time is limited by the auto maximum only.
    EXPECT_EQ(LightScans(), (std::vector<TimeAndFilter>{{100, 0}, {5000, 0}}));
    Device->SetOptions({soUseDarkcurrentArray});
    // The request is pending, but with no entries there is nothing to take. The measurement must
    // run without the -18 that a direct update from an empty array raises.
    Device->SetNeedBackgroundFromArray(true);
    EXPECT_EQ(Device->PerformMeasurement(), 0);
}

TEST_F(DarkArray, EntryAccessIsRangeChecked) {
    // A depth below the seven default entries, so index 2 has to be refused by the depth in use
    // and not by the size of the table.
    Device->SetBackgroundArrayDepth(2);
    EXPECT_EQ(Device->GetBackgroundArrayMs(1), 100);
    Device->SetBackgroundArrayMs(1, 150);
    EXPECT_EQ(Device->GetBackgroundArrayMs(1), 150);
    // Pixel 4095 is the last valid one. The calls below try 4096 and -1, and the entry indexes on
    // both sides of the range.
    EXPECT_EQ(Device->GetBackgroundArrayValue(1, 4095), 0);
    for (const auto& Call : std::vector<std::function<void()>>{
             [&] { Device->GetBackgroundArrayMs(2); },
             [&] { Device->GetBackgroundArrayMs(-1); },
             [&] { Device->SetBackgroundArrayMs(2, 5); },
             [&] { Device->GetBackgroundArrayValue(2, 0); },
             [&] { Device->GetBackgroundArrayValue(0, 4096); },
             [&] { Device->GetBackgroundArrayValue(0, -1); }})
        EXPECT_EQ(CodeOf(Call), -59);
}

// ---- Questions around the measurement ----

TEST_F(Pipeline, DarkCurrentRemeasurementReasons) {
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double MaxDelta;
        bool GetTemperature;
        double DarkTemperature;
        double Now;
        bool NeedBackground;
        TDarkCurrentRemeasurementReasons Expected;
    };
    // A limit of 0 or a missing temperature option turns the temperature reason off. NaN means
    // that no dark temperature is known and counts as a change. With a limit of 1, a drift of 0.5
    // passes, while 1.5 up or down is reported. Both reasons can apply together.
    const Case Cases[] = {
        {0, true, NaN, 20, false, {}},
        {1, false, NaN, 20, false, {}},
        {1, true, NaN, 20, false, {dcrrTemperature}},
        {1, true, 20, 20.5, false, {}},
        {1, true, 20, 21.5, false, {dcrrTemperature}},
        {1, true, 20, 18.5, false, {dcrrTemperature}},
        {1, true, 20, 20, true, {dcrrNeedBackground}},
        {1, true, NaN, 20, true, {dcrrNeedBackground, dcrrTemperature}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(::testing::Message() << C.MaxDelta << " " << C.GetTemperature << " "
                                          << C.DarkTemperature << " " << C.Now);
        Device->SetOptions(C.GetTemperature ? TsoOptions{soShutter, soGetTemperature}
                                            : TsoOptions{soShutter});
        Device->DCMaxDeltaTemperature = C.MaxDelta;
        Device->SetDCCCDTemperature(C.DarkTemperature);
        Device->Temperature = C.Now;
        Device->CCDTemperatureTime = 0;  // read afresh
        Device->SetNeedBackground(C.NeedBackground);
        EXPECT_EQ(Device->GetDarkCurrentRemeasurementReasons(), C.Expected);
    }
}

TEST_F(Pipeline, InvalidateBackgroundStalesOnlyAnArrayInUse) {
    Device->DarkArrayTimeStamp = 44000;
    // The array is not in use yet, so its stamp must survive. The second call, with the option
    // set, resets it to 0.
    Device->InvalidateBackground();
    EXPECT_EQ(Device->DarkArrayTimeStamp, 44000);
    Device->SetOptions({soUseDarkcurrentArray});
    Device->InvalidateBackground();
    EXPECT_EQ(Device->DarkArrayTimeStamp, 0);
}

TEST_F(Pipeline, NeedDensityFilterChange) {
    struct Case {
        bool Filter, Force, AlwaysForce;
        int16_t New, Density, Actual;
        bool Expected;
    };
    // A move is needed when forced, or when the new filter differs from the density filter (3
    // against 2) or from the actual one (2 against 1). Without soFilter the answer is false even
    // if all of these hold.
    const Case Cases[] = {
        {true, false, false, 2, 2, 2, false},  {true, true, false, 2, 2, 2, true},
        {true, false, true, 2, 2, 2, true},    {true, false, false, 3, 2, 2, true},
        {true, false, false, 2, 2, 1, true},   {false, true, false, 3, 2, 1, false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(::testing::Message() << C.Filter << C.Force << C.AlwaysForce << C.New
                                          << C.Density << C.Actual);
        Device->SetOptions(C.Filter ? TsoOptions{soFilter} : TsoOptions{});
        Device->AlwaysForceFilter = C.AlwaysForce;
        Device->SetForceFilter(C.Force);
        Device->SetNewDensityFilter(C.New);
        Device->DensityFilter = C.Density;
        Device->SetActualFilter(C.Actual);
        EXPECT_EQ(Device->GetNeedDensityFilterChange(), C.Expected);
    }
}

TEST_F(Pipeline, RelativeSaturationStaysInRange) {
    struct Case {
        int32_t Peak;
        double Offset;
        float Dark;  // dark counts per ms at the peak pixel
        int32_t Time;
        int32_t PeakPixel;
        double Expected;
    };
    // The result is the peak rate over the full-scale rate, both less the dark rate. The offset
    // comes off the full scale but not off the peak: (31130 - 130) / 100 = 310, while 15550 / 100
    // = 155.5. Results outside 0 to 100 are clamped, and no time or no room above the offset gives
    // 0.
    const Case Cases[] = {
        {31130, 0, 0, 100, 10, 100.0},
        {31130, 0, 0, 0, 10, 0.0},      // no time
        {15565, 0, 0, 100, 10, 50.0},
        {15550, 130, 1, 100, 10, 50.0},  // (155.5 - 1) / (310 - 1)
        {40000, 0, 0, 100, 10, 100.0},   // above full scale
        {50, 0, 2, 100, 10, 0.0},        // below the dark level
        {1000, 40000, 0, 100, 10, 0.0},  // offset above full scale
        {15565, 0, 2, 100, 5000, 50.0},  // no dark value outside the arrays
        {15565, 0, 2, 100, -1, 50.0},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(::testing::Message() << C.Peak << " " << C.Offset << " " << C.Time << " "
                                          << C.PeakPixel);
        Device->SetMaxAdcValue(C.Peak);
        Device->SetMaxAdcPixel(C.PeakPixel);
        Device->SetAmpOffset(C.Offset);
        // The background holds negated dark rates, hence the sign.
        Set().Background.fill(-C.Dark);
        Device->SetIntegrationTime(C.Time);
        const Extended R = Device->GetRelativeSaturation();
        EXPECT_NEAR(static_cast<double>(R), C.Expected, 1e-9);
        // The tolerance above would accept a value slightly below 0 or above 100, so the limits
        // are checked exactly.
        EXPECT_GE(R, 0);
        EXPECT_LE(R, 100);
    }
}

// Both ends of the window are included: 10 to 20 averages to 15. A window reaching outside is cut
// to the array and divided by the pixels that remain, so -10 to 2 is the mean of 0, 1 and 2. A
// reversed window holds no pixel and gives 0 instead of dividing by zero.
TEST(MeanArray, AveragesTheWindowInsideTheArray) {
    TFloatArray A{};
    for (int32_t P = 0; P < MaxPixels; ++P) A[P] = static_cast<float>(P);
    EXPECT_EQ(MeanArray(A, 10, 20), 15);
    EXPECT_EQ(MeanArray(A, -10, 2), 1);
    EXPECT_EQ(MeanArray(A, 4094, 5000), 4094.5);
    EXPECT_EQ(MeanArray(A, 5, 4), 0);
}

}  // namespace
}  // namespace lumo::test
