// Device parameters through the exports: the logging settings without a device, the log file,
// the numeric rows and their refusals, the text rows in both forms, the two spaces kept apart,
// the archive on a device without memory, and privilege failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "base/zkDebugLogger.h"
#include "capi/tests/CapiDeviceSupport.h"
#include "rtl/Exceptions.h"

namespace lumo::test {
namespace {

using Lines = std::vector<std::string>;

// Sets and reads device parameters on demo devices, with settings, log and configuration files
// kept in the fixture's folder.
class DeviceParams : public CapiDevices {
protected:
    // A demo device configured from Text.
    int32_t ConfiguredDemo(const std::string& Text) {
        const int32_t H = lumoCreateDevice();
        // The file is only written and named here; lumoInitialize reads it later. A second call in
        // one test overwrites the same file. The helper returns a value, so it checks with EXPECT:
        // the ASSERT macros need a void function.
        WriteFile(Path("demo.ini"), Text);
        EXPECT_EQ(lumoSetDeviceParameterStringA(H, DpidConfigFileName, Path("demo.ini").c_str()), 0);
        return H;
    }
};

TEST_F(DeviceParams, LoggingSettingsNeedNoDevice) {
    EXPECT_EQ(lumoSetDeviceParameter(-1, DpidDebugLogLevel, 4), 0);
    EXPECT_TRUE(Out.empty());  // set at level -1, so not itself traced
    EXPECT_EQ(lumoGetDeviceParameter(-1, DpidDebugLogLevel), 4.0);
    EXPECT_EQ(DebugLogLevel, 4);
    DebugLogLevel = -1;

    // In is the value written, Out the value read back.
    struct Case {
        int32_t Dpid;
        double In, Out;
    };
    // Sizes are held to 100000 .. 2147483647 and the backup mode to 0 .. 2, so out-of-range values
    // are accepted and clamped, not refused. 2.5 becomes 2: halves round to the even number.
    for (const Case& C : {Case{DpidMaxLogFileSize, 5000, 100000}, Case{DpidMaxLogFileSize, 2500000, 2500000},
                          Case{DpidMaxLogFileSize, 1e12, 2147483647}, Case{DpidMaxLogFileSize, -3, 100000},
                          Case{DpidBakFileMode, 7, 2}, Case{DpidBakFileMode, -1, 0}, Case{DpidBakFileMode, 1.4, 1},
                          Case{DpidDebugLogLevel, 2.5, 2}}) {
        // The handle names no device, yet the call succeeds: these rows are served before any
        // lookup.
        EXPECT_EQ(lumoSetDeviceParameter(12345, C.Dpid, C.In), 0) << C.Dpid << " := " << C.In;
        EXPECT_EQ(lumoGetDeviceParameter(12345, C.Dpid), C.Out) << C.Dpid << " := " << C.In;
    }
    EXPECT_TRUE(DebugLogger()->GetAlwaysCheckLogFileSize());
    // A value without an integer is refused like any other rounding row.
    EXPECT_EQ(lumoSetDeviceParameter(-1, DpidDebugLogLevel, NAN), -57);
    // Still the 2 from the last table row; the refused NAN changed nothing.
    EXPECT_EQ(DebugLogLevel, 2);
}

TEST_F(DeviceParams, LogFileNameSwitchesTheWriter) {
    DebugLogLevel = 1;
    const std::string Log = Path("station.log");
    // An empty name turns the writer off. The refused call below would be logged at level 1, so
    // the empty folder shows that no file is made.
    EXPECT_EQ(lumoSetDeviceParameterStringA(-1, DpidLogFileName, ""), 0);
    EXPECT_FALSE(DebugLogger()->GetEnabled());
    EXPECT_EQ(lumoGetMeasurementParameter(7, 1), -1010.0);
    EXPECT_TRUE(std::filesystem::is_empty(Folder.Path()));

    EXPECT_EQ(lumoSetDeviceParameterStringA(-1, DpidLogFileName, Log.c_str()), 0);
    EXPECT_TRUE(DebugLogger()->GetEnabled());
    const int32_t H = lumoCreateDevice();
    EXPECT_EQ(lumoGetMeasurementParameter(H, 0), -57.0);
    // Read while logging is still on, so the line must have reached the file by the time the
    // failing call returns.
    const std::string Text = lumo::testing::ReadFile(Log);
    EXPECT_EQ(Text.find("Log File for "), 0u) << Text;
    EXPECT_NE(Text.find("(-57) a.k.a \"Invalid parameter\"\n"), std::string::npos) << Text;

    // The name belongs to the logger and not to a device: no device, a live one and an unknown
    // handle give the same answer.
    for (const int32_t Handle : {-1, H, 999}) {
        char Buffer[256] = "#";
        EXPECT_EQ(lumoGetDeviceParameterStringA(Handle, DpidLogFileName, Buffer, sizeof Buffer), 0);
        EXPECT_EQ(Buffer, Log);
    }
    // Null acts like the empty name.
    EXPECT_EQ(lumoSetDeviceParameterStringA(-1, DpidLogFileName, nullptr), 0);
    EXPECT_FALSE(DebugLogger()->GetEnabled());
}

TEST_F(DeviceParams, NumericRowsConvertAndRefuse) {
    // The rows run in order on one device and build on each other: index 2 is valid only after
    // three sets exist, and index 3 is then refused with -32. Integer rows round, so 30000.5 gives
    // 30000, and 65536 + 8 keeps its low 16 bits, 8. Switch rows test the value itself, so 0.4 and
    // -0.1 both count as on.
    struct Case {
        int32_t Dpid;
        double In;
        int32_t Code;
        double Out;
    };
    // A refused row keeps the value it met (Out unused).
    const Case Cases[] = {
        {DpidRelativeSaturationMin, 120, 0, 99},
        {DpidRelativeSaturationMin, -5, 0, 0},
        {DpidRelativeSaturationMax, 0, 0, 1},
        {DpidRelativeSaturationMax, 250, 0, 100},
        {DpidAlwaysForceFilter, 0.4, 0, 1},  // the value itself, not rounded
        {DpidAlwaysForceFilter, 0, 0, 0},
        {DpidAccumulationsMax, 100, 0, 100},
        {DpidAccumulationsMax, 0, -57, 100},
        {DpidAccumulationsMax, -4, -57, 100},
        {DpidParamSets, 3, 0, 3},
        {DpidParamSetIndex, 2, 0, 2},
        {DpidParamSetIndex, 3, -32, 2},
        {DpidParamSets, 0, -32, 3},
        {DpidParamSets, 1, 0, 1},
        {DpidPixels, 5000, -57, 0},
        {DpidPixels, 2048, 0, 2048},
        {DpidDeadPixels, 4096, -57, 0},
        {DpidVisiblePixels, 4097, -57, 0},
        {DpidMaxCounts, 30000.5, 0, 30000},
        {DpidFilterRetries, 3, 0, 3},
        {DpidShutterRetries, 4, 0, 4},
        {DpidFilterFitted, 65536 + 8, 0, 8},
        {DpidIntTimeMin, -1, -57, 0},
        {DpidIntTimeMax, 5000, 0, 5000},
        {DpidIntegrationTimeStep, 2.5, 0, 2},
        {DpidNeedBackground, 0.5, 0, 1},
        {DpidAbortFlipFlop, -0.1, 0, 1},
        {DpidAdcShift, 3, 0, 3},
        {DpidIntTimeMax, NAN, -57, 5000},
    };
    const int32_t H = lumoCreateDevice();
    for (const Case& C : Cases) {
        SCOPED_TRACE(::testing::Message() << "dpid " << C.Dpid << " := " << C.In);
        // Read anew for each row, since a refused row must keep whatever the rows before it left.
        const double Before = lumoGetDeviceParameter(H, C.Dpid);
        EXPECT_EQ(lumoSetDeviceParameter(H, C.Dpid, C.In), C.Code);
        EXPECT_EQ(lumoGetError(H), C.Code);
        EXPECT_EQ(lumoGetDeviceParameter(H, C.Dpid), C.Code == 0 ? C.Out : Before);
    }
    EXPECT_EQ(Dev(H).GetParamSets(), 1);
    // Several of these can be read, as other tests here do, but writing them is refused just like
    // the bare numbers at the end.
    for (const int32_t Dpid : std::initializer_list<int32_t>{DpidTriggerCapabilities, DpidInterfaceVersion, DpidModel, DpidInterfaceType,
                               DpidInitialized, DpidBackgroundReasons, DpidVisoType, DpidSpareState, 128, 100, 208}) {
        EXPECT_EQ(lumoSetDeviceParameter(H, Dpid, 1), -57) << Dpid;
        EXPECT_EQ(lumoGetError(H), -57);
    }
}

// A configuration that is no regular file (a FIFO, a device) fails lumoInitialize at once,
// unread, naming the file, as the calibration and multitrack loads refuse theirs.
TEST_F(DeviceParams, AConfigurationThatIsNoRegularFileIsRefused) {
    // Opening a FIFO for reading blocks until a writer appears, and /dev/zero never ends, so an
    // attempt to read either would hang the test.
    ASSERT_EQ(::mkfifo(Path("fifo.ini").c_str(), 0600), 0);
    for (const std::string& File : {Path("fifo.ini"), std::string("/dev/zero")}) {
        SCOPED_TRACE(File);
        const int32_t H = lumoCreateDevice();
        ASSERT_EQ(lumoSetDeviceParameterStringA(H, DpidConfigFileName, File.c_str()), 0);
        Out.clear();
        EXPECT_EQ(lumoInitialize(H, 0), ErrorUnknown);
        EXPECT_EQ(lumoGetDeviceParameter(H, DpidInitialized), 0.0);
        char Text[512];
        // The message call takes no handle, so the detail about the file is kept outside the
        // device that failed.
        EXPECT_EQ(std::string(lumoGetErrorMessageA(ErrorUnknown, Text, sizeof Text)),
                  "Unknown Error\nCannot read ini file \"" + File + "\": not a regular file");
    }
}

TEST_F(DeviceParams, DemoDeviceState) {
    const int32_t H = lumoCreateDevice();
    EXPECT_EQ(lumoGetDeviceParameter(H, DpidInterfaceType), 3.0);
    EXPECT_EQ(lumoGetDeviceParameter(H, DpidTriggerDelayTimeMax), 65535.0);
    // Without a configuration name the call stops early and the device stays uninitialised.
    EXPECT_EQ(lumoInitialize(H, 0), ErrorNoConfigFile);
    EXPECT_EQ(lumoGetDeviceParameter(H, DpidInitialized), 0.0);

    // Initialised before the calibration (there is none) is looked for.
    const int32_t T = ConfiguredDemo("[Spectrometer]\nPixel=401\nIntTimeMin=10\nDCMaxDeltaTemperature=1\n");
    // An error code does not mean an unusable device here: the configuration has been applied, as
    // the pixel count below shows.
    EXPECT_EQ(lumoInitialize(T, 0), ErrorNoCalibrationFile);
    EXPECT_EQ(lumoGetDeviceParameter(T, DpidInitialized), 1.0);
    EXPECT_EQ(lumoGetDeviceParameter(T, DpidPixels), 401.0);
    // No background yet, and no temperature stored with one.
    EXPECT_EQ(lumoGetDeviceParameter(T, DpidBackgroundReasons), 3.0);
}

TEST_F(DeviceParams, NumbersAndTextsAreSeparateSpaces) {
    const int32_t H = lumoCreateDevice();
    // A text row asked for as a number is refused, and the refusal is stored, unlike a bad number
    // given to lumoGetExtendedColorValues.
    EXPECT_EQ(lumoGetDeviceParameter(H, DpidDeviceSerial), -57.0);
    EXPECT_EQ(lumoGetError(H), -57);
    EXPECT_EQ(lumoSetDeviceParameter(H, DpidConfigFileName, 1), -57);
    // Filled to the end so that a refused read which wrote even a terminator would show.
    char Buffer[8] = "#######";
    EXPECT_EQ(lumoGetDeviceParameterStringA(H, DpidIntTimeMin, Buffer, sizeof Buffer), -57);
    EXPECT_EQ(lumoGetError(H), -57);
    EXPECT_STREQ(Buffer, "#######");
    EXPECT_EQ(lumoSetDeviceParameterStringA(H, DpidIntTimeMin, "5"), -57);
    // Rows work in one direction only where that makes sense: this one can be set but not read,
    // and the serial on the next line can be read but not set.
    EXPECT_EQ(lumoGetDeviceParameterStringA(H, DpidDirectoryToDevice, Buffer, sizeof Buffer), -57);
    EXPECT_EQ(lumoSetDeviceParameterStringA(H, DpidVisoSerial, "x"), -57);
    // A bad handle fails first, whatever the identifier.
    EXPECT_EQ(lumoGetDeviceParameter(999, 1), -1010.0);
    EXPECT_EQ(lumoSetDeviceParameter(999, 1, 0), -1010);
    EXPECT_EQ(lumoGetDeviceParameterStringA(999, 1, Buffer, sizeof Buffer), -1010);
    EXPECT_EQ(lumoSetDeviceParameterStringA(999, 1, "x"), -1010);
    EXPECT_STREQ(Buffer, "#######");
}

TEST_F(DeviceParams, TextRowsInBothForms) {
    // The semicolon in the serial number must survive reading; it does not start a comment.
    const int32_t H = ConfiguredDemo("[Spectrometer]\nPixel=401\n[VISO]\nType=VISO 150\nSerialNumber=123;abc\n");
    ASSERT_EQ(lumoInitialize(H, 0), ErrorNoCalibrationFile);
    char A[64];
    // The device is of type VISO 150, so its serial appears under DpidVisoSerial and this row
    // stays empty.
    ASSERT_EQ(lumoGetDeviceParameterStringA(H, DpidViso200Serial, A, sizeof A), 0);
    EXPECT_STREQ(A, "");
    ASSERT_EQ(lumoGetDeviceParameterString(H, DpidVisoSerial, A, sizeof A), 0);
    EXPECT_STREQ(A, "123;abc");
    EXPECT_EQ(lumoGetDeviceParameter(H, DpidVisoType), 3.0);

    // The configuration name round trip, A and W.
    ASSERT_EQ(lumoSetDeviceParameterStringA(H, DpidConfigFileName, "ten_chars_"), 0);
    ASSERT_EQ(lumoGetDeviceParameterStringA(H, DpidConfigFileName, A, sizeof A), 0);
    EXPECT_STREQ(A, "ten_chars_");
    std::array<char, 8> Small;
    Small.fill('#');
    // The size counts the terminator: 5 bytes hold "ten_" and the zero, and the sixth byte keeps
    // its '#'.
    ASSERT_EQ(lumoGetDeviceParameterStringA(H, DpidConfigFileName, Small.data(), 5), 0);
    EXPECT_EQ(std::string(Small.data(), 6), std::string("ten_") + '\0' + '#');

    // A file name is UTF-8; a lone surrogate is refused. Other texts narrow.
    const uint16_t Name[] = {'c', 'o', 'n', 'f', 0xE9, '.', 'i', 'n', 'i', 0};
    ASSERT_EQ(lumoSetDeviceParameterStringW(H, DpidConfigFileName, Name), 0);
    ASSERT_EQ(lumoGetDeviceParameterStringA(H, DpidConfigFileName, A, sizeof A), 0);
    // The unit 0xE9 becomes the two UTF-8 bytes C3 A9; in the calibration name below, 0x20AC
    // becomes the three bytes E2 82 AC.
    EXPECT_STREQ(A, "conf\xC3\xA9.ini");
    const uint16_t Wide[] = {'c', 'a', 'l', 0xE9, 0x20AC, '.', 'k', 'r', 'd', 0};
    ASSERT_EQ(lumoSetDeviceParameterStringW(H, DpidCalibrationFileName, Wide), 0);
    EXPECT_EQ(Dev(H).CalibrationFileName, "cal\xC3\xA9\xE2\x82\xAC.krd");
    const uint16_t Lone[] = {'c', 'a', 'l', 0xD800, '.', 'k', 'r', 'd', 0};
    // 0xD800 is half of a surrogate pair and no second half follows, so it has no UTF-8 form. The
    // name set before must remain whole.
    EXPECT_EQ(lumoSetDeviceParameterStringW(H, DpidCalibrationFileName, Lone), ErrorInvalidParameter);
    EXPECT_EQ(Dev(H).CalibrationFileName, "cal\xC3\xA9\xE2\x82\xAC.krd");
    ASSERT_EQ(lumoSetDeviceParameterStringW(H, DpidDeviceSerial, Wide), 0);
    // The serial keeps one byte per character: 0xE9 fits, but 0x20AC does not and becomes '?'.
    // Reading it back in wide form cannot restore it.
    EXPECT_EQ(Dev(H).DeviceSerial, "cal\xE9?.krd");
    uint16_t W[16];
    ASSERT_EQ(lumoGetDeviceParameterStringW(H, DpidDeviceSerial, W, 16), 0);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(W)), u"cal\u00E9?.krd");
    ASSERT_EQ(lumoSetDeviceParameterString(H, DpidCalibrationUnit, "W/(m\xB2 nm)"), 0);
    // The size counts 16-bit units here, again with the terminator: three characters and the zero.
    ASSERT_EQ(lumoGetDeviceParameterStringW(H, DpidCalibrationUnit, W, 4), 0);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(W)), u"W/(");
    // Null clears the text and is no error.
    ASSERT_EQ(lumoSetDeviceParameterStringW(H, DpidDeviceSerial, nullptr), 0);
    EXPECT_EQ(Dev(H).DeviceSerial, "");
}

TEST_F(DeviceParams, TextSettingsAreTraced) {
    DebugLogLevel = 4;
    const int32_t H = lumoCreateDevice();
    EXPECT_EQ(lumoSetDeviceParameterStringA(H, DpidCalibrationUnit, "mW"), 0);
    EXPECT_EQ(lumoSetDeviceParameter(H, DpidMaxCounts, 1e6), 0);
    // Each setting gives one line with the identifier's number and the device; texts are quoted,
    // numbers are not, and 1e6 is printed as a plain integer.
    EXPECT_EQ(OutBesideTheBusStart(), (Lines{"Setting dpid 115 for Device 0 to \"mW\"", "Setting dpid 108 for Device 0 to 1000000"}));
}

TEST_F(DeviceParams, ArchiveNeedsDeviceMemory) {
    const int32_t H = lumoCreateDevice();
    for (const int32_t Dpid : {DpidDirectoryToDevice, DpidDeviceToDirectory}) {
        // The folder exists, so -61 comes from the device and not from a bad path.
        EXPECT_EQ(lumoSetDeviceParameterStringA(H, Dpid, Folder.Path().c_str()), -61);
        EXPECT_EQ(lumoGetError(H), -61);
    }
}

// A scripted device whose hardware answers are refused for want of privilege.
class TPrivilegedDevice : public TScriptedDevice {
public:
    static const TLumoClass* StaticClass() {
        // Built on the first call, which also builds the parent's class first because it is an
        // argument. The function returns the base pointer, so the cast is spelled out for the
        // return type of the lambda.
        static const TLumoClass Class("TPrivilegedDevice", TScriptedDevice::StaticClass(),
                                      [] { return static_cast<TLumoHardwarePrim*>(new TPrivilegedDevice); });
        return &Class;
    }
    // Without this override an object would report the parent's class.
    const TLumoClass* ClassType() const override { return StaticClass(); }
    int32_t GetInterfaceVersion() override { throw EPrivilege("not privileged"); }
    void SetPixels(int16_t) override { throw EPrivilege("not privileged"); }
};

TEST_F(DeviceParams, PrivilegeFailuresAreSysDriverErrors) {
    const int32_t H = Add(CreateDevice<TPrivilegedDevice>());
    // The exception must not leave the C export: it becomes -6, both as the result and as the
    // stored error.
    EXPECT_EQ(lumoGetDeviceParameter(H, DpidInterfaceVersion), -6.0);
    EXPECT_EQ(lumoGetError(H), -6);
    // 100 is an acceptable pixel count, so the call gets past the range check and reaches the
    // SetPixels that throws.
    EXPECT_EQ(lumoSetDeviceParameter(H, DpidPixels, 100), -6);
    EXPECT_EQ(lumoGetError(H), -6);
}

}  // namespace
}  // namespace lumo::test
