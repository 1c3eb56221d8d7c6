// The lifecycle, type and option exports over the static core: handles, last errors, interface
// types and their options (simulated spectrometers plugged and unplugged), option bits.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "capi/tests/CapiTestSupport.h"
#include "base/tests/TempFolder.h"
#include "devices/LumoDeviceList.h"
#include "devices/Lumo7CTWinUSB.h"
#include "rtl/HostPath.h"
#include "rtl/Timing.h"
#include "seam/Seam.h"
#include "sim/usb/SimBus.h"
#include "devices/tests/support/ScriptedDevice.h"
#include "rtl/Exceptions.h"
#include "sim/usb/SimI2C.h"
#include "sim/usb/SimLumo.h"
#include "usb/UsbHost.h"
#include "usb/zkMacUSBDevices.h"

namespace lumo::test {
namespace {

using lumo::testing::TempFolder;
using lumo::testing::WriteFile;
using sim::usb::SimFilterController;
using sim::usb::SimLumoDevice;
using sim::usb::SimLumoModel;

// Default text that Files writes to dev.ini. The tests on the simulated bus pass their own, with
// Filter and Shutter switched on.
constexpr const char* DemoIni = "[Spectrometer]\nPixel=64\nActivePixel=64\nADC_BITS=15\n"
                                "[Wavelength Calibration]\nC0=400\nC1=5\n";

// A flat calibration curve over the visible range.
constexpr const char* FlatCalibration =
    "[Curve Information]\nName=Cal\nData=Cal\n\n"
    "[Data]\nName=Cal\nType=Double\nNumberOfDataX=2\nNumberOfDataY=2\nData\n300\t1\n800\t1\n\n";

// Gives a test a temporary folder as host folder and a sleep that returns at once. Both are global
// settings, so TearDown puts the previous ones back, in reverse order and before the base class
// cleans up.
class CapiLifecycle : public CapiFixture {
protected:
    void SetUp() override {
        CapiFixture::SetUp();
        PreviousHostFolder = SetHostExecutableFolder(Folder.Path() + "/");
        NoSleep = SetSleep([](uint32_t) {});
        // At -1 the error log stays silent. Tests that check log lines raise the level to 1
        // themselves, and TearDown resets it so that it cannot reach the next test.
        SetDebugLevel(-1);
    }
    void TearDown() override {
        SetDebugLevel(-1);
        SetSleep(NoSleep);
        SetHostExecutableFolder(PreviousHostFolder);
        CapiFixture::TearDown();
    }
    static void SetDebugLevel(int32_t Level) { DebugLogLevel = Level; }
    // The reference holds only as long as the handle keeps its object. A change to another type
    // replaces the object, so fetch it again afterwards.
    static TLumoHardwarePrim& Dev(int32_t Handle) { return *InternalDeviceList().GetDevice(Handle); }
    std::string Path(const std::string& Name) const { return Folder / Name; }
    // Configuration and calibration files of Handle's device in the test folder.
    void Files(int32_t Handle, const std::string& Ini = DemoIni) {
        WriteFile(Path("dev.ini"), Ini);
        WriteFile(Path("cal.krd"), FlatCalibration);
        // Must happen before lumoInitialize, which fails with -1003 when the configuration file
        // does not exist.
        Dev(Handle).ConfigFileName = Path("dev.ini");
        Dev(Handle).CalibrationFileName = Path("cal.krd");
    }
    static std::string TypeName(int32_t Type) {
        // Starts as "x" so that an empty name must have been written by the call. The call has to
        // hand back a buffer, since a std::string cannot be built from nil.
        char B[80] = "x";
        return lumoGetDeviceTypeNameA(Type, B, sizeof B);
    }
    static std::string OptionName(int32_t Type, int32_t Index) {
        char B[80] = "x";
        return lumoGetDeviceTypeOptionNameA(Type, Index, B, sizeof B);
    }

    TempFolder Folder;
    std::string PreviousHostFolder;
    // Holds what SetSleep returned in SetUp, the function that was in force before, and not the
    // empty one installed there.
    SleepFunction NoSleep;
};

TEST_F(CapiLifecycle, HandlesAreSlotsReusedFromTheHighest) {
    EXPECT_EQ(lumoCreateDevice(), 0);
    EXPECT_EQ(lumoCreateDevice(), 1);
    EXPECT_EQ(lumoDoneDevice(0), 0);
    EXPECT_EQ(lumoDoneDevice(1), 0);
    // Slots 0 and 1 are both free here; the highest is handed out first, so 1 comes before 0.
    EXPECT_EQ(lumoCreateDevice(), 1);
    EXPECT_EQ(lumoCreateDevice(), 0);
    EXPECT_EQ(lumoDoneDevice(1), 0);
    EXPECT_EQ(lumoDoneDevice(1), -1010);
    // Creating an unknown type fails with -3, while the type queries answer -57 for the same
    // number.
    EXPECT_EQ(lumoCreateDeviceEx(4, 0), -3);
    EXPECT_EQ(lumoGetDeviceType(0), 3);
    EXPECT_EQ(lumoGetDeviceOption(0), 0);
}

TEST_F(CapiLifecycle, LastErrorIsStoredOnlyWhereTheExportSaysSo) {
    EXPECT_EQ(lumoGetError(77), -1010);
    const int32_t H = lumoCreateDevice();
    Dev(H).ConfigFileName = Path("missing.ini");
    EXPECT_EQ(lumoInitialize(H, 0), -1003);
    EXPECT_EQ(lumoGetError(H), -1003);  // stored by the device's own initialisation

    SetDebugLevel(1);
    Out.clear();
    // Assigning a device to itself fails silently even at debug level 1, and the -1003 stored
    // earlier stays in place.
    EXPECT_EQ(lumoAssignDevice(H, H), -57);
    EXPECT_TRUE(Out.empty());
    EXPECT_EQ(lumoGetError(H), -1003);

    EXPECT_EQ(lumoGetDeviceTypeOptions(4), -57);  // fails, stores nothing, clears nothing
    EXPECT_EQ(lumoGetError(H), -1003);
    EXPECT_EQ(lumoGetOptions(H) & OptionCanMultiTrack, OptionCanMultiTrack);  // looks up, clears
    EXPECT_EQ(lumoGetError(H), 0);

    Out.clear();
    EXPECT_EQ(lumoGetInitialized(999), -1010);
    // There is no device behind the handle that could keep the error, so the log line is the trace
    // to look for. The ASSERT guards the access to Out[0].
    ASSERT_EQ(Out.size(), 1u);
    EXPECT_EQ(Out[0], "Error \"Device Handle Error. Handle=999\" (-1010) a.k.a \"Software: Device Not Found\"");
}

TEST_F(CapiLifecycle, InterfaceTypesAndTheirNames) {
    // A count of 6 does not make every lower number a type: 4 lies below it and still answers -57,
    // so a caller that walks the numbers must check each answer.
    EXPECT_EQ(lumoGetDeviceTypes(), 6);
    struct Case {
        int32_t Type, Options;
        const char* Name;
    };
    // Type 5 has 0 options because no spectrometer is plugged in; that is a valid answer, unlike
    // the -57 of unknown types.
    for (const Case& C : {Case{3, 0, "Demo Mode"}, Case{4, -57, ""}, Case{5, 0, "LUMO7CT-USB"}, Case{9, -57, ""}}) {
        SCOPED_TRACE(C.Type);
        EXPECT_EQ(lumoGetDeviceTypeOptions(C.Type), C.Options);
        EXPECT_EQ(TypeName(C.Type), C.Name);
    }
    // The demo type hands any index back as the option, whereas the USB type answers with serial
    // numbers.
    EXPECT_EQ(lumoGetDeviceTypeOption(3, 7), 7);
    EXPECT_EQ(lumoGetDeviceTypeOption(4, 0), -57);
    EXPECT_EQ(OptionName(3, 0), "none");
    EXPECT_EQ(OptionName(4, 0), "");

    uint16_t W[16] = {};
    EXPECT_EQ(lumoGetDeviceTypeNameW(3, W, 16), W);
    EXPECT_EQ(W[0], 'D');
    // "Demo Mode" has nine characters at 0 to 8, so unit 9 is the terminator.
    EXPECT_EQ(W[9], 0);
    EXPECT_EQ(lumoGetDeviceTypeNameA(3, nullptr, 80), nullptr);
    EXPECT_EQ(lumoGetDeviceTypeNameW(3, nullptr, 80), nullptr);
    EXPECT_EQ(lumoGetDeviceTypeOptionNameA(3, 0, nullptr, 80), nullptr);
    EXPECT_EQ(lumoGetDeviceTypeOptionNameW(3, 0, nullptr, 80), nullptr);
    // The name without a suffix is the A form itself, not a wrapper around it.
    EXPECT_EQ(reinterpret_cast<void*>(&lumoGetDeviceTypeName), reinterpret_cast<void*>(&lumoGetDeviceTypeNameA));
}

TEST_F(CapiLifecycle, ChangeAndInitialiseKeepTheHandle) {
    const int32_t H = lumoCreateDevice();
    Files(H);
    // The mode is the low 16 bits: 65538 is 65536 + 2 and gives mode 2, 65536 gives mode 0.
    EXPECT_EQ(lumoInitialize(H, 65538), 0);  // mode 2: the hardware is left alone
    // Success and being initialised are two things: mode 2 returned 0 and the device still counts
    // as not initialised.
    EXPECT_EQ(lumoGetInitialized(H), 0);
    EXPECT_EQ(lumoInitialize(H, 65536), 0);  // mode 0
    EXPECT_EQ(lumoGetInitialized(H), 1);

    // Kept to tell by its address whether the object behind the handle was exchanged. After a
    // change of type it may only be compared, not used.
    TLumoHardwarePrim* Before = &Dev(H);
    // Asking for the type the device already has keeps the object and its initialised state.
    EXPECT_EQ(lumoChangeDevice(H, 3, 0), H);
    EXPECT_EQ(&Dev(H), Before);
    EXPECT_EQ(lumoGetInitialized(H), 1);

    EXPECT_EQ(lumoChangeDevice(H, 4, 0), -3);
    EXPECT_EQ(&Dev(H), Before);

    // Another type brings a new object under the same handle. It takes over settings such as the
    // file name but has to be initialised again.
    EXPECT_EQ(lumoChangeDevice(H, 5, 4711), H);
    EXPECT_NE(&Dev(H), Before);
    EXPECT_EQ(lumoGetDeviceType(H), 5);
    EXPECT_EQ(lumoGetDeviceOption(H), 4711);
    EXPECT_EQ(lumoGetInitialized(H), 0);
    EXPECT_EQ(Dev(H).ConfigFileName, Path("dev.ini"));  // the settings came along

    // Assigning a demo onto the USB device replaces it by a demo in the same slot.
    const int32_t D = lumoCreateDevice();
    // The source comes first and the target second: H keeps its number and becomes a demo, D stays
    // what it was.
    EXPECT_EQ(lumoAssignDeviceEx(D, H, 2), 0);
    EXPECT_EQ(lumoGetDeviceType(H), 3);
    EXPECT_EQ(lumoAssignDeviceEx(D, 99, 2), -1010);
    EXPECT_EQ(lumoGetDeviceType(H), 3);
}

TEST_F(CapiLifecycle, OptionsAsPublicBits) {
    const int32_t H = lumoCreateDevice();
    EXPECT_EQ(lumoGetOptions(H), 0x8083);
    lumoSetOptions(H, 0x2000);
    // 0x2000 does not stick on the demo, and 0x8000 is reported although it was not set. The bits
    // read back are therefore not simply the bits written.
    EXPECT_EQ(lumoGetOptions(H), 0x8000);
    EXPECT_FALSE(Dev(H).CurrentSet->CalibrationParts.Contains(cpTransmission));
    // Changes just the named bits, unlike lumoSetOptions, which replaces the set.
    lumoSetOptionsOnOff(H, 0x100, 1);
    EXPECT_EQ(lumoGetOptions(H), 0x8100);
    lumoSetOptionsOnOff(H, 0x100, 0);
    EXPECT_EQ(lumoGetOptions(H), 0x8000);
    lumoSetOptions(H, 0x30080);
    // 0x30080 comes back with the fixed 0x8000 added. Bit 0x80 stands for cpTransmission, which
    // follows it into the calibration parts and was gone after the call without that bit.
    EXPECT_EQ(lumoGetOptions(H), 0x38080);
    EXPECT_TRUE(Dev(H).CurrentSet->CalibrationParts.Contains(cpTransmission));

    TsoOptions O = Dev(H).GetOptions();
    // soCheckFilter shows up in none of the public bits, so a caller of the C interface could not
    // restore it. Both setters must leave it alone.
    Dev(H).SetOptions(O.Include(soCheckFilter));
    lumoSetOptions(H, 0);
    lumoSetOptionsOnOff(H, 0x1, 1);
    EXPECT_TRUE(Dev(H).GetOptions().Contains(soCheckFilter));
    EXPECT_EQ(lumoGetOptions(H), 0x8001);

    const int32_t U = lumoCreateDeviceEx(5, 4711);
    lumoSetOptions(U, 0);
    // The fixed bits depend on the class: the USB device reports 0x6000 where the demo reports
    // 0x8000, even with everything switched off.
    EXPECT_EQ(lumoGetOptions(U), 0x6000);

    EXPECT_EQ(lumoGetOptions(99), -1010);
    lumoSetOptions(99, 0);  // logged only
    EXPECT_EQ(lumoGetOptions(H), 0x8001);
}

// A scripted device whose hardware initialisation raises what the test asks for.
class TRaisingDevice : public TScriptedDevice {
public:
    static const TScriptedDeviceClass* StaticClass() {
        // Built once, at the first call, with its parent class and a factory. CreateDevice and
        // ClassType both rely on this one object.
        static const TScriptedDeviceClass Class("TRaisingDevice", TScriptedDevice::StaticClass(),
                                                [] { return static_cast<TLumoHardwarePrim*>(new TRaisingDevice); });
        return &Class;
    }
    const TLumoClass* ClassType() const override { return StaticClass(); }
    int16_t Initialize(bool Force) override {
        // An empty Raise falls through to the ordinary initialisation, so the same device can fail
        // first and succeed later.
        if (Raise) Raise();
        return TScriptedDevice::Initialize(Force);
    }
    std::function<void()> Raise;
};

TEST_F(CapiLifecycle, InitialisationFailuresOfEveryKindBecomeCodes) {
    const int32_t H = DeviceList().AddEx(CreateDevice<TRaisingDevice>());
    Files(H);
    auto& D = static_cast<TRaisingDevice&>(Dev(H));
    struct Case {
        const char* Name;
        std::function<void()> Raise;
        int32_t Code;
        const char* Line;  // besides the log, nil for none
    };
    // Errors with a code keep it and print no generic line; those without one become -1 and do.
    // EPrivilege becomes -6, so lumoInitialize is one of the exports that translate it.
    const Case Cases[] = {
        {"coded", [] { throw ELumoError("Shutter stuck", -53); }, -53, nullptr},
        {"codeless", [] { throw Exception("no code"); }, -1, "Generic exception: no code"},
        {"std", [] { throw std::runtime_error("runtime"); }, -1, "Generic exception: runtime"},
        {"memory", [] { throw std::bad_alloc(); }, -1, "Generic exception: std::bad_alloc"},
        {"int", [] { throw 42; }, -1, "Generic exception: unknown exception"},
        {"privilege", [] { throw EPrivilege("not privileged"); }, -6, nullptr},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        D.Raise = C.Raise;
        Out.clear();
        EXPECT_EQ(lumoInitialize(H, 0), C.Code);
        EXPECT_EQ(OutBesideTheBusStart(), C.Line ? std::vector<std::string>{C.Line} : std::vector<std::string>{});
    }

    // From level 1 a failure without a code prints two lines, the log entry and the generic line
    // that appeared at level -1 as well.
    SetDebugLevel(1);
    D.Raise = [] { throw Exception("no code"); };
    Out.clear();
    EXPECT_EQ(lumoInitialize(H, 0), -1);
    EXPECT_EQ(OutBesideTheBusStart(), (std::vector<std::string>{"Error \"no code\" (-1) a.k.a \"Unknown Error\"",
                                             "Generic exception: no code"}));
    char B[1000];
    EXPECT_STREQ(lumoGetErrorMessageA(-1, B, sizeof B), "Unknown Error\nno code");
    // The detail kept for -1 is handed out once, so the second read gives the bare text.
    EXPECT_STREQ(lumoGetErrorMessageA(-1, B, sizeof B), "Unknown Error");
    D.Raise = nullptr;
    // With nothing raised the same device initialises, so the failures before left nothing behind
    // that blocks it.
    EXPECT_EQ(lumoInitialize(H, 0), 0);
}

// Simulated spectrometers on the test's own bus; the library delivers arrivals and removals at
// every call that reaches the device list.
class CapiHotPlug : public CapiLifecycle {
protected:
    void SetUp() override {
        CapiLifecycle::SetUp();
        // Monitoring starts here and not earlier because the members below have replaced the USB
        // backend by the time SetUp runs, so it watches the simulated bus.
        USBDevices()->StartMonitoring();
    }
    std::shared_ptr<SimLumoDevice> Electronics(const std::string& Serial) {
        auto D = std::make_shared<SimLumoDevice>(SimLumoModel::LUMO7, true);
        // The serial number sits in a record of the filter controller. It is written before the
        // device is plugged in, so it is already there when the library looks for it.
        D->I2C().Controller().WriteRecord(SimFilterController::RecordKind::Valid, 15, 0x106, Serial);
        return D;
    }

    std::shared_ptr<sim::usb::SimBus> Bus = std::make_shared<sim::usb::SimBus>();
    // Must stay below Bus, which it takes as its value. Members are destroyed in reverse order, so
    // the override ends before the fixture gives up its bus.
    station::ScopedOverride<std::shared_ptr<usb::UsbBackend>> Override{usb::SetBackendOverride, Bus};
};

TEST_F(CapiHotPlug, TypeOptionsFollowTheBus) {
    Bus->Plug(Electronics("4711"), 0x14100000);
    Bus->Plug(Electronics("4712"), 0x14200000);
    ASSERT_EQ(lumoGetDeviceTypeOptions(5), 2);
    // The option of a USB spectrometer is its serial number, so lumoCreateDeviceEx(5, 4711) picks
    // a unit and not a position in the list.
    EXPECT_EQ(lumoGetDeviceTypeOption(5, 0), 4711);
    EXPECT_EQ(lumoGetDeviceTypeOption(5, 1), 4712);
    EXPECT_EQ(OptionName(5, 0), "4711");
    EXPECT_EQ(OptionName(5, 1), "4712");
    // An index past the end gives -1 and "N/A", which differs from the -57 and empty name of an
    // unknown type.
    EXPECT_EQ(lumoGetDeviceTypeOption(5, 2), -1);
    EXPECT_EQ(OptionName(5, 2), "N/A");
}

TEST_F(CapiHotPlug, ADeviceCreatedBeforeItsSpectrometerArrives) {
    // Creation needs no hardware: the handle is given out for a serial number that is not on the
    // bus, and initialisation is what fails, with -14.
    const int32_t H = lumoCreateDeviceEx(5, 1234);
    ASSERT_EQ(H, 0);
    Files(H, "[Spectrometer]\nPixel=64\nActivePixel=64\nFilter=1\nShutter=1\n");
    EXPECT_EQ(lumoInitialize(H, 0), -14);
    EXPECT_EQ(OptionName(5, 0), "1234??");

    Bus->Plug(Electronics("1234"), 0x14100000);
    EXPECT_EQ(OptionName(5, 0), "1234");
    // The handle made before the arrival is used again; it need not be created anew.
    EXPECT_EQ(lumoInitialize(H, 0), 0);
    EXPECT_EQ(lumoGetInitialized(H), 1);
}

// The directions from the USB spectrometer to the demo device (the others in
// ChangeAndInitialiseKeepTheHandle): the settings come along, the class decides the rest.
TEST_F(CapiHotPlug, FromTheUsbSpectrometerToTheDemoDevice) {
    Bus->Plug(Electronics("4711"), 0x14100000);
    struct Case {
        const char* Name;
        int32_t (*Replace)(int32_t Usb);  // answers the handle that holds the new device
        int32_t Type, Option, Initialized;
    };
    // A change of class starts uninitialised, while an assignment makes the target a USB device
    // with the serial number and the initialised state of its source.
    const Case Cases[] = {
        {"changed into a demo device",
         [](int32_t Usb) {
             EXPECT_EQ(lumoChangeDevice(Usb, 3, 0), Usb);
             return Usb;
         },
         3, 0, 0},
        {"assigned onto a demo device",
         [](int32_t Usb) {
             const int32_t Demo = lumoCreateDevice();
             EXPECT_EQ(lumoAssignDeviceEx(Usb, Demo, 2), 0);
             return Demo;
         },
         5, 4711, 1},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const int32_t U = lumoCreateDeviceEx(5, 4711);
        Files(U, "[Spectrometer]\nPixel=64\nActivePixel=64\nFilter=1\nShutter=1\n[Sensor]\nOdd.Factor=2\n");
        ASSERT_EQ(lumoInitialize(U, 0), 0);
        TLumoHardwarePrim* Usb = &Dev(U);
        // Set on the object after initialisation and found in no file, so the 250 expected below
        // must have been copied from one device to the other.
        Usb->SetIntegrationTime(250);

        const int32_t H = C.Replace(U);
        EXPECT_EQ(lumoGetDeviceType(H), C.Type);
        EXPECT_EQ(lumoGetDeviceOption(H), C.Option);
        EXPECT_EQ(lumoGetInitialized(H), C.Initialized);
        EXPECT_EQ(Dev(H).ConfigFileName, Path("dev.ini"));
        EXPECT_EQ(Dev(H).GetPixels(), 64);
        EXPECT_EQ(Dev(H).GetIntegrationTime(), 250);
        // Matches in the assignment row alone, since a demo has no such correction. The 2 is the
        // Odd.Factor from the configuration text.
        if (const auto* Copy = dynamic_cast<const TLumo7WinUSB*>(&Dev(H))) {
            EXPECT_EQ(Copy->OddCorrection.Factor, 2);
        }
        // When the device was changed in place, H equals U and Usb points to the replaced object,
        // so it may be looked at only if the source has a handle of its own.
        if (H != U) {
            EXPECT_EQ(&Dev(U), Usb);  // the source stays as it was
            EXPECT_EQ(lumoGetInitialized(U), 1);
        }
        // The new device initialises as one of its class.
        EXPECT_EQ(lumoInitialize(H, 0), 0);
        EXPECT_EQ(lumoGetInitialized(H), 1);

        // Both handles are released before the next row, which again creates a device for the same
        // serial number.
        EXPECT_EQ(lumoDoneDevice(H), 0);
        if (H != U) {
            EXPECT_EQ(lumoDoneDevice(U), 0);
        }
    }
}

}  // namespace
}  // namespace lumo::test
