// The I2C side of the interface-electronics transport on the simulated electronics: transfers,
// EEPROM access, the controller record loaded at open and rewritten, the hardware block and the
// controller's commands, checked on the bus's recorder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "devices/Prim.h"
#include "devices/PrimArchive.h"
#include "rtl/Timing.h"
#include "sim/usb/SimDevicesFile.h"
#include "testing/Overrides.h"
#include "testing/TempFolder.h"
#include "usb/Lumo7IfeHardware.h"
#include "usb/tests/LumoUsbTestSupport.h"
#include "usb/zkMacUSBDevices.h"

namespace lumo::test {
namespace {

using sim::usb::SimLumoDevice;
using sim::usb::SimLumoI2C;
using sim::usb::SimLumoModel;
using sim::usb::SimRecordFilter;
using sim::usb::SimRecordKind;
using Strings = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// What a call raised. Raised stays false if it returned normally, in which case Text is empty and
// Code is 0.
struct Raise {
    std::string Text;
    int Code = 0;
    bool Raised = false;
};
// Runs F and turns an Exception into values, so a test can check text and code after the call.
// Exceptions of unrelated types pass through and fail the test.
template <class Fn>
Raise RaisedBy(Fn&& F) {
    try {
        F();
    } catch (const Exception& E) {
        return {E.Message(), E.HelpContext(), true};
    }
    return {};
}

// Adds devices built from devices-file keys and the recorded requests as text, with or without
// their timeouts.
class LumoI2C : public LumoUsbFixture {
protected:
    // A running LUMO of a devices-file section's keys.
    std::shared_ptr<SimLumoDevice> Device(const std::string& Keys, const char* Model = "LUMO7") {
        // Keys are appended to the [d] section, so each must end with a newline. "Firmware =
        // running" keeps a download out of the I2C traffic.
        const std::string Text =
            std::string("[d]\nModel = ") + Model + "\nLocation = 1\nFirmware = running\n" + Keys;
        return std::dynamic_pointer_cast<SimLumoDevice>(sim::usb::ReadDevicesText(Text, "devices.ini").at(0).Device);
    }
    template <class T = TLUMO7USBHardware>
    T* Opened(std::shared_ptr<SimLumoDevice> D) {
        // Opens the object and then drops the traffic of opening, which has already loaded the
        // record and the hardware block.
        auto* Object = Attached<T>(std::move(D));
        Object->Open();
        Clear();
        return Object;
    }
    // Control requests as "RT RQ VVVV IIII LLLL", followed by " [data]" for OUT data and
    // " @timeout" when asked.
    Strings Traffic(bool Timeouts = false) const {
        Strings Lines;
        for (const auto& R : Bus->Recorder().Select(SimRecordFilter::Of(SimRecordKind::Control))) {
            char Buf[64];
            std::snprintf(Buf, sizeof Buf, "%02X %02X %04X %04X %04X", R.Setup.RequestType, R.Setup.Request,
                          R.Setup.Value, R.Setup.Index, R.Setup.Length);
            std::string Line = Buf;
            // Data is added for OUT requests only, so the bytes of an answer do not appear here
            // and have to be checked in the caller's buffer.
            if (!R.Setup.IsIn() && !R.Data.empty()) {
                Line += " [";
                for (size_t I = 0; I < R.Data.size(); ++I) {
                    std::snprintf(Buf, sizeof Buf, I ? " %02X" : "%02X", R.Data[I]);
                    Line += Buf;
                }
                Line += "]";
            }
            if (Timeouts) Line += " @" + std::to_string(R.CompletionTimeout);
            Lines.push_back(Line);
        }
        return Lines;
    }
    // Only the I2C requests.
    Strings I2CTraffic() const {
        Strings Lines;
        // The request code stands at characters 3 and 4 of a line, so this keeps 0xD8 and drops
        // the status reads and the other requests.
        for (const std::string& L : Traffic())
            if (L.compare(3, 2, "D8") == 0) Lines.push_back(L);
        return Lines;
    }
};

// The status read that follows the requests, successful or not in what it reports.
constexpr const char* Status = "C0 DB 0000 0000 000C";

TEST_F(LumoI2C, OpeningLoadsTheControllerRecordAndTheHardwareBlock) {
    auto* T = Attached<TLUMO7USBHardware>(Device("Serial = 1234\nPixels = 256\nFEEType = 12\nSensorType = 10\n"));
    // Sets 70000 ms on pipe 0 before opening, to show that Open uses 10000 for the wake-up and
    // then puts the caller's value back.
    T->SetTimeout(70000, 0);
    Clear();
    T->Open();
    // The value field holds the operation and the shifted address: 21 is an indexed read, 10 a
    // plain write, and 0x29 shifted left by one is 52. The index field holds count and
    // sub-address, so 08A0 is 8 bytes from 0xA0. After a wake-up read and a command 00, the
    // 25-byte record comes as 8 + 8 + 8 + 2, as counts are made even; another command 00 and the
    // 64-byte hardware block at 0x50 follow.
    const Strings Expected = {
        "C0 D8 2152 02A0 0002 @10000", std::string(Status) + " @10000",
        "40 D8 1052 0100 0001 [00] @10000", std::string(Status) + " @10000",
        "C0 D8 2152 08A0 0008 @70000", std::string(Status) + " @70000",
        "C0 D8 2152 08A8 0008 @70000", std::string(Status) + " @70000",
        "C0 D8 2152 08B0 0008 @70000", std::string(Status) + " @70000",
        "C0 D8 2152 02B8 0002 @70000", std::string(Status) + " @70000",
        "40 D8 1052 0100 0001 [00] @70000", std::string(Status) + " @70000",
        "C0 D8 21A0 4000 0040 @70000", std::string(Status) + " @70000",
        "40 D9 000F 0000 0000 @70000", std::string(Status) + " @70000"};
    EXPECT_EQ(Traffic(true), Expected);
    EXPECT_EQ(T->GetSerialNumber(), "1234");
    EXPECT_EQ(T->GetSerialInteger(), 1234);
    EXPECT_EQ(T->ControllerConfig.ConfigFlags, 3);
    EXPECT_EQ(T->ControllerConfig.Version, 0x0106);
    EXPECT_EQ(T->FilterControllerType, ctPhilips1);
    EXPECT_TRUE(T->GetHasControllerConfig());
    EXPECT_TRUE(T->GetControllerConfigValid());
    EXPECT_EQ(T->ControllerConfig.CRC, 0x9D56472Bu);
    // The wake-up's shorter timeout must not outlast Open.
    EXPECT_EQ(T->GetTimeout(0), 70000u);
    EXPECT_EQ(T->ConfigData.Pixels, 256);
    EXPECT_EQ(T->ConfigData.FEEType, 12);
    EXPECT_EQ(T->ConfigData.SensorType, 10);
    EXPECT_TRUE(Wrote("Loading controller config"));

    // Held across Close and Open; a new serial makes the next open read it again.
    T->Close();
    Clear();
    T->Open();
    // A record once held is not read again by a second Open.
    EXPECT_TRUE(I2CTraffic().empty());
    // Setting a serial changes the held record only and marks it as not loaded. The next Open
    // reads the stored record over it, so "1234" returns; to keep a new serial,
    // UpdateI2CControllerConfig has to run before that.
    T->SetSerialNumber("ABCDEFGHIJKLMNOPQRST");
    EXPECT_FALSE(T->GetHasControllerConfig());
    EXPECT_EQ(T->ControllerConfig.SerialText(), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(T->ControllerConfig.ToEEProm()[20], 0);
    T->Close();
    T->Open();
    EXPECT_EQ(T->GetSerialNumber(), "1234");
}

TEST_F(LumoI2C, RecordsThatFailFallBackToTheDefault) {
    struct Case {
        const char* Name;
        std::string Keys;
        std::string Serial;
        uint16_t Flags, Version;
        TFilterControllerType Type;
    };
    // The CRC counts only for versions above 0x100: the same damage is refused at the default
    // version and accepted at 0x100. Flags and version both 0 mean no record, even if a serial is
    // there. The fallback is serial "<Unknown>", flags 8 and version 1.
    const Case Cases[] = {
        {"bad CRC above 0x100", "Serial = 1234\nControllerRecord = badcrc\n", "<Unknown>", 8, 1, ctPhilips1},
        {"flags and version 0", "Serial = 1234\nConfigFlags = 0\nControllerVersion = 0\n", "<Unknown>", 8, 1, ctPhilips1},
        {"empty record", "", "<Unknown>", 8, 1, ctPhilips1},
        {"bad CRC at 0x100", "Serial = 77\nControllerRecord = badcrc\nControllerVersion = 0x100\n", "77", 3, 0x100, ctPhilips1},
        {"version 0x8100", "Serial = 1\nControllerVersion = 0x8100\n", "1", 3, 0x8100, ctPhilips1},
        {"version 0x8101", "Serial = 2\nControllerVersion = 0x8101\nConfigFlags = 15\n", "2", 15, 0x8101, ctPhilips2},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        auto* T = Attached<TLUMO7USBHardware>(Device(C.Keys));
        T->Open();
        EXPECT_EQ(T->GetSerialNumber(), C.Serial);
        EXPECT_EQ(T->ControllerConfig.ConfigFlags, C.Flags);
        EXPECT_EQ(T->ControllerConfig.Version, C.Version);
        EXPECT_EQ(T->FilterControllerType, C.Type);
        // The load stores the CRC it computes, so the held record is always valid.
        EXPECT_TRUE(T->GetControllerConfigValid());
        // Frees the location for the next case's device.
        Bus->Unplug(LumoAt);
    }

    // Nothing at 0x29 or 0x50: the fallback, and no hardware fields.
    auto Silent = Device("Serial = 5\nHardwareBlock = absent\n");
    // Takes the controller off the I2C bus. Together with the absent hardware block, the opening
    // gets no answer from either address, yet must succeed.
    Silent->I2C().Bus().Detach(0x29);
    auto* T = Attached<TLUMO7USBHardware>(Silent);
    T->Open();
    EXPECT_EQ(T->GetSerialNumber(), "<Unknown>");
    // A serial that is not a number gives -1.
    EXPECT_EQ(T->GetSerialInteger(), -1);
    EXPECT_EQ(T->ControllerConfig.ConfigFlags, 8);
    // Here the type is unknown, while a controller that answers with a bad record still gets
    // ctPhilips1. That tells a silent controller from a damaged record.
    EXPECT_EQ(T->FilterControllerType, ctUnknown);
    EXPECT_EQ(T->ConfigData.Pixels, 0);
    // The fallback counts as a held record too.
    EXPECT_TRUE(T->GetHasControllerConfig());
    Bus->Unplug(LumoAt);

    // A controller asleep at power-on misses only the wake-up read.
    auto Sleepy = Device("Serial = 4321\n");
    Sleepy->I2C().Controller().SetAsleepAtPowerOn(true);
    // The sleep setting is applied by a power-on, so this call has to come after it.
    Sleepy->I2C().Bus().PowerOn();
    T = Attached<TLUMO7USBHardware>(Sleepy);
    T->Open();
    EXPECT_EQ(T->GetSerialNumber(), "4321");
}

TEST_F(LumoI2C, HardwareBlockFillsTheSensorFieldsWhenPresent) {
    struct Case {
        const char* Keys;
        bool FirstWordZero;
        uint16_t Pixels;
        uint8_t FEE, Sensor;
    };
    // Three outcomes: a full block gives its own values; a block without a pixel count gives 2080,
    // 11 and 23, although it names FEE type 9; a block whose first word is zero leaves the fields
    // as they were.
    const Case Cases[] = {
        {"Pixels = 1024\nFEEType = 9\nSensorType = 4\n", false, 1024, 9, 4},
        {"HardwareBlock = nopixels\nFEEType = 9\n", false, 2080, 11, 23},
        {"Pixels = 1024\n", true, 77, 5, 6},
    };
    for (const Case& C : Cases) {
        auto D = Device(C.Keys);
        if (C.FirstWordZero) D->I2C().FrontEnd().Contents()[0] = 0;
        auto* T = Attached<TLUMO7USBHardware>(D);
        // Preset with values that neither the block nor the defaults contain, so untouched fields
        // can be told from filled ones.
        T->ConfigData.Pixels = 77;
        T->ConfigData.FEEType = 5;
        T->ConfigData.SensorType = 6;
        T->Open();
        EXPECT_EQ(T->ConfigData.Pixels, C.Pixels) << C.Keys;
        EXPECT_EQ(T->ConfigData.FEEType, C.FEE) << C.Keys;
        EXPECT_EQ(T->ConfigData.SensorType, C.Sensor) << C.Keys;
        Bus->Unplug(LumoAt);
    }
}

TEST_F(LumoI2C, ReadingEEProms) {
    auto D = Device("Accessory = 16bit\n");
    std::vector<uint8_t>& Accessory = D->I2C().AccessoryMemory(0x53)->Contents();
    // Neighbouring addresses get different bytes, so a read shifted by one would show.
    for (size_t I = 0; I < Accessory.size(); ++I) Accessory[I] = static_cast<uint8_t>(I * 7 + 3);
    std::vector<uint8_t>& Device56 = D->I2C().DeviceMemory().Contents();
    for (size_t I = 0; I < Device56.size(); ++I) Device56[I] = static_cast<uint8_t>(I);
    auto* T = Opened(D);

    Bytes Got(4);
    // The top bit of 0xD3 marks a memory with two-byte addresses; the bus address is 0x53, sent as
    // A6.
    EXPECT_TRUE(T->ReadI2CEProm(0xD3, Got.data(), 0x0124, 4, 128));
    // The address goes out as data, high byte first, in a plain write. A plain read follows and
    // continues from there.
    EXPECT_EQ(I2CTraffic(), (Strings{"40 D8 10A6 0200 0002 [01 24]", "C0 D8 20A6 0400 0004"}));
    EXPECT_EQ(Got, Bytes(Accessory.begin() + 0x0124, Accessory.begin() + 0x0128));

    // Odd chunks over a two-byte memory: each chunk even, the right bytes.
    Clear();
    Bytes Chunked(20);
    // Chunk size 7 becomes 8, so 20 bytes come as 8 + 8 + 4. The address is sent once, because the
    // memory counts on by itself from read to read.
    EXPECT_TRUE(T->ReadI2CEProm(0xD3, Chunked.data(), 0x0100, 20, 7));
    EXPECT_EQ(Chunked, Bytes(Accessory.begin() + 0x0100, Accessory.begin() + 0x0114));
    EXPECT_EQ(I2CTraffic(), (Strings{"40 D8 10A6 0200 0002 [01 00]", "C0 D8 20A6 0800 0008", "C0 D8 20A6 0800 0008",
                                     "C0 D8 20A6 0400 0004"}));

    // A one-byte-address memory: 5 bytes go as 6, 5 are copied.
    Clear();
    Bytes Five(6, 0xEE);
    // Five bytes are asked for and six travel, as counts are made even. The sixth must not reach
    // the caller's buffer, which the 0xEE checks.
    EXPECT_TRUE(T->ReadI2CEProm(0x56, Five.data(), 8, 5, 128));
    EXPECT_EQ(I2CTraffic(), (Strings{"C0 D8 21AC 0608 0006"}));
    EXPECT_EQ(Five, (Bytes{8, 9, 10, 11, 12, 0xEE}));

    // Refusals before any traffic.
    Clear();
    struct Refusal {
        std::function<void()> Call;
        std::string Text;
        int Code;
    };
    Bytes Big(300);
    // Chunk sizes run from 1 to 128. For one-byte addresses the last byte touched must be at most
    // 255: 250 + 10 - 1 = 259 is refused, and so is 200 + 57 - 1 = 256. A single operation is
    // limited to 255 bytes, as its count has one byte in the index field.
    const Refusal Refusals[] = {
        {[&] { T->ReadI2CEProm(0xD3, Big.data(), 0, 4, 129); }, "ChunkSize too big!", 0},
        {[&] { T->ReadI2CEProm(0xD3, Big.data(), 0, 4, 0); }, "ChunkSize too small!", 0},
        {[&] { T->ReadI2CEProm(0x56, Big.data(), 250, 10, 128); }, "I2COperation: invalid sub-address 259", -59},
        {[&] { T->WriteI2CEProm(0x56, Big.data(), 200, 57, 128); }, "I2COperation: invalid sub-address 256", -59},
        {[&] { T->I2COperation(0x56, Big.data(), {}, 256, 0); }, "I2COperation: invalid length 256", -59},
        {[&] { T->I2COperation(0x56, Big.data(), {i2cdmIndexed}, 2, 0x100); }, "I2COperation: invalid sub-address 256", -59},
    };
    for (const Refusal& R : Refusals) {
        const Raise E = RaisedBy(R.Call);
        EXPECT_EQ(E.Text, R.Text);
        EXPECT_EQ(E.Code, R.Code);
    }
    EXPECT_TRUE(Traffic().empty());
    // The whole one-byte range is fine; the controller reads in chunks of 8 whatever is asked.
    EXPECT_TRUE(T->ReadI2CEProm(0x56, Big.data(), 0, 256, 128));
    Clear();
    EXPECT_TRUE(T->ReadI2CEProm(0x29, Big.data(), 0xA0, 10, 128));
    // Ten bytes from 0xA0 go as 8 and 2, the second read starting at 0xA8.
    EXPECT_EQ(I2CTraffic(), (Strings{"C0 D8 2152 08A0 0008", "C0 D8 2152 02A8 0002"}));
}

TEST_F(LumoI2C, Lumo5CarriesTheWholeSubAddress) {
    auto D = Device("Accessory = 16bit\n", "LUMO5");
    D->I2C().AccessoryMemory(0x53)->Contents()[0x0124] = 0x42;
    auto* T = Opened<TLUMO5USBHardware>(D);
    Bytes Got(2);
    // The LUMO5 puts the full 16-bit sub-address into the index field and leaves the count to the
    // length field. Address 0x0124 therefore needs no separate address write.
    EXPECT_TRUE(T->I2COperation(0x53, Got.data(), {i2cdmIndexed}, 2, 0x0124));
    EXPECT_EQ(I2CTraffic(), (Strings{"C0 D8 21A6 0124 0002"}));
    EXPECT_EQ(Got[0], 0x42);
    // Past 255 bytes of a one-byte memory is no refusal here.
    Clear();
    Bytes Long(300);
    EXPECT_TRUE(T->ReadI2CEProm(0x56, Long.data(), 0, 256, 128));
    // With no count in it, the index of the second chunk is plainly 0x0080.
    EXPECT_EQ(I2CTraffic(), (Strings{"C0 D8 21AC 0000 0080", "C0 D8 21AC 0080 0080"}));
}

TEST_F(LumoI2C, WritingEEProms) {
    auto D = Device("Accessory = 16bit\n");
    auto* T = Opened(D);
    std::vector<uint32_t> Sleeps;
    // Records the waits instead of spending them, so their number and length can be checked.
    auto Sleep = station::test::Override(SetSleep, [&](uint32_t Ms) { Sleeps.push_back(Ms); });

    const Bytes Data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Writes to a two-byte-address memory carry four data bytes at most, whatever chunk size is
    // given. Ten bytes from 0x0FFE go to 0x0FFE, 0x1002 and 0x1006 as 4 + 4 + 2, with the address
    // in front each time.
    EXPECT_TRUE(T->WriteI2CEProm(0xD3, Data.data(), 0x0FFE, 10, 128));
    EXPECT_EQ(I2CTraffic(), (Strings{"40 D8 10A6 0600 0006 [0F FE 01 02 03 04]",
                                     "40 D8 10A6 0600 0006 [10 02 05 06 07 08]", "40 D8 10A6 0400 0004 [10 06 09 0A]"}));
    // No wait is made between these writes, unlike those to the one-byte-address memories below.
    EXPECT_TRUE(Sleeps.empty());
    const std::vector<uint8_t>& M = D->I2C().AccessoryMemory(0x53)->Contents();
    EXPECT_EQ(Bytes(M.begin() + 0x0FFE, M.begin() + 0x1008), Data);

    Clear();
    const Bytes Block(200, 0x5A);
    // The chunk size of 16 is not used: 200 bytes go as 128 at 0x0A and 72 (0x48) at 0x8A, with a
    // wait of 10 ms for each write.
    EXPECT_TRUE(T->WriteI2CEProm(0x56, Block.data(), 10, 200, 16));
    Strings Setups;
    // The first 20 characters are the setup fields; the data is left out of the comparison.
    for (const std::string& L : I2CTraffic()) Setups.push_back(L.substr(0, 20));
    EXPECT_EQ(Setups, (Strings{"40 D8 11AC 800A 0080", "40 D8 11AC 488A 0048"}));
    EXPECT_EQ(Sleeps, (std::vector<uint32_t>{10, 10}));
    // The last byte written, 10 + 200 - 1 = 209.
    EXPECT_EQ(D->I2C().DeviceMemory().Contents()[209], 0x5A);

    Clear();
    Sleeps.clear();
    // The controller takes 8 bytes at a time: 8 at 0x10, 8 at 0x18 and 4 at 0x20, with three
    // waits.
    EXPECT_TRUE(T->WriteI2CEProm(0x29, Block.data(), 0x10, 20, 128));
    EXPECT_EQ(I2CTraffic().size(), 3u);
    EXPECT_EQ(I2CTraffic().back(), "40 D8 1152 0420 0004 [5A 5A 5A 5A]");
    EXPECT_EQ(Sleeps.size(), 3u);
}

TEST_F(LumoI2C, RewritingTheControllerRecord) {
    // The two versions lie on either side of the type boundary; the rewriting must work the same
    // way for both and keep the version.
    for (const uint16_t Version : {uint16_t{0x0106}, uint16_t{0x8200}}) {
        SCOPED_TRACE(Version);
        // Flags 0x0103 have two different bytes, so a wrong byte order would show both on the wire
        // and in the object.
        auto D = Device("Serial = 1234\nConfigFlags = 0x0103\nControllerVersion = " + std::to_string(Version) + "\n");
        auto* T = Opened(D);
        // The new serial has to be set before the update, which writes the record the object
        // holds.
        T->SetSerialNumber("4711");
        auto Sleep = station::test::Override(SetSleep, [](uint32_t) {});
        T->UpdateI2CControllerConfig();
        const TI2CControllerConfig::TBytes Written = T->ControllerConfig.ToEEProm();
        const Strings Lines = I2CTraffic();
        // Four writes carry the record and a fifth carries the command 0x90, which has to come
        // after the data.
        ASSERT_EQ(Lines.size(), 5u);
        EXPECT_EQ(Lines[0].substr(0, 33), "40 D8 1152 08A0 0008 [01 03 " + std::string(Version == 0x0106 ? "01 06" : "82 00"));
        EXPECT_EQ(Lines[4], "40 D8 1052 0100 0001 [90]");
        EXPECT_EQ(D->I2C().Controller().Commands().back(), 0x90);
        const std::vector<uint8_t>& M = D->I2C().Controller().Memory().Contents();
        // 0xA0 up to but not including 0xB9 are the 25 bytes of the record.
        EXPECT_EQ(Bytes(M.begin() + 0xA0, M.begin() + 0xB9), Bytes(Written.begin(), Written.end()));
        EXPECT_EQ(T->ControllerConfig.ConfigFlags, 0x0103);

        // A new power-on reads it back valid, the version as it was.
        Bus->Replug(LumoAt);
        T->SetDeviceInfo({USBLocationPath(LumoAt), 0x1102, 0x0476, HandleAt(LumoAt)});
        // Marks the held record as not loaded, so Open has to read the memory. Getting "4711" and
        // not "x" then proves that the value was stored.
        T->SetSerialNumber("x");
        T->Open();
        EXPECT_EQ(T->GetSerialNumber(), "4711");
        EXPECT_EQ(T->ControllerConfig.Version, Version);
        EXPECT_EQ(T->ControllerConfig.ConfigFlags, 0x0103);
        EXPECT_TRUE(T->GetControllerConfigValid());

        // Write-protected: the error passes on, the flags stay in host order, no 0x90.
        D->I2C().Controller().Memory().SetWriteProtected(true);
        Clear();
        // The first refused write ends the update: one transfer is made and no command follows.
        // The code is -2000 minus the status 48.
        const Raise E = RaisedBy([&] { T->UpdateI2CControllerConfig(); });
        EXPECT_EQ(E.Text, "USB-LUMO Error -2048");
        EXPECT_EQ(E.Code, -2048);
        EXPECT_EQ(T->ControllerConfig.ConfigFlags, 0x0103);
        EXPECT_EQ(I2CTraffic().size(), 1u);
        Bus->Unplug(LumoAt);
    }
}

TEST_F(LumoI2C, ControllerCommandsStateAndTheADC) {
    auto D = Device("Serial = 1\nADC2 = 200\n");
    auto* T = Opened(D);
    T->SetShutter(ssOn);
    T->SetShutter(ssOff);
    T->SetShutter(ssInvalid);
    T->SetFilter(3);
    T->SetStatusLED(true);
    T->SetStatusLED(false);
    // The first two zeros come from opening, since the controller's own list is not emptied by
    // Clear. Then shutter on is 0x21 and off 0x20; ssInvalid also sends 0x20, so an invalid state
    // closes rather than opens. Filter 3 sends 0x04, and the LED 0x36 for on and 0x35 for off.
    EXPECT_EQ(D->I2C().Controller().Commands(), (Bytes{0x00, 0x00, 0x21, 0x20, 0x20, 0x04, 0x36, 0x35}));
    EXPECT_EQ(I2CTraffic().at(0), "40 D8 1052 0100 0001 [21]");
    Clear();
    EXPECT_EQ(T->GetI2CControllerState(), 0x8B);  // shutter off, filter 3 in position
    // The state comes from a plain one-byte read without a sub-address.
    EXPECT_EQ(I2CTraffic(), (Strings{"C0 D8 2052 0100 0001"}));
    EXPECT_EQ(T->GetI2CControllerAddress(), 0x29);

    Clear();
    // The channel number is written first, then two bytes are read. The reading is returned as it
    // is, not in hundredths as on the LUMO5.
    EXPECT_EQ(T->GetADCValue(2), 200.0);
    EXPECT_EQ(I2CTraffic(), (Strings{"40 D8 109C 0100 0001 [02]", "C0 D8 209C 0200 0002"}));
    Clear();
    const Raise E = RaisedBy([&] { T->GetADCValue(4); });
    EXPECT_EQ(E.Text, "GetADCValue");
    EXPECT_EQ(E.Code, -59);
    // A channel that does not exist is refused before traffic.
    EXPECT_TRUE(Traffic().empty());
}

TEST_F(LumoI2C, AShortI2CAnswerIsAnError) {
    auto Generic = GenericDevice(0x0476);
    // Answers with 3 bytes where 4 are asked for. The zero status next to it reports no error, so
    // the failure can come only from the short answer.
    Generic->SetControlReply(0xC0, 0xD8, {1, 2, 3});
    Generic->SetControlReply(0xC0, 0xDB, Bytes(12, 0));
    auto* T = Attached<TLUMO7USBHardware>(Generic);
    Bytes Got(4);
    const Raise E = RaisedBy([&] { T->I2COperation(0x56, Got.data(), {}, 4, 0); });
    EXPECT_EQ(E.Text, "Error sending DeviceReqest D8! Returned E00002E7");
}

TEST_F(LumoI2C, ArrivalWithFirmwareDownloadGivesTheControllersSerial) {
    RegisterLumoUSBHardware();
    // Starts monitoring with nothing plugged in, so the object asked for next has no device behind
    // it.
    USBDevices()->StartMonitoring();
    auto* Placeholder = TLUMO7USBHardware::StaticClass()->GetDeviceBySerialInteger(*USBDevices(), 1234);
    ASSERT_NE(Placeholder, nullptr);
    // The question marks show that the serial is just the one asked for and not yet read from a
    // controller.
    EXPECT_EQ(Placeholder->GetSerialNumber(), "1234??");

    // These keys leave out "Firmware = running", so the device arrives needing the download.
    auto D = sim::usb::ReadDevicesText("[d]\nModel = LUMO7\nLocation = 1\nSerial = 1234\n", "devices.ini").at(0).Device;
    Bus->Plug(D, LumoAt);
    USBDevices()->StartMonitoring();  // the download; the device comes back
    USBDevices()->StartMonitoring();
    ASSERT_EQ(USBDevices()->Count(), 1);
    // The arriving device is joined to the object handed out earlier, because its controller gives
    // the same serial. Pointers taken before the arrival therefore stay good.
    EXPECT_EQ(USBDevices()->Items(0), Placeholder);
    EXPECT_EQ(Placeholder->GetSerialNumber(), "1234");
    EXPECT_TRUE(Placeholder->GetIsOpen());
}

// A device class whose memory is the transport's, as the USB model passes it on.
class TTransportDevice : public TLumoHardwarePrim {
public:
    // The class object is built at the first call and carries the factory that Create uses, so the
    // test makes the device through its class and ends it with Free.
    static const TLumoClass* StaticClass() {
        static const TLumoClass Class("TTransportDevice", TLumoHardwarePrim::StaticClass(),
                                      [] { return static_cast<TLumoHardwarePrim*>(new TTransportDevice); });
        return &Class;
    }
    const TLumoClass* ClassType() const override { return StaticClass(); }
    // Passes the call on unchanged; the bank, the chunk size and the result are the transport's
    // business.
    bool ReadI2CEProm(uint8_t A, void* B, uint16_t S, uint16_t C, uint16_t P) override {
        return Transport->ReadI2CEProm(A, B, S, C, P);
    }
    bool WriteI2CEProm(uint8_t A, const void* B, uint16_t S, uint16_t C, uint16_t P) override {
        return Transport->WriteI2CEProm(A, B, S, C, P);
    }
    // Not owned. It must be set before the first memory access, as the two methods above use it
    // without a check.
    TLUMO7USBHardware* Transport = nullptr;
};

TEST_F(LumoI2C, FolderArchiveInTheAccessoryMemory) {
    auto D = Device("Accessory = 16bit\nAccessorySerial = ACC-9\n");
    auto* T = Opened(D);
    auto* Dev = static_cast<TTransportDevice*>(TTransportDevice::StaticClass()->Create());
    Dev->Transport = T;
    station::test::TempFolder Source, Target;
    std::filesystem::create_directories(Source / "sub");
    station::test::WriteFile(Source / "a.ini", "[x]\nk=1\n");
    // 3000 bytes take many four-byte writes, so the chunks have to join correctly for the text to
    // come back equal.
    station::test::WriteFile(Source / "sub/b.txt", std::string(3000, 'b'));
    Dev->DirectoryToDevice(Source.Path());
    const std::vector<uint8_t>& First = D->I2C().AccessoryMemory(0x53)->Contents();
    EXPECT_EQ(Bytes(First.begin(), First.begin() + 8), (Bytes{1, 0, 0x24, 0, 0, 0, 0, 0}));
    // The accessory's serial stands at byte 8 and ends with a NUL.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&First[8])), "ACC-9");
    // A little-endian 128, the place in the first bank from which the archive is stored.
    EXPECT_EQ(Bytes(First.begin() + 24, First.begin() + 28), (Bytes{0x80, 0, 0, 0}));
    // The test makes the subfolder itself, so reading back into it does not depend on the transfer
    // creating folders.
    std::filesystem::create_directories(Target / "sub");
    Dev->DeviceToDirecotry(Target.Path());
    EXPECT_EQ(station::test::ReadFile(Target / "sub/b.txt"), std::string(3000, 'b'));
    EXPECT_EQ(station::test::ReadFile(Target / "a.ini"), "[x]\nk=1\n");

    // One byte past the first bank lands at the second bank's address 0.
    std::string Data(65409, 'q');
    // A different last byte marks the one that crosses over: 65536 - 128 = 65408 bytes fit behind
    // the header, and this is number 65409.
    Data.back() = 'z';
    // The archive code reaches memory through these two calls, and the bank it passes is used
    // directly as the I2C address.
    TArchiveMemory Memory{
        [&](uint8_t Bank, void* B, uint16_t A, uint16_t C) { return T->ReadI2CEProm(Bank, B, A, C, 128); },
        [&](uint8_t Bank, const void* B, uint16_t A, uint16_t C) { return T->WriteI2CEProm(Bank, B, A, C, 128); }};
    const std::vector<uint8_t>& Second = D->I2C().AccessoryMemory(0x57)->Contents();
    // The header is probed first, since storing needs what it says about the memory.
    StoreArchive(Memory, ProbeArchiveHeader(Memory), Data);
    EXPECT_EQ(Second[0], 'z');
    // The byte after it is still 0xFF, so nothing was written past the data.
    EXPECT_EQ(Second[1], 0xFF);
    Dev->Free();
}

}  // namespace
}  // namespace lumo::test
