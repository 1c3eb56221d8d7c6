// The registry on the simulated bus: arrivals and removals handed to two spectrometer classes,
// the lookup by serial number, placeholders and reuse.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/CommonTypes.h"
#include "usb/Lumo7IfeHardware.h"
#include "usb/tests/UsbTestSupport.h"
#include "usb/zkDriver.h"
#include "usb/zkMacUSBDevices.h"
#include "usb/zkUSBSpectrometer.h"

namespace lumo::test {
namespace {

using sim::usb::SimGenericDevice;

// A spectrometer class of one product; a device of product 0x0BAD makes it raise.
class TTestClass : public TSpectrometerUSBDeviceClass {
public:
    TTestClass(std::string Name, const TClass* Parent, TNewInstance New, uint16_t Product)
        : TSpectrometerUSBDeviceClass(std::move(Name), Parent, New), Product(Product) {}
    // Product 0BAD raises before the vendor is looked at. Otherwise one vendor and one product
    // must both match, so a device is claimed by one test class only, even though one of them
    // derives from the other.
    bool IsCorrectDeviceType(const TzkUSBDeviceInfo& Info) const override {
        if (Info.ProductID == 0x0BAD) throw EzkUSBException("cannot tell product 0BAD");
        return Info.VendorID == 0x1102 && Info.ProductID == Product;
    }
    uint16_t Product;
};

// Its firmware hook reads the serial text with request 0xE3; a device that does not answer it
// keeps serial 0.
class TTestSeven : public TSpectrometerUSBDevice {
public:
    // One class object for the whole run, built at the first call. The tests compare classes by
    // this pointer.
    static const TTestClass* StaticClass() {
        static const TTestClass Class("TTestSeven", TSpectrometerUSBDevice::StaticClass(),
                                      NewUSBDevice<TTestSeven>, 0x0476);
        return &Class;
    }
    const TTestClass* ClassType() const override { return StaticClass(); }

    void LoadFirmware() override {
        TSpectrometerUSBDevice::LoadFirmware();
        // Zero-filled, and one byte less than its size is requested, so the text stays terminated
        // even when the reply carries no terminator.
        char Text[32] = {};
        // A device that does not answer must still arrive, so the failure ends here and the serial
        // number stays as it was.
        try {
            VendorOrClassRequest(0xE3, 0, 0, 1, 2, 1, Text, sizeof Text - 1, 0);
            SetSerialNumber(Text);
        } catch (const EzkUSBException&) {
        }
    }

protected:
    // Objects are made through TComponentBase, which needs the friendship to reach this
    // constructor.
    explicit TTestSeven(TComponentBase* AOwner) : TSpectrometerUSBDevice(AOwner) {}
    friend class TComponentBase;
};

// Derived from the first test class but for another product, so that lookups through the parent
// class can be checked against devices of a subclass.
class TTestFive : public TTestSeven {
public:
    static const TTestClass* StaticClass() {
        static const TTestClass Class("TTestFive", TTestSeven::StaticClass(),
                                      NewUSBDevice<TTestFive>, 0x0478);
        return &Class;
    }
    const TTestClass* ClassType() const override { return StaticClass(); }

protected:
    explicit TTestFive(TComponentBase* AOwner) : TTestSeven(AOwner) {}
    friend class TComponentBase;
};

constexpr uint32_t L1 = 0x14100000, L2 = 0x14200000, L3 = 0x14300000;

class Registry : public UsbFixture {
protected:
    // The registry with the test's classes alone: start-up registers the LUMO transports.
    void SetUp() override {
        UsbFixture::SetUp();
        WithoutLumoClasses();
    }
    // Also needed after a test has initialised the library again, because that registers the two
    // transports anew.
    void WithoutLumoClasses() {
        R().RemoveClass(TLUMO7USBHardware::StaticClass());
        R().RemoveClass(TLUMO5USBHardware::StaticClass());
    }
    // Asked for anew at each use and not kept, since some tests finalise and initialise the
    // library in between.
    TzkMacUSBDevices& R() { return *USBDevices(); }
    void AddClasses() {
        R().AddClass(TTestSeven::StaticClass());
        R().AddClass(TTestFive::StaticClass());
    }
    // A device of Product that reports Serial (none: it does not answer).
    std::shared_ptr<SimGenericDevice> Lumo(uint16_t Product, const char* Serial = nullptr) {
        auto D = GenericDevice(Product);
        // Registered under request type C0, which direction 1, type 2 and recipient 0 of the
        // firmware hook add up to. The bytes go without the terminator.
        if (Serial) D->SetControlReply(0xC0, 0xE3, {Serial, Serial + std::strlen(Serial)});
        return D;
    }
    TSpectrometerUSBDevice* Item(int32_t I) {
        return dynamic_cast<TSpectrometerUSBDevice*>(R().Items(I));
    }
    // In list order, so a comparison also checks which object stands where.
    std::vector<std::string> Serials() {
        std::vector<std::string> S;
        for (int32_t I = 0; I < R().Count(); ++I) S.push_back(Item(I)->GetSerialNumber());
        return S;
    }
};

TEST_F(Registry, AddClassTakesDeviceClassesOnce) {
    // Looks like a device class by its C++ type, but its parent is the plain driver class. It is
    // turned away as the driver class itself is.
    TzkUSBDeviceClassInfo Stray("TStray", TZkDriver::StaticClass(), nullptr);
    R().AddClass(TZkDriver::StaticClass());
    R().AddClass(&Stray);
    EXPECT_TRUE(R().Classes().empty());
    AddClasses();
    // Registering both again leaves two entries, in the order of their first registration.
    AddClasses();
    ASSERT_EQ(R().Classes().size(), 2u);
    EXPECT_EQ(R().Classes()[0], TTestSeven::StaticClass());
    R().RemoveClass(TTestSeven::StaticClass());
    EXPECT_EQ(R().Classes().size(), 1u);
}

TEST_F(Registry, ArrivalsAtStartAndLater) {
    Bus->Plug(Lumo(0x0478, "1234"), L1);
    // The product fits the first class but the vendor does not: the arrival is logged and no
    // object is made.
    Bus->Plug(GenericDevice(0x0476, 0x1234), L2);
    R().StartMonitoring();  // no class yet: nothing
    EXPECT_EQ(R().NotifyPort(), nullptr);
    EXPECT_EQ(R().Count(), 0);

    AddClasses();
    // Devices plugged before monitoring began are delivered by this call, the first that finds a
    // class registered.
    R().StartMonitoring();
    ASSERT_EQ(R().Count(), 1);
    TSpectrometerUSBDevice* D = Item(0);
    EXPECT_EQ(D->ClassType(), TTestFive::StaticClass());
    EXPECT_EQ(D->DevicePath(), "@14100000");
    EXPECT_FALSE(D->GetIsOpen());
    EXPECT_FALSE(D->GetIsLocked());
    EXPECT_EQ(D->GetSerialNumber(), "1234");
    EXPECT_TRUE(Wrote("ARRIVAL of VID 0x1102 PID 0x0478 @ Location @14100000"));
    EXPECT_TRUE(Wrote("ARRIVAL of VID 0x1234 PID 0x0476 @ Location @14200000"));

    // A device plugged later arrives at the next pump or access.
    Bus->Plug(Lumo(0x0476, "55"), L3);
    // Counting does not fetch events: the new device is still queued.
    EXPECT_EQ(R().Count(), 1);
    usb::PumpUSBEvents();
    ASSERT_EQ(R().Count(), 2);
    EXPECT_EQ(Item(1)->ClassType(), TTestSeven::StaticClass());
    // The removal and the next arrival at the same place are handled in one go. Serial 56 does not
    // fit the object of 55, so a third object is added and the old one stays in the list, its text
    // unmarked because it is not locked.
    Bus->Unplug(L3);
    Bus->Plug(Lumo(0x0478, "56"), L3);
    R().StartMonitoring();
    EXPECT_EQ(Serials(), (std::vector<std::string>{"1234", "55", "56"}));
}

TEST_F(Registry, RemovalClosesTheObjectsAtItsPath) {
    Bus->Plug(Lumo(0x0478, "1234"), L1);
    Bus->Plug(Lumo(0x0478, "5678"), L2);
    AddClasses();
    R().StartMonitoring();
    ASSERT_EQ(R().Count(), 2);
    for (int32_t I = 0; I < 2; ++I) {
        Item(I)->Lock();
        Item(I)->Open();
    }
    Bus->Unplug(L1);
    R().StartMonitoring();
    EXPECT_TRUE(Wrote("REMOVAL of VID 0x1102 PID 0x0478 @ Location @14100000"));
    // A removal closes the object but leaves it in the list, so pointers to it stay valid.
    ASSERT_EQ(R().Count(), 2);
    EXPECT_FALSE(Item(0)->GetIsOpen());
    EXPECT_EQ(Item(0)->GetSerialNumber(), "1234??");
    EXPECT_TRUE(Item(1)->GetIsOpen());

    // The path is compared without regard to case.
    TzkUSBDeviceInfo Info;
    Info.Path = "@1410000a";
    Item(0)->SetDevicePath("@1410000A");
    EXPECT_TRUE(Item(0)->IsThisDevice(Info));

    // A removal whose properties cannot be read matches nothing.
    Bus->DeviceAt(L2)->Faults().SetRemovalProperties(
        {usb::UsbNumber{usb::UsbNumberType::SInt64, L2},
         usb::UsbNumber{usb::UsbNumberType::Float64, 0x1102},
         usb::UsbNumber{usb::UsbNumberType::SInt16, 0x0478}});
    // The lines are compared as a whole below, so earlier output has to go.
    Out.clear();
    Bus->Unplug(L2);
    usb::PumpUSBEvents();
    // Each of the three numbers is rejected and logged on its own, leaving zero ids and an empty
    // path. An empty path fits no object, so the second one stays open although its device is
    // gone.
    EXPECT_EQ(Out, (Lines{"Unexpected number type for locationID in registry upon device removal",
                          "Unexpected number type for VendorID in registry upon device removal",
                          "Unexpected number type for ProductID in registry upon device removal",
                          "REMOVAL of VID 0x0000 PID 0x0000 @ Location "}));
    EXPECT_TRUE(Item(1)->GetIsOpen());
}

TEST_F(Registry, EachArrivalOfADrainStandsAlone) {
    auto Refusing = Lumo(0x0478, "1");
    Refusing->Faults().RefuseInterfaceOpen(usb::kUsbExclusiveAccess);
    // The two failing devices are plugged first: the first raises while its class is sought, the
    // second when its interface is opened. The third still gets its object, and neither failure
    // leaves one in the list.
    Bus->Plug(GenericDevice(0x0BAD), L1);
    Bus->Plug(Refusing, L2);
    Bus->Plug(Lumo(0x0478, "3"), L3);
    AddClasses();
    R().StartMonitoring();
    EXPECT_TRUE(Wrote("cannot tell product 0BAD"));
    EXPECT_EQ(Serials(), std::vector<std::string>{"3"});
    EXPECT_EQ(Item(0)->DevicePath(), "@14300000");
}

TEST_F(Registry, ClassAddedLateGetsWhatIsPending) {
    R().AddClass(TTestSeven::StaticClass());
    R().StartMonitoring();
    Bus->Plug(Lumo(0x0478, "9"), L1);
    // The device was queued while only the other class was known. Adding this class handles the
    // queue without a pump, and does so with the class already registered, or the arrival would be
    // used up unclaimed.
    R().AddClass(TTestFive::StaticClass());
    ASSERT_EQ(R().Count(), 1);
    EXPECT_EQ(Item(0)->ClassType(), TTestFive::StaticClass());
}

TEST_F(Registry, LocksAndReplug) {
    Bus->Plug(Lumo(0x0478, "1234"), L1);
    AddClasses();
    R().StartMonitoring();
    TSpectrometerUSBDevice* D = Item(0);
    // Unlocking an object with no locks leaves the count at 0, so the two locks below start from
    // there.
    D->Unlock();
    EXPECT_EQ(D->LockCount(), 0);
    D->Lock();
    D->Lock();
    D->Open();
    // Two locks need two unlocks: the first leaves the object open, the second, reaching 0, closes
    // it.
    D->Unlock();
    EXPECT_TRUE(D->GetIsOpen());
    D->Unlock();
    EXPECT_FALSE(D->GetIsOpen());
    EXPECT_EQ(D->GetSerialNumber(), "1234");  // not held: keeps its text

    // A held object: the replug's removal comes first, then the object takes the device back.
    D->Lock();
    // It opens again with no new arrival, so closing by the last unlock did not give the device
    // up.
    D->Open();
    Out.clear();
    Bus->Replug(L1);
    usb::PumpUSBEvents();
    ASSERT_GE(Out.size(), 2u);
    EXPECT_EQ(Out.front(), "REMOVAL of VID 0x1102 PID 0x0478 @ Location @14100000");
    EXPECT_TRUE(Wrote("ARRIVAL of VID 0x1102 PID 0x0478 @ Location @14100000"));
    // Still one object: the arrival went to the one already there and opened it, as it is held.
    ASSERT_EQ(R().Count(), 1);
    EXPECT_TRUE(D->GetIsOpen());
    EXPECT_EQ(D->GetSerialNumber(), "1234");
}

TEST_F(Registry, FinalisationLeavesNothingBehind) {
    Bus->Plug(Lumo(0x0478, "1"), L1);
    AddClasses();
    R().StartMonitoring();
    Item(0)->Lock();
    Item(0)->Open();
    Bus->Plug(Lumo(0x0478, "2"), L2);  // queued, never pumped
    // Finalising drops both the objects and the queued arrival. The pump after the restart would
    // otherwise bring serial 2 into a registry that is not monitoring.
    FinalizeLibrary();
    InitializeLibrary();
    WithoutLumoClasses();
    EXPECT_EQ(R().Count(), 0);
    EXPECT_EQ(R().NotifyPort(), nullptr);
    usb::PumpUSBEvents();
    EXPECT_EQ(R().Count(), 0);
    AddClasses();
    R().StartMonitoring();
    // Both devices are still plugged in, so the new start finds them as at a first run.
    EXPECT_EQ(Serials(), (std::vector<std::string>{"1", "2"}));
}

// Hears of a device's freeing and lets go of it, as a holder does.
class THolder : public TComponentBase {
public:
    TSpectrometerUSBDevice* Held = nullptr;

protected:
    explicit THolder(TComponentBase* AOwner) : TComponentBase(AOwner) {}
    friend class TComponentBase;
    void Notification(TComponentBase* AComponent, TOperation Operation) override {
        TComponentBase::Notification(AComponent, Operation);
        // Other components and other operations are passed over. Held is compared by address
        // alone.
        if (Operation != TOperation::opRemove || AComponent != Held) return;
        // These calls reach an object already being freed. They must not close it a second time,
        // write to the log or touch the list.
        Held->Unlock();
        Held->Close();
        Held->Lock();
        // The object is gone once the freeing ends, so the pointer may not outlive this call.
        Held = nullptr;
    }
};

TEST_F(Registry, ObjectsBeingFreedOnlyClearTheirMarks) {
    Bus->Plug(Lumo(0x0478, "1234"), L1);
    AddClasses();
    R().StartMonitoring();
    // Made without an owner, so that it survives the finalisation and can be looked at afterwards.
    // The test frees it itself.
    auto* Holder = TComponentBase::Create<THolder>(nullptr);
    Holder->Held = Item(0);
    Item(0)->Lock();
    Item(0)->Open();
    Item(0)->FreeNotification(Holder);
    // At this level an ordinary Close writes a line, so an empty log shows that the holder's Close
    // did not get that far.
    DebugLogLevel = 3;
    Out.clear();
    FinalizeLibrary();
    EXPECT_EQ(Holder->Held, nullptr);
    EXPECT_TRUE(Out.empty()) << Out.front();
    // Interface and device are closed by the freeing itself, the interface first.
    EXPECT_TRUE(Traffic().ends_with("close 0\nclose\n")) << Traffic();
    Holder->Free();
    // Brings the library back to the state in which the fixture set it up.
    InitializeLibrary();
}

TEST_F(Registry, BackendThatCannotStartIsLoggedOnce) {
    Bus->FailStart(usb::kUsbNotPrivileged, "no access to the bus");
    AddClasses();
    R().StartMonitoring();
    // The second call finds the start already tried and adds no lines.
    R().StartMonitoring();
    // Byte 92 is the curved apostrophe of Windows-1252. The escape ends before the t, which is not
    // a hex digit.
    EXPECT_EQ(Out, (Lines{"ERR: Couldn\x92t create a master I/O Kit port(E00002C1)",
                          "no access to the bus", "USB backend: none"}));
    // The port is set even though the backend failed, unlike a start with no class registered,
    // which leaves it null.
    EXPECT_NE(R().NotifyPort(), nullptr);
    EXPECT_EQ(R().Count(), 0);
}

// --- Serial numbers -------------------------------------------------------------------------

TEST_F(Registry, SerialIntegerFromTheDigits) {
    const TTestClass* Seven = TTestSeven::StaticClass();
    // Made straight from its class and not by the registry, so the test has to free it.
    auto* D = static_cast<TSpectrometerUSBDevice*>(Seven->Create());
    // The digits are joined and the rest skipped: "SN-0012A3" gives 00123, so 123. No digits, or a
    // number above 2147483647, gives -1, while "0" is a real 0. The text itself is kept unchanged.
    struct Case {
        const char* Text;
        int32_t Serial;
    } Cases[] = {{"SN-0012A3", 123},  {"<Unknown>", -1},      {"1234??", 1234},
                 {"12345678901", -1}, {"2147483647", 2147483647}, {"", -1},
                 {"0", 0}};
    for (const Case& C : Cases) {
        D->SetSerialNumber(C.Text);
        EXPECT_EQ(D->GetSerialInteger(), C.Serial) << C.Text;
        EXPECT_EQ(D->GetSerialNumber(), C.Text);
    }
    D->Free();
}

TEST_F(Registry, PlaceholderTakesOverItsDevice) {
    AddClasses();
    R().StartMonitoring();
    const TTestClass* Seven = TTestSeven::StaticClass();
    // Serial 0 makes no placeholder, as it is what devices without an answer have.
    EXPECT_EQ(Seven->GetDeviceBySerialInteger(R(), 0), nullptr);
    EXPECT_EQ(R().Count(), 0);
    TSpectrometerUSBDevice* P = Seven->GetDeviceBySerialInteger(R(), 1234);
    // The second lookup finds the placeholder of the first, and its lock count stays at 1.
    EXPECT_EQ(Seven->GetDeviceBySerialInteger(R(), 1234), P);
    ASSERT_EQ(R().Count(), 1);
    EXPECT_EQ(P->ClassType(), Seven);
    EXPECT_EQ(P->GetSerialNumber(), "1234??");
    EXPECT_EQ(P->LockCount(), 1);
    EXPECT_THROW(P->Open(), EzkUSBException);

    DebugLogLevel = 3;
    Bus->Plug(Lumo(0x0476, "1234"), L1);
    Bus->Plug(Lumo(0x0476, "5678"), L2);
    usb::PumpUSBEvents();
    EXPECT_TRUE(Wrote("Reusing LUMO USB device with serial 1234"));
    ASSERT_EQ(R().Count(), 2);
    EXPECT_EQ(Item(0), P);
    EXPECT_EQ(P->GetSerialNumber(), "1234");
    EXPECT_TRUE(P->GetIsOpen());
    EXPECT_EQ(P->DevicePath(), "@14100000");
    EXPECT_EQ(Item(1)->GetSerialNumber(), "5678");

    // Closing a held live object makes it a placeholder again; an unheld one keeps its text.
    P->Close();
    EXPECT_EQ(P->GetSerialNumber(), "1234??");
    Item(1)->Close();
    EXPECT_EQ(Item(1)->GetSerialNumber(), "5678");
}

// Two spectrometers whose serials have the same digits are both on the bus: neither object takes
// over the other's device, both are logged with their locations, and the serial is refused while
// both are there, whichever of them comes back.
TEST_F(Registry, SerialDigitsSharedOnTheBus) {
    AddClasses();
    R().StartMonitoring();
    const TTestClass* Seven = TTestSeven::StaticClass();
    const std::string Shared =
        "USB spectrometers \"LS10001\" at @14100000 and \"QA10001\" at @14200000 on the bus share the serial "
        "number digits 10001 (option 10001): none of them is opened by that option while they are on the bus "
        "together";
    // Checks both ways of asking, the lookup and the check alone. The message has to match each
    // time.
    const auto ExpectRefused = [&] {
        try {
            Seven->GetDeviceBySerialInteger(R(), 10001);
            ADD_FAILURE() << "not refused";
        } catch (const ELumoError& E) {
            EXPECT_EQ(E.HelpContext(), -63);
            EXPECT_EQ(E.Message(), Shared);
        }
        EXPECT_THROW(TSpectrometerUSBDeviceClass::CheckSerialNotShared(R(), 10001), ELumoError);
    };
    Bus->Plug(Lumo(0x0476, "LS10001"), L1);
    Bus->Plug(Lumo(0x0476, "QA10001"), L2);
    usb::PumpUSBEvents();
    // The digits agree but both devices are present, so the second arrival gets its own object
    // instead of replacing the first.
    EXPECT_EQ(Serials(), (std::vector<std::string>{"LS10001", "QA10001"}));
    EXPECT_EQ(Item(1)->DevicePath(), "@14200000");
    EXPECT_TRUE(Wrote(Shared));
    ExpectRefused();
    EXPECT_NO_THROW(TSpectrometerUSBDeviceClass::CheckSerialNotShared(R(), 10002));

    // One of them left: the serial means the other.
    Bus->Unplug(L1);
    usb::PumpUSBEvents();
    // The object of the missing device is still first in the list, yet the lookup passes it over
    // for the one on the bus.
    EXPECT_EQ(Seven->GetDeviceBySerialInteger(R(), 10001), Item(1));
    // Back, it is taken over by its old object, and both are on the bus again.
    Bus->Plug(Lumo(0x0476, "LS10001"), L1);
    usb::PumpUSBEvents();
    EXPECT_EQ(R().Count(), 2);
    EXPECT_EQ(Item(0)->DevicePath(), "@14100000");
    // The device at the first location arrived last this time, but the message is the same, so its
    // order does not depend on the order of arrival.
    ExpectRefused();
}

TEST_F(Registry, DevicesWithoutSerial) {
    // Serial 0 (no answer) never takes over; unreadable serials (-1) are told apart by place.
    AddClasses();
    R().StartMonitoring();
    // Neither answers the serial request, so both keep serial 0 and get separate objects.
    Bus->Plug(Lumo(0x0478), L1);
    Bus->Plug(Lumo(0x0478), L2);
    Bus->Plug(Lumo(0x0478, "<Unknown>"), L3);
    usb::PumpUSBEvents();
    ASSERT_EQ(R().Count(), 3);
    EXPECT_EQ(Item(0)->GetSerialInteger(), 0);
    EXPECT_EQ(Item(1)->GetSerialInteger(), 0);
    EXPECT_EQ(Item(2)->GetSerialInteger(), -1);

    Bus->Unplug(L1);
    Bus->Unplug(L2);
    // The old object at this place has serial 0 and cannot take the device over. The other
    // unreadable one belongs to another place, so a fourth object is made.
    Bus->Plug(Lumo(0x0478, "<Unknown>"), L2);
    usb::PumpUSBEvents();
    ASSERT_EQ(R().Count(), 4);  // a second serial-less device elsewhere
    TSpectrometerUSBDevice* Unheld = Item(2);
    TSpectrometerUSBDevice* Held = Item(3);
    Held->Lock();
    Held->Open();

    // Replugged at their places, held or not: taken over by their old objects.
    Bus->Replug(L3);
    Bus->Replug(L2);
    usb::PumpUSBEvents();
    ASSERT_EQ(R().Count(), 4);
    // A device taken over ends up open even when its object is not locked, while the object of a
    // first arrival starts closed.
    EXPECT_TRUE(Unheld->GetIsOpen());
    EXPECT_TRUE(Held->GetIsOpen());
    EXPECT_EQ(Held->GetSerialNumber(), "<Unknown>");
    EXPECT_EQ(Unheld->DevicePath(), "@14300000");
    EXPECT_EQ(Held->DevicePath(), "@14200000");
}

TEST_F(Registry, DeviceTypeOptions) {
    AddClasses();
    R().StartMonitoring();
    const TTestClass* Seven = TTestSeven::StaticClass();
    const TTestClass* Five = TTestFive::StaticClass();
    EXPECT_EQ(Seven->GetDeviceCountInList(R()), 0);
    Bus->Plug(Lumo(0x0476, "11"), L1);
    Bus->Plug(Lumo(0x0478, "SN-22"), L2);
    Bus->Plug(Lumo(0x0476, "33"), L3);
    usb::PumpUSBEvents();
    // The parent class also counts objects of its subclass: three in all, one of them of the
    // subclass.
    EXPECT_EQ(Seven->GetDeviceCountInList(R()), 3);
    EXPECT_EQ(Five->GetDeviceCountInList(R()), 1);
    // The index runs through the objects that fit the class asked, so the same device is 1 for the
    // parent and 0 for the subclass. The option is the number from the digits, the name the full
    // text.
    EXPECT_EQ(Seven->GetDeviceOptionFromList(R(), 1), 22);
    EXPECT_EQ(Seven->GetDeviceTypeOptionName(R(), 1), "SN-22");
    EXPECT_EQ(Five->GetDeviceOptionFromList(R(), 0), 22);
    // An index outside the list, on either side, gives -1 as option and "N/A" as name.
    EXPECT_EQ(Seven->GetDeviceOptionFromList(R(), 3), -1);
    EXPECT_EQ(Seven->GetDeviceTypeOptionName(R(), 3), "N/A");
    EXPECT_EQ(Seven->GetDeviceOptionFromList(R(), -1), -1);
}

TEST_F(Registry, SubclassDeviceWinsOverParentPlaceholder) {
    AddClasses();
    R().StartMonitoring();
    const TTestClass* Seven = TTestSeven::StaticClass();
    // The placeholder is of the parent class, so a subclass device with the same serial does not
    // take it over but gets its own object.
    TSpectrometerUSBDevice* P = Seven->GetDeviceBySerialInteger(R(), 1234);
    Bus->Plug(Lumo(0x0478, "1234"), L1);
    usb::PumpUSBEvents();
    ASSERT_EQ(R().Count(), 2);
    EXPECT_EQ(P->GetSerialNumber(), "1234??");
    TSpectrometerUSBDevice* Found = Seven->GetDeviceBySerialInteger(R(), 1234);
    // The placeholder stands first in the list and has the same digits, but the lookup prefers the
    // object that has a device.
    EXPECT_EQ(Found, Item(1));
    EXPECT_EQ(Found->ClassType(), TTestFive::StaticClass());
}

}  // namespace
}  // namespace lumo::test
