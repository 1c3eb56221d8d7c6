// Colour results through the exports, on spectra written with lumoSetData over 401 pixels at
// 380 .. 780 nm.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "capi/tests/CapiDeviceSupport.h"
#include "colour/Fmc7.h"
#include "devices/tests/ConfigTestSupport.h"

namespace lumo::test {
namespace {

// Runs the colour, width and integral exports on known spectra. A spectrum goes into the device H
// pixel by pixel, lumoColorMetric fills the colour record of the device's current set, and the
// getters are compared with that record or with values known from physics. Order matters for
// rendering: lumoColorMetric resets the colour temperature, lumoGetCCT works it out again, and
// only then does lumoCalculateCRI succeed. The observer and CRIMode are not tied to a device, so
// the tests put them back. The dominant wavelength test needs no handle and so uses no fixture.
class CapiColour : public CapiDevices {
protected:
    void SetUp() override {
        CapiDevices::SetUp();
        H = AddScripted();
        Configure(H);
    }
    void TearDown() override {
        // CRIMode is a global that TemperatureAndRendering changes; left as it is, it would carry
        // over into later tests of the same process.
        CRIMode = criDIN6169;
        CapiDevices::TearDown();
    }
    // Writes f(wavelength) into every pixel.
    void SetSpectrum(const std::function<double(double)>& F) {
        // Relies on Configure giving 401 pixels 1 nm apart: pixel 0 is 380 nm, pixel 400 is 780
        // nm.
        for (int32_t P = 0; P < 401; ++P) lumoSetData(H, P, F(380.0 + P));
    }
    static double Planck(double Nm, double T) {
        // Planck's law needs metres: at 500 nm and 4000 K the exponent is 1.4388e-2 / (5e-7 *
        // 4000) = 7.194. The factor 1e-13 only scales the curve, which leaves its colour
        // temperature alone.
        const double L = Nm * 1e-9;
        return 1e-13 / (std::pow(L, 5) * (std::exp(1.4388e-2 / (L * T)) - 1));
    }
    void SetPlanck(double T) {
        SetSpectrum([T](double Nm) { return Planck(Nm, T); });
    }

    int32_t H = 0;
};

TEST_F(CapiColour, TemperatureAndRendering) {
    SetPlanck(4000);
    EXPECT_EQ(lumoColorMetric(H), 0);
    EXPECT_EQ(lumoGetExtendedColorValues(H, ColorValueReserved), 0.0);
    // The distance is still 0 here because lumoColorMetric does not work it out; the lumoGetCCT
    // call below does.
    EXPECT_EQ(lumoGetExtendedColorValues(H, ColorValuePlanckDistance), 0.0);
    EXPECT_EQ(lumoCalculateCRI(H), ErrorCRI);  // the colour temperature was reset

    // This call also stores the temperature and the distance, which is why the same
    // lumoCalculateCRI call that failed above now returns 0.
    EXPECT_NEAR(lumoGetCCT(H), 4000, 10);
    EXPECT_LT(std::fabs(lumoGetExtendedColorValues(H, ColorValuePlanckDistance)), 1e-3);
    EXPECT_EQ(lumoCalculateCRI(H), 0);
    EXPECT_EQ(lumoGetExtendedColorValues(H, ColorValueCRI), lumoGetCRI(H, 0));
    // The record holds indices 0 to 16, so 17 and -1 lie just outside and answer 0.0 without
    // storing an error.
    EXPECT_EQ(lumoGetCRI(H, 17), 0.0);
    EXPECT_EQ(lumoGetCRI(H, -1), 0.0);

    // A new mode takes effect at the next lumoCalculateCRI, with no new colour temperature needed.
    // A Planck source nearly equals its own reference, hence an index close to 100.
    CRIMode = criCIE13_3_95;
    EXPECT_EQ(lumoCalculateCRI(H), 0);
    EXPECT_GE(lumoGetCRI(H, 0), 99.9);
    EXPECT_EQ(lumoGetError(H), 0);
}

// A colorimetry window that holds no pixel of the sensor (380 .. 780 nm) gives no colour: the
// call fails with ErrorOutOfRange, stored, and x, y are 0; a window that holds a pixel or more,
// or the whole sensor (0 .. 0), computes.
TEST_F(CapiColour, WindowWithoutPixelsIsOutOfRange) {
    SetPlanck(4000);
    // 600.2 .. 600.8 falls between the pixels at 600 and 601 nm, while 600 .. 600 holds exactly
    // one and 100 .. 380 holds only pixel 0. A zero Stop alone does not mean the whole sensor: 800
    // .. 0 fails.
    const struct {
        double Start, Stop;
        int32_t Code;
    } Cases[] = {
        {780, 380, ErrorOutOfRange}, {200, 300, ErrorOutOfRange}, {800, 900, ErrorOutOfRange},
        {800, 0, ErrorOutOfRange},   {600.2, 600.8, ErrorOutOfRange}, {380, 780, 0},
        {0, 0, 0},                   {600, 600, 0},                   {100, 380, 0},
    };
    for (const auto& C : Cases) {
        ASSERT_EQ(lumoSetMeasurementParameter(H, MpidColormetricStart, C.Start), 0);
        ASSERT_EQ(lumoSetMeasurementParameter(H, MpidColormetricStop, C.Stop), 0);
        EXPECT_EQ(lumoColorMetric(H), C.Code) << C.Start << ".." << C.Stop;
        // The failing windows come first, so the 0 expected for 380 .. 780 also shows that an old
        // error does not outlast later successful calls.
        EXPECT_EQ(lumoGetError(H), C.Code) << C.Start << ".." << C.Stop;
        if (C.Code == 0) continue;
        // Starting at -1 proves that the zeros below were written by the getter.
        double X = -1, Y = -1;
        lumoGetColorCoordinates(H, &X, &Y, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(X, 0.0) << C.Start << ".." << C.Stop;
        EXPECT_EQ(Y, 0.0) << C.Start << ".." << C.Stop;
    }
}

TEST_F(CapiColour, ExtendedValueDispatch) {
    SetPlanck(4000);
    ASSERT_EQ(lumoColorMetric(H), 0);
    // Called for its effect only: without a stored temperature the next line would fail.
    lumoGetCCT(H);
    ASSERT_EQ(lumoCalculateCRI(H), 0);
    const TFMCRec& Rec = Dev(H).CurrentSet->FMC;
    // Numbers 10 and 11 read the device and not the record; two different values show that they
    // are not swapped.
    Dev(H).CalibrationRangeStart = 350;
    Dev(H).CalibrationRangeStop = 820;

    // The first and last What of every group reads its field.
    struct Case {
        int32_t What;
        double Expected;
    };
    // The rendering groups start 20 apart and hold 17 entries: 136 is 120 + 16, so TestX of
    // CRIs[16], while 137 belongs to no group.
    const TCRI& First = Rec.CRIs[0];
    const TCRI& Last = Rec.CRIs[16];
    for (const Case& C : {Case{1, Rec.Spare}, {2, Rec.VisRatio}, {3, Rec.UVA}, {4, Rec.UVB}, {5, Rec.UVC},
                          {6, Rec.VIS}, {7, static_cast<double>(Rec.CRIRefTemp)}, {8, Rec.GamutIndex},
                          {9, Rec.DistanceFromPlanck}, {10, 350}, {11, 820}, {12, Rec.ScotInt},
                          {100, First.Index}, {116, Last.Index}, {120, First.TestX}, {136, Last.TestX},
                          {140, First.TestY}, {156, Last.TestY}, {160, First.TestZ}, {176, Last.TestZ},
                          {180, First.RefX}, {196, Last.RefX}, {200, First.RefY}, {216, Last.RefY},
                          {220, First.RefZ}, {236, Last.RefZ}}) {
        EXPECT_EQ(lumoGetExtendedColorValues(H, C.What), C.Expected) << C.What;
    }
    // Guards against a comparison of zeros passing above for a record that was never filled.
    EXPECT_GT(Rec.VIS, 0);
    EXPECT_GT(Rec.CRIRefTemp, 0);

    DebugLogLevel = 1;
    for (int32_t What : {0, 13, 117, 137, 237, -1}) {
        Out.clear();
        // The refusal shows only in the return value and the log; the stored error stays 0, so a
        // caller cannot find it through lumoGetError.
        EXPECT_EQ(lumoGetExtendedColorValues(H, What), -57.0) << What;
        EXPECT_EQ(lumoGetError(H), 0);
        ASSERT_EQ(Out.size(), 1u);
        if (What == 117) {
            EXPECT_EQ(Out[0], "Error \"Invalid What 117 in lumoGetExtendedColorValues\" (-57) a.k.a \"Invalid parameter\"");
        }
    }
}

TEST_F(CapiColour, PhotometricValuesTakeTheUnitFactor) {
    SetPlanck(4000);
    struct Result {
        double PhotInt, ScotInt, X, Y, Z, x, y, RadInt;
    };
    // Sets the unit, reruns the metric on the same spectrum and reads the results, so two runs
    // differ by the unit alone.
    auto Measure = [&](const std::string& Unit) {
        Dev(H).CalibrationUnit = Unit;
        EXPECT_EQ(lumoColorMetric(H), 0);
        Result R{};
        double Ignored;
        lumoGetTriStimulus(H, &R.X, &R.Y, &R.Z);
        lumoGetColorCoordinates(H, &R.x, &R.y, nullptr, nullptr, nullptr, &Ignored);
        lumoGetPhotIntA(H, &R.PhotInt, nullptr, 0);
        lumoGetRadIntA(H, &R.RadInt, nullptr, 0);
        R.ScotInt = lumoGetExtendedColorValues(H, ColorValueScotopic);
        return R;
    };
    const Result M = Measure("W/(m\xB2 sr nm)");
    const Result Cm = Measure("W/(cm\xB2 sr nm)");
    ASSERT_GT(M.PhotInt, 0);
    // One square metre is 10000 square centimetres, so a value given per cm\xB2 is 10000 times as
    // large per m\xB2.
    for (auto [Big, Small] : {std::pair{Cm.PhotInt, M.PhotInt}, {Cm.ScotInt, M.ScotInt}, {Cm.X, M.X},
                              {Cm.Y, M.Y}, {Cm.Z, M.Z}})
        EXPECT_NEAR(Big / Small, 10000, 10000 * 1e-12);
    // x and y are ratios of the tristimulus values, so the factor cancels; the radiometric
    // integral stays in the calibration's own unit and takes no factor.
    EXPECT_EQ(Cm.x, M.x);
    EXPECT_EQ(Cm.y, M.y);
    EXPECT_EQ(Cm.RadInt, M.RadInt);
}

TEST_F(CapiColour, IntegralsWithTheirUnits) {
    // Integrating W/(sr nm) over wavelength removes the nm, which gives W/sr, and cd for the
    // photometric integral.
    WriteFile(Path("cal.krd"), KrdFile("Cal", KrdCurve("Cal", {300, 800}, {1, 1}, "W/(sr nm)")));
    Dev(H).CalibrationFileName = Path("cal.krd");
    ASSERT_EQ(lumoPerformAction(H, ActionLoadCalibration), 0);
    SetPlanck(4000);
    ASSERT_EQ(lumoColorMetric(H), 0);
    const TFMCRec& Rec = Dev(H).CurrentSet->FMC;

    double Value = 0;
    char A[16];
    EXPECT_STREQ(lumoGetRadIntA(H, &Value, A, sizeof A), "W/sr");
    EXPECT_EQ(Value, Rec.RadInt);
    EXPECT_STREQ(lumoGetPhotInt(H, &Value, A, sizeof A), "cd");
    EXPECT_EQ(Value, Rec.PhotInt);
    // Four units hold three characters and the terminator, so "W/sr" is cut to "W/s".
    uint16_t W[4] = {9, 9, 9, 9};
    lumoGetRadIntW(H, &Value, W, 4);
    EXPECT_EQ(std::u16string(W, W + 4), (std::u16string{u'W', u'/', u's', 0}));
    lumoGetPhotIntW(H, nullptr, W, 4);
    EXPECT_EQ(std::u16string(W, W + 3), (std::u16string{u'c', u'd', 0}));

    Value = 42;
    A[0] = 'x';
    // A bad handle still returns the caller's buffer, with an empty text, but leaves the value
    // alone.
    EXPECT_EQ(lumoGetRadIntA(9, &Value, A, sizeof A), A);
    EXPECT_EQ(Value, 42);
    EXPECT_STREQ(A, "");
}

TEST_F(CapiColour, Widths) {
    EXPECT_EQ(lumoGetWidthEx(H, WidthInnerCenter), 0.0);  // fresh set

    // The full width at half maximum of a Gaussian is 2.355 sigma, so sigma 10 gives 23.55 nm. No
    // lumoColorMetric runs in this test: the width getters follow new data and a new window by
    // themselves.
    SetSpectrum([](double Nm) { return std::exp(-0.5 * std::pow((Nm - 550) / 10, 2)); });
    EXPECT_NEAR(lumoGetWidth(H), 23.55, 0.1);
    EXPECT_LT(lumoGetWidthEx(H, WidthInnerLeft), lumoGetWidthEx(H, WidthInnerRight));
    EXPECT_NEAR(lumoGetWidthEx(H, WidthInnerCenter), 550, 0.1);
    EXPECT_NEAR(lumoGetWidthEx(H, WidthOuter), 23.55, 0.1);
    EXPECT_NEAR(lumoGetWidthEx(H, WidthOuterCenter), 550, 0.1);

    // No crossings: the outer temporaries keep the pixel range's wavelengths.
    SetSpectrum([](double) { return 1.0; });
    EXPECT_EQ(lumoGetWidthEx(H, WidthOuter), 400);
    EXPECT_EQ(lumoGetWidthEx(H, WidthOuterLeft), 380);
    EXPECT_EQ(lumoGetWidthEx(H, WidthOuterCenter), 580);
    EXPECT_EQ(lumoGetWidthEx(H, WidthOuterRight), 780);
    // ... or the colorimetry window when one is set.
    Dev(H).SetColormetricStart(400);
    Dev(H).SetColormetricStop(600);
    EXPECT_EQ(lumoGetWidthEx(H, WidthOuterLeft), 400);
    EXPECT_EQ(lumoGetWidthEx(H, WidthOuterRight), 600);

    // Unlike the extended colour values, a bad width number is also stored as the device's error.
    EXPECT_EQ(lumoGetWidthEx(H, 8), -57.0);
    EXPECT_EQ(lumoGetError(H), ErrorInvalidParameter);
    EXPECT_EQ(lumoGetWidthEx(9, 0), ErrorDeviceNotFound);
}

TEST_F(CapiColour, GettersCopyTheRecord) {
    SetSpectrum([](double Nm) { return std::exp(-0.5 * std::pow((Nm - 600) / 15, 2)); });
    ASSERT_EQ(lumoColorMetric(H), 0);
    const TFMCRec& Rec = Dev(H).CurrentSet->FMC;
    double C[6];
    lumoGetColorCoordinates(H, &C[0], &C[1], &C[2], &C[3], &C[4], &C[5]);
    const TColorCoordinates& CC = Rec.ColorCoordinates;
    // The outputs come as x, y, z, u, v', v, with v' before v.
    EXPECT_EQ(std::vector<double>(C, C + 6), (std::vector<double>{CC.x, CC.y, CC.z, CC.u, CC.vPrime, CC.v}));
    double Wl = 0, Value = 0;
    lumoGetPeak(H, &Wl, nullptr);
    lumoGetPeak(H, nullptr, &Value);
    EXPECT_NEAR(Wl, 600, 0.5);
    EXPECT_EQ(Value, Rec.Peak.Value);
    EXPECT_NEAR(lumoGetCentroid(H), 600, 0.5);
    EXPECT_EQ(lumoGetCentroid(9), 0.0);

    // A bad handle writes no output.
    double Untouched = 5;
    lumoGetTriStimulus(9, &Untouched, nullptr, nullptr);
    lumoGetColorCoordinates(9, &Untouched, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(Untouched, 5);
}

TEST_F(CapiColour, ObserverSwitch) {
    // The values tried other than 1 select observer 0; the 1 between them shows that 0 is set anew
    // and not just left over.
    for (auto [Set, Expected] : {std::pair{1, 1}, {2, 0}, {1, 1}, {-1, 0}}) {
        lumoSetObserver(Set);
        EXPECT_EQ(lumoGetObserver(), Expected);
    }
    lumoSetObserver(0);
}

TEST(CapiDominantWavelength, SpectralAndWhitePoint) {
    double Wl = 0, Purity = 0;
    // The point lies on the spectral locus at 520 nm, hence a purity of 1.
    EXPECT_EQ(cmXYToDominantWavelength(0.074302, 0.833803, 0, 0, &Wl, &Purity), 0);
    EXPECT_NEAR(Wl, 520, 0.1);
    EXPECT_NEAR(Purity, 1.0, 1e-3);

    double Wl3 = 0, Purity3 = 0;
    cmXYToDominantWavelength(0.4, 0.35, 0, 0, &Wl, &Purity);
    // A white point of 0, 0 gives the same result as equal energy, 1/3 and 1/3.
    cmXYToDominantWavelength(0.4, 0.35, 1.0 / 3, 1.0 / 3, &Wl3, &Purity3);
    EXPECT_NEAR(Wl, Wl3, 1e-9);
    EXPECT_NEAR(Purity, Purity3, 1e-12);
    EXPECT_EQ(cmXYToDominantWavelength(0.4, 0.35, 0, 0, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace lumo::test
