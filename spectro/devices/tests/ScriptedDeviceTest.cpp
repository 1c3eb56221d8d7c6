// The scripted test device: exact scans of its scene, the acquisition contract of the device
// classes, scripted failures and the record of calls.

#include <cmath>
#include <vector>

#include "devices/tests/DeviceTestSupport.h"
#include "devices/tests/support/ScriptedDevice.h"

namespace lumo::test {
namespace {

// Tests the scripted device by setting a scene, running a scan and comparing the counts, the
// results and the recorded calls with values worked out by hand. The fixture gives each test a
// fresh device with 64 pixels, of which 4 to 53 are visible. Measure stands for the usual
// sequence, a successful StartMeasure followed by ReadData; tests of failures call StartMeasure
// directly. Device settings and the scene must be in place before the start, because that is when
// the counts are taken.
class ScriptedDevice : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeLibrary();
        Device = MakeDevice<TScriptedDevice>();
        Device->Setup({.Pixels = 64, .DeadPixels = 4, .VisiblePixels = 50, .AdcBits = 15,
                       .IntTimeMin = 10});
        // Sensitivity 1 everywhere the tests look, read from the sensitivity array.
        Device->SetUseTransmission(false);
    }
    void TearDown() override {
        // The device has to go before the library is finalised. Left to the fixture's destructor,
        // it would be destroyed after FinalizeLibrary.
        Device.reset();
        FinalizeLibrary();
    }
    TLumoSet& Set() { return *Device->CurrentSet; }
    void Measure() {
        ASSERT_EQ(Device->StartMeasure(), 0);
        Device->ReadData();
    }

    DevicePtr<TScriptedDevice> Device;
};

TEST_F(ScriptedDevice, SetupGivesGeometryAndFullScale) {
    EXPECT_EQ(Device->ClassType()->GetInterfaceTypeID(), 90);
    EXPECT_EQ(Device->GetPixels(), 64);
    EXPECT_EQ(Device->DeadPixels, 4);
    EXPECT_EQ(Device->VisiblePixels, 50);
    EXPECT_EQ(Device->AdcBits, 15);
    // 15 bits give 32768 * 0.95 = 31129.6, rounded to 31130.
    EXPECT_EQ(Device->MaxCounts, 31130);
    EXPECT_EQ(Device->GetIntTimeMin(), 10);
    EXPECT_TRUE(Device->Initialized);
    EXPECT_EQ(Device->GetAccumulationsFactor(7), 1.0);
    EXPECT_EQ(Device->GetSensitivity(4), 1.0);
    // The visible pixels run from 4 to 4 + 50 - 1 = 53, so 54 is the first pixel behind them and
    // has no sensitivity.
    EXPECT_EQ(Device->GetSensitivity(54), 0.0);
}

TEST_F(ScriptedDevice, AFixedScanReproducesTheScene) {
    for (int32_t P = 0; P < 64; ++P) {
        Device->Scene.LightRate[P] = P;
        Device->Scene.DarkRate[P] = 0.5;
    }
    Device->Scene.Offset = 100;
    Device->SetIntegrationTime(20);
    Device->SetAmpOffset(100);
    // The background is added, not subtracted, so it is stored with a negative sign: -0.5 cancels
    // the dark rate of 0.5 counts per ms.
    Set().Background.fill(-0.5f);
    // Sensitivity 2 at pixel 10, kept when a filter move recomputes the sensitivities.
    Device->SpectralSensitivity[10] = 0.5f;
    Device->CalculateSensitivities();

    struct Case {
        TShutterState Shutter;
        int16_t Filter;
        double Light;  // light counts per ms at pixel 10
    };
    // Filter k weakens the light by 10^-k, so the rate of 10 at pixel 10 becomes 1 and then 0.1.
    // ssInvalid lets light through just as ssOff does; ssOn alone blocks it.
    for (const Case& C : {Case{ssOff, 0, 10}, Case{ssInvalid, 1, 1}, Case{ssOff, 2, 0.1},
                          Case{ssOn, 0, 0}}) {
        SCOPED_TRACE(C.Filter);
        Device->SetShutter(C.Shutter);
        Device->SetDensityFilter(C.Filter);
        Measure();
        // First case: 100 + 20 * (0.5 + 10) = 310 counts. Less the offset that is 210, per ms
        // 10.5, with the background 10, and times the sensitivity 20.
        const double Counts = 100 + 20 * (0.5 + C.Light);
        EXPECT_DOUBLE_EQ(Device->SceneCounts(10), Counts);
        EXPECT_FLOAT_EQ(Set().RawData[10], static_cast<float>(Counts - 100));
        // Offset and background subtracted: sensitivity x light rate.
        EXPECT_NEAR(Set().Data[10], 2 * C.Light, 1e-6);
    }

    // The filter is still 0 from the last case and the shutter is closed: 100 + 20 * 0.5 = 110
    // counts, 10 after the offset, 0.5 per ms.
    Device->MeasuringBackground = true;
    Device->SetShutter(ssOn);
    Measure();
    // Dark counts per ms, without sensitivity or background.
    EXPECT_FLOAT_EQ(Set().Data[10], 0.5f);
}

TEST_F(ScriptedDevice, LargestCountComesFromTheCheckWindowWithoutSpecialPixels) {
    // At 1 ms, without dark rate or offset, the counts equal the light rates, so the rates below
    // can be read as counts.
    Device->SetIntegrationTime(1);
    Device->Scene.LightRate[2] = 30000;   // a dead pixel before the window
    Device->Scene.LightRate[20] = 1000.5;
    Device->Scene.LightRate[21] = 1001.5;
    Device->Scene.LightRate[30] = 5000;   // a special pixel
    Device->SpecialPixels[0] = 30;
    Device->SetShutter(ssOff);
    Measure();
    EXPECT_EQ(Device->GetMaxAdcValue(), 1002);  // half to even
    EXPECT_EQ(Device->GetMaxAdcPixel(), 21);

    Device->Scene.LightRate[21] = 0;
    Measure();
    // 1000.5 rounds down to the even 1000, where 1001.5 above rounded up to 1002.
    EXPECT_EQ(Device->GetMaxAdcValue(), 1000);
    EXPECT_EQ(Device->GetMaxAdcPixel(), 20);

    // An explicit window.
    Device->SetCheckStart(1);
    Device->SetCheckStop(3);
    Measure();
    EXPECT_EQ(Device->GetMaxAdcValue(), 30000);
    EXPECT_EQ(Device->GetMaxAdcPixel(), 2);
}

TEST_F(ScriptedDevice, CountsClipAndLinearityApplies) {
    // 1000 counts per ms over 100 ms would be 100000, far above both clip levels used here.
    Device->Scene.SetLightRate(1000);
    Device->SetIntegrationTime(100);
    Measure();
    EXPECT_EQ(Set().RawData[5], 31130);
    EXPECT_EQ(Device->GetMaxAdcValue(), 31130);
    Device->Scene.ClipLevel = 50000;
    Measure();
    EXPECT_EQ(Set().RawData[5], 50000);

    Device->Scene.SetLightRate(50);
    // 50 * 100 = 5000 counts lie below the first table entry at 10000, so its factor applies
    // unchanged: 5000 * 1.02 = 5100.
    Device->Linearity[0] = {10000, 1.02L, 0};
    Measure();
    EXPECT_FLOAT_EQ(Set().RawData[5], 5100);
    Device->SetDisableLinearity(true);
    Measure();
    EXPECT_FLOAT_EQ(Set().RawData[5], 5000);
}

TEST_F(ScriptedDevice, ScriptedFailuresAreStoredAndReturned) {
    Device->SetIntegrationTime(50);
    // Numbering starts at 0 with the next start, so 1 lets one start pass and fails the second.
    // The failure is used up by then, and the third start succeeds.
    Device->FailStart(1, -4);
    EXPECT_EQ(Device->StartMeasure(), 0);
    EXPECT_EQ(Device->StartMeasure(), -4);
    EXPECT_EQ(Device->Error, -4);
    EXPECT_FALSE(Device->GetHasData());
    EXPECT_EQ(Device->StartMeasure(), 0);
    EXPECT_EQ(Device->Error, 0);
    EXPECT_TRUE(Device->GetHasData());

    Device->FailScansShorterThan(40);
    Device->SetIntegrationTime(20);
    EXPECT_EQ(Device->StartMeasure(), -5);
    // The limit itself is allowed: a scan of 40 ms is not shorter than 40.
    Device->SetIntegrationTime(40);
    EXPECT_EQ(Device->StartMeasure(), 0);
    Device->ClearFailures();
    Device->SetIntegrationTime(20);
    EXPECT_EQ(Device->StartMeasure(), 0);
}

TEST_F(ScriptedDevice, RecordsEveryCallWithTheStateItMet) {
    // The step rounds the 37 set below to 40. The record holds this aligned time, not the
    // requested one.
    Device->IntegrationTimeStep = 10;
    Device->SetIntegrationTime(37);
    Device->SetAccumulations(3);
    Device->SetTriggerSource(trgPuls);
    Device->SetShutter(ssOn);
    Device->SetDensityFilter(2);
    Device->MeasuringBackground = true;
    Device->FailStart(0, -5);
    Device->StartMeasure();
    Device->MeasuringBackground = false;
    Measure();
    Device->GetHasData();
    Device->Temperature = 21.5;
    EXPECT_EQ(Device->GetExternalADC(0), 21.5);

    using Op = TScriptedOp;
    const std::vector<Op> Ops{Op::SetShutter, Op::SetDensityFilter, Op::StartMeasure,
                              Op::StartMeasure, Op::ReadData, Op::GetHasData,
                              Op::GetExternalADC};
    // Setters such as SetIntegrationTime and SetTriggerSource leave no entry; their values show up
    // in the state stored with later calls. The size is asserted first because the loop indexes
    // Calls with it.
    ASSERT_EQ(Device->Calls().size(), Ops.size());
    for (size_t I = 0; I < Ops.size(); ++I) EXPECT_EQ(Device->Calls()[I].Op, Ops[I]) << I;

    const std::vector<TScriptedCall> Scans = Device->Scans();
    ASSERT_EQ(Scans.size(), 2u);
    EXPECT_EQ(Scans[0].Time, 40);
    EXPECT_EQ(Scans[0].Accumulations, 3);
    EXPECT_EQ(Scans[0].Shutter, ssOn);
    EXPECT_EQ(Scans[0].Filter, 2);
    EXPECT_EQ(Scans[0].Trigger, trgPuls);
    EXPECT_TRUE(Scans[0].MeasuringBackground);
    EXPECT_EQ(Scans[0].Error, -5);
    EXPECT_FALSE(Scans[1].MeasuringBackground);
    EXPECT_EQ(Scans[1].Error, 0);
    // The shutter is closed, so neither is a light scan.
    EXPECT_TRUE(Device->LightScanTimes().empty());
    Device->SetShutter(ssOff);
    Measure();
    // Filter 2 is still in the beam. A weakened scan counts as a light scan too; what matters is
    // the shutter, the background flag and success.
    EXPECT_EQ(Device->LightScanTimes(), std::vector<int32_t>{40});
}

TEST_F(ScriptedDevice, FilterMovesAndTemperatureFallBackToTheBase) {
    Device->SetDensityFilter(3);
    EXPECT_EQ(Device->DensityFilter, 3);
    EXPECT_EQ(Device->GetNewDensityFilter(), 3);
    EXPECT_EQ(Device->GetActualFilter(), 3);
    EXPECT_EQ(CodeOf([&] { Device->GetExternalADC(0); }), -52);
    Device->Temperature = 30;
    // The scripted temperature answers channel 0 alone, so channel 1 still ends in the base
    // class's error -52.
    EXPECT_EQ(CodeOf([&] { Device->GetExternalADC(1); }), -52);
}

}  // namespace
}  // namespace lumo::test
