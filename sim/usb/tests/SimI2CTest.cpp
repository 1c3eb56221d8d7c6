// The I2C devices of the simulated LUMO electronics, driven by raw 0xD8 requests as the
// transport sends them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/usb/SimBus.h"
#include "sim/usb/SimDevicesFile.h"
#include "sim/usb/SimLumo.h"

namespace sim_i2c_test {

namespace {

using namespace lumo::usb;
using namespace sim::usb;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t Location = 0x14200000;

// Keeps just the latest arrival, which Rig::Open opens. After a replug that is the new
// enumeration, so a handle has to be opened again from here.
class Sink : public UsbEventSink {
public:
    void DeviceArrived(std::shared_ptr<UsbBackendDevice> D) override { Last = std::move(D); }
    void DeviceRemoved(const UsbRemoval&) override {}
    std::shared_ptr<UsbBackendDevice> Last;
};

// A running LUMO on a started bus, with the requests of its I2C bus.
struct Rig {
    SimBus Bus;
    Sink Events;
    std::shared_ptr<SimLumoDevice> Dev;
    // Declared last and so destroyed first: the handle is gone before the device, the sink and the
    // bus.
    std::unique_ptr<UsbBackendHandle> H;

    explicit Rig(SimLumoModel Model = SimLumoModel::LUMO7) : Rig(std::make_shared<SimLumoDevice>(Model, true)) {}
    // The first device of a devices file.
    explicit Rig(const std::string& File)
        : Rig(std::dynamic_pointer_cast<SimLumoDevice>(ReadDevicesText(File, "devices.ini").at(0).Device)) {}
    // The order matters: the bus needs the sink before the plug, or the arrival would not reach
    // Events, and Open dereferences Events.Last.
    explicit Rig(std::shared_ptr<SimLumoDevice> Device) : Dev(std::move(Device)) {
        Bus.Start(Events);
        Bus.Plug(Dev, Location);
        Open();
    }
    void Open() {
        H.reset();
        EXPECT_EQ(Events.Last->Open(H), kUsbSuccess);
    }
    // Drops the handle, cycles the device's power and opens the new arrival. Dev stays the same
    // object, so a test can check through it what survived.
    void Replug() {
        H.reset();
        Bus.Replug(Location);
        Open();
    }
    // Reads the 12 status bytes by request 0xDB; the first two are the status, low byte first. It
    // tells how the request before it ended.
    uint16_t Status() {
        Bytes S(12);
        uint32_t Done = 0;
        EXPECT_EQ(H->ControlRequest({0xC0, 0xDB, 0, 0, 12}, S.data(), 1000, 1000, Done), kUsbSuccess);
        return static_cast<uint16_t>(S[0] | S[1] << 8);
    }
    // One 0xD8 request; the status it left.
    uint16_t Write(uint8_t Command, uint8_t Address, uint16_t Index, Bytes Data) {
        uint32_t Done = 0;
        // wValue carries the command above the address shifted left by one: command 0x11 to
        // address 0x56 gives 0x11AC.
        const UsbSetup Setup{0x40, 0xD8, static_cast<uint16_t>(Command << 8 | Address << 1), Index,
                             static_cast<uint16_t>(Data.size())};
        // The USB request succeeds even when the I2C transfer fails. A refusal shows up in the
        // status alone.
        EXPECT_EQ(H->ControlRequest(Setup, Data.data(), 1000, 1000, Done), kUsbSuccess);
        return Status();
    }
    uint16_t Read(uint8_t Command, uint8_t Address, uint16_t Index, Bytes& Data) {
        uint32_t Done = 0;
        const UsbSetup Setup{0xC0, 0xD8, static_cast<uint16_t>(Command << 8 | Address << 1), Index,
                             static_cast<uint16_t>(Data.size())};
        EXPECT_EQ(H->ControlRequest(Setup, Data.data(), 1000, 1000, Done), kUsbSuccess);
        // The full length arrives even for a transfer that nobody acknowledged, so callers must
        // look at the status and not at the byte count.
        EXPECT_EQ(Done, Data.size());
        return Status();
    }
    // LUMO7 wIndex: length byte and sub-address.
    static uint16_t Index7(size_t Length, uint8_t Sub) { return static_cast<uint16_t>(Length << 8 | Sub); }
};

TEST(SimI2C, EightBitEEPromThroughLumo7Frames) {
    Rig R;
    EXPECT_EQ(R.Write(0x11, 0x56, Rig::Index7(3, 0xFE), {'A', 'B', 'C'}), 0);  // wraps at 256
    Bytes Got(3);
    // Reads the same three cells, 0xFE, 0xFF and 0x00, and leaves the pointer at 1, which the
    // plain read below relies on.
    EXPECT_EQ(R.Read(0x21, 0x56, Rig::Index7(3, 0xFE), Got), 0);
    EXPECT_EQ(Got, (Bytes{'A', 'B', 'C'}));
    EXPECT_EQ(R.Dev->I2C().DeviceMemory().Contents()[0], 'C');
    // A plain read continues where the pointer stands; a plain write's first byte sets it.
    Bytes Next(1);
    EXPECT_EQ(R.Read(0x20, 0x56, Rig::Index7(1, 0), Next), 0);
    EXPECT_EQ(Next[0], R.Dev->I2C().DeviceMemory().Contents()[1]);
    EXPECT_EQ(R.Write(0x10, 0x56, Rig::Index7(2, 0), {0x40, 'Z'}), 0);
    EXPECT_EQ(R.Dev->I2C().DeviceMemory().Contents()[0x40], 'Z');

    // The LUMO7 length byte must be wLength; nothing answers at 0x30.
    EXPECT_EQ(R.Read(0x21, 0x56, Rig::Index7(2, 0), Got), SimI2CStatusBadRequest);
    // The length byte fits the three bytes of Got here, so the missing device is the one cause of
    // the failure.
    EXPECT_EQ(R.Read(0x21, 0x30, Rig::Index7(3, 0), Got), SimI2CStatusNack);
    EXPECT_EQ(Got, Bytes(3, 0));
    // Length byte and wLength are both 0 and agree; the direction alone makes this a bad request.
    EXPECT_EQ(R.Write(0x21, 0x56, Rig::Index7(0, 0), {}), SimI2CStatusBadRequest);  // read command sent out

    // A protected memory refuses the data with a NACK and keeps the 'Z' written above.
    R.Dev->I2C().DeviceMemory().SetWriteProtected(true);
    EXPECT_EQ(R.Write(0x11, 0x56, Rig::Index7(1, 0x40), {'Y'}), SimI2CStatusNack);
    EXPECT_EQ(R.Dev->I2C().DeviceMemory().Contents()[0x40], 'Z');
}

TEST(SimI2C, SixteenBitMemoryPositionsByItsFirstTwoBytes) {
    for (const SimLumoModel Model : {SimLumoModel::LUMO7, SimLumoModel::LUMO5}) {
        Rig R(Model);
        // The accessory must be fitted before M is bound, since AccessoryMemory gives a null
        // pointer for an address without a memory.
        R.Dev->I2C().SetAccessory(SimLumoI2C::Accessory::WordAddress);
        SimI2CEeprom& M = *R.Dev->I2C().AccessoryMemory(0x53);
        // Plain commands need the length byte on a LUMO7, while a LUMO5 gets 0 here.
        const auto Index = [&](size_t Length) { return Model == SimLumoModel::LUMO7 ? Rig::Index7(Length, 0) : 0; };
        EXPECT_EQ(R.Write(0x10, 0x53, Index(4), {0x01, 0x24, 'x', 'y'}), 0);
        // The write before left the pointer at 0x0126. This one takes it back to 0x0124 without
        // storing anything, so the plain read below finds 'x' and 'y'.
        EXPECT_EQ(R.Write(0x10, 0x53, Index(2), {0x01, 0x24}), 0);  // positions only
        EXPECT_EQ(M.Contents()[0x0124], 'x');
        // The cell after 'y' is still erased: the two address bytes were not stored as data.
        EXPECT_EQ(M.Contents()[0x0126], 0xFF);
        Bytes Got(2);
        EXPECT_EQ(R.Read(0x20, 0x53, Index(2), Got), 0);
        EXPECT_EQ(Got, (Bytes{'x', 'y'}));
        // The pointer wraps from 0xFFFF to 0, so the second data byte lands in the first cell.
        EXPECT_EQ(R.Write(0x10, 0x53, Index(4), {0xFF, 0xFF, 'e', 'f'}), 0);
        EXPECT_EQ(M.Contents()[0xFFFF], 'e');
        EXPECT_EQ(M.Contents()[0], 'f');
        if (Model == SimLumoModel::LUMO5) {
            // The whole sub-address: two bytes from 0x100 on, one below.
            Bytes Indexed(2);
            EXPECT_EQ(R.Read(0x21, 0x53, 0x0124, Indexed), 0);
            EXPECT_EQ(Indexed, (Bytes{'x', 'y'}));
            R.Dev->I2C().DeviceMemory().Contents()[0x24] = 0x5A;
            Bytes One(1);
            EXPECT_EQ(R.Read(0x21, 0x56, 0x0024, One), 0);
            EXPECT_EQ(One[0], 0x5A);
        }
        // Memories keep their contents when the device loses power.
        R.Replug();
        EXPECT_EQ(R.Dev->I2C().AccessoryMemory(0x53)->Contents()[0x0124], 'x');
    }
}

TEST(SimI2C, ControllerRecordCommandsAndState) {
    // FilterSettle = 2 makes the next two state reads after a filter command report a moving
    // filter; the third reports it in position.
    Rig R("[a]\nModel = LUMO7\nLocation = 1\nFirmware = running\nSerial = 1234\nFilterSettle = 2\n");
    SimLumoDevice* Dev = R.Dev.get();

    Bytes Record(8);
    EXPECT_EQ(R.Read(0x21, 0x29, Rig::Index7(8, 0xA0), Record), 0);
    // Two words with the high byte first, flags 0x0003 and version 0x0106, then the serial's
    // characters.
    EXPECT_EQ(Record, (Bytes{0x00, 0x03, 0x01, 0x06, '1', '2', '3', '4'}));
    Bytes CRC(4);
    // The checksum stands at 0xB5, behind the 21 bytes from 0xA0 to 0xB4, which makes the record
    // 25 bytes long.
    EXPECT_EQ(R.Read(0x21, 0x29, Rig::Index7(4, 0xB5), CRC), 0);
    EXPECT_EQ(CRC, (Bytes{0x2B, 0x47, 0x56, 0x9D}));
    EXPECT_TRUE(Dev->I2C().Controller().Commands().empty());  // reads are not commands

    Bytes State(1);
    EXPECT_EQ(R.Read(0x20, 0x29, 0x0100, State), 0);
    EXPECT_EQ(State[0], 0x88);  // shutter off, filter 0 in position
    EXPECT_EQ(R.Write(0x10, 0x29, 0x0100, {0x04}), 0);
    // The low three bits hold the filter counted from 0, so command 0x04 gives 3. Bit 0x08 means
    // in position: 0x83 while moving, 0x8B once settled.
    for (const uint8_t Expected : {0x83, 0x83, 0x8B}) {
        EXPECT_EQ(R.Read(0x20, 0x29, 0x0100, State), 0);
        EXPECT_EQ(State[0], Expected);
    }
    EXPECT_EQ(R.Write(0x10, 0x29, 0x0100, {0x21}), 0);
    EXPECT_EQ(R.Read(0x20, 0x29, 0x0100, State), 0);
    // Command 0x21 closes the shutter, which adds 0x40 to the settled 0x8B; the sensor sees the
    // change as well.
    EXPECT_EQ(State[0], 0xCB);
    EXPECT_FALSE(Dev->Sensor().ShutterOpen());
    EXPECT_EQ(R.Write(0x10, 0x29, 0x0100, {0x35}), 0);
    EXPECT_FALSE(Dev->I2C().Controller().LEDOn());
    // The log holds the command bytes in the order written; the state reads in between leave no
    // entry.
    EXPECT_EQ(Dev->I2C().Controller().Commands(), (Bytes{0x04, 0x21, 0x35}));

    // A move that never ends; a shutter that sticks; both reset by a power cycle.
    Dev->I2C().Controller().SetFilterSettle(std::nullopt);
    Dev->I2C().Controller().SetShutterStuck(true);
    R.Write(0x10, 0x29, 0x0100, {0x08});
    R.Write(0x10, 0x29, 0x0100, {0x20});
    for (int I = 0; I < 10; ++I) R.Read(0x20, 0x29, 0x0100, State);
    // 0x80, plus 0x40 for the shutter that ignored command 0x20, plus filter 7. Bit 0x08 is still
    // missing after ten reads.
    EXPECT_EQ(State[0], 0xC7);
    R.Replug();
    EXPECT_EQ(R.Read(0x20, 0x29, 0x0100, State), 0);
    EXPECT_EQ(State[0], 0x88);
    EXPECT_TRUE(Dev->Sensor().ShutterOpen());

    // Asleep: the first transfer after power-on is not acknowledged, the next is.
    Dev->I2C().Controller().SetAsleepAtPowerOn(true);
    R.Replug();
    Bytes Two(2);
    EXPECT_EQ(R.Read(0x21, 0x29, Rig::Index7(2, 0xA0), Two), SimI2CStatusNack);
    EXPECT_EQ(R.Read(0x21, 0x29, Rig::Index7(8, 0xA0), Record), 0);
    EXPECT_EQ(Record[4], '1');
}

TEST(SimI2C, ExternalADCAnswersTheChannelsValue) {
    Rig R("[a]\nModel = LUMO7\nLocation = 1\nFirmware = running\nADC2 = 200\n");
    // The byte written selects the channel. The read then returns the channel followed by its
    // value.
    EXPECT_EQ(R.Write(0x10, 0x4E, Rig::Index7(1, 0), {2}), 0);
    Bytes Value(2);
    EXPECT_EQ(R.Read(0x20, 0x4E, Rig::Index7(2, 0), Value), 0);
    EXPECT_EQ(Value, (Bytes{2, 200}));
    EXPECT_EQ(R.Write(0x10, 0x4E, Rig::Index7(1, 0), {4}), SimI2CStatusNack);

    Rig Lumo5(SimLumoModel::LUMO5);
    // A LUMO5 has no such converter: the accessor gives null and its address is not acknowledged.
    EXPECT_EQ(Lumo5.Dev->I2C().ADC(), nullptr);
    EXPECT_EQ(Lumo5.Write(0x10, 0x4E, 0, {2}), SimI2CStatusNack);
}

TEST(SimI2C, DevicesFileKeys) {
    const auto Devices = ReadDevicesText(
        "[a]\nModel = LUMO7\nLocation = 1\nPixels = 256\nSerial = 4711\nConfigFlags = 15\n"
        "ControllerVersion = 0x8200\nControllerRecord = badcrc\nFEEType = 12\nSensorType = 10\n"
        "DeviceSerial = DEV-1\nAccessory = 16bit\nAccessorySerial = ACC-9\nADC0 = 7\n"
        "[b]\nModel = LUMO5\nLocation = 2\nHardwareBlock = nopixels\nAccessory = 8bit\nAccessorySerial = X\n"
        "[c]\nModel = LUMO5\nLocation = 3\nHardwareBlock = absent\n",
        "devices.ini");
    auto& A = dynamic_cast<SimLumoDevice&>(*Devices[0].Device).I2C();
    const std::vector<uint8_t>& Rec = A.Controller().Memory().Contents();
    // ConfigFlags 15 and ControllerVersion 0x8200 are stored high byte first, unlike the front
    // end's pixel count below, which has its low byte first.
    EXPECT_EQ((Bytes(Rec.begin() + 0xA0, Rec.begin() + 0xA8)), (Bytes{0x00, 0x0F, 0x82, 0x00, '4', '7', '1', '1'}));
    const std::vector<uint8_t>& FE = A.FrontEnd().Contents();
    EXPECT_EQ(FE[6], 12);
    EXPECT_EQ(FE[16], 10);
    EXPECT_EQ(FE[18] | FE[19] << 8, 256);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&A.DeviceMemory().Contents()[8])), "DEV-1");
    const std::vector<uint8_t>& Acc = A.AccessoryMemory(0x53)->Contents();
    // Two little-endian words, 1 and 36. The second equals the 32 bytes under the checksum plus
    // its own four.
    EXPECT_EQ((Bytes(Acc.begin(), Acc.begin() + 4)), (Bytes{1, 0, 36, 0}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&Acc[8])), "ACC-9");
    // The top byte is widened before the shift; as a promoted int, a value from 0x80 on would be
    // shifted into the sign bit.
    const uint32_t CRC = Acc[32] | Acc[33] << 8 | Acc[34] << 16 | uint32_t{Acc[35]} << 24;
    EXPECT_EQ(CRC, SimCRC32(Acc.data(), 32));
    ASSERT_NE(A.AccessoryMemory(0x57), nullptr);
    EXPECT_TRUE(A.AccessoryMemory(0x57)->WordAddress());

    auto& B = dynamic_cast<SimLumoDevice&>(*Devices[1].Device).I2C();
    // An 8-bit accessory answers at 0x57 alone, whereas the 16-bit one above is found at 0x53 and
    // 0x57.
    EXPECT_EQ(B.AccessoryMemory(0x53), nullptr);
    EXPECT_FALSE(B.AccessoryMemory(0x57)->WordAddress());
    EXPECT_EQ(B.AccessoryMemory(0x57)->Contents()[8], 'X');
    EXPECT_EQ(B.FrontEnd().Contents()[18] | B.FrontEnd().Contents()[19], 0);
    // The block is there and just its pixel count is 0, in contrast to device c, which has nothing
    // at 0x50.
    EXPECT_NE(B.FrontEnd().Contents()[0], 0);
    auto& C = dynamic_cast<SimLumoDevice&>(*Devices[2].Device).I2C();
    EXPECT_EQ(C.Bus().At(0x50), nullptr);
    // Without a serial the record is empty.
    EXPECT_EQ((Bytes(C.Controller().Memory().Contents().begin() + 0xA0, C.Controller().Memory().Contents().begin() + 0xB9)),
              Bytes(25, 0));

    // Each entry breaks one rule, such as a serial of 17 characters, three transmissions, a
    // transmission above 1, a channel beyond 3, or an accessory serial without an accessory.
    const char* Bad[] = {"Serial = 12345678901234567", "ControllerRecord = maybe", "FilterSettle = soon",
                         "FilterTransmission = 1,1,1", "FilterTransmission = 1,1,1,1,1,1,1,2", "HardwareBlock = gone",
                         "ADC4 = 1", "ADC1 = 256", "Accessory = 32bit", "AccessorySerial = A",
                         "DeviceSerial = 0123456789ABCDEF", "ConfigFlags = 0x10000"};
    for (const char* Line : Bad) {
        try {
            ReadDevicesText(std::string("[x]\nModel = LUMO7\nLocation = 1\n") + Line + "\n", "f.ini");
            ADD_FAILURE() << Line;
        } catch (const SimConfigError& E) {
            // rfind from position 0 tests for a prefix. The bad key is the fourth line of the
            // text, so the message must start with that line number.
            EXPECT_EQ(std::string(E.what()).rfind("f.ini:4: ", 0), 0u) << E.what();
        }
    }
    // ADC0 is accepted for a LUMO7 but refused here, because a LUMO5 has no converter.
    EXPECT_THROW(ReadDevicesText("[x]\nModel = LUMO5\nLocation = 1\nADC0 = 1\n", "f.ini"), SimConfigError);
}

}  // namespace

}  // namespace sim_i2c_test
