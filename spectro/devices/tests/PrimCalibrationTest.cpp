// Effective sensitivities, wavelengths from calibration points, and the VISO factors.

#include <gtest/gtest.h>

#include <string>

#include "devices/tests/DeviceTestSupport.h"

namespace lumo {
namespace {

using test::DevicePtr;
using test::MakeDevice;
using test::WithDevice;

// The visible pixels are 10 to 109 of 200, which leaves room on both sides to check the limits.
// Filter 2 is selected, so element 2 of DensityFactors and DensitySpectral enters the results.
class Sensitivities : public WithDevice {
protected:
    void SetUp() override {
        WithDevice::SetUp();
        Device->SetPixels(200);
        Device->SetDeadPixels(10);
        Device->SetVisiblePixels(100);
        Device->SetDensityFilter(2);
    }
};

TEST_F(Sensitivities, NeutralCalibrationGivesOneOnTheVisiblePixels) {
    Device->CalculateSensitivities();
    const TLumoSet& Set = *Device->CurrentSet;
    EXPECT_EQ(Set.SensitivityPtr, spTransmission);
    struct Case {
        int32_t Pixel;
        float Value;
    };
    // The cases sit on both sides of each limit. Pixels outside the visible range but within the
    // pixel count are set to 0, so dead pixels add nothing to a measurement.
    for (const Case& C : {Case{9, 0}, Case{10, 1}, Case{109, 1}, Case{110, 0}, Case{199, 0}}) {
        EXPECT_EQ(Set.Sensitivity[C.Pixel], C.Value) << C.Pixel;
        EXPECT_EQ(Set.Transmission[C.Pixel], C.Value) << C.Pixel;
        EXPECT_EQ(Device->GetSensitivity(C.Pixel), C.Value) << C.Pixel;
    }
    // Pixels beyond the pixel count keep what they had.
    EXPECT_EQ(Set.Sensitivity[200], 1.0f);
}

TEST_F(Sensitivities, CalibrationPartsCombine) {
    const int32_t P = 50;
    Device->SpectralSensitivity[P] = 2.0f;
    Device->DensitySpectral[2][P] = 4.0f;
    Device->DensityFactors[2] = 10.0;
    Device->Viso100Factors[3] = 3.0;
    Device->CurrentSet->Viso100 = 3;
    Device->Viso100DistanceFactors = {{100, 1.0}, {200, 2.0}};
    Device->CurrentSet->Viso100Distance = 150;
    Device->Transmission[P] = 0.5f;
    struct Case {
        const char* Name;
        TCalibrationParts Parts;
        float Sensitivity, Transmission, Read;
    };
    // Factors multiply and spectra divide: the sensitivity is density factor * aperture factor *
    // distance factor / (spectral sensitivity * filter spectrum), with 1 for each part not
    // selected. The transmission column is that value divided by Transmission[P] = 0.5, selected
    // or not. For the third case this is 10 / 2 = 5 and 5 / 0.5 = 10. GetSensitivity reads the
    // transmission column once cpTransmission is selected, as in the last case. The distance 150
    // lies midway between the factors 1 and 2, hence 1.5.
    const Case Cases[] = {
        {"none", {}, 1.0f, 2.0f, 1.0f},
        {"spectral", {cpSensitivity}, 0.5f, 1.0f, 0.5f},
        {"spectral, density factor", {cpSensitivity, cpDensityFactor}, 5.0f, 10.0f, 5.0f},
        {"filter spectrum", {cpDensitySpectral}, 0.25f, 0.5f, 0.25f},
        {"both spectra", {cpSensitivity, cpDensitySpectral}, 0.125f, 0.25f, 0.125f},
        {"aperture", {cpVISOApertureFactor}, 3.0f, 6.0f, 3.0f},
        {"distance", {cpVISODistanceFactor}, 1.5f, 3.0f, 1.5f},
        {"spectral, transmission", {cpSensitivity, cpTransmission}, 0.5f, 1.0f, 1.0f},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // The fields above were written directly; this call does the recalculation by itself, so
        // no CalculateSensitivities is needed here.
        Device->SetCalibrationParts(C.Parts);
        EXPECT_EQ(Device->CurrentSet->Sensitivity[P], C.Sensitivity);
        EXPECT_EQ(Device->CurrentSet->Transmission[P], C.Transmission);
        EXPECT_EQ(Device->GetSensitivity(P), C.Read);
    }
}

TEST_F(Sensitivities, UnusableValuesGiveZero) {
    Device->SetCalibrationParts({cpSensitivity, cpDensityFactor});
    Device->SpectralSensitivity[20] = 0.0f;    // no division by zero
    Device->SpectralSensitivity[21] = 1e-17f;  // counts as zero
    Device->DensityFactors[2] = 1e300;         // beyond the single range
    Device->Transmission[22] = 0.0f;           // a host may set the transmission to 0
    Device->CalculateSensitivities();
    // A reference to the current set; it sees the results of the second calculation below as well.
    const TLumoSet& Set = *Device->CurrentSet;
    EXPECT_EQ(Set.Sensitivity[20], 0.0f);
    EXPECT_EQ(Set.Sensitivity[21], 0.0f);
    EXPECT_EQ(Set.Sensitivity[22], 0.0f);
    EXPECT_EQ(Set.Transmission[22], 0.0f);

    // With the factor back at 1, pixel 22 gets a usable sensitivity again, but its transmission of
    // 0 still makes the quotient 0. For pixel 23 the quotient would be 1e10 / 1e-30 = 1e40, above
    // the single range of about 3.4e38, and becomes 0 rather than infinity.
    Device->DensityFactors[2] = 1.0;
    Device->SpectralSensitivity[23] = 1e-10f;  // 1e10 fits, its transmission quotient does not
    Device->Transmission[23] = 1e-30f;
    Device->CalculateSensitivities();
    EXPECT_FLOAT_EQ(Set.Sensitivity[23], 1e10f);
    EXPECT_EQ(Set.Transmission[23], 0.0f);
    EXPECT_EQ(Set.Sensitivity[22], 1.0f);
    EXPECT_EQ(Set.Transmission[22], 0.0f);
}

TEST_F(Sensitivities, EverySetIsComputedAndTheSelectionKept) {
    Device->SetParamSets(3);
    Device->SetParamSet(2);
    // Written straight into the sets, so nothing is recalculated until the one call below, which
    // must cover all three sets and not just the selected one.
    Device->ParamList[0]->CalibrationParts = {cpSensitivity};
    Device->ParamList[1]->CalibrationParts = {cpSensitivity, cpTransmission};
    Device->SpectralSensitivity[30] = 4.0f;
    Device->CalculateSensitivities();
    EXPECT_EQ(Device->ParamSetIndex, 2);
    EXPECT_EQ(Device->CurrentSet, Device->ParamList[2].get());
    EXPECT_EQ(Device->ParamList[0]->Sensitivity[30], 0.25f);
    // SensitivityPtr follows the parts of its own set: with cpTransmission it selects the
    // transmission array, without it the plain sensitivity.
    EXPECT_EQ(Device->ParamList[0]->SensitivityPtr, spSensitivity);
    EXPECT_EQ(Device->ParamList[1]->SensitivityPtr, spTransmission);
    EXPECT_EQ(Device->ParamList[2]->Sensitivity[30], 0.25f);  // all parts
}

// A device whose pixel count cannot be read while set 1 is current.
class TFaultyPixelsDevice : public TLumoHardwarePrim {
public:
    // Describes the class to the library: its name, its parent and a function that creates an
    // instance. The function-local static is built once, on first use, so each call returns the
    // same address.
    static const TLumoClass* StaticClass() {
        static const TLumoClass Class("TFaultyPixelsDevice", TLumoHardwarePrim::StaticClass(),
                                      [] () -> TLumoHardwarePrim* { return new TFaultyPixelsDevice; });
        return &Class;
    }
    const TLumoClass* ClassType() const override { return StaticClass(); }
    int16_t GetPixels() override {
        // The calculation makes one set after the other current, so this fails in the middle of
        // its loop, after set 0 is done. The size check keeps ParamList[1] from being read before
        // the second set exists. Faulty starts as false, so that the device can be created and its
        // sets added undisturbed.
        if (Faulty && ParamList.size() > 1 && CurrentSet == ParamList[1].get())
            throw Exception("pixel count unavailable");
        return TLumoHardwarePrim::GetPixels();
    }
    bool Faulty = false;
};

TEST(SensitivityFailure, TheSelectionIsRestored) {
    InitializeLibrary();
    DevicePtr<TFaultyPixelsDevice> D = MakeDevice<TFaultyPixelsDevice>();
    D->SetParamSets(3);
    D->SetParamSet(2);
    D->Faulty = true;
    EXPECT_THROW(D->CalculateSensitivities(), Exception);
    EXPECT_EQ(D->ParamSetIndex, 2);
    EXPECT_EQ(D->CurrentSet, D->ParamList[2].get());
    // A second round with another selection. Neither 2 nor 0 is the set at which the loop stops,
    // so a selection left at set 1 would show in both rounds.
    D->SetParamSet(0);
    EXPECT_THROW(D->CalculateSensitivities(), Exception);
    EXPECT_EQ(D->ParamSetIndex, 0);
    EXPECT_EQ(D->CurrentSet, D->ParamList[0].get());
    // This test has no fixture and closes the library itself; the device must be gone before that.
    D.reset();
    FinalizeLibrary();
}

TEST_F(Sensitivities, WavelengthsFromCalibrationPoints) {
    // Two points define a line of (500 - 300) / 100 = 2 nm per pixel: pixel 50 gives 400 nm, and
    // pixel 150, beyond the last point, is extrapolated to 600 nm. Without cpWavelength the axis
    // is the plain pixel number, although the points are kept.
    Device->WLCalibration.SetCalibPoint(0, 300);
    Device->WLCalibration.SetCalibPoint(100, 500);
    Device->SetCalibrationParts(AllCalibrationParts - TCalibrationParts{cpWavelength});
    EXPECT_EQ(Device->GetXArray(50), 50);
    Device->SetCalibrationParts(AllCalibrationParts);  // switching it on rebuilds them
    EXPECT_EQ(Device->GetXArray(50), 400);
    EXPECT_EQ(Device->GetXArray(150), 600);
    EXPECT_EQ(Device->GetXArray(200), 200);  // beyond the pixel count: untouched
    Device->SetCalibrationParts(AllCalibrationParts - TCalibrationParts{cpWavelength});
    EXPECT_EQ(Device->GetXArray(50), 50);
    // Linearity and temperature parts only store.
    Device->SetXArray(50, 1234);
    // cpWavelength is off before and after this call. The axis is rebuilt when that part is
    // switched, so the value written by hand must survive.
    Device->SetCalibrationParts({cpSensitivity});
    EXPECT_EQ(Device->GetXArray(50), 1234);
}

TEST_F(Sensitivities, LinearityTableClears) {
    Device->Linearity[5] = {1000, 1.02L, -0.00001L};
    Device->ClearLinearityCalibration();
    // The largest 32-bit count together with factor 1 and slope 0 is the neutral entry that also
    // closes a loaded table.
    EXPECT_EQ(Device->Linearity[5].Counts, 2147483647);
    EXPECT_EQ(Device->Linearity[5].Factor, 1.0L);
    EXPECT_EQ(Device->Linearity[5].Slope, 0.0L);
}

TEST_F(Sensitivities, VisoApertureFactors) {
    Device->SetViso100Factors(6, 2.5);
    EXPECT_EQ(Device->GetViso100Factors(6), 2.5);
    // Valid indices are 0 to 6. A write outside them is ignored and a read gives -1, which the
    // final comparison confirms by finding the neighbours unchanged.
    Device->SetViso100Factors(7, 9.0);
    Device->SetViso100Factors(-1, 9.0);
    EXPECT_EQ(Device->GetViso100Factors(7), -1.0);
    EXPECT_EQ(Device->GetViso100Factors(-1), -1.0);
    EXPECT_EQ(Device->Viso100Factors, (TViso100Factors{1, 1, 1, 1, 1, 1, 2.5}));
}

TEST_F(Sensitivities, ProbeDistanceFactor) {
    struct Case {
        const char* Name;
        TViso100DistanceFactors Table;
        Extended Distance, Factor;
    };
    const TViso100DistanceFactors Two{{100, 1}, {200, 2}};
    // Between two entries the factor is interpolated, and the outer pairs are extended beyond the
    // table: 50 gives 0.5 and 300 gives 3. The third pair must be used where it applies, since 250
    // gives 3 there but 2.5 on the extended first pair. Equal distances have no slope and give the
    // factor of the first entry. Fewer than two entries or a result of 0 give the neutral 1, so
    // that the sensitivity is not wiped out.
    const Case Cases[] = {
        {"between", Two, 150, 1.5L},
        {"below", Two, 50, 0.5L},
        {"beyond", Two, 300, 3.0L},
        {"at an entry", Two, 200, 2.0L},
        {"empty", {}, 150, 1.0L},
        {"one entry", {{100, 4}}, 150, 1.0L},
        {"zero factors", {{100, 0}, {200, 0}}, 150, 1.0L},
        {"zero result", Two, 0, 1.0L},
        {"equal distances", {{100, 3}, {100, 5}}, 100, 3.0L},
        {"equal distances beyond", {{100, 3}, {100, 5}}, 120, 3.0L},
        {"third pair", {{100, 1}, {200, 2}, {300, 4}}, 250, 3.0L},
    };
    for (const Case& C : Cases) {
        Device->Viso100DistanceFactors = C.Table;
        // Compared as double, since the interpolation in Extended may differ from the literal in
        // the last bits.
        EXPECT_DOUBLE_EQ(static_cast<double>(Device->GetProbeDistanceFactor(C.Distance)),
                         static_cast<double>(C.Factor))
            << C.Name;
    }
    EXPECT_EQ(CL(150, 100, 1, 200, 2), 1.5L);
}

}  // namespace
}  // namespace lumo
