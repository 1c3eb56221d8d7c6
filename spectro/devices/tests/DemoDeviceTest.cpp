// The demo device: its fixed answers, the synthetic spectrum, special pixels, replayed test
// spectra, the random sensor temperature and the multitrack reading.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "base/tests/TempFolder.h"
#include "base/zkData.h"
#include "base/zkSysUtils.h"
#include "devices/LumoDeviceList.h"
#include "devices/LumoTest.h"
#include "devices/tests/ConfigTestSupport.h"
#include "rtl/Random.h"
#include "seam/Seam.h"

namespace lumo::test {
namespace {

// The section is left open at the end, so tests can append further [Spectrometer] keys. With
// IntTimeMin at 0 the synthetic spectrum carries no noise and exact counts can be compared; the
// noise tests use 10 instead.
constexpr const char* BaseIni = "[Spectrometer]\nPixel=1024\nADC_BITS=15\nIntTimeMin=0\n";

// The library started with an empty folder as its own folder (where test spectra are looked
// for), a fixed random seed, and a demo device in the device list.
class DemoDevice : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is redirected before the library starts and before a device is created, so
        // test spectra are sought in Home. TearDown undoes this in reverse, shutting the library
        // down while the override still holds.
        PreviousLibrary = SetMyFileNameOverride(Home / "libLUMO4.so");
        SetRandSeed(1234);
        InitializeLibrary();
    }
    void TearDown() override {
        FinalizeLibrary();
        SetMyFileNameOverride(PreviousLibrary);
    }

    TLumo7BTestPrim& NewDemo() {
        // The cast to a reference throws if the list created a device of another class, so a wrong
        // default type fails here at once.
        return dynamic_cast<TLumo7BTestPrim&>(*InternalDeviceList().GetDevice(InternalDeviceList().CreateDevice()));
    }
    // A new demo device configured from Ini, shutter open, at integration time T.
    TLumo7BTestPrim& Configured(const std::string& Ini, int32_t T = 200) {
        // Each call adds another device to the list, so one test can compare several. They share
        // the name demo.ini, which works because the file is loaded right after it is written.
        TLumo7BTestPrim& D = NewDemo();
        WriteFile(Config / "demo.ini", Ini);
        D.LoadConfig(Config / "demo.ini");
        D.SetIntegrationTime(T);
        return D;
    }
    // Writes Test<N>.krd: a curve over X, optionally with a signal level.
    void WriteTestSpectrum(int N, const std::vector<double>& X, const std::vector<double>& Y,
                           std::optional<int> SignalLevel = {}) {
        std::string Sections = KrdCurve("Curve", X, Y);
        if (SignalLevel) Sections += "[Measurement Conditions]\nSignal Level (Counts)=" + std::to_string(*SignalLevel) + "\n\n";
        // The number is padded to two digits, so N = 1 becomes Test01.krd. Files have to be
        // written before the first device of a start-up is created, because the spectra are loaded
        // only once.
        WriteFile(Home / Format("Test%.2d.krd", {N}), KrdFile("Curve", Sections));
    }
    static const TFloatArray& Raw(TLumoHardwarePrim& D) { return D.CurrentSet->RawData; }
    static const TFloatArray& Data(TLumoHardwarePrim& D) { return D.CurrentSet->Data; }

    TempFolder Home;
    TempFolder Config;
    std::optional<std::string> PreviousLibrary;
};

// Answers Value for every random number drawn and counts the draws.
struct ScriptedRandom {
    explicit ScriptedRandom(double Value)
        : Override(SetRandomGenerator, [this, Value] {
              ++Draws;
              return Value;
          }) {}
    // Declared ahead of Override so that the counter is ready before the generator is installed
    // and outlives it.
    int Draws = 0;
    station::ScopedOverride<RandomFunction> Override;
};

TEST_F(DemoDevice, ClassAndFixedAnswers) {
    const TLumoClass* Class = InternalDeviceList().GetLumoClass(3);
    EXPECT_EQ(Class, TLumo7BTestPrim::StaticClass());
    EXPECT_EQ(Class->GetDeviceTypeName(), "Demo Mode");
    EXPECT_EQ(Class->GetDeviceTypeOptions(), 0);
    EXPECT_EQ(Class->GetDeviceTypeOption(7), 7);
    EXPECT_EQ(Class->GetDeviceTypeOptionName(7), "none");
    // The USB model (type 5) registers at start-up beside the demo.
    EXPECT_EQ(InternalDeviceList().GetDeviceTypes(), 6);

    TLumo7BTestPrim& D = NewDemo();
    EXPECT_EQ(D.GetShutter(), ssOff);
    // The field is set to another type on purpose: the getter must answer ftNone and also put the
    // field back.
    D.FlashType = ftSoftware;
    EXPECT_EQ(D.GetFlashType(), ftNone);
    EXPECT_EQ(D.FlashType, ftNone);
    EXPECT_TRUE(D.GetOptions().Contains(soCanMultiTrack));
    EXPECT_FALSE(D.GetOptions().Contains(soCanBoxCar));
    // Options added to the field have to show up in GetOptions().
    D.Options = D.Options + TsoOptions{soCanBoxCar, soCanDCTempCorrection};
    EXPECT_TRUE(D.GetOptions().Contains(soCanBoxCar));
    EXPECT_TRUE(D.GetOptions().Contains(soCanDCTempCorrection));
    EXPECT_TRUE(D.GetTriggerOptions().Empty());
    EXPECT_FALSE(D.GetDigitalIn(3));
    EXPECT_FALSE(D.GetDigitalOut(3));
    D.SetDigitalOut(3, true);
    EXPECT_TRUE(D.GetHasData());

    D.SetError(-5);
    // A leftover error must not survive the start of a measurement.
    EXPECT_EQ(D.StartMeasure(), 0);
    EXPECT_EQ(D.Error, 0);
    EXPECT_EQ(D.Initialize(false), 0);
    EXPECT_TRUE(D.Initialized);
    EXPECT_TRUE(D.GetOptions().Contains(soGetTemperature));
}

TEST_F(DemoDevice, SyntheticSpectrumFollowsTimeAndAdcRange) {
    TLumo7BTestPrim& D = Configured(BaseIni);
    D.ReadData();
    // The curve is (1.0001 - cos(2 * pi * P / 1024)) * 7782.5 at 200 ms. At pixel 512 the cosine
    // is -1, giving 2.0001 * 7782.5 = 15565.778; at pixel 0 it is 1, leaving 0.0001 * 7782.5 =
    // 0.77825.
    EXPECT_EQ(Raw(D)[512], 15565.7783203125f);
    EXPECT_EQ(Raw(D)[0], static_cast<float>(0.77825));
    EXPECT_EQ(D.GetMaxAdcValue(), 15566);
    EXPECT_EQ(D.GetMaxAdcPixel(), 512);
    // The data are counts per millisecond: 15565.778 / 200 = 77.8289.
    EXPECT_EQ(Data(D)[512], static_cast<float>(77.8288916015625));

    const float At200 = Raw(D)[300];
    D.SetIntegrationTime(400);
    D.ReadData();
    // Twice the time gives twice the counts, at the peak and on the slope alike.
    EXPECT_EQ(Raw(D)[512], static_cast<float>(2.0001L * 7782.5L * 2));
    EXPECT_FLOAT_EQ(Raw(D)[300], 2 * At200);
}

TEST_F(DemoDevice, NoRangeOrNoTimeGivesZeros) {
    // Both devices yield zeros for different reasons: Fresh has no ADC range, Untimed has a range
    // but an integration time of 0.
    TLumo7BTestPrim& Fresh = NewDemo();  // no configuration: the ADC range is 0
    Fresh.SetIntegrationTime(200);
    TLumo7BTestPrim& Untimed = Configured(BaseIni, 0);
    for (TLumo7BTestPrim* D : {&Fresh, &Untimed}) {
        D->ReadData();
        for (int P = 0; P < 1024; ++P) {
            ASSERT_EQ(Raw(*D)[P], 0.0f) << P;
            ASSERT_EQ(Data(*D)[P], 0.0f) << P;
        }
        EXPECT_EQ(D->GetMaxAdcValue(), 0);
    }
    // A minimum time but a set without time: no noise either.
    TLumo7BTestPrim& Noisy = Configured("[Spectrometer]\nPixel=1024\nADC_BITS=15\nIntTimeMin=10\n");
    // The time is cleared after configuring with 200 ms, so that only the minimum time remains to
    // produce noise from.
    Noisy.CurrentSet->IntegrationTime = 0;
    Noisy.ReadData();
    EXPECT_EQ(Raw(Noisy)[512], 0.0f);
    EXPECT_EQ(Data(Noisy)[512], 0.0f);
}

TEST_F(DemoDevice, ClosedShutterGivesOnlyNoise) {
    TLumo7BTestPrim& D = Configured("[Spectrometer]\nPixel=1024\nADC_BITS=15\nIntTimeMin=10\n");
    // The noise limit used below holds for this time only: 7782.5 * 10 / 200 = 389.125, with 10
    // being the minimum time.
    ASSERT_EQ(D.GetIntegrationTime(), 200);
    // ssOn is the closed position; a new demo device reports ssOff and then measures its signal.
    D.SetShutter(ssOn);
    D.ReadData();
    float Largest = 0;
    for (int P = 0; P < 1024; ++P) {
        ASSERT_GE(Raw(D)[P], 0.0f);
        ASSERT_LT(Raw(D)[P], 389.125f);
        Largest = std::max(Largest, Raw(D)[P]);
    }
    EXPECT_GT(Largest, 300.0f);  // the noise spans its range

    ScriptedRandom Half(0.5);
    D.ReadData();
    // One number is drawn per pixel, and 0.5 gives half the noise range everywhere: 389.125 / 2 =
    // 194.5625.
    EXPECT_EQ(Half.Draws, 1024);
    for (int P : {0, 512, 1023}) EXPECT_EQ(Raw(D)[P], 194.5625f);
}

TEST_F(DemoDevice, LinearityTableAppliesAfterTheLargestCount) {
    TLumo7BTestPrim& D = Configured(BaseIni);
    D.Linearity[0] = {1000, 1.02L, 0};
    // The slope is -0.02 / 2000 = -0.00001 per count, so the factor falls from 1.02 at 1000 counts
    // to 1.00 at 3000. A count of 2000 would get 1.01 and become 2020.
    D.Linearity[1] = {3000, 1.00L, (1.00L - 1.02L) / 2000};
    ASSERT_TRUE(D.DoLinearization());
    D.ReadData();
    // One pixel for each branch below: about 15 counts at pixel 10, about 1420 at pixel 100 and
    // 15566 at pixel 512.
    for (int P : {10, 100, 512}) {
        const Extended V = (1.0001L - std::cos(2 * std::numbers::pi_v<Extended> * P / 1024)) * 7782.5L;
        const Extended Expected = V < 1000   ? V * 1.02L
                                  : V < 3000 ? V * (1.02L + D.Linearity[1].Slope * (V - 1000))
                                             : V * (1.00L + D.Linearity[2].Slope * (V - 3000));
        EXPECT_EQ(Raw(D)[P], static_cast<float>(Expected)) << P;
    }
    EXPECT_EQ(D.GetMaxAdcValue(), 15566);
}

TEST_F(DemoDevice, SpecialPixelsTakeTheirNeighboursMean) {
    TLumo7BTestPrim& D = Configured(BaseIni);
    D.ReadData();
    const TFloatArray Before = Raw(D);

    // The number in the key selects the pixel and the value after it does not matter. Pixel 1023
    // is the last one and has no right neighbour, so it keeps its own count.
    TLumo7BTestPrim& Dead = Configured(std::string(BaseIni) + "P100=0\nP1023=5\n");
    Dead.ReadData();
    EXPECT_EQ(Raw(Dead)[100], static_cast<float>((double{Before[99]} + Before[101]) / 2));
    // The converted data must be consistent with the replaced count, not with the original one.
    EXPECT_EQ(Data(Dead)[100], static_cast<float>((double{Data(Dead)[99]} + Data(Dead)[101]) / 2));
    EXPECT_NE(Raw(Dead)[100], Before[100]);
    EXPECT_EQ(Raw(Dead)[1023], Before[1023]);
    EXPECT_EQ(Raw(Dead)[101], Before[101]);

    TLumo7BTestPrim& Keys = Configured(std::string(BaseIni) + "P10=1\np11=1\nP1x=1\n");
    // A lower-case p is accepted, a key with trailing letters is not, and unused places in the
    // list stay 0.
    EXPECT_EQ(Keys.SpecialPixels, (TIArray{10, 11, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(DemoDevice, AdjacentSpecialPixelsUseTheNeighbourAlreadyReplaced) {
    // Pixels 0 .. 7 at 0 .. 7 nm replay these counts.
    WriteTestSpectrum(1, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 10, 20, 40, 80, 160, 320, 640});
    struct Case {
        const char* Keys;  // in file order: the list's order
        std::vector<float> Counts;
    };
    // Replacement runs in list order and in place. For P3 then P4, pixel 3 becomes (20 + 80) / 2 =
    // 50 and pixel 4 becomes (50 + 160) / 2 = 105. In reverse, pixel 4 becomes (40 + 160) / 2 =
    // 100 first, and pixel 3 then (20 + 100) / 2 = 60. A third neighbour continues from 105: (105
    // + 320) / 2 = 212.5.
    const Case Cases[] = {
        {"P3=\nP4=\n", {0, 10, 20, 50, 105, 160, 320, 640}},
        {"P4=\nP3=\n", {0, 10, 20, 60, 100, 160, 320, 640}},
        {"P3=\nP4=\nP5=\n", {0, 10, 20, 50, 105, 212.5, 320, 640}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Keys);
        TLumo7BTestPrim& D = Configured(std::string("[Spectrometer]\nPixel=8\nActivePixel=8\nADC_BITS=15\n") + C.Keys);
        D.ReadData();
        for (int P = 0; P < 8; ++P) {
            EXPECT_EQ(Raw(D)[P], C.Counts[P]) << P;
            // Replayed values are not divided by the integration time, so data and raw counts
            // agree even at 200 ms.
            EXPECT_EQ(Data(D)[P], C.Counts[P]) << P;
        }
    }
}

TEST_F(DemoDevice, ReplaysATestSpectrumOnTheDeviceWavelengths) {
    WriteTestSpectrum(1, {400, 500, 600, 700}, {4000, 5000, 6000, 7000});
    // Pixels 0 .. 10 at 300, 350, ..., 800 nm.
    TLumo7BTestPrim& D = Configured(
        "[Spectrometer]\nPixel=11\nActivePixel=11\nADC_BITS=15\n[Wavelength Calibration]\nC0=250\nC1=50\n");
    ASSERT_EQ(TestSpectraRootNode()->GetNodeCount(), 1);
    // The calibration polynomial counts pixels from 1, so pixel 0 lies at 250 + 50 * 1 = 300 nm
    // and pixel 10 at 250 + 50 * 11 = 800 nm.
    ASSERT_EQ(D.GetXArray(0), 300);
    ASSERT_EQ(D.GetXArray(10), 800);
    D.ReadData();
    // Values between two points are interpolated linearly: pixel 3 at 450 nm gets 4500. Pixels
    // outside 400 to 700 nm get 0 and are not extrapolated.
    const std::vector<float> Expected{0, 0, 4000, 4500, 5000, 5500, 6000, 6500, 7000, 0, 0};
    for (int P = 0; P < 11; ++P) {
        EXPECT_EQ(Raw(D)[P], Expected[P]) << P;
        EXPECT_EQ(Data(D)[P], Expected[P]) << P;
    }
    // The file states no signal level, so 10000 is reported, not the curve's largest value of
    // 7000; the pixel is still that of the largest value, at 700 nm.
    EXPECT_EQ(D.GetMaxAdcValue(), 10000);
    EXPECT_EQ(D.GetMaxAdcPixel(), 8);
}

TEST_F(DemoDevice, PicksASpectrumAtRandomWithItsSignalLevel) {
    WriteTestSpectrum(1, {0, 5000}, {1, 1}, 12345);
    WriteTestSpectrum(2, {0, 5000}, {2, 2});
    WriteTestSpectrum(4, {0, 5000}, {4, 4});  // after a gap: not loaded
    TLumo7BTestPrim& D = Configured(BaseIni);
    // Loading ends at the first missing number, so Test04 is not seen.
    ASSERT_EQ(TestSpectraRootNode()->GetNodeCount(), 2);
    {
        ScriptedRandom First(0.0);
        D.ReadData();
        EXPECT_EQ(Raw(D)[0], 1.0f);
        EXPECT_EQ(D.GetMaxAdcValue(), 12345);
    }
    // With two spectra, 0.999 * 2 = 1.998 selects the second, while 0.0 selected the first. This
    // file has no signal level and falls back to 10000.
    ScriptedRandom Second(0.999);
    D.ReadData();
    EXPECT_EQ(Raw(D)[0], 2.0f);
    EXPECT_EQ(D.GetMaxAdcValue(), 10000);
    // Choosing the spectrum is the only draw; the replay adds none per pixel.
    EXPECT_EQ(Second.Draws, 1);
}

TEST_F(DemoDevice, UnreadableTestSpectraAreSkipped) {
    // Larger than any spectrum file, without taking the space: the reader refuses it.
    const std::string Huge = Home / "Test01.krd";
    const int Fd = ::open(Huge.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(Fd, 0);
    // Extending an empty file sets its size to 257 MiB without writing any data.
    ASSERT_EQ(::ftruncate(Fd, 257LL * 1024 * 1024), 0);
    ::close(Fd);
    WriteFile(Home / "Test02.krd", KrdFile("Name", KrdText("Name", "not a curve")));
    WriteTestSpectrum(3, {300, 800}, {3, 3});
    // Cut short: two of its four lines.
    const std::string Whole = KrdFile("Curve", KrdCurve("Curve", {300, 400, 500, 800}, {4, 4, 4, 4}));
    // The text ends just before the 500 nm row, while its header still announces four values.
    WriteFile(Home / "Test04.krd", Whole.substr(0, Whole.find("500\t")));
    WriteTestSpectrum(5, {300, 800}, {5, 5});

    NewDemo();
    // Files 3 and 5 remain. Unlike a missing number, an unreadable file does not end the loading;
    // the dimension and value below confirm which two were kept.
    ASSERT_EQ(TestSpectraRootNode()->GetNodeCount(), 2);
    EXPECT_EQ(TestSpectraRootNode()->GetNode(0)->GetXDim(), 2);
    EXPECT_EQ(TestSpectraRootNode()->GetNode(1)->GetExtended(0, 0), 5);
    EXPECT_EQ(InternalDeviceList().Count(), 1);
}

TEST_F(DemoDevice, TestSpectraLoadOncePerStartUp) {
    WriteTestSpectrum(1, {300, 800}, {1, 1});
    NewDemo();
    WriteTestSpectrum(2, {300, 800}, {2, 2});
    NewDemo();
    // The second file was there before the second device was created, yet the count stays at 1.
    // Only the shutdown below discards the loaded spectra, and the next start picks up both.
    EXPECT_EQ(TestSpectraRootNode()->GetNodeCount(), 1);

    FinalizeLibrary();
    EXPECT_EQ(TestSpectraRootNode(), nullptr);
    InitializeLibrary();
    NewDemo();
    EXPECT_EQ(TestSpectraRootNode()->GetNodeCount(), 2);
}

TEST_F(DemoDevice, SensorTemperatureIsRandomAndScansRepeatWithTheSeed) {
    TLumo7BTestPrim& D = Configured("[Spectrometer]\nPixel=1024\nADC_BITS=15\nIntTimeMin=10\n");
    for (int32_t Channel : {0, 5}) {
        const double T = D.GetExternalADC(Channel);
        EXPECT_EQ(T, std::floor(T));
        EXPECT_GE(T, -15);
        EXPECT_LE(T, -9);
    }
    {
        ScriptedRandom Low(0.0);
        EXPECT_EQ(D.GetExternalADC(0), -15);
    }
    {
        ScriptedRandom High(0.999);
        // The temperature takes one of seven whole values: 0.999 * 7 = 6.993 is cut to 6, and -15
        // + 6 = -9.
        EXPECT_EQ(D.GetExternalADC(0), -9);
    }
    SetRandSeed(77);
    D.ReadData();
    const TFloatArray First = Raw(D);
    D.ReadData();
    EXPECT_NE(Raw(D), First);
    // Seeding again right before the scan makes the noise repeat exactly; the unseeded scan in
    // between had to differ.
    SetRandSeed(77);
    D.ReadData();
    EXPECT_EQ(Raw(D), First);
}

TEST_F(DemoDevice, MultitrackReadsIntoTracks) {
    TLumo7BTestPrim& D = Configured(BaseIni);
    D.MultiTrackInit(3);
    // Clearing the peak first makes it visible that a scan ran, even though track 3 is then
    // refused because only 0 to 2 exist.
    D.CurrentSet->RawData[512] = 0;
    EXPECT_EQ(D.MultiTrackReadData(3), -26);
    EXPECT_NE(Raw(D)[512], 0.0f);  // the scan is taken first
    EXPECT_EQ(D.MultiTrackReadData(-1), -26);
    EXPECT_EQ(D.MultiTrackReadData(0), 0);
    const std::span<uint16_t> Row0 = D.MultiTrackRow(0);
    EXPECT_EQ(Row0[512], 15566);
    // Counts are rounded, not cut off: 0.78 becomes 1.
    EXPECT_EQ(Row0[0], 1);  // 0.78 counts

    D.SetIntegrationTime(1000);  // 77829 counts at pixel 512
    EXPECT_EQ(D.MultiTrackReadData(1), 0);
    // Five times the 200 ms signal is 15565.778 * 5 = 77829, which does not fit 16 bits; it must
    // stop at 65535 and not wrap.
    EXPECT_EQ(D.MultiTrackRow(1)[512], 65535);

    // More pixels than the tracks were made for: only a row's worth is written.
    D.SetPixels(2048);
    EXPECT_EQ(D.MultiTrackReadData(2), 0);
    // The row length was fixed by MultiTrackInit at 1024 pixels and does not follow the later
    // pixel count.
    EXPECT_EQ(D.MultiTrackRow(2).size(), 1024u);
}

TEST_F(DemoDevice, MultitrackCopyTakesTheTrackWithoutAScan) {
    TLumo7BTestPrim& D = Configured(BaseIni);
    D.MultiTrackInit(2);
    const std::span<uint16_t> Row1 = D.MultiTrackRow(1);
    // A ramp gives every pixel its own value and puts the maximum at the end: 1023 * 3 = 3069.
    for (size_t P = 0; P < Row1.size(); ++P) Row1[P] = static_cast<uint16_t>(P * 3);
    // The track's own time must be used for the data: the division below is by 100, although the
    // device is set to 200.
    D.MultiTrackSet.IntegrationTime = 100;
    D.MultiTrackSet.Accumulations = 1;

    ScriptedRandom Counted(0.5);
    EXPECT_EQ(D.MultiTrackCopyData(1), 0);
    EXPECT_EQ(Counted.Draws, 0);
    EXPECT_EQ(Raw(D)[10], 30.0f);
    EXPECT_EQ(Raw(D)[1023], 3069.0f);
    EXPECT_EQ(Data(D)[10], static_cast<float>(30.0 * D.GetSensitivity(10) / 100));
    EXPECT_EQ(D.GetMaxAdcValue(), 3069);
    EXPECT_EQ(D.GetMaxAdcPixel(), 1023);
    EXPECT_EQ(D.MultiTrackCopyData(2), -26);
    EXPECT_EQ(D.MultiTrackCopyData(-1), -26);

    // A pixel count above the tracks' size: the pixels beyond read 0.
    D.SetPixels(2048);
    EXPECT_EQ(D.MultiTrackCopyData(1), 0);
    EXPECT_EQ(Raw(D)[1023], 3069.0f);
    EXPECT_EQ(Raw(D)[1024], 0.0f);
}

TEST_F(DemoDevice, DensityFilterIsInTheBeamAtOnce) {
    TLumo7BTestPrim& D = Configured(BaseIni);
    D.SetDensityFilter(3);
    EXPECT_EQ(D.GetActualFilter(), 3);
    EXPECT_EQ(D.DensityFilter, 3);
    // Filter 8 is refused before anything is stored, so both the actual filter and the field still
    // read 3.
    EXPECT_EQ(CodeOf([&] { D.SetDensityFilter(8); }), -57);
    EXPECT_EQ(D.GetActualFilter(), 3);
    EXPECT_EQ(D.DensityFilter, 3);
}

}  // namespace
}  // namespace lumo::test
