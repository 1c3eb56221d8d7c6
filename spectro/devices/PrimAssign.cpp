// Copying device state from this device (the source) to another one: the hardware state, and
// everything configuration, calibration and parameter setting produce, parameter sets included.
// A destination that is not a device is left alone.

#include "devices/Prim.h"

#include <algorithm>

#include "base/zkNumNode.h"

namespace lumo {

void TLumoHardwarePrim::AssignTo(TPersistent* Dest) {
    AssignDevice(Dest);
    AssignParameters(Dest);
}

void TLumoHardwarePrim::AssignDevice(TPersistent* Dest) {
    auto* D = dynamic_cast<TLumoHardwarePrim*>(Dest);
    if (!D) return;
    // Stored directly: no accessory moves.
    D->ShutterState = ShutterState;
    D->DensityFilter = DensityFilter;
    D->ActualFilter = ActualFilter;
    D->ExternalState = ExternalState;
    D->SpareState = SpareState;
    D->FilterRetries = FilterRetries;
    D->ShutterRetries = ShutterRetries;
}

// The order matters where a step runs one of the destination's operations: those see what the
// earlier steps copied, and the clamping setters of the auto-range limits still see the
// destination's own dark-current array, which is copied after them.
void TLumoHardwarePrim::AssignParameters(TPersistent* Dest) {
    auto* D = dynamic_cast<TLumoHardwarePrim*>(Dest);
    if (!D) return;

    D->SetOptions(GetOptions());
    D->AccumulationsMax = AccumulationsMax;
    D->CalibrationUnit = CalibrationUnit;
    D->ConfigFileName = ConfigFileName;
    D->CalibrationFileName = CalibrationFileName;
    D->SerialNumber = SerialNumber;
    D->CalibSerialNumber = CalibSerialNumber;
    D->FilterNames = FilterNames;
    D->SetPixels(GetPixels());
    D->SetDeadPixels(DeadPixels);
    D->SetVisiblePixels(VisiblePixels);
    // SetForceFilter ORs in the destination's own flag as it was before it is copied.
    D->SetForceFilter(ForceFilter);
    D->AlwaysForceFilter = AlwaysForceFilter;
    D->FlashType = GetFlashType();
    D->FlashOptions = FlashOptions;
    D->SetIntTimeMin(GetIntTimeMin());
    D->SetIntTimeMax(IntTimeMax);
    D->RelativeSaturationMin = RelativeSaturationMin;
    D->RelativeSaturationMax = RelativeSaturationMax;
    D->SetParamSets(GetParamSets());
    D->SetParamSet(ParamSetIndex);
    D->SetPhotoUnit(PhotoUnit);
    D->SetRadioUnit(RadioUnit);
    D->SetTimeout(Timeout);
    D->Viso100Factors = Viso100Factors;
    D->DistanceDenominator = DistanceDenominator;
    D->DistanceOffset = DistanceOffset;
    D->TransmissionFileName = TransmissionFileName;
    D->SetScanMode(ScanMode);
    D->SetSkipLevel(SkipLevel);
    D->SetSkipLevelEnabled(SkipLevelEnabled);
    D->SetAutoIntegrationTimeMax(AutoIntegrationTimeMax);
    D->SetAutoIntegrationMinLevel(AutoIntegrationMinLevel);
    D->SetAutoIntegrationMaxLevel(AutoIntegrationMaxLevel);
    D->BackgroundArray = BackgroundArray;

    D->DarkArrayTimeStamp = DarkArrayTimeStamp;
    D->BackgroundRemeasureInterval = BackgroundRemeasureInterval;
    D->BackgroundAccumulations = BackgroundAccumulations;
    D->MaxCCDTemperature = MaxCCDTemperature;
    D->DCMaxDeltaTemperature = DCMaxDeltaTemperature;
    D->CCDTemperature = CCDTemperature;
    D->CCDTemperatureTime = CCDTemperatureTime;
    D->IntegrationTimeStep = IntegrationTimeStep;
    D->BoxCarCount = BoxCarCount;
    D->StrayLightCorrection = StrayLightCorrection;
    D->StrayLightInt = StrayLightInt;
    D->StrayLightIntDiff = StrayLightIntDiff;

    // Whole sets by assignment; a set's sensitivity selector names that set's own arrays.
    const size_t Sets = std::min(D->ParamList.size(), ParamList.size());
    for (size_t I = 0; I < Sets; ++I) *D->ParamList[I] = *ParamList[I];

    D->Model = Model;
    D->FilterFitted = FilterFitted;
    D->ShutterFitted = ShutterFitted;
    D->AdcBits = AdcBits;
    D->AdcShift = AdcShift;
    D->MaxCounts = MaxCounts;
    D->TriggerSource = TriggerSource;
    D->CalibrationRangeStart = CalibrationRangeStart;
    D->CalibrationRangeStop = CalibrationRangeStop;
    D->DeviceSerial = DeviceSerial;
    D->VisoSerial = VisoSerial;
    D->VISOType = VISOType;
    D->PhotIntTolerance = PhotIntTolerance;
    D->ColorTolerance = ColorTolerance;
    D->TypeName = TypeName;

    D->DensitySpectral = DensitySpectral;
    D->SpectralSensitivity = SpectralSensitivity;
    D->Transmission = Transmission;
    D->DensityFactors = DensityFactors;
    D->Viso100Factors = Viso100Factors;
    D->Viso100DistanceFactors = Viso100DistanceFactors;
    D->VisoApertureSizes = VisoApertureSizes;
    D->CIEWeights = CIEWeights;
    D->ScotopicVLambda = ScotopicVLambda;
    D->XArray = XArray;
    D->Linearity = Linearity;
    D->SpecialPixels = SpecialPixels;
    if (D->TemperatureFit && TemperatureFit) D->TemperatureFit->CopyData(TemperatureFit);
    D->WLCoefficients = WLCoefficients;
    D->WLCalibration.Assign(&WLCalibration);
    D->CalculateSensitivities();

    D->Initialized = Initialized;
    D->AcqStateLine = AcqStateLine;
    D->BusyStateLine = BusyStateLine;
    // Through the source's getters, stored without the destination's setters: no line is
    // driven and no trigger is programmed.
    D->AcqStateLinePolarity = GetAcqStateLinePolarity();
    D->BusyStateLinePolarity = GetBusyStateLinePolarity();
    D->TriggerOptions = GetTriggerOptions();
}

}  // namespace lumo
