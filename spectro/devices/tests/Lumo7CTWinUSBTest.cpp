// The USB spectrometer model on the simulated bus: class identity and type options, the binding
// to its transport, the properties a new device reports and the start-up step.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "devices/Lumo7CTWinUSB.h"
#include "devices/LumoDeviceList.h"
#include "devices/tests/Lumo7CTWinUSBTestAccess.h"
#include "usb/Lumo7IfeHardware.h"
#include "usb/tests/LumoUsbTestSupport.h"
#include "usb/zkMacUSBDevices.h"

namespace lumo {
namespace test {
namespace lumo7_ct_win_usb_test {
namespace {

using Access = TLumo7WinUSBTestAccess;

using DevicePtr = TLumoDeviceOwner<TLumo7WinUSB>;

// Checks how a spectrometer device finds, holds and releases its USB transport, and what it
// reports before it is initialised. New creates a device without a transport; GetUSBLumo looks one
// up by the device option, while HeldUSBLumo shows what is held without a lookup. With no
// electronics plugged the lookup raises -14 but, for an option other than 0, still leaves a
// placeholder bound, and several tests use this to get a bound device. The transports live in a
// registry shared with the device class and the device list.
class UsbModel : public LumoUsbFixture {
protected:
    void SetUp() override {
        LumoUsbFixture::SetUp();
        USBDevices()->StartMonitoring();
    }
    void TearDown() override {
        // The level is global, so it is put back here, where it also happens after a failed test.
        SetDebugLogLevel(-1);
        LumoUsbFixture::TearDown();
    }
    static void SetDebugLogLevel(int32_t Level) { DebugLogLevel = Level; }
    // A device of the model created for Option, as the device list makes it.
    DevicePtr New(int32_t Option) {
        return DevicePtr(
            static_cast<TLumo7WinUSB*>(InternalDeviceList().CreateDevicePrim(USBInterfaceType, Option)));
    }
    static int32_t CodeOf(const std::function<void()>& Call) {
        try {
            Call();
        } catch (const Exception& E) {
            // An exception with help context 0 would look like no exception here, so this helper
            // suits errors that carry a code.
            return E.HelpContext();
        }
        return 0;
    }
};

TEST_F(UsbModel, ClassIdentityAndAnEmptyBus) {
    const TLumoClass* C = InternalDeviceList().GetLumoClass(USBInterfaceType);
    ASSERT_EQ(C, TLumo7WinUSB::StaticClass());
    EXPECT_EQ(C->GetDeviceTypeName(), "LUMO7CT-USB");
    EXPECT_FALSE(C->GetInterfaceHidden());
    EXPECT_EQ(C->TriggerCapabilities(), TTriggerCapabilities{tcShowACQState});
    // The type options come from the known transports. With none, the count is 0 and index 0
    // yields "N/A" and -1 instead of an error.
    EXPECT_EQ(C->GetDeviceTypeOptions(), 0);
    EXPECT_EQ(C->GetDeviceTypeOptionName(0), "N/A");
    EXPECT_EQ(C->GetDeviceTypeOption(0), -1);
}

TEST_F(UsbModel, NewDeviceSendsNothingAndReportsItsProperties) {
    // The recorder is emptied before the device is created, so the traffic check at the end covers
    // the constructor too.
    Clear();
    DevicePtr D = New(4711);
    EXPECT_EQ(D->HeldUSBLumo(), nullptr);
    EXPECT_EQ(D->GetIntTimeMin(), 40);
    EXPECT_EQ(D->IntTimeMax, 400);
    EXPECT_EQ(D->GetIntegrationTime(), 40);
    EXPECT_EQ(D->GetAccumulations(), 1);
    EXPECT_FALSE(D->GetHardwarePresent());
    EXPECT_EQ(D->GetI2CControllerAddress(), 41);

    // The options assigned here do not show in the getter, which reports what the device supports
    // in its present state.
    D->TriggerOptions = {trgForEachAutoRangeTrial, trgShowBusyState};
    EXPECT_EQ(D->GetTriggerOptions(), TTriggerOptions{trgAcceptOnlyWhenReady});
    EXPECT_TRUE(D->GetAcqStateLinePolarity() == D->AcqStateLinePolarity);
    D->AcqStateLinePolarity = true;
    // This source adds trgShowACQState to the reported options, and the polarity now reads false
    // although the field is true.
    D->TriggerSource = trgFlipFlop;
    EXPECT_EQ(D->GetTriggerOptions(), (TTriggerOptions{trgAcceptOnlyWhenReady, trgShowACQState}));
    EXPECT_FALSE(D->GetAcqStateLinePolarity());
    // Not initialised: the line is left alone.
    D->SetTriggerOptions({trgShowACQState});

    // A flash option of 0 is not kept; it reads back as 1.
    D->SetFlashOptions(0);
    EXPECT_EQ(D->GetFlashOptions(), 1);
    EXPECT_EQ(D->GetTriggerDelayTimeMax(), 16u);
    EXPECT_EQ(D->GetAccumulationsFactor(7), 1.0);

    const TsoOptions O = D->GetOptions();
    EXPECT_TRUE(O.Contains(soCanBoxCar));
    EXPECT_TRUE(O.Contains(soCanDCTempCorrection));
    EXPECT_FALSE(O.Contains(soCanMultiTrack));
    EXPECT_EQ(Traffic(), "");
}

TEST_F(UsbModel, AutoFlowTime) {
    DevicePtr D = New(4711);
    // A maximum of 0 lifts the limit on the integration time. With the default of 400, the 65535
    // set below could not bring the product near the overflow.
    D->IntTimeMax = 0;
    D->SetIntegrationTime(100);
    D->SetAccumulations(5);
    D->SetDelayTime(10);
    // 100 ms times 5 accumulations are 500. The delay of 10 counts once the trigger source is the
    // flip-flop, which makes 510.
    EXPECT_EQ(D->GetAutoFlowTime(), 500);
    D->TriggerSource = trgFlipFlop;
    EXPECT_EQ(D->GetAutoFlowTime(), 510);
    D->SetIntegrationTime(65535);
    D->AccumulationsMax = 65535;
    D->SetAccumulations(65535);
    // 65535 * 65535 is 4294836225, more than a signed 32-bit integer holds, so the result stops at
    // 2147483647.
    EXPECT_EQ(D->GetAutoFlowTime(), std::numeric_limits<int32_t>::max());
}

TEST_F(UsbModel, OptionZeroNeverBinds) {
    SetDebugLogLevel(3);
    DevicePtr D = New(0);
    // Option 0 stands for no serial: the lookup fails as for an absent one but leaves no
    // placeholder, so the registry stays empty.
    EXPECT_EQ(CodeOf([&] { D->GetUSBLumo(); }), -14);
    EXPECT_EQ(CodeOf([&] { D->GetDigitalIn(1); }), -14);
    EXPECT_EQ(D->HeldUSBLumo(), nullptr);
    EXPECT_TRUE(Wrote("Finding LUMO USB device with serial (0) failed"));
    EXPECT_EQ(USBDevices()->Count(), 0);
}

TEST_F(UsbModel, AbsentSerialBindsAPlaceholder) {
    DevicePtr D = New(4711);
    try {
        D->GetUSBLumo();
        FAIL();
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Error Get USB Driver");
        EXPECT_EQ(E.HelpContext(), -14);
    }
    TLUMO7USBHardware* P = D->HeldUSBLumo();
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(P->GetSerialNumber(), "4711??");
    EXPECT_EQ(P->LockCount(), 2);  // the lookup's and the device's

    const TLumoClass* C = TLumo7WinUSB::StaticClass();
    // The placeholder counts as a known transport, so the class now offers its serial as a type
    // option.
    EXPECT_EQ(C->GetDeviceTypeOptions(), 1);
    EXPECT_EQ(C->GetDeviceTypeOption(0), 4711);
    EXPECT_EQ(C->GetDeviceTypeOptionName(0), "4711??");

    // Another option lets the placeholder go.
    D->SetDeviceOption(99);
    EXPECT_EQ(D->HeldUSBLumo(), nullptr);
    EXPECT_EQ(P->LockCount(), 1);
    EXPECT_EQ(Traffic(), "");
}

TEST_F(UsbModel, FreeingTheTransportUnbinds) {
    DevicePtr D = New(4711);
    EXPECT_EQ(CodeOf([&] { D->GetUSBLumo(); }), -14);
    ASSERT_NE(D->HeldUSBLumo(), nullptr);
    // Freeing the transports must reset the pointer in the device, or it would be left pointing at
    // freed memory.
    USBDevices()->Clear();
    EXPECT_EQ(D->HeldUSBLumo(), nullptr);
}

TEST_F(UsbModel, UnloadWithABoundDeviceInTheList) {
    // This device belongs to the list and not to the test, so D must not be used once the library
    // is finalised.
    const int32_t H = InternalDeviceList().CreateDeviceEx(USBInterfaceType, 4711);
    auto* D = static_cast<TLumo7WinUSB*>(InternalDeviceList().GetDevice(H));
    EXPECT_EQ(CodeOf([&] { D->GetUSBLumo(); }), -14);
    // The device list's step frees the device before the registry frees the transports;
    // the sanitizers see the rest.
    FinalizeLibrary();
    // The library is started again so that the count below and the fixture's tear-down find it
    // initialised.
    InitializeLibrary();
    EXPECT_EQ(InternalDeviceList().Count(), 0);
}

TEST_F(UsbModel, DeviceListAccessDeliversArrivals) {
    DevicePtr D = New(4711);
    EXPECT_EQ(CodeOf([&] { D->GetUSBLumo(); }), -14);
    Bus->Plug(Lumo(sim::usb::SimLumoModel::LUMO7, true), LumoAt);
    // The call is made for its effect: it delivers the pending arrival. The count of 2 is the
    // placeholder plus the electronics just plugged.
    DeviceList();
    EXPECT_EQ(USBDevices()->Count(), 2);
}

TEST_F(UsbModel, AssignCopiesCorrectionsAndScan) {
    DevicePtr A = New(1), B = New(2);
    A->OddCorrection = {3, 4};
    A->EvenCorrection = {5, 6};
    A->ADCRef = 512;
    A->ADCCalib[2] = {-40, 0.5};
    Access::ScanSum(*A)[7] = 1234.5;
    Access::ScanCount(*A) = 9;
    Access::HasData(*A) = true;

    // Copying parameters takes the corrections and converter settings but leaves the target's scan
    // alone, so pixel 7 stays 0.
    A->AssignParameters(B.get());
    EXPECT_EQ(B->OddCorrection.Factor, 4);
    EXPECT_EQ(B->EvenCorrection.Offset, 5);
    EXPECT_EQ(B->ADCRef, 512);
    EXPECT_EQ(B->ADCCalib[2].Offs, -40);
    EXPECT_EQ(Access::ScanSum(*B)[7], 0);
    EXPECT_FALSE(B->GetHasData());

    DevicePtr C = New(3);
    // C is bound first, so that the check at the end can show the assignment releasing its
    // transport.
    EXPECT_EQ(CodeOf([&] { C->GetUSBLumo(); }), -14);
    ASSERT_NE(C->HeldUSBLumo(), nullptr);
    A->AssignDevice(C.get());
    EXPECT_EQ(C->OddCorrection.Offset, 3);
    EXPECT_EQ(Access::ScanSum(*C)[7], 1234.5);
    EXPECT_TRUE(C->GetHasData());
    // The scan sum and its data flag are copied, but the count of 9 is not: the target starts at
    // 0.
    EXPECT_EQ(Access::ScanCount(*C), 0u);
    EXPECT_EQ(C->HeldUSBLumo(), nullptr);
}

}  // namespace
}  // namespace lumo7_ct_win_usb_test
}  // namespace test
}  // namespace lumo
