// The device list: slots and handles, the class registry, replacing and copying devices, the
// access hook, and what start-up and shut-down do to the list.

#include <string>
#include <vector>

#include "devices/Lumo7CTWinUSB.h"
#include "devices/LumoDeviceList.h"
#include "devices/LumoTest.h"
#include "devices/tests/DeviceTestSupport.h"
#include "devices/tests/support/ScriptedDevice.h"

namespace lumo::test {
namespace {

// What happened to recording devices: the options of the ones freed, in order, and Stop calls.
std::vector<int32_t> FreedOptions;
int StopCalls = 0;
// While set, SetPixels of a recording device raises: a copy onto one fails part way.
bool FailSetPixels = false;

class TTestDeviceClass : public TLumoClass {
public:
    // Passes the New function on to TLumoClass and keeps the ID and hidden flag itself, since the
    // list asks for those two through the virtual getters below. Every test class has
    // TLumoHardwarePrim as its parent class.
    TTestDeviceClass(std::string Name, TNewInstance New, int32_t ID, bool Hidden = false)
        : TLumoClass(std::move(Name), TLumoHardwarePrim::StaticClass(), New), FID(ID), FHidden(Hidden) {}
    int32_t GetInterfaceTypeID() const override { return FID; }
    bool GetInterfaceHidden() const override { return FHidden; }

private:
    int32_t FID;
    bool FHidden;
};

// A device class of interface type 12 that records being stopped and freed.
class TRecordingDevice : public TLumoHardwarePrim {
public:
    static TLumoHardwarePrim* New() { return new TRecordingDevice; }
    static const TTestDeviceClass* StaticClass() {
        // One static object per class, so every call returns the same address. The registry tests
        // compare these pointers, and adding this class twice must be recognisable as adding the
        // same one.
        static const TTestDeviceClass Class("TRecordingDevice", &New, 12);
        return &Class;
    }
    const TLumoClass* ClassType() const override { return StaticClass(); }

    void Stop() override { ++StopCalls; }
    void SetPixels(int16_t Value) override {
        // Raised before the base setter runs, so the target is left half copied. The code -77 is
        // used nowhere else here, which lets a test tell this failure from the list's own errors
        // such as -3.
        if (FailSetPixels) throw ELumoError("copy refused", -77);
        TLumoHardwarePrim::SetPixels(Value);
    }

protected:
    void Destroy() noexcept override {
        // The option is read before the base Destroy runs, so the record does not depend on the
        // object outliving that call.
        FreedOptions.push_back(DeviceOption);
        TLumoHardwarePrim::Destroy();
    }
};

// A registered class that refuses to make devices.
const TTestDeviceClass* HiddenClass() {
    // Shares the working New function of the recording device, so a refusal to create type 13 can
    // only come from the hidden flag and not from a missing factory.
    static const TTestDeviceClass Class("THiddenDevice", &TRecordingDevice::New, 13, true);
    return &Class;
}

class DeviceListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before AddClass: the library start fills the list with its built-in classes,
        // and the test classes are added on top of them.
        InitializeLibrary();
        // These records are globals and outlive a test. The previous TearDown frees the remaining
        // devices and so may have added entries after its test ended.
        FreedOptions.clear();
        StopCalls = 0;
        FailSetPixels = false;
        List().AddClass(TScriptedDevice::StaticClass());
        List().AddClass(TRecordingDevice::StaticClass());
        List().AddClass(HiddenClass());
    }
    void TearDown() override {
        FailSetPixels = false;
        FinalizeLibrary();
    }
    // Goes through InternalDeviceList and not DeviceList, so the fixture's own accesses do not
    // call the access hook that one of the tests counts.
    static TLumoDeviceList& List() { return InternalDeviceList(); }
};

// Returns an empty string when nothing is raised, so comparing with a non-empty text also fails if
// the exception is missing.
template <class Fn>
std::string MessageOf(Fn&& Call) {
    try {
        Call();
    } catch (const Exception& E) {
        return E.Message();
    }
    return {};
}

// Checks both the exact text and the code -1010 that all handle errors share. An exception of
// another type is not caught here and fails the test by itself.
template <class Fn>
void ExpectHandleError(Fn&& Call, const std::string& Message) {
    try {
        Call();
        ADD_FAILURE() << "no exception, expected " << Message;
    } catch (const ELumoError& E) {
        EXPECT_EQ(E.Message(), Message);
        EXPECT_EQ(E.HelpContext(), -1010);
    }
}

TEST_F(DeviceListTest, NewDevicesTakeTheHighestEmptySlot) {
    // An empty list has no free slot, so the first three devices extend it to slots 0, 1 and 2.
    // After 0 and 2 are destroyed, both are empty: the next device takes 2, the one after it 0.
    EXPECT_EQ(List().CreateDeviceEx(90, 0), 0);
    EXPECT_EQ(List().CreateDeviceEx(90, 0), 1);
    EXPECT_EQ(List().CreateDeviceEx(90, 0), 2);
    List().DestroyDevice(0);
    List().DestroyDevice(2);
    EXPECT_EQ(List().CreateDeviceEx(90, 0), 2);
    EXPECT_EQ(List().CreateDeviceEx(90, 0), 0);
    // Both later devices reused a slot. Had they been appended, the count would be 5.
    EXPECT_EQ(List().Count(), 3);
}

TEST_F(DeviceListTest, BadHandlesRaiseWithTheHandle) {
    List().CreateDeviceEx(12, 1);
    List().CreateDeviceEx(12, 2);
    // Slot 0 is now empty but still part of the list. Handle 0 is therefore in range and refused
    // for having no device, while -1 and 2 are refused for lying outside the two slots.
    List().DestroyDevice(0);
    ExpectHandleError([] { List().GetDevice(-1); }, "Device Handle Error. Handle=-1");
    ExpectHandleError([] { List().GetDevice(2); }, "Device Handle Error. Handle=2");
    ExpectHandleError([] { List().GetDevice(0); }, "Device Handle Error. Handle=0");
    ExpectHandleError([] { List().DestroyDevice(0); }, "DestroyDevice Handle Error. Handle=0");
    ExpectHandleError([] { List().DestroyDevice(7); }, "DestroyDevice Handle Error. Handle=7");
    // The handle is checked even when the new value is nullptr, so storing "no device" cannot
    // extend the list.
    ExpectHandleError([] { List().SetDevice(2, nullptr); }, "Device Handle Error. Handle=2");
    // Only the one valid DestroyDevice freed anything, and the neighbour in slot 1 kept its device
    // through all the refused calls.
    EXPECT_EQ(FreedOptions, std::vector<int32_t>{1});
    EXPECT_EQ(List().GetDevice(1)->DeviceOption, 2);
}

TEST(ChooseFreeSlot, HighestEmptySlotUnlessAbove32767) {
    // A made-up non-null address that marks a slot as taken. The test never dereferences it, so
    // ChooseFreeSlot must do no more than compare the entries with null.
    TLumoHardwarePrim* const Live = reinterpret_cast<TLumoHardwarePrim*>(uintptr_t{16});
    struct Case {
        size_t Size;
        std::vector<size_t> Empty;
        int32_t Slot;
    };
    // The result -1 means that no empty slot can be used. With 32769 slots, of which 5 and 32768
    // are empty, the highest one is above 32767 and the answer is -1: the lower empty slot 5 is
    // not taken as a substitute.
    const Case Cases[] = {
        {0, {}, -1},
        {3, {}, -1},
        {101, {5, 100}, 100},
        {32768, {5, 32767}, 32767},
        {32769, {5, 32768}, -1},
        // A 16-bit index would wrap 65541 to 5, a live slot.
        {65542, {65541}, -1},
    };
    for (const Case& C : Cases) {
        std::vector<TLumoHardwarePrim*> Slots(C.Size, Live);
        for (size_t E : C.Empty) Slots[E] = nullptr;
        EXPECT_EQ(ChooseFreeSlot(Slots), C.Slot) << "size " << C.Size;
    }
}

TEST_F(DeviceListTest, ClassesWithoutADeviceRaise) {
    List().CreateDeviceEx(90, 0);
    // Type 4 has no class at all and type 13 has a hidden one. Creation answers both with the same
    // code and text.
    for (int32_t Type : {4, 13}) {
        EXPECT_EQ(CodeOf([&] { List().CreateDeviceEx(Type, 0); }), -3);
        EXPECT_EQ(MessageOf([&] { List().CreateDeviceEx(Type, 0); }),
                  "CreateDevice: invalid Type " + std::to_string(Type) + "!");
    }
    // The four refused creations added no slot; only the scripted device is there.
    EXPECT_EQ(List().Count(), 1);
    EXPECT_EQ(CodeOf([] { List().GetLumoClass(4); }), -57);
    EXPECT_EQ(MessageOf([] { List().GetLumoClass(4); }), "InterfaceType=4 not found");
    // Hiding a class blocks creation only, so looking it up still finds it. For an unknown type
    // the two lookups differ: GetLumoClass raises -57 and FindClassByID returns nullptr.
    EXPECT_EQ(List().GetLumoClass(13), HiddenClass());
    EXPECT_EQ(List().FindClassByID(4), nullptr);
}

TEST(DeviceListRegistry, TypesCountAndLaterClassesWin) {
    TLumoDeviceList List;
    // The number of types is the highest registered ID plus one, not the number of classes: 12
    // gives 13 and 90 gives 91. Without classes it is 0.
    EXPECT_EQ(List.GetDeviceTypes(), 0);
    List.AddClass(TLumo7BTestPrim::StaticClass());
    EXPECT_EQ(List.GetDeviceTypes(), 4);
    List.AddClass(TRecordingDevice::StaticClass());
    EXPECT_EQ(List.GetDeviceTypes(), 13);
    List.AddClass(TScriptedDevice::StaticClass());
    EXPECT_EQ(List.GetDeviceTypes(), 91);
    // Adding a class that is already registered changes nothing, so three entries remain after
    // four additions.
    List.AddClass(TRecordingDevice::StaticClass());
    EXPECT_EQ(List.Classes().size(), 3u);

    const TTestDeviceClass Later("TLaterDevice", &TRecordingDevice::New, 12);
    // A different class object with the ID 12 already in use. The lookup must now return this one,
    // so a later registration can override an earlier one while other IDs stay as they were.
    List.AddClass(&Later);
    EXPECT_EQ(List.FindClassByID(12), &Later);
    EXPECT_EQ(List.FindClassByID(90), TScriptedDevice::StaticClass());
}

TEST_F(DeviceListTest, CreatesDevicesOfTheRegisteredClasses) {
    const int32_t Demo = List().CreateDevice();
    EXPECT_NE(dynamic_cast<TLumo7BTestPrim*>(List().GetDevice(Demo)), nullptr);
    EXPECT_EQ(List().GetDevice(Demo)->DeviceOption, 0);
    const int32_t H = List().CreateDeviceEx(12, 77);
    EXPECT_EQ(List().GetDevice(H)->DeviceOption, 77);
    EXPECT_EQ(List().GetDeviceTypes(), 91);
}

TEST_F(DeviceListTest, ChangeTypeKeepsTheHandle) {
    const int32_t H = List().CreateDeviceEx(12, 1);
    TLumoHardwarePrim* Old = List().GetDevice(H);
    // Set by hand as a marker: it stays true if the device is kept and is false on a freshly made
    // one.
    Old->Initialized = true;
    // Type and option both equal the present ones, so the same object stays in the slot and is not
    // even stopped.
    EXPECT_EQ(List().ChangeType(H, 12, 1), H);
    EXPECT_EQ(List().GetDevice(H), Old);
    EXPECT_TRUE(Old->Initialized);
    EXPECT_EQ(StopCalls, 0);

    // Three sets must exist before index 2 can be selected; the integration time then belongs to
    // that third set.
    Old->SetParamSets(3);
    Old->SetParamSet(2);
    Old->SetIntegrationTime(250);
    // Another type means a new object under the old handle. The parameter sets, their index and
    // the time move over, Initialized does not, and the old device is stopped once and freed. Old
    // must not be used after this line.
    EXPECT_EQ(List().ChangeType(H, 90, 4), H);
    TLumoHardwarePrim* New = List().GetDevice(H);
    ASSERT_NE(dynamic_cast<TScriptedDevice*>(New), nullptr);
    EXPECT_FALSE(New->Initialized);
    EXPECT_EQ(New->DeviceOption, 4);
    EXPECT_EQ(New->GetParamSets(), 3);
    EXPECT_EQ(New->ParamSetIndex, 2);
    EXPECT_EQ(New->GetIntegrationTime(), 250);
    EXPECT_EQ(StopCalls, 1);
    EXPECT_EQ(FreedOptions, std::vector<int32_t>{1});
}

TEST_F(DeviceListTest, AFailedChangeLeavesTheOldDeviceStopped) {
    const int32_t H = List().CreateDeviceEx(90, 0);
    TLumoHardwarePrim* Old = List().GetDevice(H);
    FailSetPixels = true;
    // The new recording device is made with option 5, and the copy onto it raises in SetPixels.
    // The list frees this new device, which is why 5 is recorded, and leaves the scripted one in
    // its slot.
    EXPECT_EQ(CodeOf([&] { List().ChangeType(H, 12, 5); }), -77);
    EXPECT_EQ(List().GetDevice(H), Old);
    EXPECT_EQ(FreedOptions, std::vector<int32_t>{5});

    // Stopping happens before the copy: the recording device is the old one here.
    FailSetPixels = false;
    const int32_t R = List().CreateDeviceEx(12, 6);
    // No class has type 4, so the change fails with -3. The old device has been stopped by then
    // and stays in the list in that state.
    EXPECT_EQ(CodeOf([&] { List().ChangeType(R, 4, 0); }), -3);
    EXPECT_EQ(StopCalls, 1);
    EXPECT_EQ(List().GetDevice(R)->DeviceOption, 6);
}

TEST_F(DeviceListTest, AssignDeviceInPlaceOrByReplacement) {
    const int32_t Src = List().CreateDeviceEx(12, 1);
    const int32_t Same = List().CreateDeviceEx(12, 1);
    const int32_t Other = List().CreateDeviceEx(90, 0);
    List().GetDevice(Src)->SetIntegrationTime(321);
    List().GetDevice(Src)->SetShutter(ssOn);

    TLumoHardwarePrim* SameBefore = List().GetDevice(Same);
    // Source and destination agree in type and option, so the copy goes into the existing object.
    // What 2 brings both the parameters and the hardware state, here the shutter.
    List().AssignDevice(Src, Same, 2);
    EXPECT_EQ(List().GetDevice(Same), SameBefore);
    EXPECT_EQ(SameBefore->GetIntegrationTime(), 321);
    EXPECT_EQ(SameBefore->GetShutter(), ssOn);

    // The types differ, so the slot gets a new device with the source's class and option, filled
    // according to What. Pointers to the former device are invalid from here on.
    List().AssignDevice(Src, Other, 1);
    TLumoHardwarePrim* Replaced = List().GetDevice(Other);
    ASSERT_NE(dynamic_cast<TRecordingDevice*>(Replaced), nullptr);
    EXPECT_EQ(Replaced->DeviceOption, 1);
    EXPECT_EQ(Replaced->GetIntegrationTime(), 321);
    EXPECT_NE(Replaced->GetShutter(), ssOn);  // What 1: parameters only

    // Across types, What 3 leaves a fresh device; the replaced one is freed.
    List().ChangeType(Other, 90, 0);
    // Drops the record of the recording device that ChangeType has just freed, so that only the
    // next assignment is observed.
    FreedOptions.clear();
    List().AssignDevice(Src, Other, 3);
    EXPECT_EQ(List().GetDevice(Other)->DeviceOption, 1);
    EXPECT_EQ(List().GetDevice(Other)->GetIntegrationTime(), 0);
    EXPECT_TRUE(FreedOptions.empty());  // the scripted device records nothing

    // A device onto itself: nothing.
    List().AssignDevice(Src, Src, 2);
    EXPECT_EQ(List().GetDevice(Src)->GetIntegrationTime(), 321);
}

TEST_F(DeviceListTest, AFailedAssignLeavesTheDestination) {
    const int32_t Src = List().CreateDeviceEx(12, 1);
    const int32_t Dst = List().CreateDeviceEx(90, 0);
    TLumoHardwarePrim* Before = List().GetDevice(Dst);
    FailSetPixels = true;
    // The replacement is built and filled before it goes into the slot. When the copy raises, the
    // replacement is freed and the destination is still the very same object.
    EXPECT_EQ(CodeOf([&] { List().AssignDevice(Src, Dst, 2); }), -77);
    EXPECT_EQ(List().GetDevice(Dst), Before);
    EXPECT_EQ(FreedOptions, std::vector<int32_t>{1});  // the new target
    ExpectHandleError([&] { List().AssignDevice(Src, 9, 2); }, "Device Handle Error. Handle=9");
}

TEST_F(DeviceListTest, OnlyDeviceListCallsTheHook) {
    int Calls = 0;
    // SetDeviceListAccessHook returns the hook it replaces, which is kept here so it can be put
    // back.
    const TDeviceListAccessHook Previous = SetDeviceListAccessHook([&] { ++Calls; });
    DeviceList();
    DeviceList().Count();
    InternalDeviceList();
    EXPECT_EQ(Calls, 2);
    // The counting hook refers to the local Calls, so it must be removed before this test returns.
    SetDeviceListAccessHook(Previous);
    DeviceList();
    EXPECT_EQ(Calls, 2);
}

TEST_F(DeviceListTest, ShutDownFreesDevicesInSlotOrder) {
    for (int32_t Option : {1, 2, 3}) List().CreateDeviceEx(12, Option);
    List().DestroyDevice(1);
    // Fills the gap in slot 1 with a device that records nothing. The expected 1, 3 therefore
    // comes from slots 0 and 2, in that order.
    List().CreateDeviceEx(90, 0);
    FreedOptions.clear();
    // Shuts down in the middle of the test. The library is started again below, so the TearDown of
    // the fixture has a running library to finish.
    FinalizeLibrary();
    EXPECT_EQ(FreedOptions, (std::vector<int32_t>{1, 3}));

    InitializeLibrary();
    EXPECT_EQ(List().Count(), 0);
    // A restart registers the two built-in classes only. The three classes added in SetUp are
    // gone, and handles begin at 0 again.
    EXPECT_EQ(List().Classes(), (std::vector<const TLumoClass*>{TLumo7BTestPrim::StaticClass(),
                                                          TLumo7WinUSB::StaticClass()}));
    EXPECT_EQ(List().CreateDevice(), 0);
}

}  // namespace
}  // namespace lumo::test
