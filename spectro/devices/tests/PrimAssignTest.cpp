// Copying device state from one device to another.

#include <cmath>

#include "devices/tests/DeviceTestSupport.h"
#include "base/zkNumNode.h"

namespace lumo::test {
namespace {

// A device class whose getters answer otherwise than its fields, and which counts the trigger
// setter, so a test sees which of them a copy runs.
class TSpyDevice : public TLumoHardwarePrim {
public:
    static const TLumoClass* StaticClass() {
        static const TLumoClass Class("TSpyDevice", TLumoHardwarePrim::StaticClass(),
                                      [] { return static_cast<TLumoHardwarePrim*>(new TSpyDevice); });
        return &Class;
    }
    const TLumoClass* ClassType() const override { return StaticClass(); }

    // Adds an option that the field does not hold, so a copy that reads the field directly would
    // miss it.
    TsoOptions GetOptions() override { return Options + TsoOptions{soCanMultiTrack}; }
    // Changes the field as well as answering, so a test can see on the source that the getter has
    // run.
    TFlashType GetFlashType() override {
        FlashType = ftNone;
        return FlashType;
    }
    TTriggerOptions GetTriggerOptions() override {
        return TriggerOptions + TTriggerOptions{trgShowBusyState};
    }
    // Counts the call and then behaves like the base class, so a copy that used the setter would
    // still deliver the right value and only the counter would tell.
    void SetTriggerOptions(TTriggerOptions Value) override {
        ++TriggerSetterCalls;
        TLumoHardwarePrim::SetTriggerOptions(Value);
    }
    // The two polarity getters answer False whatever the fields hold. A copy made from the fields
    // would differ as long as those are true.
    bool GetAcqStateLinePolarity() override { return false; }
    bool GetBusyStateLinePolarity() override { return false; }

    int TriggerSetterCalls = 0;
};

class Copying : public WithDevice {
protected:
    void SetUp() override {
        WithDevice::SetUp();
        // Made after the base SetUp, and released before the base TearDown, so the second device
        // lives entirely within the time the base fixture is set up.
        Source = MakeDevice();
    }
    void TearDown() override {
        Source.reset();
        WithDevice::TearDown();
    }
    DevicePtr<> Source;
};

// Compares two sets member by member with non-fatal checks, so one run reports every difference.
// The floating-point values are compared exactly, because a copy must not change them.
void ExpectSameSet(const TLumoSet& A, const TLumoSet& B) {
    EXPECT_EQ(A.IntegrationTime, B.IntegrationTime);
    EXPECT_EQ(A.Accumulations, B.Accumulations);
    EXPECT_EQ(A.AmpOffset, B.AmpOffset);
    EXPECT_EQ(A.MaxADCValue, B.MaxADCValue);
    EXPECT_EQ(A.NewDensityFilter, B.NewDensityFilter);
    EXPECT_EQ(A.RawData, B.RawData);
    EXPECT_EQ(A.Data, B.Data);
    EXPECT_EQ(A.Background, B.Background);
    EXPECT_EQ(A.Sensitivity, B.Sensitivity);
    EXPECT_EQ(A.Transmission, B.Transmission);
    EXPECT_EQ(A.NeedBackground, B.NeedBackground);
    EXPECT_EQ(A.NeedBackgroundFromArray, B.NeedBackgroundFromArray);
    EXPECT_EQ(A.BackgroundTimeStamp, B.BackgroundTimeStamp);
    EXPECT_EQ(A.FMC.ColormetricStart, B.FMC.ColormetricStart);
    EXPECT_EQ(A.FMC.CCT, B.FMC.CCT);
    // Equality alone does not show whose array is selected. The calling test checks that through
    // GetSensitivity once the source is gone.
    EXPECT_EQ(A.SensitivityPtr, B.SensitivityPtr);
    EXPECT_EQ(A.CalibrationParts, B.CalibrationParts);
    EXPECT_EQ(A.PulseWidth, B.PulseWidth);
}

TEST_F(Copying, SetsArriveWithTheirCountIndexAndContentAndReferToTheDestination) {
    Source->SetPixels(64);
    Source->SetVisiblePixels(64);
    Source->SetParamSets(3);
    // SetParamSet selects the set that the following setters and CurrentSet write to. Each set
    // gets values of its own, such as times of 100, 200 and 300, so sets copied in the wrong order
    // or one over another are noticed.
    for (int16_t I = 0; I < 3; ++I) {
        Source->SetParamSet(I);
        Source->SetIntegrationTime(100 * (I + 1));
        Source->SetAccumulations(I + 2);
        Source->SetAmpOffset(500 + I);
        // Only set 1 uses the transmission, so the choice of array has to be copied for each set
        // separately.
        Source->SetUseTransmission(I == 1);
        Source->SetColormetricStart(400 + I);
        Source->CurrentSet->FMC.CCT = 3000 + I;
        Source->CurrentSet->RawData[7] = static_cast<float>(10 + I);
        Source->CurrentSet->Data[7] = static_cast<float>(20 + I);
        Source->CurrentSet->Background[7] = static_cast<float>(-I);
        Source->CurrentSet->NeedBackground = I == 0;
    }
    Source->SetParamSet(2);

    Device->Assign(Source.get());

    ASSERT_EQ(Device->GetParamSets(), 3);
    EXPECT_EQ(Device->ParamSetIndex, 2);
    // The current set must be the destination's own third set, not a pointer into the source's
    // list.
    EXPECT_EQ(Device->CurrentSet, Device->ParamList[2].get());
    for (size_t I = 0; I < 3; ++I) {
        SCOPED_TRACE(I);
        ExpectSameSet(*Device->ParamList[I], *Source->ParamList[I]);
    }

    // Frees the source, so the checks below can only pass if the destination reads its own arrays.
    Source.reset();
    // Set 1 reads its own transmission array, set 2 its own sensitivity array.
    Device->SetParamSet(1);
    // Written into the destination's set directly. GetSensitivity returns the 9 only if the set
    // refers to this array.
    Device->CurrentSet->Transmission[7] = 9;
    EXPECT_EQ(Device->GetSensitivity(7), 9);
    Device->SetParamSet(2);
    Device->CurrentSet->Sensitivity[7] = 6;
    EXPECT_EQ(Device->GetSensitivity(7), 6);
}

TEST_F(Copying, ConfigurationCalibrationAndStateArrive) {
    TLumoHardwarePrim& S = *Source;
    S.SetOptions({soShutter, soGetTemperature, soAutorangeMeasurement});
    S.AccumulationsMax = 500;
    S.CalibrationUnit = "W/nm";
    S.ConfigFileName = "a.ini";
    S.CalibrationFileName = "a.krd";
    // Members that could be mixed up get different values, here the two serial numbers, so a copy
    // from the wrong one fails.
    S.SerialNumber = "CFG1";
    S.CalibSerialNumber = "CAL1";
    S.FilterNames = {"open", "ND1"};
    S.SetPixels(2048);
    S.SetDeadPixels(12);
    S.SetVisiblePixels(2000);
    S.FlashOptions = 3;
    S.SetIntTimeMin(4);
    S.SetIntTimeMax(60000);
    S.RelativeSaturationMin = 20;
    S.RelativeSaturationMax = 90;
    S.SetPhotoUnit("lm");
    S.SetRadioUnit("W");
    S.SetTimeout(9000);
    S.Viso100Factors[3] = 1.5;
    S.DistanceDenominator = 2.5;
    S.DistanceOffset = 0.25;
    S.TransmissionFileName = "t.krd";
    S.SetScanMode(smMaster);
    S.SetSkipLevel(0.01);
    S.SetSkipLevelEnabled(true);
    S.SetAutoIntegrationTimeMax(3000);
    S.SetAutoIntegrationMinLevel(0.3);
    S.SetAutoIntegrationMaxLevel(0.8);
    // The array needs its three entries before index 2 can be filled.
    S.SetBackgroundArrayDepth(3);
    // Assigning the whole entry also resets its counts, so the single count is set after it.
    S.BackgroundArray[2] = {900, 4, {}};
    S.BackgroundArray[2].Counts[5] = -2.5f;
    S.DarkArrayTimeStamp = 45000.25;
    S.BackgroundRemeasureInterval = 60000;
    S.BackgroundAccumulations = 7;
    S.MaxCCDTemperature = 40;
    S.DCMaxDeltaTemperature = 1.5;
    S.CCDTemperature = 22.5;
    S.CCDTemperatureTime = 45000.5;
    S.IntegrationTimeStep = 2;
    S.BoxCarCount = 3;
    S.StrayLightCorrection = true;
    S.StrayLightInt = 11;
    S.StrayLightIntDiff = 12;
    S.Model = stLUMO5;
    S.FilterFitted = 1;
    S.ShutterFitted = 1;
    S.AdcBits = 16;
    S.AdcShift = 2;
    S.MaxCounts = 62259;
    S.TriggerSource = trgPuls;
    S.CalibrationRangeStart = 350;
    S.CalibrationRangeStop = 850;
    S.DeviceSerial = "S1;V7";
    S.VisoSerial = "V7";
    S.VISOType = ttVISO200;
    S.PhotIntTolerance = 5;
    S.ColorTolerance = 0.003L;
    S.TypeName = "LUMO5";
    S.DensitySpectral[2][100] = 0.5f;
    S.SpectralSensitivity[100] = 2;
    S.Transmission[100] = 0.25f;
    S.DensityFactors[1] = 10;
    S.Viso100DistanceFactors = {{100, 1}, {200, 2}};
    S.VisoApertureSizes[2] = 1.0;
    S.CIEWeights[100][0].Y = 0.5f;
    S.ScotopicVLambda[100] = 0.75f;
    S.XArray[100] = 512.5f;
    S.Linearity[0] = {10000, 1.02L, 0};
    S.SpecialPixels[0] = 33;
    // Gives the node two columns first; the value then goes into the second one. The checks on the
    // copy expect both the shape and the value.
    S.TemperatureFit->ChangeStruct(2, 1, dtExtended);
    S.TemperatureFit->PutExtended(1, 0, 4.5);
    S.WLCoefficients = {300, 0.5L, 0, 0, 0};
    S.WLCalibration.SetCalibPoint(10, 305);
    S.Initialized = true;
    S.AcqStateLine = 3;
    S.BusyStateLine = 4;
    // Only this polarity is changed. The other one stays true, so a copy that swaps the two lines
    // is noticed.
    S.AcqStateLinePolarity = false;
    S.SetTriggerOptions({trgForEachAutoRangeTrial});

    Device->Assign(Source.get());
    TLumoHardwarePrim& D = *Device;

    EXPECT_EQ(D.Options, S.Options);
    EXPECT_EQ(D.AccumulationsMax, 500);
    EXPECT_EQ(D.CalibrationUnit, "W/nm");
    EXPECT_EQ(D.ConfigFileName, "a.ini");
    EXPECT_EQ(D.CalibrationFileName, "a.krd");
    EXPECT_EQ(D.SerialNumber, "CFG1");
    EXPECT_EQ(D.CalibSerialNumber, "CAL1");
    EXPECT_EQ(D.FilterNames, S.FilterNames);
    EXPECT_EQ(D.GetPixels(), 2048);
    EXPECT_EQ(D.DeadPixels, 12);
    EXPECT_EQ(D.VisiblePixels, 2000);
    EXPECT_EQ(D.FlashOptions, 3);
    EXPECT_EQ(D.IntTimeMin, 4);
    EXPECT_EQ(D.IntTimeMax, 60000);
    EXPECT_EQ(D.RelativeSaturationMin, 20);
    EXPECT_EQ(D.RelativeSaturationMax, 90);
    EXPECT_EQ(D.PhotoUnit, "lm");
    EXPECT_EQ(D.RadioUnit, "W");
    EXPECT_EQ(D.Timeout, 9000u);
    EXPECT_EQ(D.Viso100Factors, S.Viso100Factors);
    EXPECT_EQ(D.DistanceDenominator, 2.5);
    EXPECT_EQ(D.DistanceOffset, 0.25);
    EXPECT_EQ(D.TransmissionFileName, "t.krd");
    EXPECT_EQ(D.ScanMode, smMaster);
    EXPECT_EQ(D.SkipLevel, 0.01);
    EXPECT_TRUE(D.SkipLevelEnabled);
    EXPECT_EQ(D.AutoIntegrationTimeMax, 3000);
    // Compared with what the source holds and not with 0.3, so the check does not depend on how
    // the setter stores the level.
    EXPECT_EQ(D.AutoIntegrationMinLevel, S.AutoIntegrationMinLevel);
    EXPECT_EQ(D.AutoIntegrationMaxLevel, S.AutoIntegrationMaxLevel);
    // Fatal, because the next lines index entry 2 and would read past a shorter array.
    ASSERT_EQ(D.GetBackgroundArrayDepth(), 3);
    EXPECT_EQ(D.BackgroundArray[2].Ms, 900);
    EXPECT_EQ(D.BackgroundArray[2].Accumulations, 4);
    EXPECT_EQ(D.BackgroundArray[2].Counts[5], -2.5f);
    EXPECT_EQ(D.DarkArrayTimeStamp, 45000.25);
    EXPECT_EQ(D.BackgroundRemeasureInterval, 60000u);
    EXPECT_EQ(D.BackgroundAccumulations, 7);
    EXPECT_EQ(D.MaxCCDTemperature, 40);
    EXPECT_EQ(D.DCMaxDeltaTemperature, 1.5);
    EXPECT_EQ(D.CCDTemperature, 22.5);
    EXPECT_EQ(D.CCDTemperatureTime, 45000.5);
    EXPECT_EQ(D.IntegrationTimeStep, 2);
    EXPECT_EQ(D.BoxCarCount, 3);
    EXPECT_TRUE(D.StrayLightCorrection);
    EXPECT_EQ(D.StrayLightInt, 11);
    EXPECT_EQ(D.StrayLightIntDiff, 12);
    EXPECT_EQ(D.Model, stLUMO5);
    EXPECT_EQ(D.FilterFitted, 1);
    EXPECT_EQ(D.ShutterFitted, 1);
    EXPECT_EQ(D.AdcBits, 16);
    EXPECT_EQ(D.AdcShift, 2);
    EXPECT_EQ(D.MaxCounts, 62259);
    EXPECT_EQ(D.TriggerSource, trgPuls);
    EXPECT_EQ(D.CalibrationRangeStart, 350);
    EXPECT_EQ(D.CalibrationRangeStop, 850);
    EXPECT_EQ(D.DeviceSerial, "S1;V7");
    EXPECT_EQ(D.VisoSerial, "V7");
    EXPECT_EQ(D.VISOType, ttVISO200);
    EXPECT_EQ(D.PhotIntTolerance, 5);
    EXPECT_EQ(D.ColorTolerance, 0.003L);
    EXPECT_EQ(D.TypeName, "LUMO5");
    EXPECT_EQ(D.DensitySpectral[2][100], 0.5f);
    EXPECT_EQ(D.SpectralSensitivity[100], 2);
    EXPECT_EQ(D.Transmission[100], 0.25f);
    EXPECT_EQ(D.DensityFactors[1], 10);
    // Fatal for the same reason: the next line reads the second entry.
    ASSERT_EQ(D.Viso100DistanceFactors.size(), 2u);
    EXPECT_EQ(D.Viso100DistanceFactors[1].Factor, 2);
    EXPECT_EQ(D.VisoApertureSizes[2], 1.0);
    EXPECT_EQ(D.CIEWeights[100][0].Y, 0.5f);
    EXPECT_EQ(D.ScotopicVLambda[100], 0.75f);
    EXPECT_EQ(D.XArray[100], 512.5f);
    EXPECT_EQ(D.Linearity[0].Counts, 10000);
    EXPECT_EQ(D.Linearity[0].Factor, 1.02L);
    EXPECT_EQ(D.SpecialPixels[0], 33);
    ASSERT_EQ(D.TemperatureFit->GetXDim(), 2);
    EXPECT_EQ(D.TemperatureFit->GetExtended(1, 0), 4.5);
    // The fit is a separate object behind a pointer, so its content must be copied into the
    // destination's own node. A shared pointer would tie the two devices together.
    EXPECT_NE(D.TemperatureFit, S.TemperatureFit);
    EXPECT_EQ(D.WLCoefficients, S.WLCoefficients);
    EXPECT_EQ(D.WLCalibration.Count(), 1);
    EXPECT_EQ(D.WLCalibration.GetAlias(0), 305);
    EXPECT_TRUE(D.Initialized);
    EXPECT_EQ(D.AcqStateLine, 3);
    EXPECT_EQ(D.BusyStateLine, 4);
    EXPECT_FALSE(D.AcqStateLinePolarity);
    EXPECT_TRUE(D.BusyStateLinePolarity);
    EXPECT_EQ(D.TriggerOptions, TTriggerOptions{trgForEachAutoRangeTrial});
    // Recomputed from the copied calibration: spectral 2.0 gives 0.5.
    EXPECT_FLOAT_EQ(D.CurrentSet->Sensitivity[100], 0.5f);

    // The copies are the destination's own.
    S.BackgroundArray[2].Counts[5] = 0;
    // Changes the source after the copy. The destination must still have its count of -2.5 and
    // both distance factors.
    S.Viso100DistanceFactors.clear();
    EXPECT_EQ(D.BackgroundArray[2].Counts[5], -2.5f);
    EXPECT_EQ(D.Viso100DistanceFactors.size(), 2u);
}

TEST_F(Copying, SourceGettersDecideAndNoDestinationSetterRunsForTriggers) {
    auto Spy = MakeDevice<TSpyDevice>();
    auto SpyDest = MakeDevice<TSpyDevice>();
    // Neither device starts with ftNone, so finding it in both fields afterwards shows that the
    // source's getter ran and that its answer was stored.
    Spy->FlashType = ftHardware;
    SpyDest->FlashType = ftSoftware;
    Spy->TriggerOptions = {trgAcceptOnlyWhenReady};

    SpyDest->Assign(Spy.get());

    EXPECT_TRUE(SpyDest->Options.Contains(soCanMultiTrack));
    EXPECT_EQ(Spy->FlashType, ftNone);
    EXPECT_EQ(SpyDest->FlashType, ftNone);
    // One trigger option comes from the source's field and the other only from its getter, so the
    // answer of the getter is what was copied.
    EXPECT_EQ(SpyDest->TriggerOptions, (TTriggerOptions{trgAcceptOnlyWhenReady, trgShowBusyState}));
    // The value has arrived without the setter, so a class that acts on the hardware in
    // SetTriggerOptions does not do so during a copy.
    EXPECT_EQ(SpyDest->TriggerSetterCalls, 0);
    EXPECT_FALSE(SpyDest->AcqStateLinePolarity);
    EXPECT_FALSE(SpyDest->BusyStateLinePolarity);
}

TEST_F(Copying, StepsSeeWhatTheDestinationHadBefore) {
    // The force flag is ORed with the destination's own flag before that is copied.
    Device->AlwaysForceFilter = true;
    Source->SetForceFilter(false);
    // The auto-range maximum is clamped by the destination's dark-current array, which is
    // replaced only afterwards.
    Source->SetOptions({soUseDarkcurrentArray});
    Source->SetBackgroundArrayDepth(8);
    // The source's own array must reach 20000 ms before the maximum is set, or the setter would
    // clamp the value. The fatal check below makes sure that the source really holds 20000.
    Source->BackgroundArray[7].Ms = 20000;
    Source->SetAutoIntegrationTimeMax(20000);
    ASSERT_EQ(Source->AutoIntegrationTimeMax, 20000);

    Device->Assign(Source.get());

    EXPECT_TRUE(Device->ForceFilter);
    EXPECT_FALSE(Device->AlwaysForceFilter);
    // The destination's former array allowed 5000 only, so 20000 is cut to that. Afterwards its
    // last entry is 20000, yet the maximum is not raised again. Copying the array first would
    // change this result.
    EXPECT_EQ(Device->AutoIntegrationTimeMax, 5000);
    EXPECT_EQ(Device->BackgroundArray.back().Ms, 20000);
}

TEST_F(Copying, AssignDeviceCopiesTheHardwareStateOnly) {
    // These seven fields make up the hardware state and must arrive. The parameter sets, the
    // calibration and the file name set after them must not.
    Source->ShutterState = ssOn;
    Source->DensityFilter = 3;
    Source->ActualFilter = 2;
    Source->ExternalState = {esFilterBlink};
    Source->SpareState = 9;
    Source->FilterRetries = 4;
    Source->ShutterRetries = 5;
    Source->SetParamSets(2);
    Source->SetIntegrationTime(777);
    Source->SpectralSensitivity[10] = 3;
    Source->ConfigFileName = "x.ini";

    // Here the source is the object and the destination the argument, the reverse of Assign.
    Source->AssignDevice(Device.get());

    EXPECT_EQ(Device->ShutterState, ssOn);
    EXPECT_EQ(Device->DensityFilter, 3);
    EXPECT_EQ(Device->ActualFilter, 2);
    EXPECT_EQ(Device->ExternalState, TexternalStates{esFilterBlink});
    EXPECT_EQ(Device->SpareState, 9);
    EXPECT_EQ(Device->FilterRetries, 4);
    EXPECT_EQ(Device->ShutterRetries, 5);
    // The destination keeps its single set, its time of 0, its sensitivity of 1 and its empty file
    // name.
    EXPECT_EQ(Device->GetParamSets(), 1);
    EXPECT_EQ(Device->GetIntegrationTime(), 0);
    EXPECT_EQ(Device->SpectralSensitivity[10], 1);
    EXPECT_EQ(Device->ConfigFileName, "");
}

TEST_F(Copying, LeavesIdentityErrorsTimesBuffersAndViewAlone) {
    // The source is of another class, so the check of ClassType below means something: a copy
    // transfers state and does not change what the destination is.
    auto Spy = MakeDevice<TSpyDevice>();
    Spy->SetDeviceOption(17);
    Spy->SetError(-5);
    Spy->SetScanStartTime(11);
    Spy->SetAcqTime(12);
    Spy->MultiTrackData.assign(8, 1);
    Spy->MultiTrackCount = 2;
    Spy->DeviceSerial = "SPY";
    // Remembers the destination's own view node, which must be the same object after the copy.
    TZkNumNode* OwnView = Device->DataNode;

    Device->Assign(Spy.get());

    EXPECT_EQ(Device->ClassType(), TLumoHardwarePrim::StaticClass());
    EXPECT_EQ(Device->DeviceOption, 0);
    EXPECT_EQ(Device->Error, 0);
    EXPECT_EQ(Device->ScanStartTime, 0u);
    EXPECT_EQ(Device->AcqTime, 0u);
    EXPECT_TRUE(Device->MultiTrackData.empty());
    EXPECT_EQ(Device->MultiTrackCount, 0);
    EXPECT_EQ(Device->DataNode, OwnView);
    // The view shows the destination's own (copied) state.
    EXPECT_EQ(Device->DataNode->FindNode("Measurement Conditions\\SerialNumber")->GetString(0, 0, ""),
              "SPY");
}

TEST_F(Copying, ANonDeviceDestinationIsLeftAlone) {
    // A plain number node with two values, which is not a device and so has nowhere to put device
    // state.
    TZkDataNode* Node = TZkNumNode::Create("Other", nullptr, 2, 1, dtDouble, {});
    Node->PutExtended(1, 0, 3.5);
    Source->SetPixels(100);
    // Tries the three ways of copying, first with the node as the receiver of Assign and then as
    // the argument. Each must leave it alone without raising.
    EXPECT_NO_THROW(Node->Assign(Source.get()));
    EXPECT_NO_THROW(Source->AssignDevice(Node));
    EXPECT_NO_THROW(Source->AssignParameters(Node));
    // Size, value and name are the parts of the node that a wrongly applied copy could have
    // replaced.
    EXPECT_EQ(Node->GetXDim(), 2);
    EXPECT_EQ(Node->GetExtended(1, 0), 3.5);
    EXPECT_EQ(Node->GetName(), "Other");
    // The node belongs to the test and is freed by hand. The checks above are non-fatal, so this
    // line is reached even when one of them fails.
    Node->Free();
}

}  // namespace
}  // namespace lumo::test
