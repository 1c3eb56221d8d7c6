// Device configuration: the keys of the configuration file, the serial-number text, the
// start-up sequence and writing the calibration points back.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "base/zkNumNode.h"
#include "devices/tests/ConfigTestSupport.h"
#include "rtl/FileNames.h"
#include "rtl/Separators.h"
#include "testing/SaveTargets.h"

namespace lumo {
namespace {

using test::CodeOf;
using test::DevicePtr;
using test::KrdCurve;
using test::KrdFile;
using test::MakeDevice;
using test::ReadFile;
using test::TSpyDevice;
using test::TempFolder;
using test::WriteFile;

constexpr int32_t MaxInt = std::numeric_limits<int32_t>::max();

class Config : public test::WithDeviceFiles {};

TEST_F(Config, KeysSetTheirFields) {
    struct Case {
        const char* Ini;
        std::function<void(TLumoHardwarePrim&)> Check;
    };
    // MaxCounts is 95 percent of the converter range, rounded: 16 bits give 0.95 * 65536 =
    // 62259.2, so 62259, and 15 bits give 31129.6, so 31130. A large value such as 60000 is taken
    // as the count itself. ADC_SHIFT is stored as a power of two for small values, 3 giving 8,
    // while 20 is kept as it is and a negative value becomes 0.
    const Case Cases[] = {
        {"[Spectrometer]\nADC_BITS=16\n", [](auto& D) { EXPECT_EQ(D.MaxCounts, 62259); }},
        {"[Spectrometer]\nADC_BITS=15\n", [](auto& D) { EXPECT_EQ(D.MaxCounts, 31130); }},
        {"[Spectrometer]\nADC_BITS=12\n", [](auto& D) { EXPECT_EQ(D.MaxCounts, 3891); }},
        {"[Spectrometer]\nADC_BITS=60000\n", [](auto& D) { EXPECT_EQ(D.MaxCounts, 60000); }},
        {"[Spectrometer]\nADC_SHIFT=3\n", [](auto& D) { EXPECT_EQ(D.AdcShift, 8); }},
        {"[Spectrometer]\nADC_SHIFT=-1\n", [](auto& D) { EXPECT_EQ(D.AdcShift, 0); }},
        {"[Spectrometer]\nADC_SHIFT=20\n", [](auto& D) { EXPECT_EQ(D.AdcShift, 20); }},
        {"[Spectrometer]\nType=xx LUMO7CT ingaas\n",
         [](auto& D) {
             // The model is found by its name inside the text, whatever the letter case and
             // whatever stands before it.
             EXPECT_EQ(D.Model, stLumo7CTInGaAs);
             EXPECT_EQ(D.MaxCCDTemperature, -5);
         }},
        {"[Spectrometer]\nType=LUMO7CTS\n", [](auto& D) { EXPECT_EQ(D.Model, stLUMO7CTS); }},
        {"[Spectrometer]\nType=\n",
         [](auto& D) {
             EXPECT_EQ(D.Model, stUnknown);
             EXPECT_EQ(D.MaxCCDTemperature, 99);
         }},
        {"[Spectrometer]\nType=PERA3-UV\n", [](auto& D) { EXPECT_EQ(D.Model, stPERA3); }},
        {"[Spectrometer]\nType=LUMO7B N-MOS\n", [](auto& D) { EXPECT_EQ(D.Model, stLUMO7BNMOS); }},
        {"[VISO]\nType=viso 200\n",
         [](auto& D) {
             EXPECT_EQ(D.VISOType, ttVISO200);
             EXPECT_EQ(D.VisoApertureSizes, (TVisoApertureSizes{0.125, 0.25, 0.5, 1.0, 1.5, 3.0, 0}));
         }},
        {"[VISO]\nType=VISO150\nApertureSize2=2.5\n",
         [](auto& D) {
             EXPECT_EQ(D.VISOType, ttVISO150);
             // The probe type fills in its standard apertures, and a key replaces a single one.
             // The keys count from 1, so ApertureSize2 is element 1.
             EXPECT_EQ(D.VisoApertureSizes, (TVisoApertureSizes{0.25, 2.5, 1.0, 1.5, 3.0, 0, 0}));
         }},
        {"[Spectrometer]\nVISOSerial=V9\n",
         [](auto& D) {
             // A probe serial in the Spectrometer section is enough to set the probe type, even
             // without a VISO section.
             EXPECT_EQ(D.VISOType, ttVISO200);
             EXPECT_EQ(D.VisoSerial, "V9");
         }},
        {"[Spectrometer]\nFilter=1\nShutter=0\n",
         [](auto& D) {
             EXPECT_TRUE(D.GetOptions().Contains(soFilter));
             EXPECT_FALSE(D.GetOptions().Contains(soShutter));
         }},
        {"[VISO]\nDistanceDenominator=1.00005\n",
         [](auto& D) { EXPECT_FALSE(D.GetOptions().Contains(soVisoHasFieldOfViewConfig)); }},
        {"[VISO]\nDistanceDenominator=1.01\n",
         [](auto& D) { EXPECT_TRUE(D.GetOptions().Contains(soVisoHasFieldOfViewConfig)); }},
        {"[VISO]\nDistanceOffset=0.5\n",
         [](auto& D) { EXPECT_TRUE(D.GetOptions().Contains(soVisoHasFieldOfViewConfig)); }},
        {"",
         [](auto& D) {
             EXPECT_EQ(D.PhotIntTolerance, 5.0L);
             // The default is the double 0.003 widened to Extended. The literal 0.003L would be a
             // different number where Extended is wider than double.
             EXPECT_EQ(D.ColorTolerance, Extended{0.003});
             EXPECT_EQ(D.AdcBits, 15);
             EXPECT_EQ(D.IntTimeMax, 65535);
             EXPECT_EQ(D.StrayLightInt, 0);
         }},
        {"[CalibrationTolerance]\nPhotIntTolerance=2,5\n[Spectrometer]\nRelativeSaturationMax=300\n",
         [](auto& D) {
             // A decimal comma is accepted as well as a point, and the saturation, given in
             // percent, is limited to 100.
             EXPECT_EQ(D.PhotIntTolerance, 2.5L);
             EXPECT_EQ(D.RelativeSaturationMax, 100);
         }},
        {"[DensityFilter]\n3=\n1=Grey\n",
         [](auto& D) {
             // A key without a value counts as present and gives an empty name, while a key that
             // is absent gives the generated name.
             EXPECT_EQ(D.FilterNames, (std::vector<std::string>{"Filter 0", "Grey", "Filter 2", "", "Filter 4",
                                                                "Filter 5", "Filter 6", "Filter 7"}));
         }},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Ini);
        // A new device for each case, so that the defaults checked further down are not values
        // from an earlier file.
        Device = MakeDevice();
        LoadIni(C.Ini);
        EXPECT_EQ(Device->Error, 0);
        C.Check(*Device);
    }
}

TEST_F(Config, DeviceSerialFromFileNameAndProbe) {
    struct Case {
        const char* Ini;
        const char* Serial;
    };
    // Without a SerialNumber in the Spectrometer section the serial is the file name without its
    // extension, followed by the probe serial up to its first semicolon: dev42 and 123;abc give
    // dev42;123. An explicit serial is used alone. The serial of a VISO100 probe is not appended.
    for (const Case& C : {Case{"[VISO]\nType=VISO 150\nSerialNumber=123;abc\n", "dev42;123"},
                          Case{"[Spectrometer]\nSerialNumber=S1\n[VISO]\nType=VISO 150\nSerialNumber=123;abc\n", "S1"},
                          Case{"[VISO]\nType=VISO100\nSerialNumber=77\n", "dev42"},
                          Case{"[Spectrometer]\nVISOSerial=V9\n", "dev42;V9"}}) {
        LoadIni(C.Ini);
        EXPECT_EQ(Device->DeviceSerial, C.Serial) << C.Ini;
    }
}

TEST_F(Config, ValuesThatWouldIndexPastArraysFailTheLoad) {
    // 65636 and 65541 are chosen because they would wrap to the harmless-looking 100 and 5 if cut
    // to 16 bits. The range must therefore be checked before the value is narrowed. 4097 is one
    // more than the arrays hold.
    for (const char* Ini : {"[Spectrometer]\nPixel=5000\n", "[Spectrometer]\nPixel=65636\n",
                            "[Spectrometer]\nPixel=-1\n", "[Spectrometer]\nIntTimeMin=-5\n",
                            "[Spectrometer]\nIntTimeMax=-1\n", "[Spectrometer]\nDeadPixel=65541\n",
                            "[Spectrometer]\nActivePixel=4097\n"}) {
        Device = MakeDevice();
        EXPECT_EQ(CodeOf([&] { LoadIni(Ini); }), -57) << Ini;
        EXPECT_EQ(Device->GetPixels(), 0) << Ini;
    }
}

TEST_F(Config, SpecialPixels) {
    LoadIni("[Spectrometer]\nP5=1\np7=1\nPx=1\nP65546=1\nP1x=1\nPixel=100\n");
    // A key counts if a P of either case is followed by a plain number. Px, P1x and Pixel are
    // passed over, and so is 65546, which would wrap to 10 in 16 bits.
    EXPECT_EQ(Device->SpecialPixels, (TIArray{5, 7, 0, 0, 0, 0, 0, 0, 0}));
    LoadIni("[Spectrometer]\nP1=\nP2=\nP3=\nP4=\nP5=\nP6=\nP7=\nP8=\nP9=\nP10=\nP11=\n");
    // Nine places for eleven keys: once the list is full, each further key overwrites the last
    // place, so it ends with 11 and not 9.
    EXPECT_EQ(Device->SpecialPixels, (TIArray{1, 2, 3, 4, 5, 6, 7, 8, 11}));
}

TEST_F(Config, LinearityTable) {
    LoadIni("[Linearity]\nC1000=1.02\nC3000=1.00\n");
    const TRecArray& L = Device->Linearity;
    EXPECT_EQ(L[0].Counts, 1000);
    EXPECT_EQ(L[0].Slope, 0);
    EXPECT_EQ(L[1].Counts, 3000);
    // The slope leads from the entry before: (1.00 - 1.02) / (3000 - 1000) = -0.00001. The first
    // entry has no predecessor and gets 0. After the last key an entry with the largest count
    // closes the table.
    EXPECT_NEAR(static_cast<double>(L[1].Slope), -0.00001, 1e-15);
    EXPECT_EQ(L[2].Counts, MaxInt);
    EXPECT_EQ(L[2].Factor, 1.0L);
    EXPECT_EQ(L[2].Slope, 0);

    // Equal counts define no slope; a key without a number fills its entry as the table's end.
    LoadIni("[Linearity]\nC10=1.0\nC+10=2.0\nCx=3.0\n");
    EXPECT_EQ(L[1].Counts, 10);
    EXPECT_EQ(L[1].Slope, 0);
    EXPECT_EQ(L[2].Counts, MaxInt);
    EXPECT_EQ(L[2].Factor, 3.0L);

    std::string Ini = "[Linearity]\n";
    for (int I = 0; I < 160; ++I) Ini += Format("C%d=1\n", {100 * I});
    LoadIni(Ini);
    // In a full table the last place holds the key of its own index. Surplus keys do not overwrite
    // it, unlike in the list of special pixels.
    EXPECT_EQ(L[LinearityCount - 1].Counts, 100 * (LinearityCount - 1));
}

TEST_F(Config, TemperatureFit) {
    LoadIni("[TemperatureFit]\n-10=5\n0=7\n");
    const TZkNumNode& Fit = *Device->TemperatureFit;
    ASSERT_EQ(Fit.GetXDim(), 2);
    EXPECT_EQ(Fit.GetX(0), -10);
    EXPECT_EQ(Fit.GetX(1), 0);
    EXPECT_EQ(Fit.GetExtended(0, 0), 5);
    EXPECT_EQ(Fit.GetExtended(1, 0), 7);
    LoadIni("");
    // Read through the device again and not through Fit, so that the check holds whether the load
    // empties the node or replaces it. Points of an earlier file must not remain.
    EXPECT_EQ(Device->TemperatureFit->GetXDim(), 0);
}

TEST_F(Config, Wavelengths) {
    LoadIni("[Spectrometer]\nPixel=1024\n");
    // Without a wavelength section the axis is the pixel number, and the load copies the axis into
    // the data.
    for (int32_t P : {0, 1, 1023}) {
        EXPECT_EQ(Device->XArray[P], P);
        EXPECT_EQ(Device->GetData(P), P);
    }
    LoadIni("[Spectrometer]\nPixel=1024\n[Wavelength Calibration]\nC0=300\nC1=0.5\n");
    // The polynomial counts pixels from 1: pixel 0 is 300 + 0.5 * 1 = 300.5 nm and pixel 1023 is
    // 300 + 0.5 * 1024 = 812 nm.
    EXPECT_EQ(Device->XArray[0], 300.5f);
    EXPECT_EQ(Device->XArray[1023], 812.0f);
    EXPECT_EQ(Device->WLCoefficients[1], 0.5L);

    LoadIni("[Spectrometer]\nPixel=1024\n[Wavelength Calibration]\nC0=0\nC1=2\n0=400\n1000=900\nx1=5\n");
    // Points take precedence over coefficients: C1=2 is dropped and reads 0 afterwards. The line
    // through 400 nm at 0 and 900 nm at 1000 has 0.5 nm per pixel, so pixel 1023 is extrapolated
    // to 911.5 nm. The key x1 is no pixel number and adds no point.
    EXPECT_EQ(Device->WLCalibration.Count(), 2);
    EXPECT_EQ(Device->XArray[0], 400.0f);
    EXPECT_EQ(Device->XArray[500], 650.0f);
    EXPECT_EQ(Device->XArray[1023], 911.5f);
    EXPECT_EQ(Device->GetData(500), 650.0);
    EXPECT_EQ(Device->WLCoefficients[1], 0);
}

TEST_F(Config, WavelengthPolynomialOfFourthDegree) {
    struct Case {
        const char* Name;
        const char* Keys;  // of section "Wavelength Calibration"
        int32_t Pixel;     // 0-based
        float Nm;
    };
    // X = C0 + C1 i + C2 i^2 + C3 i^3 + C4 i^4 over the 1-based pixel number i.
    const char* Typical = "C0=298.75\nC1=0.3125\nC2=-1.5e-5\nC3=2.5e-9\nC4=-3e-13\n";
    // At the first pixel the term in C2 takes off 1.5e-5, less than half the step of 3.05e-5
    // between singles near 299, so 299.0625 remains. The fifth case is 500 - 8602523649 +
    // 8602523648 = 499. In the last one C3 times the rounded cube is -17626570954752, and adding
    // the rounded fourth power leaves -6144, so the result is 500 - 6144 = -5644. The products and
    // their sum therefore need more than single precision, and just the powers are rounded to it.
    const Case Cases[] = {
        {"first pixel", Typical, 0, 299.0625f},
        {"pixel 512", Typical, 511, 455.1327819824219f},
        {"pixel 1024", Typical, 1023, 605.3758544921875f},
        {"pixel 2048", Typical, 2047, 892.0325927734375f},
        // The powers in single precision, each product rounded: 2049^3 is 8602523648 there
        // (exactly 8602523649) and 2049^4 17626570948608 (exactly 17626570956801); exact
        // powers would give 500 in both.
        {"i^3 in single precision", "C0=500\nC1=0\nC2=-2049\nC3=1\n", 2048, 499},
        {"i^4 in single precision", "C0=500\nC1=0\nC3=-2049\nC4=1\n", 2048, -5644},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // 2049 pixels, because the last one then has the number i = 2049, whose cube no longer
        // fits a single exactly.
        LoadIni(std::string("[Spectrometer]\nPixel=2049\n[Wavelength Calibration]\n") + C.Keys);
        EXPECT_EQ(Device->XArray[C.Pixel], C.Nm);
    }
    EXPECT_EQ(Device->WLCoefficients[4], 1.0L);
}

TEST_F(Config, DarkCurrentArrayTimesStayWithinTheLimits) {
    LoadIni("[Spectrometer]\nIntTimeMin=10\n[BackgroundArray]\n0=0\n1=70000\n");
    ASSERT_EQ(Device->GetBackgroundArrayDepth(), 2);
    // A time of 0 is raised to IntTimeMin, and 70000 is lowered to the default IntTimeMax of
    // 65535.
    EXPECT_EQ(Device->BackgroundArray[0].Ms, 10);
    EXPECT_EQ(Device->BackgroundArray[1].Ms, 65535);

    // Defaults: GetIntTimeMin * index + 1 for keys without a number.
    LoadIni("[Spectrometer]\nIntTimeMin=10\n[BackgroundArray]\na=x\nb=x\nc=x\n");
    EXPECT_EQ(Device->BackgroundArray[2].Ms, 21);

    // Without the section the standard times are used, the first one again raised to IntTimeMin.
    // An IntTimeMax of 0 must not act as a limit, or the other six would be cut to nothing.
    LoadIni("[Spectrometer]\nIntTimeMin=10\nIntTimeMax=0\n");
    ASSERT_EQ(Device->GetBackgroundArrayDepth(), 7);
    EXPECT_EQ(Device->BackgroundArray[0].Ms, 10);
    for (size_t I = 1; I < BackgroundTimes.size(); ++I) EXPECT_EQ(Device->BackgroundArray[I].Ms, BackgroundTimes[I]);
}

TEST_F(Config, LoadResetsTheCurrentSet) {
    Device->SetPixels(100);
    TLumoSet& Set = *Device->CurrentSet;
    Set.IntegrationTime = 0;
    Set.Accumulations = 0;
    Set.NeedBackground = false;
    Device->DarkArrayTimeStamp = 5;
    Set.MaxADCValue = 9;
    // Fills one element more than the 100 pixels. The last check finds it still at 3, which shows
    // that the reset stops at the pixel count.
    for (int32_t P = 0; P < 101; ++P) Set.Data[P] = Set.Background[P] = Set.Sensitivity[P] = Set.Transmission[P] = 3;
    // The C0 key matters here: with coefficients and no points the data end as 0, while a file
    // without the wavelength section would leave the axis in them.
    LoadIni("[Spectrometer]\nIntTimeMin=10\nPixel=100\n[Wavelength Calibration]\nC0=1\n");
    EXPECT_EQ(Device->GetIntegrationTime(), 10);
    EXPECT_EQ(Device->GetAccumulations(), 1);
    EXPECT_TRUE(Device->GetNeedBackground());
    EXPECT_EQ(Device->DarkArrayTimeStamp, 0);
    EXPECT_EQ(Set.MaxADCValue, 0);
    EXPECT_EQ(Set.Data[99], 0);
    EXPECT_EQ(Set.Background[99], 0);
    EXPECT_EQ(Set.Sensitivity[99], 1);
    EXPECT_EQ(Set.Transmission[99], 1);
    EXPECT_EQ(Set.Data[100], 3);
}

TEST_F(Config, LoadConfigOfAMissingFileKeepsTheDefaults) {
    Device->LoadConfig(Path("none.ini"));
    // Called directly, LoadConfig stores the code and raises nothing, and the defaults are in
    // place: MaxCounts for 15 bits and eight generated filter names. InitDevice, in contrast,
    // raises an exception for the same file.
    EXPECT_EQ(Device->Error, -1003);
    EXPECT_EQ(Device->MaxCounts, 31130);
    EXPECT_EQ(Device->FilterNames.size(), 8u);
}

// ---- Start-up ----

class StartUp : public test::WithDeviceFiles {
protected:
    void SetUp() override {
        WithDeviceFiles::SetUp();
        Spy = MakeDevice<TSpyDevice>();
        WriteFile(Path("dev42.ini"), "[Spectrometer]\nPixel=100\n");
        // The configuration has no wavelength section, so the axis is the pixel number 0 to 99,
        // and this curve from 0 to 200 covers it. Its value 2 is what gives the sensitivity of 0.5
        // checked below.
        WriteFile(Path("cal.krd"), KrdFile("Cal", KrdCurve("Cal", {0, 200}, {2, 2})));
        Spy->ConfigFileName = "dev42.ini";
        Spy->CalibrationFileName = "cal.krd";
    }
    void TearDown() override {
        // The reverse of SetUp: the device goes before the base takes down what it was built on.
        Spy.reset();
        WithDeviceFiles::TearDown();
    }
    // The message of the exception InitDevice raises.
    std::string Raised(int16_t Mode) {
        try {
            Spy->InitDevice(Mode);
        } catch (const Exception& E) {
            return E.Message();
        }
        // No exception gives an empty text, which cannot equal an expected message, so a start
        // that wrongly succeeds fails the comparison.
        return "";
    }

    DevicePtr<TSpyDevice> Spy;
};

TEST_F(StartUp, ModesLoadAndInitialise) {
    EXPECT_EQ(Spy->InitDevice(0), 0);
    EXPECT_EQ(Spy->InitDevice(1), 0);
    EXPECT_EQ(Spy->InitDevice(2), 0);
    // Two entries for three calls: modes 0 and 1 each initialise the hardware, passing false and
    // true, and mode 2 adds none.
    EXPECT_EQ(Spy->Forces, (std::vector<bool>{false, true}));
    EXPECT_EQ(Spy->GetPixels(), 100);
    EXPECT_EQ(Spy->DeviceSerial, "dev42");
    EXPECT_FLOAT_EQ(Spy->GetSensitivity(50), 0.5f);
    EXPECT_FALSE(Spy->Initialized);  // mode 2 leaves the hardware alone
}

TEST_F(StartUp, FileNames) {
    // A bare name lies in the host's folder, whatever the current folder; letter case may differ.
    Spy->ConfigFileName = "Dev42.INI";
    Spy->CalibrationFileName = "CAL.krd";
    EXPECT_EQ(Spy->InitDevice(2), 0);
    EXPECT_EQ(Spy->ConfigFileName, "Dev42.INI");

    // Now two files match the name apart from letter case and neither matches it exactly. The
    // choice would be arbitrary, so the name counts as not found, and the message gives the full
    // path as it was asked for.
    WriteFile(Path("DEV42.ini"), "");
    EXPECT_EQ(Raised(2), Format("Config File \"%s\" not found", {Path("Dev42.INI")}));
    EXPECT_EQ(Spy->Error, -1003);
    EXPECT_FALSE(Spy->Initialized);

    Spy->ConfigFileName = "";
    EXPECT_EQ(CodeOf([&] { Spy->InitDevice(0); }), -1003);
    Spy->ConfigFileName = Path("dev42.ini");
    Spy->CalibrationFileName = "";
    // With the configuration found by its full path, the start gets as far as the calibration,
    // whose empty name has its own code, -19.
    EXPECT_EQ(CodeOf([&] { Spy->InitDevice(2); }), -19);
}

TEST_F(StartUp, Failures) {
    struct Case {
        const char* Name;
        std::function<void(TSpyDevice&)> Arrange;
        int Code;             // of the exception raised, 0 for none
        int16_t Error;        // stored; a code that is not negative becomes -1
        const char* Message;  // nullptr: not checked
    };
    // Adds the check to the options already set instead of replacing them.
    const auto CheckSerials = [](TSpyDevice& D) { D.SetOptions(D.GetOptions() + TsoOptions{soCheckCalibConfigSerials}); };
    // The exception keeps its own code while Error is a 16-bit field that must end up negative: 0
    // and 5 are stored as -1, and -70000 is limited to -32768, since plain narrowing would give
    // the unrelated -4464. A serial mismatch matters just when the option is set.
    const Case Cases[] = {
        {"missing configuration", [](auto& D) { D.ConfigFileName = "gone.ini"; }, -1003, -1003, nullptr},
        {"configuration serial",
         [&](auto& D) {
             CheckSerials(D);
             D.ConfigSerialOk = false;
         },
         -55, -55, "ConfigFile not intended for this device (serial mismatch)"},
        {"calibration serial",
         [&](auto& D) {
             CheckSerials(D);
             D.CalibSerialOk = false;
         },
         -56, -56, "CalibFile not intended for this device (serial mismatch)"},
        {"serials not checked", [](auto& D) { D.ConfigSerialOk = D.CalibSerialOk = false; }, 0, 0, nullptr},
        {"missing calibration", [](auto& D) { D.CalibrationFileName = "gone.krd"; }, -19, -19, "No CalibFile"},
        {"codeless exception", [](auto& D) { D.Raise = true; }, 0, -1, "raised"},
        {"positive code", [](auto& D) { D.Raise = true, D.RaiseCode = 5; }, 5, -1, "raised"},
        {"code beyond 16 bits", [](auto& D) { D.Raise = true, D.RaiseCode = -70000; }, -70000, -32768, "raised"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Spy = MakeDevice<TSpyDevice>();
        Spy->ConfigFileName = "dev42.ini";
        Spy->CalibrationFileName = "cal.krd";
        C.Arrange(*Spy);
        // Stays 0 both without an exception and with one that has no code; the stored Error and
        // the message tell the two apart.
        int Code = 0;
        std::string Message;
        try {
            Spy->InitDevice(0);
        } catch (const Exception& E) {
            Code = E.HelpContext();
            Message = E.Message();
        }
        EXPECT_EQ(Code, C.Code);
        if (C.Message) {
            EXPECT_EQ(Message, C.Message);
        }
        EXPECT_EQ(Spy->Error, C.Error);
    }
}

// ---- Writing the configuration ----

class SaveConfig : public test::WithDeviceFiles {
protected:
    void SetUp() override {
        WithDeviceFiles::SetUp();
        WriteFile(Path("dev42.ini"),
                  "[Spectrometer]\r\nPixel=100\r\n[Wavelength Calibration]\r\nC0=0\r\nC2=0.5\r\n0=400\r\n"
                  "50=450\r\nx=1\r\n[Other]\r\nA=1\r\n");
        // SaveConfiguration takes sections that the target lacks from this file, so the name must
        // be set as well as the file loaded.
        Device->ConfigFileName = "dev42.ini";
        Device->LoadConfig(Path("dev42.ini"));
    }
};

TEST_F(SaveConfig, PointsReplaceTheNumberedKeys) {
    Device->WLCalibration.Clear();
    Device->WLCalibration.SetCalibPoint(10, 410.25);
    Device->WLCalibration.SetCalibPoint(90, 490);
    const char Previous = DecimalSeparator();
    // A comma is set for the time of the save to show that the file gets a decimal point whatever
    // the current separator is. The previous one is put back before the check, so later tests are
    // not affected.
    SetDecimalSeparator(',');
    Device->SaveConfiguration("dev42.ini");
    SetDecimalSeparator(Previous);
    // Keys that are plain numbers, 0 and 50, are replaced by the new points at the end of their
    // section. C0, C2 and x are no points and keep their place.
    EXPECT_EQ(ReadFile(Path("dev42.ini")),
              "[Spectrometer]\r\nPixel=100\r\n\r\n[Wavelength Calibration]\r\nC0=0\r\nC2=0.5\r\nx=1\r\n"
              "10=410.25\r\n90=490\r\n\r\n[Other]\r\nA=1\r\n");
}

TEST_F(SaveConfig, MissingSectionsComeFromTheConfiguration) {
    const std::string Configuration = ReadFile(Path("dev42.ini"));
    WriteFile(Path("other.ini"), "[Information]\nOwner=me\n");
    Device->SaveConfiguration(Path("other.ini"));
    // The Spectrometer section is copied whole, but the wavelength section is made from the points
    // alone, without C0, C2 and x. What the target had before stays in front.
    EXPECT_EQ(ReadFile(Path("other.ini")),
              "[Information]\r\nOwner=me\r\n\r\n[Spectrometer]\r\nPixel=100\r\n\r\n"
              "[Wavelength Calibration]\r\n0=400\r\n50=450\r\n");
    EXPECT_EQ(ReadFile(Path("dev42.ini")), Configuration);
}

TEST_F(SaveConfig, TargetsThatCannotBeWritten) {
    // Saving changes an existing file and does not create one, so a mistyped name leaves nothing
    // behind. A folder under the name is refused with the same code.
    EXPECT_EQ(CodeOf([&] { Device->SaveConfiguration("none.ini"); }), -1003);
    EXPECT_FALSE(FileExists(Path("none.ini")));
    ::mkdir(Path("folder.ini").c_str(), 0755);
    EXPECT_EQ(CodeOf([&] { Device->SaveConfiguration(Path("folder.ini")); }), -1003);
}

// Root may write any file, so under root the save runs in a child that has given up root for
// the unprivileged user "nobody", which owns the folder as the user owns it otherwise.
TEST_F(SaveConfig, WriteProtectedTargetKeepsItsBytes) {
    using station::test::Nobody;
    const bool Root = ::geteuid() == 0;
    std::optional<TempFolder> Held;
    // Held is declared in the test's own scope so that a folder put into it lasts until the final
    // check of the bytes.
    const std::string Where = Root ? station::test::ReachableBy(Nobody, Folder.Path(), Held) : Folder.Path();
    if (Where.empty()) GTEST_SKIP() << "user " << Nobody << " reaches no temporary folder";
    const std::string Target = Where + "/locked.ini";
    // Written before the mode is set to read-only, as an ordinary user could not write it
    // afterwards.
    WriteFile(Target, "[Spectrometer]\nPixel=7\n");
    ::chmod(Target.c_str(), 0444);
    // Gives each outcome as a text, so that the parent can compare what happened in the child,
    // where an exception would not reach it.
    const auto Save = [&]() -> std::string {
        try {
            Device->SaveConfiguration(Target);
        } catch (const EInOutError&) {
            return "refused";
        } catch (...) {
            return "other error";
        }
        return "saved";
    };
    if (!Root) {
        EXPECT_EQ(Save(), "refused");
    } else {
        // The folder must belong to the user too, so that the mode of the file is the one
        // obstacle. A save that replaced the file through its folder would then succeed and be
        // noticed.
        ASSERT_EQ(::chown(Where.c_str(), Nobody, Nobody), 0);
        EXPECT_EQ(station::test::InChild(Save, Nobody), "refused");
    }
    // The bytes must be the original ones, down to the bare line feeds, which a save would have
    // turned into CR LF.
    EXPECT_EQ(ReadFile(Target), "[Spectrometer]\nPixel=7\n");
}

}  // namespace
}  // namespace lumo
