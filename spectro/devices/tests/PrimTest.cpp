// The device base class: construction and destruction, class descriptor, options, CCD
// temperature, initialisation guard, device information and the base answers.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "devices/tests/DeviceTestSupport.h"
#include "base/zkNumNode.h"
#include "rtl/Timing.h"

namespace lumo {
namespace {

using test::CodeOf;
using test::DevicePtr;
using test::MakeDevice;
using test::WithDevice;

using DeviceBasics = WithDevice;

// The expected values are written out as literals, so a changed default shows up here. Other tests
// start from them, such as the seven dark-current times and the visible pixel count of 1.
TEST_F(DeviceBasics, FreshDeviceHasTheConstructionDefaults) {
    TLumoHardwarePrim& D = *Device;
    ASSERT_EQ(D.GetParamSets(), 1);
    // CurrentSet points into ParamList and does not own a set of its own. The assertion ends the
    // test early, since the getters below read through this pointer.
    ASSERT_EQ(D.CurrentSet, D.ParamList[0].get());
    EXPECT_EQ(D.ParamSetIndex, 0);
    EXPECT_EQ(D.GetIntegrationTime(), 0);
    EXPECT_EQ(D.GetAccumulations(), 1);
    // A fresh device requests filter 0 while its actual filter is -1, so the request and the state
    // differ from the start.
    EXPECT_EQ(D.GetNewDensityFilter(), 0);
    EXPECT_EQ(D.DensityFilter, -1);
    EXPECT_EQ(D.GetColormetricStart(), 380);
    EXPECT_EQ(D.GetColormetricStop(), 780);
    EXPECT_TRUE(D.GetNeedBackground());
    EXPECT_EQ(D.GetXArray(10), 10.0);
    EXPECT_EQ(D.GetSensitivity(10), 1.0);
    EXPECT_EQ(D.GetTransmission(10), 1.0);
    EXPECT_EQ(D.GetCalibrationParts(), AllCalibrationParts);

    std::vector<int32_t> Times;
    for (const TBackgroundRec& E : D.BackgroundArray) Times.push_back(E.Ms);
    EXPECT_EQ(Times, (std::vector<int32_t>{0, 100, 400, 800, 1200, 1700, 5000}));
    EXPECT_EQ(D.AutoIntegrationTimeMax, 5000);
    EXPECT_EQ(D.Timeout, 5000u);
    EXPECT_EQ(D.SkipLevel, -3.4E38);
    EXPECT_FALSE(D.SkipLevelEnabled);
    EXPECT_EQ(D.ScanMode, smContinuous);
    EXPECT_EQ(D.GetOptions(), (TsoOptions{soShutter, soFilter}));
    EXPECT_EQ(D.AutoIntegrationMinLevel, 0.5L);
    EXPECT_EQ(D.AutoIntegrationMaxLevel, 1.0L);
    EXPECT_EQ(D.RelativeSaturationMin, 15);
    EXPECT_EQ(D.RelativeSaturationMax, 99);
    EXPECT_EQ(D.AccumulationsMax, 65535);
    EXPECT_EQ(D.IntTimeMax, 65535);
    EXPECT_EQ(D.AdcBits, 15);
    EXPECT_EQ(D.MaxCounts, 0);
    EXPECT_EQ(D.GetPixels(), 0);
    EXPECT_EQ(D.VisiblePixels, 1);
    EXPECT_EQ(D.DeadPixels, 0);
    // Until a temperature has been read the value is NaN, which keeps it apart from a true reading
    // of 0 and needs isnan to test.
    EXPECT_TRUE(std::isnan(D.CCDTemperature));
    EXPECT_TRUE(std::isnan(D.GetDCCCDTemperature()));
    EXPECT_EQ(D.AcqStateLine, 1);
    EXPECT_EQ(D.BusyStateLine, 2);
    EXPECT_TRUE(D.GetAcqStateLinePolarity());
    EXPECT_TRUE(D.GetBusyStateLinePolarity());
    EXPECT_EQ(D.BackgroundRemeasureInterval, 1800000u);
    EXPECT_TRUE(D.Enabled);
    EXPECT_FALSE(D.Initialized);
    EXPECT_EQ(D.ShutterState, ssInvalid);
    EXPECT_EQ(D.DensityFactors, (TDensityFactors{1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(D.Viso100Factors, (TViso100Factors{1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(D.WLCoefficients, (std::array<Extended, 5>{0, 1, 0, 0, 0}));
    for (const TLinearityRec& L : D.Linearity) {
        EXPECT_EQ(L.Counts, 2147483647);
        EXPECT_EQ(L.Factor, 1.0L);
        EXPECT_EQ(L.Slope, 0.0L);
    }
    EXPECT_EQ(D.SpecialPixels, TIArray{});
    // The last elements are sampled, so an initial fill that stopped short of the full 4096
    // entries or the eighth filter would be noticed.
    EXPECT_EQ(D.SpectralSensitivity[4095], 1.0f);
    EXPECT_EQ(D.DensitySpectral[7][4095], 1.0f);
    EXPECT_EQ(D.Transmission[0], 1.0f);

    // The assertion stops the test on a null node before the lines below dereference it.
    ASSERT_NE(D.TemperatureFit, nullptr);
    EXPECT_EQ(D.TemperatureFit->GetName(), "TempeatureFit");
    EXPECT_EQ(D.TemperatureFit->GetXDim(), 0);
    EXPECT_EQ(D.TemperatureFit->GetYDim(), 1);
    EXPECT_EQ(D.TemperatureFit->GetDataType(), dtExtended);
    EXPECT_EQ(D.TemperatureFit->GetAttribute(), TZkDataNodeAttributes{dnaSystem});
    EXPECT_EQ(D.TemperatureFit->GetOwner(), nullptr);
    EXPECT_TRUE(D.TemperatureFit->GetLocked());
}

// Facts about a device type are answered by its class descriptor, without the need for an
// instance. Comparing descriptors by address works because StaticClass hands out the same object
// each time.
TEST_F(DeviceBasics, ClassDescriptorAnswersAndPublishesVisoType) {
    const TLumoClass* C = Device->ClassType();
    EXPECT_EQ(C, TLumoHardwarePrim::StaticClass());
    EXPECT_EQ(C->ClassName(), "TLumoHardwarePrim");
    EXPECT_TRUE(Device->InheritsFrom(TComponentBase::StaticClass()));
    // The base class stands for no real device type, so it answers -1 or "unknown" here, and
    // derived descriptors can be told apart from it.
    EXPECT_EQ(C->GetDeviceTypeOptions(), -1);
    EXPECT_EQ(C->GetDeviceTypeOption(0), -1);
    EXPECT_EQ(C->GetInterfaceTypeID(), -1);
    EXPECT_EQ(C->GetDeviceTypeOptionName(0), "unknown");
    EXPECT_EQ(C->GetDeviceTypeName(), "unknown");
    EXPECT_FALSE(C->GetInterfaceHidden());
    EXPECT_EQ(C->DefaultRelativeSaturationMin(), 15);
    EXPECT_EQ(C->DefaultRelativeSaturationMax(), 99);
    EXPECT_EQ(C->DefaultADCBits(), 15);
    EXPECT_EQ(C->DefaultAccumulationsMax(), 65535);
    EXPECT_EQ(C->DefaultOptions(), (TsoOptions{soShutter, soFilter}));
    EXPECT_TRUE(Device->GetTriggerCapabilities().Empty());

    // The property is looked up by name at run time and its value is exchanged as the enumerator's
    // name. A value assigned to the field reads back as "ttVISO200", and the text "ttVISO150"
    // written through the property arrives in the field.
    const TPropInfo* Prop = GetPropInfo(Device.get(), "VISOType");
    ASSERT_NE(Prop, nullptr);
    Device->VISOType = ttVISO200;
    EXPECT_EQ(GetEnumProp(Device.get(), Prop), "ttVISO200");
    SetEnumProp(Device.get(), Prop, "ttVISO150");
    EXPECT_EQ(Device->VISOType, ttVISO150);
}

// A device class whose construction fails in a late step, after sets, arrays and nodes exist;
// Steps records how far each construction got.
std::vector<std::string> Steps;

// Each override logs its name in Steps, and two of them can throw, so a test can see both the
// order of construction and what happens when it breaks off.
class TFailingDevice : public TLumoHardwarePrim {
public:
    static const TLumoClass* StaticClass() {
        // The static local is built on first use and then shared. The parent descriptor is what
        // InheritsFrom follows, and the lambda creates an object of this class for code that knows
        // just the descriptor.
        static const TLumoClass Class("TFailingDevice", TLumoHardwarePrim::StaticClass(),
                                      [] () -> TLumoHardwarePrim* { return new TFailingDevice; });
        return &Class;
    }
    // Without this override an instance would report the descriptor of its base class.
    const TLumoClass* ClassType() const override { return StaticClass(); }

    // The switches are static because they must be set before the object exists. They outlive each
    // device, so a test has to clear them again.
    static inline bool FailInInit = false;
    static inline bool FailInAfterConstruction = false;

protected:
    void Init() override {
        // The base runs first, so the failure strikes when its sets, arrays and nodes already
        // exist and have to be freed.
        TLumoHardwarePrim::Init();
        Steps.push_back("init");
        if (FailInInit) throw ELumoError("late failure", -14);
    }
    void AfterConstruction() override {
        Steps.push_back("after");
        if (FailInAfterConstruction) throw ELumoError("after failure", -3);
    }
    // During a C++ base constructor a virtual call would not reach this override. That "scan mode"
    // gets logged shows that this part of the setup runs after the constructor.
    void SetScanMode(TScanMode Value) override {
        TLumoHardwarePrim::SetScanMode(Value);
        Steps.push_back("scan mode");
    }
    void Destroy() noexcept override {
        // Logged before the base class tears down, and seen after failed as well as successful
        // construction, so one cleanup path must cope with both.
        Steps.push_back("destroy");
        TLumoHardwarePrim::Destroy();
    }
};

// Whichever step throws, CreateDevice must run Destroy once and pass the original error code on to
// the caller, who never receives a pointer to free.
TEST(DeviceConstruction, FailureFreesThePartlyBuiltDevice) {
    InitializeLibrary();
    struct Case {
        bool FailInInit, FailInAfter;
        int Code;
        std::vector<std::string> Steps;
    };
    // A failure in Init skips AfterConstruction, so "after" is absent from the first row. In both
    // rows "destroy" comes last and once.
    const Case Cases[] = {
        {true, false, -14, {"scan mode", "init", "destroy"}},
        {false, true, -3, {"scan mode", "init", "after", "destroy"}},
    };
    for (const Case& C : Cases) {
        Steps.clear();
        TFailingDevice::FailInInit = C.FailInInit;
        TFailingDevice::FailInAfterConstruction = C.FailInAfter;
        EXPECT_EQ(CodeOf([] { CreateDevice<TFailingDevice>(); }), C.Code);
        EXPECT_EQ(Steps, C.Steps);
    }
    // The static switches are cleared first, since the device built next is meant to succeed.
    TFailingDevice::FailInInit = TFailingDevice::FailInAfterConstruction = false;
    Steps.clear();
    DevicePtr<TFailingDevice> D = MakeDevice<TFailingDevice>();
    EXPECT_EQ(D->ClassType()->ClassName(), "TFailingDevice");
    EXPECT_TRUE(D->InheritsFrom(TLumoHardwarePrim::StaticClass()));
    // Freed here so that "destroy" is in the log before the comparison and the device is gone
    // before FinalizeLibrary.
    D.reset();
    EXPECT_EQ(Steps, (std::vector<std::string>{"scan mode", "init", "after", "destroy"}));
    FinalizeLibrary();
}

// SetOptions compares the old and new state of soUseDarkcurrentArray. A change of that option
// decides NeedBackground anew, while changes to other options leave the flag alone.
TEST_F(DeviceBasics, OptionsSwitchTheDarkArrayBackgroundRule) {
    struct Case {
        const char* Name;
        TDateTime DarkStamp;
        TsoOptions Before, After;
        bool NeedBefore, NeedAfter;
    };
    const TsoOptions Plain{soShutter};
    const TsoOptions Dark{soShutter, soUseDarkcurrentArray};
    // Switching on needs a background unless the array has been measured, which a non-zero stamp
    // shows: 0 gives true, 45000.5 gives false. Switching off gives true even with a stamp, as the
    // array no longer supplies the background.
    const Case Cases[] = {
        {"on without a measured array", 0, Plain, Dark, false, true},
        {"on after a measured array", 45000.5, Plain, Dark, true, false},
        {"off", 45000.5, Dark, Plain, false, true},
        {"others, flag clear", 0, Plain, TsoOptions{soFilter, soAutorangeMeasurement}, false, false},
        {"others, flag set", 0, Dark, Dark + TsoOptions{soFilter}, true, true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Options is assigned directly to set up the starting state without triggering the rule.
        // The stamp and flag must also be in place before SetOptions reads them.
        Device->Options = C.Before;
        Device->DarkArrayTimeStamp = C.DarkStamp;
        Device->SetNeedBackground(C.NeedBefore);
        Device->SetOptions(C.After);
        EXPECT_EQ(Device->CurrentSet->NeedBackground, C.NeedAfter);
        EXPECT_EQ(Device->Options, C.After);
    }
    // The capability options are kept in the field but filtered out by GetOptions, so of these
    // four just soShutter is reported. Code that needs the capabilities must read Options.
    const TsoOptions WithCapabilities{soShutter, soCanBoxCar, soCanDCTempCorrection, soCanMultiTrack};
    Device->SetOptions(WithCapabilities);
    EXPECT_EQ(Device->Options, WithCapabilities);
    EXPECT_EQ(Device->GetOptions(), TsoOptions{soShutter});
}

// A device whose external ADC channel 0 reads a settable temperature.
class TThermometerDevice : public TLumoHardwarePrim {
public:
    static const TLumoClass* StaticClass() {
        static const TLumoClass Class("TThermometerDevice", TLumoHardwarePrim::StaticClass(),
                                      [] () -> TLumoHardwarePrim* { return new TThermometerDevice; });
        return &Class;
    }
    const TLumoClass* ClassType() const override { return StaticClass(); }
    // The same reading is returned for any channel. The counter shows whether the hardware was
    // asked at all, which the returned temperature alone cannot tell.
    double GetExternalADC(int32_t) override {
        ++Reads;
        return Reading;
    }
    double Reading = 20.0;
    int Reads = 0;
};

// GetCurrentCCDTemperature reads afresh and checks the limit, while GetCCDTemperature returns the
// stored value until it is more than 30000 ms old.
TEST(DeviceCCDTemperature, ReadingsAreCheckedStampedAndCached) {
    InitializeLibrary();
    VirtualTime Clock(45000.0);
    // TDateTime counts in days, so this is the fraction of a day that makes one millisecond.
    const double Ms = 1 / MSecsPerDay;
    DevicePtr<TThermometerDevice> D = MakeDevice<TThermometerDevice>();

    // Without soGetTemperature: NaN, the time stamped all the same.
    EXPECT_TRUE(std::isnan(D->GetCurrentCCDTemperature()));
    EXPECT_EQ(D->CCDTemperatureTime, Clock.Now());
    EXPECT_EQ(D->Reads, 0);

    D->SetOptions(D->Options + TsoOptions{soGetTemperature});
    D->MaxCCDTemperature = 25;
    D->Reading = 25.5;
    // Handlers are tried in order, so the one for ELumoError has to stand before the one for
    // Exception, or the more specific type would be caught unnoticed.
    try {
        D->GetCurrentCCDTemperature();
        ADD_FAILURE() << "no exception";
    } catch (const ELumoError&) {
        ADD_FAILURE() << "the general exception is expected";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "CCD Temperature 25.5");
        EXPECT_EQ(E.HelpContext(), -13);
    }
    // The reading is stored before the limit check raises, so the excessive temperature remains
    // available to whoever handles the exception.
    EXPECT_EQ(D->CCDTemperature, 25.5);

    D->Reading = 20.0;
    // The stored 25.5 is above the limit of 25, yet it is returned without a second exception,
    // since the check belongs to a fresh reading.
    EXPECT_EQ(D->GetCCDTemperature(), 25.5);  // cached
    Clock.Advance(30001);
    EXPECT_EQ(D->GetCCDTemperature(), 20.0);
    D->Reading = 21.0;
    // At exactly 30000 ms the old value still stands, and the next millisecond brings the new
    // reading.
    Clock.Advance(30000);
    EXPECT_EQ(D->GetCCDTemperature(), 20.0);
    Clock.Advance(1);
    EXPECT_EQ(D->GetCCDTemperature(), 21.0);
    D->Reading = 22.0;
    // The clock goes back 31 s, so the stamp lies in the future and the plain age is negative.
    // Testing just for an age above 30000 would hold on to 21.0 until the clock caught up.
    Clock.Set(Clock.Now() - 31000 * Ms);  // a clock stepped back must not freeze the reading
    EXPECT_EQ(D->GetCCDTemperature(), 22.0);
    D.reset();
    FinalizeLibrary();
}

// A device whose Initialize can be told to succeed; counts its calls.
class TInitDevice : public TLumoHardwarePrim {
public:
    static const TLumoClass* StaticClass() {
        static const TLumoClass Class("TInitDevice", TLumoHardwarePrim::StaticClass(),
                                      [] () -> TLumoHardwarePrim* { return new TInitDevice; });
        return &Class;
    }
    const TLumoClass* ClassType() const override { return StaticClass(); }
    // Initialized is kept in step with the result, because ForceInitialized relies on it to decide
    // whether another call is needed. The argument is recorded to show that force was requested.
    int16_t Initialize(bool Force) override {
        Calls.push_back(Force);
        Initialized = Succeeds;
        return Succeeds ? 0 : -14;
    }
    bool Succeeds = false;
    std::vector<bool> Calls;
};

// The first call fails and raises, the second succeeds, and the third finds the device initialised
// and does nothing. Three requests therefore leave two entries in Calls.
TEST(DeviceInitialization, ForceInitializedInitialisesOnceOrRaises) {
    InitializeLibrary();
    DevicePtr<TInitDevice> D = MakeDevice<TInitDevice>();
    try {
        D->ForceInitialized();
        ADD_FAILURE() << "no exception";
    } catch (const ELumoError& E) {
        EXPECT_EQ(E.Message(), "Failed to initialize Hardware");
        EXPECT_EQ(E.HelpContext(), -14);
    }
    D->Succeeds = true;
    D->ForceInitialized();
    D->ForceInitialized();
    EXPECT_EQ(D->Calls, (std::vector<bool>{true, true}));
    D.reset();

    // The base class returns -1 from Initialize, yet ForceInitialized raises -14: a failed attempt
    // is reported under one fixed code, not under the value returned.
    DevicePtr<> Base = MakeDevice();
    EXPECT_EQ(Base->Initialize(false), -1);
    EXPECT_EQ(CodeOf([&] { Base->ForceInitialized(); }), -14);
    Base.reset();
    FinalizeLibrary();
}

// The index selects the text: 0 the device serial, 4 the VISO serial, 2 a summary of both with the
// main properties. Other indices give an empty string, not an error.
TEST_F(DeviceBasics, DeviceInformationTexts) {
    Device->TypeName = "X";
    Device->MaxCounts = 31130;
    Device->DeviceSerial = "S1";
    Device->VisoSerial = "V7";
    Device->SetPixels(1024);
    Device->SetVisiblePixels(1000);
    // VisoSerial is already "V7" here but does not appear, because the summary leaves out both
    // VISO fields until VISOType names a type.
    EXPECT_EQ(Device->GetDeviceSerialNumber(2),
              "Type: X;ADC-Bits: 15;MaxAdcRange: 31130;SerialNumber: S1;Pixels: 1024;ActivePixels: 1000;");
    Device->VISOType = ttVISO100;
    EXPECT_EQ(Device->GetDeviceSerialNumber(2),
              "Type: X;ADC-Bits: 15;MaxAdcRange: 31130;SerialNumber: S1;VISOType: ttVISO100;"
              "VISOSerial: V7;Pixels: 1024;ActivePixels: 1000;");
    EXPECT_EQ(Device->GetDeviceSerialNumber(0), "S1");
    EXPECT_EQ(Device->GetDeviceSerialNumber(4), "V7");
    for (int32_t Index : {-1, 1, 3, 5}) EXPECT_EQ(Device->GetDeviceSerialNumber(Index), "") << Index;
    // The base class cannot store a serial number, so it answers false and must leave the present
    // one as it was.
    EXPECT_FALSE(Device->SetDeviceSerialNumber(0, "S2"));
    EXPECT_EQ(Device->DeviceSerial, "S1");
}

// Shows how a device behaves where its class overrides nothing: some operations raise, some return
// an error code or false, and others give a neutral answer that lets a measurement go on.
TEST_F(DeviceBasics, BaseAnswersOfTheHardwareOperations) {
    TLumoHardwarePrim& D = *Device;
    try {
        D.GetExternalADC(0);
        ADD_FAILURE() << "no exception";
    } catch (const ELumoError& E) {
        EXPECT_EQ(E.Message(), "Hardware: No external ADC");
        EXPECT_EQ(E.HelpContext(), -52);
    }
    // The code is also kept in Error, so it can still be queried after the exception has been
    // handled.
    EXPECT_EQ(D.Error, -52);

    struct PinCase {
        std::function<void()> Call;
        const char* Message;
    };
    const PinCase Pins[] = {
        {[&] { D.GetDigitalOut(3); }, "GetDigitalOut: Invalid Pin 3"},
        {[&] { D.GetDigitalIn(-2); }, "GetDigitalIn: Invalid Pin -2"},
        {[&] { D.SetDigitalOut(7, true); }, "SetDigitalOut: Invalid Pin 7"},
    };
    // The message must carry the pin as it was passed, negative ones included. Exception is caught
    // here, in contrast to the ELumoError expected for the ADC.
    for (const PinCase& P : Pins) {
        try {
            P.Call();
            ADD_FAILURE() << "no exception: " << P.Message;
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), P.Message);
            EXPECT_EQ(E.HelpContext(), -59);
        }
    }

    EXPECT_EQ(D.MultiTrackReadData(0), -25);
    EXPECT_EQ(D.MultiTrackCopyData(0), -25);
    uint8_t Buffer[4] = {};
    // The bus operations report failure through their result and do not raise, so callers have to
    // check it before using the buffer.
    EXPECT_FALSE(D.ReadI2C(0x50, Buffer, 4));
    EXPECT_FALSE(D.WriteI2C(0x50, Buffer, 4));
    EXPECT_FALSE(D.ReadI2CEProm(0x50, Buffer, 0, 4, 4));
    EXPECT_FALSE(D.WriteI2CEProm(0x50, Buffer, 0, 4, 4));
    EXPECT_TRUE(D.PrepareMeasurement());
    EXPECT_FALSE(D.GetHardwarePresent());
    EXPECT_FALSE(D.GetHasData());
    EXPECT_TRUE(D.GetFlipFlop());
    EXPECT_TRUE(D.GetReady());
    EXPECT_EQ(D.GetTriggerDelayTimeMax(), 65535u);
    EXPECT_EQ(D.GetCCDTemperatureUpdateTime(), 30000);
    EXPECT_EQ(D.GetAccumulationsFactor(7), 7.0);
    // A value other than 0 is planted so that the reset done by StartMeasure can be seen.
    D.AcqTime = 12;
    EXPECT_EQ(D.StartMeasure(), 0);
    EXPECT_EQ(D.AcqTime, 0u);
    // Starting succeeds in the base class but there is no source of data, so a derived device has
    // to supply its own ReadData.
    EXPECT_THROW(D.ReadData(), Exception);

    // Error is limited to the 16-bit range by saturation. Wrapping would turn -70000 into -4464,
    // which looks like a different code.
    D.SetError(-70000);
    EXPECT_EQ(D.Error, -32768);
    D.SetError(40000);
    EXPECT_EQ(D.Error, 32767);

    // With the grid off the time stays at 100. For 4 accumulations the result is 500, five times
    // the integration time and not four.
    D.IntegrationTimeStep = 0;
    D.SetIntegrationTime(100);
    D.SetAccumulations(4);
    EXPECT_EQ(D.GetAutoFlowTime(), 500);
    // The limit is lifted first, or the accumulations would be clamped to 65535. The product of
    // the two largest values is far beyond int32, so the result has to stop at 2147483647 and not
    // overflow.
    D.AccumulationsMax = 2147483647;
    D.SetIntegrationTime(2147483647);
    D.SetAccumulations(2147483647);
    EXPECT_EQ(D.GetAutoFlowTime(), 2147483647);
}

}  // namespace
}  // namespace lumo
