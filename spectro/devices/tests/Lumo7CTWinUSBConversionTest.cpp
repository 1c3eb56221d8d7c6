// The USB spectrometer model's scan conversion: dead pixels and the largest count, box-car and
// odd/even correction, linearity, the data formula, the temperature-corrected offset with its
// background bookkeeping, the multitrack copy and the external ADC.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/zkNumNode.h"
#include "devices/tests/Lumo7CTWinUSBScanTestSupport.h"

namespace lumo::test {
namespace {

// Runs the conversion of a scan written straight into a simulated spectrometer, so each expected
// value can be worked out by hand from known counts. A test gets its device from WithScan or
// Fitted, changes single pixels or settings, calls ReadData and compares the raw counts, the data
// or the largest count. The multitrack tests fill a row and copy it with MultiTrackCopyData
// instead. Configuration keys choose the corrections, so they must be given before the device is
// initialised. Both helpers keep the electronics already plugged and replace the device, which
// ends the use of references from earlier calls.
class Conversion : public ScanFixture {
protected:
    // A device of Pixels pixels configured with Keys, its scan all Level.
    TLumo7WinUSB& WithScan(const std::string& Keys, uint32_t Pixels, double Level) {
        // Electronics stay plugged across calls within one test, so a later call must ask for the
        // same pixel count as the first; the sensor is not resized here.
        if (!Electronics) Plug(Pixels);
        TLumo7WinUSB& D = Ready(Keys, Pixels, false);
        // The whole array is cleared first, so entries from Pixels upwards hold 0 and not Level.
        Access::ScanSum(D).fill(0);
        for (uint32_t P = 0; P < Pixels; ++P) Access::ScanSum(D)[P] = Level;
        return D;
    }
    static float Raw(TLumo7WinUSB& D, int32_t P) { return D.CurrentSet->RawData[static_cast<size_t>(P)]; }
};

TEST_F(Conversion, DeadPixelRunsAreInterpolated) {
    struct Case {
        const char* Keys;
    };
    // The list in file order need not be sorted, and every neighbouring entry joins a run.
    const Case Cases[] = {
        {"P100=\nP101=\n"},
        {"P101=\nP100=\n"},
        {"P10=\nP20=\nP30=\nP40=\nP50=\nP60=\nP70=\nP100=\nP101=\n"},
    };
    // Pixels 100 and 101 lie between 99 (1000) and 102 (1300). The run is bridged in steps of 300
    // / 3 = 100, which gives 1100 and 1200 whatever the order of the list.
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Keys);
        TLumo7WinUSB& D = WithScan(C.Keys, 1024, 500);
        Access::ScanSum(D)[99] = 1000;
        Access::ScanSum(D)[100] = 30000;
        Access::ScanSum(D)[101] = 40000;
        Access::ScanSum(D)[102] = 1300;
        D.ReadData();
        EXPECT_EQ(Access::ScanSum(D)[100], 1100);
        EXPECT_EQ(Access::ScanSum(D)[101], 1200);
        EXPECT_EQ(Raw(D, 101), 1200);
        // Dead pixels never count as the largest.
        EXPECT_EQ(D.GetMaxAdcValue(), 1300);
        EXPECT_EQ(D.GetMaxAdcPixel(), 102);
        // The conversion leaves the interpolation in the scan: a second read gives the same.
        D.ReadData();
        EXPECT_EQ(Raw(D, 100), 1100);
    }
}

TEST_F(Conversion, DeadPixelsAtTheEndsAndTheEmptyList) {
    TLumo7WinUSB& D = WithScan("P1023=\n", 1024, 1000);
    // The last pixel has no right neighbour to interpolate towards, so its count stays. It is
    // still dead, so the largest count is the 3000 at pixel 500 and not 60000.
    Access::ScanSum(D)[1023] = 60000;
    Access::ScanSum(D)[500] = 3000;
    D.ReadData();
    EXPECT_EQ(Access::ScanSum(D)[1023], 60000);
    EXPECT_EQ(D.GetMaxAdcValue(), 3000);
    EXPECT_EQ(D.GetMaxAdcPixel(), 500);

    // Zero entries name no pixel: pixel 0 may hold the largest count.
    TLumo7WinUSB& E = WithScan("", 1024, 1000);
    // The sum has a fraction while the largest count is reported as a whole number: 5000.4 becomes
    // 5000.
    Access::ScanSum(E)[0] = 5000.4;
    E.ReadData();
    EXPECT_EQ(E.GetMaxAdcValue(), 5000);
    EXPECT_EQ(E.GetMaxAdcPixel(), 0);
}

TEST_F(Conversion, BoxCarPixelsSkipTheOddEvenCorrection) {
    TLumo7WinUSB& D = WithScan(
        "BoxCarCount=2\n[Sensor]\nOdd.Offset=1\nOdd.Factor=2\nEven.Offset=3\nEven.Factor=0.5\n", 1024, 0);
    TUSBDoubleArray& S = Access::ScanSum(D);
    // Uneven counts make neighbours differ, so a window shifted by one pixel or of the wrong width
    // would show in the mean.
    for (int32_t P = 0; P < 1024; ++P) S[P] = 1000 + (P * 37) % 101 + 0.25 * (P % 3);
    // The expected values come from a copy, because the conversion may write its results back into
    // the scan.
    const TUSBDoubleArray Scan = S;
    D.SetAmpOffset(100);
    D.ReadData();
    // BoxCarCount=2 means two pixels on either side, a window of 5. Pixels 2 to 1021 have a full
    // window; they get the mean less the offset of 100, without the odd or even correction.
    for (int32_t P = 2; P <= 1021; ++P) {
        Extended Sum = 0;
        for (int32_t K = P - 2; K <= P + 2; ++K) Sum += Scan[K];
        ASSERT_EQ(Raw(D, P), static_cast<float>(Sum / 5 - 100)) << P;
    }
    // Pixels at the edges lack a full window and take the odd/even path. Pixel 0 holds 1000, so
    // the even pair gives 3 + 0.5 * (1000 - 100) = 453.
    for (const int32_t P : {0, 1022})
        EXPECT_EQ(Raw(D, P), static_cast<float>(3 + 0.5L * (Scan[P] - 100))) << P;
    // Pixel 1 holds 1037.25, so the odd pair gives 1 + 2 * (1037.25 - 100) = 1875.5. The offset is
    // taken off before the factor is applied.
    for (const int32_t P : {1, 1023})
        EXPECT_EQ(Raw(D, P), static_cast<float>(1 + 2 * (Scan[P] - 100))) << P;
}

TEST_F(Conversion, LinearityTable) {
    struct Case {
        const char* Keys;
        std::vector<std::pair<double, float>> Values;  // counts, corrected
    };
    // Factors are interpolated between table points and held constant outside them. With 1.02 at
    // 1000 and 1.00 at 3000, 2000 counts get 1.01 and become 2020, 500 uses 1.02 and 5000 uses
    // 1.00. The first count is repeated at the end to show that the result does not depend on the
    // pixels converted before it.
    const Case Cases[] = {
        {"[Linearity]\nC10000=1.02\n", {{5000, 5100}, {20000, 20400}, {5000, 5100}}},
        {"[Linearity]\nC1000=1.02\nC3000=1.00\n", {{500, 510}, {2000, 2020}, {5000, 5000}, {500, 510}}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Keys);
        TLumo7WinUSB& D = WithScan(C.Keys, 16, 0);
        for (size_t P = 0; P < C.Values.size(); ++P) Access::ScanSum(D)[P] = C.Values[P].first;
        D.ReadData();
        for (size_t P = 0; P < C.Values.size(); ++P)
            EXPECT_FLOAT_EQ(Raw(D, static_cast<int32_t>(P)), C.Values[P].second) << P;
    }
}

TEST_F(Conversion, DataFromRawCountsTimeSensitivityAndBackground) {
    // 1000 counts in 10 ms are 100 per ms; adding the background of -5 and multiplying by 2 gives
    // 190. Sensitivity and transmission are both 2, yet the factor enters once: their product
    // would give 380.
    TLumo7WinUSB& D = WithScan("", 16, 1000);
    D.SetIntegrationTime(10);
    D.CurrentSet->Sensitivity[3] = 2;
    D.CurrentSet->Transmission[3] = 2;
    D.SetBackground(3, -5);
    D.ReadData();
    EXPECT_FLOAT_EQ(D.GetData(3), 2 * (-5 + 1000 * 0.1));
    // A background measurement keeps the counts per ms.
    D.MeasuringBackground = true;
    D.ReadData();
    EXPECT_FLOAT_EQ(D.GetData(3), 100);
}

// ---- Temperature-corrected offset ----

class Temperature : public Conversion {
protected:
    // Electronics reading their CCD temperature on ADC channel 0; fit "20=100", "30=200".
    TLumo7WinUSB& Fitted() {
        // The second argument sets the accessory flags in the controller record. It takes effect
        // on the first call of a test, as later calls keep the electronics.
        if (!Electronics) Plug(16, 8);
        TLumo7WinUSB& D = Ready("[TemperatureFit]\n20=100\n30=200\n", 16, false);
        D.SetIntegrationTime(50);
        return D;
    }
    // The converter value is used as degrees directly, so 20 and 30 hit the two points of the fit.
    // Call it after Fitted, since the cached time belongs to the device passed in.
    void SetTemperature(TLumo7WinUSB& D, uint8_t Celsius) {
        Electronics->I2C().ADC()->SetValue(0, Celsius);
        D.CCDTemperatureTime = 0;  // read again at the next use
    }
};

TEST_F(Temperature, TheOffsetFollowsTheFitFromTheDarkTemperature) {
    TLumo7WinUSB& D = Fitted();
    SetTemperature(D, 20);
    // Without the temperature part the measurement yields the plain dark offset, the reference for
    // the steps below.
    D.SetCalibrationParts(AllCalibrationParts - TCalibrationParts{cpDCTemperature});
    D.MeasureBackground();
    const double Dark = D.GetAmpOffset();
    ASSERT_GT(Dark, 400);

    D.SetCalibrationParts(AllCalibrationParts);
    // Clearing here limits the recorded requests to those of the second background measurement.
    Clear();
    D.MeasureBackground();
    // The fit gives 100 at 20 degrees, and that share is taken out of the stored offset. At 30
    // degrees the conversion adds 200 again, so the scan below loses Dark - 100 + 200 = Dark +
    // 100.
    EXPECT_DOUBLE_EQ(D.GetAmpOffset(), Dark - 100);
    const std::vector<sim::usb::SimRecord> C = Controls();
    ASSERT_GE(C.size(), 2u);
    // The size check above must come first, because the unsigned index would wrap with fewer than
    // two requests.
    EXPECT_EQ(C[C.size() - 2].Setup.Request, 0xD1);

    SetTemperature(D, 30);
    Access::ScanSum(D).fill(2000);
    D.ReadData();
    EXPECT_FLOAT_EQ(Raw(D, 5), static_cast<float>(2000 - (Dark + 100)));
}

TEST_F(Temperature, CorrectionSkipped) {
    struct Case {
        const char* Name;
        void (*Arrange)(TLumo7WinUSB&);
        double Offset;
    };
    // At 30 degrees the fit adds 200 to the offset of 10, so 2000 counts become 1790. Each further
    // case breaks one condition and must give 1990.
    const Case Cases[] = {
        {"all conditions met", [](TLumo7WinUSB&) {}, 10 + 200},
        {"temperature NaN", [](TLumo7WinUSB& D) { D.Options.Exclude(soGetTemperature); }, 10},
        {"background measurement", [](TLumo7WinUSB& D) { D.MeasuringBackground = true; }, 10},
        {"no cpDCTemperature",
         [](TLumo7WinUSB& D) { D.SetCalibrationParts(AllCalibrationParts - TCalibrationParts{cpDCTemperature}); }, 10},
        {"empty fit", [](TLumo7WinUSB& D) { D.TemperatureFit->SetXDim(0); }, 10},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // A new device per case keeps an excluded option or an emptied fit from reaching the next
        // one.
        TLumo7WinUSB& D = Fitted();
        SetTemperature(D, 30);
        D.SetAmpOffset(10);
        C.Arrange(D);
        Access::ScanSum(D).fill(2000);
        D.ReadData();
        EXPECT_FLOAT_EQ(Raw(D, 0), static_cast<float>(2000 - C.Offset));
    }
}

TEST_F(Temperature, NoDarkTemperatureRaisesAndLeavesTheBackgroundNeeded) {
    TLumo7WinUSB& D = Fitted();
    D.Options.Exclude(soGetTemperature);
    EXPECT_EQ(MessageOf([&] { D.MeasureBackground(); }), "DCCCDTemperature is NAN in MeasureBackground");
    // The exception carries no help context, which CodeOf reports as -1 to tell it from a call
    // that raised nothing.
    EXPECT_EQ(CodeOf([&] { D.MeasureBackground(); }), -1);
    EXPECT_TRUE(D.GetNeedBackground());
}

// ---- Multitrack copy ----

TEST_F(Conversion, MultiTrackCopyUsesTheTracksOwnSet) {
    TLumo7WinUSB& D = WithScan("", 16, 0);
    ASSERT_EQ(D.MultiTrackInit(3), 0);
    const std::span<uint16_t> Row = D.MultiTrackRow(1);
    // Counts run from 150 to 705, all above the offset of 100. Pixel 0 gives a raw value of 50 and
    // data of -2 + 50 * 0.1 = 3.
    for (size_t P = 0; P < Row.size(); ++P) Row[P] = static_cast<uint16_t>(150 + 37 * P);
    D.MultiTrackSet.AmpOffset = 100;
    D.MultiTrackSet.Background.fill(-2);
    D.MultiTrackSet.IntegrationTime = 10;
    // Both accumulation counts must give the same values: the copy does not divide the row by
    // them.
    for (const int32_t Accumulations : {1, 3}) {
        SCOPED_TRACE(Accumulations);
        D.MultiTrackSet.Accumulations = Accumulations;
        EXPECT_EQ(D.MultiTrackCopyData(1), 0);
        for (int32_t P = 0; P < 16; ++P) {
            const double C = Row[static_cast<size_t>(P)];
            EXPECT_FLOAT_EQ(Raw(D, P), static_cast<float>(C - 100)) << P;
            EXPECT_FLOAT_EQ(D.GetData(P), static_cast<float>(-2 + (C - 100) * 0.1)) << P;
        }
        // The largest count is taken before the offset is subtracted: 705, not 605.
        EXPECT_EQ(D.GetMaxAdcValue(), 150 + 37 * 15);
    }

    // Pixels beyond the row give 0.
    D.SetPixels(20);
    EXPECT_EQ(D.MultiTrackCopyData(1), 0);
    EXPECT_EQ(Raw(D, 17), 0);
    EXPECT_EQ(D.GetData(17), 0);

    // Three tracks were set up, so the indices 0 to 2 are valid. An index outside them raises -26,
    // which also stays in Error.
    EXPECT_EQ(CodeOf([&] { D.MultiTrackCopyData(3); }), -26);
    EXPECT_EQ(D.Error, -26);
    EXPECT_EQ(CodeOf([&] { D.MultiTrackCopyData(-1); }), -26);
}

TEST_F(Conversion, MultiTrackCopyReplacesDeadPixelsInListOrder) {
    struct Case {
        const char* Keys;  // in file order: the list's order
        float Counts[3];   // pixels 100 .. 102
    };
    // Each entry becomes the mean of its neighbours as they are when its turn comes.
    const Case Cases[] = {
        {"P100=\nP101=\n", {20500, 10900, 1300}},
        {"P101=\nP100=\n", {8325, 15650, 1300}},
        {"P100=\nP101=\nP102=\n", {20500, 10900, 6450}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Keys);
        TLumo7WinUSB& D = WithScan(C.Keys, 128, 0);
        ASSERT_EQ(D.MultiTrackInit(1), 0);
        const std::span<uint16_t> Row = D.MultiTrackRow(0);
        std::fill(Row.begin(), Row.end(), uint16_t{500});
        Row[99] = 1000;
        Row[100] = 30000;
        Row[101] = 40000;
        Row[102] = 1300;
        Row[103] = 2000;
        D.MultiTrackSet.IntegrationTime = 10;
        D.MultiTrackSet.Accumulations = 1;
        EXPECT_EQ(D.MultiTrackCopyData(0), 0);
        for (int32_t I = 0; I < 3; ++I) {
            EXPECT_EQ(Raw(D, 100 + I), C.Counts[I]) << 100 + I;
            EXPECT_FLOAT_EQ(D.GetData(100 + I), C.Counts[I] / 10) << 100 + I;
        }
    }
}

// ---- External ADC ----

TEST_F(Conversion, ExternalAdcIsScaled) {
    Plug(16);
    Electronics->I2C().ADC()->SetValue(0, 100);
    TLumo7WinUSB& D = Ready("[ADC]\nADC.ref=512\nADC0.Factor=0.5\nADC0.Offs=-40\n", 16, false);
    // The reference is relative to the default of 256 and the offset is added last: 100 * 512 /
    // 256 * 0.5 - 40 = 60.
    EXPECT_DOUBLE_EQ(D.GetExternalADC(0), 60.0);
    TLumo7WinUSB& E = Ready("", 16, false);
    EXPECT_DOUBLE_EQ(E.GetExternalADC(0), 100.0);
    // Emptying the recorder here lets the last check prove that a channel outside the range is
    // refused before a request is sent.
    Clear();
    EXPECT_EQ(CodeOf([&] { E.GetExternalADC(4); }), -59);
    EXPECT_EQ(CodeOf([&] { E.GetExternalADC(-1); }), -59);
    EXPECT_TRUE(Controls().empty());
}

}  // namespace
}  // namespace lumo::test
