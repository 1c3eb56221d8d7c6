// The interface-electronics transport on the simulated LUMO7 and LUMO5 electronics (and on a
// generic device where a test scripts the answers), checked on the bus's recorder.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <typeinfo>
#include <vector>

#include "usb/Lumo7IfeHardware.h"
#include "usb/firmware/FirmwareRecords.h"
#include "usb/firmware/Lumo7CTFW.h"
#include "usb/tests/LumoUsbTestSupport.h"
#include "usb/zkMacUSBDevices.h"

namespace lumo::test {
namespace {

using sim::usb::SimCoreState;
using sim::usb::SimLumoDevice;
using sim::usb::SimLumoModel;
using sim::usb::SimRecordFilter;
using Strings = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Gives one control request as its setup fields in hex, to be compared with the strings of
// Requests(). The text is 20 characters long, for example "40 D1 0001 0078 0024", so it fits Buf
// with its terminator.
std::string SetupLine(uint8_t Type, uint8_t Request, uint16_t Value, uint16_t Index, uint16_t Length) {
    char Buf[32];
    std::snprintf(Buf, sizeof Buf, "%02X %02X %04X %04X %04X", Type, Request, Value, Index, Length);
    return Buf;
}

// True if a record does not lie wholly in the controller's internal RAM, 0x0000-0x1FFF or
// 0xE000-0xE1FF. End is exclusive: 16 bytes at 0x1FF0 end at 0x2000 and are internal, while 16
// bytes at 0x1FF8 end at 0x2008 and make the whole record external.
bool ExternalOnFX2(uint32_t Address, size_t Length) {
    const size_t End = Address + Length;
    if (Address < 0x2000) return End > 0x2000;
    if (Address >= 0xE000 && Address <= 0xE1FF) return End > 0xE200;
    return true;
}

// The records of Image that a pass writes: external ones by 0xA3, or internal ones by 0xA0.
Strings Pass(std::span<const uint8_t> Image, bool External) {
    // Walks the image from its start and keeps the records of one kind in image order. Two calls
    // with opposite External therefore split an image without losing or doubling a record.
    Strings Lines;
    TFirmwareRecordWalk Walk(Image);
    TFirmwareRecord R;
    while (Walk.NextData(R))
        if (ExternalOnFX2(R.Address, R.Data.size()) == External)
            Lines.push_back(SetupLine(0x40, External ? 0xA3 : 0xA0, R.Address, 0, static_cast<uint16_t>(R.Data.size())));
    return Lines;
}

// The traffic of a three-phase download of Image.
Strings Download(std::span<const uint8_t> Image) {
    // Lists the download in order: halt the CPU, write the loader into internal RAM, release it,
    // send the external records through it, halt again, write the internal records, release. The
    // built-in request 0xA0 reaches internal memory only, which is why a loader has to run for
    // 0xA3.
    const std::string ReadCpucs = SetupLine(0xC0, 0xA0, 0xE600, 0, 1), WriteCpucs = SetupLine(0x40, 0xA0, 0xE600, 0, 1);
    Strings L = {ReadCpucs, WriteCpucs};
    for (const auto& S : Pass(A3LOADER, false)) L.push_back(S);
    L.push_back(WriteCpucs);
    // External records have to go while the loader runs, because the loader is what answers 0xA3.
    for (const auto& S : Pass(Image, true)) L.push_back(S);
    L.insert(L.end(), {ReadCpucs, WriteCpucs});
    // Internal records come last, with the CPU halted again, since they may overwrite the RAM the
    // loader runs from.
    for (const auto& S : Pass(Image, false)) L.push_back(S);
    L.push_back(WriteCpucs);
    return L;
}

// Adds to the USB fixture what these tests share: the CPUCS history, an opened LUMO7 and the start
// request.
class LumoHardware : public LumoUsbFixture {
protected:
    // The data written to CPUCS, in order.
    Bytes CpucsWrites() const {
        // Request 0xA0 also carries CPUCS reads and ordinary memory writes, so the direction and
        // the address 0xE600 pick out the writes that halt (1) or release (0) the CPU.
        Bytes Values;
        for (const auto& R : Bus->Recorder().Select(SimRecordFilter::ControlOf(0xA0)))
            if (!R.Setup.IsIn() && R.Setup.Value == 0xE600) Values.push_back(R.Data.at(0));
        return Values;
    }
    // A running LUMO7 with a small sensor, its transport open.
    TLUMO7USBHardware* OpenLumo7(std::shared_ptr<SimLumoDevice> Device) {
        // Clears the recorder after Open, so that a test's expected traffic begins with its own
        // first call and not with the requests of opening.
        auto* T = Attached<TLUMO7USBHardware>(std::move(Device));
        T->Open();
        Clear();
        return T;
    }
    // Sends 0xD2 as a vendor request without data. The tests call it after
    // UpdateConfigurationData, because the scans it starts are those of the block sent before.
    void Start(TLUMO7USBHardware* T) { T->VendorOrClassRequest(0xD2, 0, 0, kUSBOut, kUSBVendor, 0, nullptr, 0, kUSBDevice); }
};

TEST_F(LumoHardware, RegisteredClassesTakeTheirProducts) {
    RegisterLumoUSBHardware();
    const auto& Classes = USBDevices()->Classes();
    ASSERT_EQ(Classes.size(), 2u);
    EXPECT_EQ(Classes[0], TLUMO7USBHardware::StaticClass());
    EXPECT_EQ(Classes[1], TLUMO5USBHardware::StaticClass());
    // The third case has the LUMO7's product under another vendor and must match neither class:
    // vendor and product count together.
    const struct {
        uint16_t Vendor, Product;
        bool Lumo7, Lumo5;
    } Cases[] = {{0x1102, 0x0476, true, false}, {0x1102, 0x0478, false, true}, {0x1234, 0x0476, false, false}};
    for (const auto& C : Cases) {
        const TzkUSBDeviceInfo Info{"@1", C.Vendor, C.Product, nullptr};
        EXPECT_EQ(TLUMO7USBHardware::StaticClass()->IsCorrectDeviceType(Info), C.Lumo7);
        EXPECT_EQ(TLUMO5USBHardware::StaticClass()->IsCorrectDeviceType(Info), C.Lumo5);
    }
    // Made without a device, so the values checked next are the object's own defaults and not
    // something read from electronics.
    TLUMO7USBHardware* T = Make<TLUMO7USBHardware>();
    EXPECT_EQ(T->PartType, ptFX2);
    EXPECT_EQ(T->GetTimeout(0), 1000u);
    EXPECT_EQ(T->FirmwareState, fsUnknown);
    // Without a device (a placeholder) the firmware step asks nothing and the open fails.
    for (TLUMO7USBHardware* Placeholder : {T, static_cast<TLUMO7USBHardware*>(Make<TLUMO5USBHardware>())})
        EXPECT_EQ(Raised<EzkUSBException>([&] { Placeholder->Open(); }).first, "MacUSBDevice.Open failed");
}

TEST_F(LumoHardware, ArrivalDownloadsTheFirmwareAndTheReenumeratedDeviceJoinsAtTheNextPump) {
    RegisterLumoUSBHardware();
    // The false leaves the electronics without running interface firmware, which is what makes the
    // arrival start a download.
    auto Device = Lumo(SimLumoModel::LUMO7, false);
    Bus->Plug(Device, LumoAt);
    USBDevices()->StartMonitoring();
    // An exact match: on a LUMO7 no identifier request comes before the download, in contrast to
    // the LUMO5.
    EXPECT_EQ(Requests(), Download(FWLUMO7SW));
    // Halt and release around the loader, then halt and release around the image's internal
    // records.
    EXPECT_EQ(CpucsWrites(), (Bytes{1, 0, 1, 0}));
    EXPECT_EQ(Device->FirmwareIdent(), sim::usb::SimIdentLumo7SW);
    EXPECT_TRUE(sim::usb::SimImageInMemory(FWLUMO7SW, Device->Memory()));
    EXPECT_TRUE(Wrote("Loading Firmware"));
    // The controller leaves the bus when the new firmware starts, so the first pump ends with no
    // object in the list. The device that comes back is a new arrival for the next pump.
    EXPECT_EQ(USBDevices()->Count(), 0);

    Clear();
    USBDevices()->StartMonitoring();
    ASSERT_EQ(USBDevices()->Count(), 1);
    auto* T = dynamic_cast<TLUMO7USBHardware*>(USBDevices()->Items(0));
    ASSERT_NE(T, nullptr);
    // The dynamic_cast would also accept a TLUMO5USBHardware, which derives from this class.
    // Comparing typeid settles the exact type.
    EXPECT_EQ(typeid(*T), typeid(TLUMO7USBHardware));
    EXPECT_EQ(T->DevicePath(), "@14100000");
    // The electronics run: nothing is downloaded, and this object downloaded nothing.
    EXPECT_EQ(Bus->Recorder().Count(SimRecordFilter::ControlOf(0xA0)), 0u);
    // FirmwareState records what this object itself has loaded. It stays unknown even though the
    // electronics run, since the download was done before this object joined.
    EXPECT_EQ(T->FirmwareState, fsUnknown);
}

TEST_F(LumoHardware, DirectDownloadSetsTheStateAndClosesTheStaleHandle) {
    // Attached without Open, so LoadFirmware is tried on an object that starts with a device
    // handle and no firmware.
    auto* T = Attached<TLUMO7USBHardware>(Lumo(SimLumoModel::LUMO7, false));
    T->LoadFirmware();
    EXPECT_EQ(T->FirmwareState, fsNormal);
    // Opened() and GetIsOpen() part here: the first still holds after the download, while the
    // second reports that the handle is gone, as the device it belonged to has left the bus.
    EXPECT_TRUE(T->Opened());
    EXPECT_FALSE(T->GetIsOpen());
    // A corrupted record leaves the controller dead; an image cut inside a record sends nothing.
    std::vector<uint8_t> Image(FWLUMO7SW.begin(), FWLUMO7SW.end());
    // Inverts one byte in a copy, so FWLUMO7SW itself stays intact for the Cut span below.
    Image[4] ^= 0xFF;
    auto Device = Lumo(SimLumoModel::LUMO7, false);
    Bus->Unplug(LumoAt);
    Bus->Plug(Device, LumoAt);
    // The device plugged in just now has a handle of its own. Without this line the object would
    // go on with the one of the unplugged device.
    T->SetDeviceInfo({USBLocationPath(LumoAt), 0x1102, 0x0476, HandleAt(LumoAt)});
    // The download itself raises nothing for the damaged record; the damage shows in the
    // controller's state afterwards.
    T->LoadFirmware(Image);
    EXPECT_EQ(Device->State(), SimCoreState::Dead);
    Clear();
    // The cut is at the very end of the image. That no request was sent therefore shows that the
    // records are checked to the end before the first one goes out; sending while walking would
    // have left traffic.
    const std::span<const uint8_t> Cut = std::span<const uint8_t>(FWLUMO7SW).first(FWLUMO7SW.size() - 7);
    EXPECT_EQ(Raised<EzkUSBException>([&] { T->LoadFirmware(Cut); }).second, 0);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(LumoHardware, Lumo5GetsItsOwnFirmwareOnly) {
    RegisterLumoUSBHardware();
    auto Device = Lumo(SimLumoModel::LUMO5, false);
    Bus->Plug(Device, LumoAt);
    USBDevices()->StartMonitoring();
    // A LUMO5 is first asked for its firmware identifier, four words in 8 bytes, and gets the
    // download after that.
    Strings Expected = {SetupLine(0xC0, 0xDC, 0, 0, 8)};
    for (const auto& S : Download(FWLUMO5)) Expected.push_back(S);
    EXPECT_EQ(Requests(), Expected);
    USBDevices()->StartMonitoring();
    ASSERT_EQ(USBDevices()->Count(), 1);
    EXPECT_NE(dynamic_cast<TLUMO5USBHardware*>(USBDevices()->Items(0)), nullptr);
    EXPECT_EQ(Device->FirmwareIdent(), sim::usb::SimIdentLumo5);
    EXPECT_EQ(Device->FirmwareStarts(), 2u);  // the boot firmware, then the interface firmware
}

TEST_F(LumoHardware, CheckAndLoadFirmwareSwitchesOnlyWhenNeeded) {
    auto Device = Lumo(SimLumoModel::LUMO7, true);
    auto* T = Attached<TLUMO7USBHardware>(Device);
    // The argument chooses the firmware: true asks for the triggered one, false for the normal
    // one.
    T->CheckAndLoadFirmware(true);
    EXPECT_EQ(T->FirmwareState, fsTriggered);
    EXPECT_EQ(Device->FirmwareIdent(), sim::usb::SimIdentLumo7TRG);
    Clear();
    T->CheckAndLoadFirmware(true);
    // The second call finds the wanted state in FirmwareState and sends nothing, not even an
    // identifier request.
    EXPECT_TRUE(Requests().empty());
    // The device re-enumerated: the object takes its new handle.
    T->SetDeviceInfo({USBLocationPath(LumoAt), 0x1102, 0x0476, HandleAt(LumoAt)});
    T->CheckAndLoadFirmware(false);
    EXPECT_EQ(T->FirmwareState, fsNormal);
    EXPECT_EQ(Device->FirmwareIdent(), sim::usb::SimIdentLumo7SW);
    // Going back to the normal firmware costs a full download, the same traffic as for a device
    // without firmware.
    EXPECT_EQ(Requests(), Download(FWLUMO7SW));

    // An object without a device takes the call quietly: nothing is raised and the state stays
    // unknown.
    auto* L5 = Make<TLUMO5USBHardware>();
    L5->CheckAndLoadFirmware(true);
    EXPECT_EQ(L5->FirmwareState, fsUnknown);
}

TEST_F(LumoHardware, ConfigurationBlock) {
    auto Device = Lumo(SimLumoModel::LUMO7, true);
    TLUMO7USBHardware* T = OpenLumo7(Device);
    T->ConfigData.Pixels = 2048;
    T->ConfigData.FEEType = 11;
    T->ConfigData.SensorType = 23;
    T->UpdateConfigurationData(false, 1, 40, 100, 0, 5000);
    // The block has 36 bytes (0x24) and is followed by a 12-byte status read. Value 1 goes with
    // integration counts that differ from those sent last.
    EXPECT_EQ(Requests(), (Strings{"40 D1 0001 0078 0024", "C0 DB 0000 0000 000C"}));
    const auto Sent = Bus->Recorder().Select(SimRecordFilter::ControlOf(0xD1));
    // Words are little-endian and the times are stored as 65536 minus the milliseconds: 100 ms
    // gives 0xFF9C (9C FF) and the minimum of 40 ms gives 0xFFD8 (D8 FF). Further on, 00 08 is
    // 2048 pixels, 88 13 00 00 is 5000, and 0B 17 are the FEE and sensor types 11 and 23.
    EXPECT_EQ(Sent.at(0).Data, (Bytes{0xCB, 0x0B, 0x01, 0x00, 0x40, 0x1F, 0x9C, 0xFF, 0xD8, 0xFF, 0x01, 0x00,
                                      0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x08,
                                      0xB8, 0x01, 0x00, 0x00, 0x88, 0x13, 0x00, 0x00, 0x0B, 0x17, 0x00, 0x00}));
    // Fetches the value field of the latest 0xD1 request, so it must be called after the update it
    // is to judge.
    const auto BlockValue = [&] { return Bus->Recorder().Select(SimRecordFilter::ControlOf(0xD1)).back().Setup.Value; };
    T->UpdateConfigurationData(false, 1, 40, 100, 0, 5000);
    EXPECT_EQ(BlockValue(), 0);
    // Changing the minimum from 40 to 50 leaves the value at 0; it follows the integration time
    // and not the minimum.
    T->UpdateConfigurationData(false, 1, 50, 100, 0, 5000);
    EXPECT_EQ(BlockValue(), 0);
    T->UpdateConfigurationData(false, 1, 50, 101, 0, 5000);
    EXPECT_EQ(BlockValue(), 1);
    // 65536 - 101 = 0xFF9B. The next call's value is decided by comparing with this.
    EXPECT_EQ(T->LastIntegrationCounts, 0xFF9B);

    // 65536 scans travel as 0, which the electronics take as 65536.
    T->UpdateConfigurationData(false, static_cast<uint16_t>(65536), 50, 100, 0, 5000);
    // The cast to 16 bits turns 65536 into 0, and the field keeps that 0 instead of refusing it.
    EXPECT_EQ(T->ConfigData.Accumulations, 0);
    Start(T);
    EXPECT_EQ(Device->ScansTotal(), 65536u);

    // Blind time of sensor type 10: 256 x 4 / 750 ms.
    T->ConfigData.SensorType = 10;
    T->ConfigData.Pixels = 256;
    EXPECT_NEAR(static_cast<double>(T->GetBlindTime()), 1.3653333, 1e-6);
    T->UpdateConfigurationData(false, 1, 40, 100, 0, 5000);
    // The blind time of about 1.37 ms adds one count for this sensor: 65536 - 101 = 0xFF9B, where
    // type 23 gave 0xFF9C for the same 100 ms.
    EXPECT_EQ(T->ConfigData.IntTimeCounts, 0xFF9B);
    EXPECT_EQ(T->ConfigData.AcqTimeout, (100u + 100 + 2) * 2);

    // Counts past 16 bits raise before anything is sent.
    const struct {
        // Both the minimum and the integration time are checked, and the message names the one
        // that failed. With type 10 even 65535 is too long, as its blind time adds a count; the
        // message still reports the 65535 asked for.
        uint8_t Sensor;
        uint32_t Min, Time;
        int32_t Reported;
    } TooLong[] = {{23, 40, 65536, 65536}, {10, 40, 65535, 65535}, {23, 70000, 100, 70000}};
    for (const auto& C : TooLong) {
        T->ConfigData.SensorType = C.Sensor;
        Clear();
        EXPECT_EQ(Raised<Exception>([&] { T->UpdateConfigurationData(false, 1, C.Min, C.Time, 0, 5000); }),
                  std::make_pair(Format("Integration time %d ms out of range", {C.Reported}), -59));
        EXPECT_TRUE(Requests().empty());
    }
    T->ConfigData.SensorType = 23;
    // The longest time type 23 accepts: 65536 - 65535 leaves 1, while one more would leave 0.
    T->UpdateConfigurationData(false, 1, 40, 65535, 0, 5000);
    EXPECT_EQ(T->ConfigData.IntTimeCounts, 1);
}

TEST_F(LumoHardware, ModeByModelFlagAndSensor) {
    auto Generic = GenericDevice();
    // An accepted 0xD1 and a status of zeros are enough for UpdateConfigurationData to finish, so
    // the blocks can be read from the recorder without simulated electronics.
    Generic->SetControlReply(0x40, 0xD1, {});
    Generic->SetControlReply(0xC0, 0xDB, Bytes(12, 0));
    auto* L7 = Attached<TLUMO7USBHardware>(Generic);
    auto* L5 = Make<TLUMO5USBHardware>();
    // Both objects talk to the same generic device, so a difference in mode can come only from the
    // object's class and settings.
    L5->SetDeviceInfo({USBLocationPath(LumoAt), 0x1102, 0x0478, HandleAt(LumoAt)});
    // Without the flag the model decides: 1 for LUMO7 and 3 for LUMO5, and ForceInGaAs changes
    // nothing. With the flag the model no longer matters: sensor 23 gives 9, sensors 4 and 10 give
    // 5, and ForceInGaAs turns the 9 into 5.
    const struct {
        TLUMO7USBHardware* T;
        bool Flag;
        uint8_t Sensor;
        bool Force;
        uint16_t Mode;
    } Cases[] = {
        {L7, false, 23, false, 1}, {L5, false, 23, false, 3}, {L7, false, 4, true, 1}, {L7, true, 23, false, 9},
        {L5, true, 23, false, 9},  {L7, true, 4, false, 5},   {L5, true, 10, false, 5}, {L7, true, 23, true, 5},
    };
    for (const auto& C : Cases) {
        C.T->ConfigData.SensorType = C.Sensor;
        C.T->ForceInGaAs = C.Force;
        C.T->UpdateConfigurationData(C.Flag, 1, 10, 20, 0, 100);
        const auto Sent = Bus->Recorder().Select(SimRecordFilter::ControlOf(0xD1)).back().Data;
        // The mode is the block's second word, so byte 2 is its low byte; the modes used here fit
        // in it.
        EXPECT_EQ(Sent.at(2), C.Mode) << (C.T == L5 ? "LUMO5 " : "LUMO7 ") << C.Flag << " " << int(C.Sensor);
    }
}

TEST_F(LumoHardware, CheckErrorTurnsTheStatusIntoExceptions) {
    auto Generic = GenericDevice();
    auto* T = Attached<TLUMO7USBHardware>(Generic);
    // The first word of the status decides, low byte first. 0x66 and 0x71 have names and codes of
    // their own; other values give -2000 minus the word, so {0x00, 0x01} is 256 and becomes -2256.
    // Two bytes suffice, while one byte is a transport error.
    const struct {
        Bytes Answer;
        std::string Message;
        int Code;
        int32_t LastError;
    } Cases[] = {
        {Bytes(12, 0), "", 0, 0},
        {{0x66, 0, 0, 0}, "USB-LUMO Error DACQERROR_TIMEOUT_RWS_NODATA", -2, 0},
        {{0x71, 0}, "USB-LUMO Error DACQERROR_TIMEOUT_EXT_TRIGG", -16, 0},
        {{0x07, 0}, "USB-LUMO Error -2007", -2007, -2007},
        {{0x00, 0x01}, "USB-LUMO Error -2256", -2256, -2256},
        {{0x00}, "Error sending DeviceReqest DB! Returned E00002E7", 0, 0},
    };
    for (const auto& C : Cases) {
        // Starts from a value that no case expects, so a LastError that CheckError left alone
        // would show. The named errors reset it to 0; the unnamed ones store their code in it.
        T->LastError = 1;
        Generic->QueueControlReply(0xC0, 0xDB, C.Answer);
        if (C.Message.empty()) {
            T->CheckError();
        } else if (C.Code == 0) {
            // A failed request raises EzkUSBException with code 0, unlike an error reported by the
            // electronics, which raises Exception with the error's code.
            EXPECT_EQ(Raised<EzkUSBException>([&] { T->CheckError(); }), std::make_pair(C.Message, 0));
        } else {
            EXPECT_EQ(Raised<Exception>([&] { T->CheckError(); }), std::make_pair(C.Message, C.Code));
        }
        EXPECT_EQ(T->LastError, C.LastError) << C.Message;
    }
    // The other answers that are read: firmware identifier and inputs.
    Generic->QueueControlReply(0xC0, 0xDC, {6});
    EXPECT_EQ(Raised<EzkUSBException>([&] { T->GetFirmwareID(); }).first,
              "Error sending DeviceReqest DC! Returned E00002E7");
    Generic->QueueControlReply(0xC0, 0xD4, {});
    EXPECT_EQ(Raised<EzkUSBException>([&] { T->GetDigitalIn(1); }).first,
              "Error sending DeviceReqest D4! Returned E00002E7");
    // Eight bytes make the four words, low byte first. The single byte queued above was refused as
    // too short.
    Generic->QueueControlReply(0xC0, 0xDC, {8, 0, 1, 0, 2, 0, 3, 0});
    T->GetFirmwareID();
    EXPECT_EQ(T->FirmwareIdent.Words, (std::array<uint16_t, 4>{8, 1, 2, 3}));
}

TEST_F(LumoHardware, DigitalLines) {
    auto Device = Lumo(SimLumoModel::LUMO7, true);
    // Bit 0 is port 1 and bit 2 is port 3, so ports 1 and 3 read true and port 2 false.
    Device->SetInputs(0b101);
    TLUMO7USBHardware* T = OpenLumo7(Device);
    const std::string In = "C0 D4 FFFF 0000 0001", Status = "C0 DB 0000 0000 000C";
    EXPECT_TRUE(T->GetDigitalIn(1));
    EXPECT_FALSE(T->GetDigitalIn(2));
    EXPECT_TRUE(T->GetDigitalIn(3));
    // An input is not cached: three questions make three requests, each with its status read.
    EXPECT_EQ(Requests(), (Strings{In, Status, In, Status, In, Status}));
    const auto Timeouts = Bus->Recorder().Select(SimRecordFilter::ControlOf(0xD4));
    EXPECT_EQ(Timeouts.at(0).CompletionTimeout, 1000u);

    Clear();
    // Ports run from 1 to 3 and pins from 1 to 4. These are the values just outside, refused
    // before a request is made.
    for (int16_t Port : {0, 4})
        EXPECT_EQ(Raised<Exception>([&] { T->GetDigitalIn(Port); }),
                  std::make_pair(Format("GetDigitalIn invalid port %d", {Port}), -59));
    for (int16_t Pin : {0, 5}) {
        EXPECT_EQ(Raised<Exception>([&] { T->GetDigitalOut(Pin); }),
                  std::make_pair(Format("GetDigitalOut: Invalid Pin %d", {Pin}), -59));
        EXPECT_EQ(Raised<Exception>([&] { T->SetDigitalOut(Pin, true); }),
                  std::make_pair(Format("SetDigitalOut: Invalid Pin %d", {Pin}), -59));
    }
    // Pin 1 is bit 1 and pin 2 is bit 0, so state 2 means pin 1 on and pin 2 off. Reading an
    // output uses this field and sends nothing.
    T->DigitalOutState = 2;
    EXPECT_TRUE(T->GetDigitalOut(1));
    EXPECT_FALSE(T->GetDigitalOut(2));
    EXPECT_TRUE(Requests().empty());

    T->DigitalOutState = 0;
    T->SetDigitalOut(1, true);
    T->SetDigitalOut(2, true);
    // The request carries the whole state and not just the changed pin: pin 1 gives 2, then pin 2
    // added gives 3.
    EXPECT_EQ(Requests(), (Strings{"40 D3 0000 0002 0000", Status, "40 D3 0000 0003 0000", Status}));
    EXPECT_EQ(Device->Outputs(), 3);
    // Makes the next 0xD3 stall once. The state must then stay at 3, for it is to match what the
    // electronics last accepted; the repeated call goes through and leaves 1.
    Device->Faults().FailControl(0xD3, false, 1, usb::kUsbPipeStalled);
    EXPECT_THROW(T->SetDigitalOut(1, false), EzkUSBException);
    EXPECT_EQ(T->DigitalOutState, 3);
    T->SetDigitalOut(1, false);
    EXPECT_EQ(T->DigitalOutState, 1);
}

TEST_F(LumoHardware, Lumo5AdcText) {
    auto Device = Lumo(SimLumoModel::LUMO5, true);
    auto* T = Attached<TLUMO5USBHardware>(Device);
    Device->SetADCText("1234");
    // The text counts hundredths, so "1234" is 12.34. Channel 7 is accepted here, while a LUMO7
    // raises from channel 4 on.
    EXPECT_DOUBLE_EQ(T->GetADCValue(7), 12.34);
    EXPECT_EQ(Requests(), Strings{"C0 E3 0000 008E 0100"});
    Device->SetADCText("");
    // Empty text and text with other characters than a number both give -99.99 instead of an
    // exception.
    EXPECT_DOUBLE_EQ(T->GetADCValue(0), -99.99);
    Device->SetADCText("12ab");
    EXPECT_DOUBLE_EQ(T->GetADCValue(0), -99.99);
    // 256 characters fill the 0x100 bytes asked for and leave no room for a terminator. The value
    // 1e255 in hundredths is 1e253; dividing by that keeps the tolerance relative.
    Device->SetADCText("1" + std::string(255, '0'));
    EXPECT_NEAR(T->GetADCValue(0) / 1e253, 1.0, 1e-12);
    // A short answer ends the text where it ends.
    auto* G = Make<TLUMO5USBHardware>();
    Bus->Unplug(LumoAt);
    auto Generic = GenericDevice();
    Generic->SetControlReply(0xC0, 0xE3, {'4', '2', '5'});
    Bus->Plug(Generic, LumoAt);
    G->SetDeviceInfo({USBLocationPath(LumoAt), 0x1102, 0x0478, HandleAt(LumoAt)});
    EXPECT_DOUBLE_EQ(G->GetADCValue(0), 4.25);
    // The channel is checked before the device is needed, as this object has none.
    EXPECT_EQ(Raised<Exception>([&] { Make<TLUMO7USBHardware>()->GetADCValue(4); }),
              std::make_pair(std::string("GetADCValue"), -59));
}

TEST_F(LumoHardware, ScansThroughBulkRead) {
    // Runs one measurement on a fresh device and returns its raw bytes. Seed, noise, light and
    // read splitting are the inputs, so two runs can be compared byte for byte.
    const auto Run = [this](uint64_t Seed, double Noise, double Light, uint32_t Split, uint16_t Scans) {
        Bus->Unplug(LumoAt);
        auto Device = Lumo(SimLumoModel::LUMO7, true);
        Device->Sensor().SetPixels(64);
        Device->Sensor().SetOffset(200);
        Device->Sensor().SetDarkRate(3);
        Device->Sensor().SetNoise(Noise);
        Device->Sensor().SetLight({sim::usb::SimLight::Flat, Light, 0});
        Device->SetSeed(Seed);
        // Endpoint 0x82 is the IN side of pipe 2, the one BulkRead reads below.
        if (Split) Device->Faults().SplitReads(0x82, Split);
        TLUMO7USBHardware* T = OpenLumo7(Device);
        T->UpdateConfigurationData(false, Scans, 10, 40, 0, 5000);
        Start(T);
        // A scan of 64 pixels takes 66 words, which is 132 bytes: one word before the pixels and
        // one after.
        Bytes Data(size_t{Scans} * 132);
        size_t Got = 0;
        while (Got < Data.size())
            Got += static_cast<size_t>(T->BulkRead(2, Data.data() + Got, static_cast<int32_t>(Data.size() - Got)));
        // Once the expected bytes are in, a further read fails: the electronics sent no more than
        // was asked for.
        EXPECT_EQ(Raised<EzkUSBException>([&] { T->BulkRead(2, Data.data(), 132); }).first,
                  "Error reading Pipe 2! Returned E0004051");
        return Data;
    };
    const auto Word = [](const Bytes& B, size_t W) { return B[2 * W] | B[2 * W + 1] << 8; };
    const Bytes Dark = Run(1, 0, 0, 0, 2);
    for (size_t Scan = 0; Scan < 2; ++Scan) {
        const size_t Base = Scan * 66;
        // The word before the pixels numbers the scans from 0.
        EXPECT_EQ(Word(Dark, Base), int(Scan));
        // Offset 200 plus 40 ms at a dark rate of 3 gives 320 for the first pixel and the last,
        // with noise and light at 0.
        EXPECT_EQ(Word(Dark, Base + 1), 200 + 40 * 3);
        EXPECT_EQ(Word(Dark, Base + 64), 200 + 40 * 3);
        EXPECT_EQ(Word(Dark, Base + 65), 0x00FF);
    }
    // Strong light stops at the top of the 16-bit range and does not wrap round.
    EXPECT_EQ(Word(Run(1, 0, 1e6, 0, 1), 1), 65535);
    const Bytes Noisy = Run(5, 30, 100, 0, 3);
    EXPECT_EQ(Run(5, 30, 100, 100, 3), Noisy);  // split reads join to the same bytes
    // Another seed gives other noise, so the equality above is not just a result of constant data.
    EXPECT_NE(Run(6, 30, 100, 0, 3), Noisy);
}

}  // namespace
}  // namespace lumo::test
