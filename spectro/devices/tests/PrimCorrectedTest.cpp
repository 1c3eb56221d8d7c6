// Corrected data, clearing the background, the FIA factor and the linearisation switch.

#include <cmath>
#include <limits>

#include "devices/tests/DeviceTestSupport.h"
#include "devices/tests/support/ScriptedDevice.h"

namespace lumo::test {
namespace {

// Sixteen pixels at 100 ms and one accumulation, with raw counts of 10 and sensitivity 1, so a
// pixel no test alters corrects to 10 / 100 = 0.1. Tests change one pixel and read a neighbour as
// the control.
class CorrectedData : public WithDevice {
protected:
    void SetUp() override {
        WithDevice::SetUp();
        Device->SetPixels(16);
        Device->SetVisiblePixels(16);
        Device->SetIntegrationTime(100);
        Device->SetAccumulations(1);
        // The sensitivity array is what GetSensitivity reads; the arrays are set after the
        // parts, whose change recomputes them.
        Device->SetUseTransmission(false);
        for (int32_t P = 0; P < 16; ++P) {
            Set().RawData[P] = 10;
            Set().Sensitivity[P] = 1;
        }
    }
    TLumoSet& Set() { return *Device->CurrentSet; }
};

// Scope guard around a switch that lies outside the device and would carry over into later tests.
// The destructor writes false instead of an earlier value, so two guards must not be nested.
struct IgnoreIAFactor {
    IgnoreIAFactor() { SpecialIgnoreIAFactor = true; }
    ~IgnoreIAFactor() { SpecialIgnoreIAFactor = false; }
};

TEST_F(CorrectedData, ScalesRawCountsByTimeAndSensitivityOrTransmission) {
    Set().Sensitivity[5] = 2.0f;
    Set().Transmission[5] = 4.0f;
    Set().RawData[5] = 1000;
    Device->SetError(-3);

    // Pixel 5 gives 1000 / 100 ms x 2 = 20 and pixel 4 keeps 0.1. The -3 set before shows that a
    // good run resets the error.
    Device->CalculateCorrectedData(false);
    EXPECT_FLOAT_EQ(Set().Data[5], 20.0f);
    EXPECT_FLOAT_EQ(Set().Data[4], 0.1f);
    EXPECT_EQ(Device->Error, 0);

    // The transmission array is used whatever the calibration parts say.
    Device->CalculateCorrectedData(true);
    // The same counts with the transmission value: 1000 / 100 x 4 = 40.
    EXPECT_FLOAT_EQ(Set().Data[5], 40.0f);

    IgnoreIAFactor Ignore;
    Device->CalculateCorrectedData(false);
    // With the factor ignored the time drops out: 1000 x 2 = 2000.
    EXPECT_FLOAT_EQ(Set().Data[5], 2000.0f);
}

TEST_F(CorrectedData, TouchesOnlyThePixelsOfTheSensorAndSubtractsNoBackground) {
    // A background of -5 would move the 0.1 far off if this step applied it, and the 7 marks data
    // that was not written.
    Set().Background.fill(-5);
    Set().Data.fill(7);
    Device->CalculateCorrectedData(false);
    EXPECT_FLOAT_EQ(Set().Data[15], 0.1f);
    EXPECT_EQ(Set().Data[16], 7);
}

TEST_F(CorrectedData, APixelBeyondSinglePrecisionStoresZeroAndReportsFloatError) {
    Device->SetIntegrationTime(1);
    // 3e38 x 10 passes the float maximum of about 3.4e38, so the product cannot be stored. The
    // neighbours must still get 10.
    Set().RawData[5] = 3e38f;
    Set().Sensitivity[5] = 10;
    Device->CalculateCorrectedData(false);
    EXPECT_EQ(Set().Data[5], 0);
    EXPECT_EQ(Device->Error, -15);
    EXPECT_FLOAT_EQ(Set().Data[4], 10);
    EXPECT_FLOAT_EQ(Set().Data[6], 10);

    // The error describes the latest run: once the pixel fits again, the code returns to 0.
    Set().RawData[5] = 1;
    Device->CalculateCorrectedData(false);
    EXPECT_EQ(Device->Error, 0);
    EXPECT_FLOAT_EQ(Set().Data[5], 10);
}

TEST_F(CorrectedData, ZeroTimeGivesZeroDataAndFloatError) {
    Device->SetIntegrationTime(0);
    // The time factor is infinite here, so zero counts would give NaN and the other pixels
    // infinity. Both kinds must end as 0.
    Set().RawData[3] = 0;
    Set().Data.fill(7);
    Device->CalculateCorrectedData(false);
    for (int32_t P = 0; P < 16; ++P) EXPECT_EQ(Set().Data[P], 0) << P;
    EXPECT_EQ(Device->Error, -15);
}

TEST_F(CorrectedData, ClearBackgroundKeepsOrDropsTheDarkTemperature) {
    for (bool Keep : {true, false}) {
        SCOPED_TRACE(Keep);
        Set().Background.fill(-3);
        Set().BackgroundTimeStamp = 45000.5;
        Set().DCCCDTemperature = 21.5;
        Set().NeedBackground = false;
        // Both request flags get the opposite of what a cleared background might suggest, so the
        // checks below prove that clearing leaves them alone.
        Set().NeedBackgroundFromArray = true;
        Device->SetError(-4);
        Device->ClearBackground(Keep);
        EXPECT_EQ(Set().Background[0], 0);
        EXPECT_EQ(Set().Background[MaxPixels - 1], 0);
        EXPECT_EQ(Set().BackgroundTimeStamp, 0);
        // A dropped temperature becomes NaN, because 0 would pass for a real reading.
        EXPECT_EQ(std::isnan(Set().DCCCDTemperature), !Keep);
        EXPECT_FALSE(Set().NeedBackground);
        EXPECT_TRUE(Set().NeedBackgroundFromArray);
        EXPECT_EQ(Device->Error, 0);
    }
}

TEST_F(CorrectedData, FIAFactorUsesTheAlignedTimePulseWidthAndAccumulationFactor) {
    Device->IntegrationTimeStep = 10;
    Device->SetIntegrationTime(37);
    // With a step of 10 the 37 ms are aligned to 40 before the reciprocal is taken.
    EXPECT_EQ(Device->CalculateFIAFactor(), 1.0L / 40);

    Device->SetPulseWidth(20);
    EXPECT_EQ(Device->CalculateFIAFactor(), 1.0L / 20);
    // The current set's pulse width limits another set's time too.
    TLumoSet Other = Set();
    Other.IntegrationTime = 100;
    Other.Accumulations = 4;
    // The pulse of 20 ms is shorter than the 100 ms and replaces them, then 4 accumulations give
    // 20 x 4 = 80.
    EXPECT_EQ(Device->CalculateFIAFactor(Other), 1.0L / 80);
    Device->SetPulseWidth(0);
    // A pulse width of 0 sets no limit: 100 x 4 = 400.
    EXPECT_EQ(Device->CalculateFIAFactor(Other), 1.0L / 400);

    auto Scripted = MakeDevice<TScriptedDevice>();
    Scripted->SetIntegrationTime(50);
    Scripted->SetAccumulations(5);
    // On this device the 5 accumulations do not enter the factor, otherwise it would be 1 / 250.
    EXPECT_EQ(Scripted->CalculateFIAFactor(), 1.0L / 50);

    Device->SetIntegrationTime(0);
    EXPECT_EQ(Device->CalculateFIAFactor(), std::numeric_limits<Extended>::infinity());
    IgnoreIAFactor Ignore;
    // The switch is tested before the time, so even 0 ms gives 1.
    EXPECT_EQ(Device->CalculateFIAFactor(), 1.0L);
}

TEST_F(CorrectedData, LinearisationNeedsThePartAndNoDisableSwitch) {
    struct Case {
        bool WithPart;
        bool Disabled;
        bool Expected;
    };
    for (const Case& C : {Case{true, false, true}, Case{true, true, false},
                          Case{false, false, false}, Case{false, true, false}}) {
        TCalibrationParts Parts = AllCalibrationParts;
        if (!C.WithPart) Parts.Exclude(cpLinearity);
        Device->SetCalibrationParts(Parts);
        Device->SetDisableLinearity(C.Disabled);
        EXPECT_EQ(Device->DoLinearization(), C.Expected) << C.WithPart << C.Disabled;
    }
}

}  // namespace
}  // namespace lumo::test
