// The simulated EZ-USB core and the LUMO electronics, driven through the backend interface as
// the host layer drives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sim/usb/SimBus.h"
#include "sim/usb/SimDevicesFile.h"
#include "sim/usb/SimLumo.h"
#include "usb/firmware/FirmwareRecords.h"
#include "usb/firmware/Lumo7CTFW.h"
#include "usb/firmware/zkFX2USBDef.h"

namespace sim_lumo_test {

namespace {

using namespace lumo::usb;
using namespace sim::usb;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t Location = 0x14100000;

// Keeps each arrival and counts the removals, so that a test can tell a re-enumeration from a
// device that stayed silent. The last arrival is the current one.
class Sink : public UsbEventSink {
public:
    void DeviceArrived(std::shared_ptr<UsbBackendDevice> D) override { Arrivals.push_back(std::move(D)); }
    void DeviceRemoved(const UsbRemoval&) override { ++Removals; }
    std::vector<std::shared_ptr<UsbBackendDevice>> Arrivals;
    int Removals = 0;
};

// True if the block lies wholly in 0x0000-0x1FFF or 0xE000-0xE1FF, the memory that 0xA0 serves
// without a loader. 16 bytes at 0x1FF0 end at 0x2000 and pass; 17 do not.
bool Internal(uint32_t Address, size_t Length) {
    const size_t End = Address + Length;
    return (Address < 0x2000 && End <= 0x2000) || (Address >= 0xE000 && Address < 0xE200 && End <= 0xE200);
}

// A started bus with one LUMO device, opened through its latest arrival.
struct Rig {
    SimBus Bus;
    Sink Events;
    std::shared_ptr<SimLumoDevice> Dev;
    // Belongs to the enumeration it was opened on. Once firmware starts or the device is
    // replugged, requests through it fail until Reopen.
    std::unique_ptr<UsbBackendHandle> H;

    explicit Rig(SimLumoModel Model = SimLumoModel::LUMO7, bool Running = false)
        : Dev(std::make_shared<SimLumoDevice>(Model, Running)) {
        Bus.Start(Events);
        Bus.Plug(Dev, Location);
        Reopen();
    }
    // Closes the old handle first, then opens the newest arrival. Tests call it after a download
    // that re-enumerates the device.
    void Reopen() {
        H.reset();
        EXPECT_EQ(Events.Arrivals.back()->Open(H), kUsbSuccess);
    }
    uint8_t Class() const { return Events.Arrivals.back()->Description().DeviceClass; }

    UsbResult Out(uint8_t Request, uint16_t Value, uint16_t Index, Bytes Data = {}) {
        uint32_t Done = 0;
        return H->ControlRequest({0x40, Request, Value, Index, static_cast<uint16_t>(Data.size())}, Data.data(),
                                 1000, 1000, Done);
    }
    // The size of Data on entry is the length asked for; on return it is cut to the bytes
    // received. A buffer used again may therefore need resizing.
    UsbResult In(uint8_t Request, uint16_t Value, uint16_t Index, Bytes& Data) {
        uint32_t Done = 0;
        const UsbResult R = H->ControlRequest({0xC0, Request, Value, Index, static_cast<uint16_t>(Data.size())},
                                              Data.data(), 1000, 1000, Done);
        Data.resize(Done);
        return R;
    }
    uint16_t Status() {
        Bytes S(12);
        EXPECT_EQ(In(0xDB, 0, 0, S), kUsbSuccess);
        // A reply too short to hold the status gives 0xFFFF, so the comparison in the test fails
        // instead of reading past the data.
        return S.size() >= 2 ? static_cast<uint16_t>(S[0] | S[1] << 8) : 0xFFFF;
    }
    // Writes the control byte at 0xE600: 1 holds the 8051 in reset, 0 lets it run, and that is
    // when the device looks at what its memory holds.
    UsbResult Cpucs(uint8_t Value) { return Out(0xA0, 0xE600, 0, {Value}); }
    // Like In, cuts Data to what arrived. The 100 ms time-out passes on the bus's simulated clock
    // when no data comes.
    UsbResult Read(Bytes& Data, uint8_t Endpoint = 0x82) {
        uint32_t Size = static_cast<uint32_t>(Data.size());
        const UsbResult R = H->Transfer(0, {Endpoint, UsbEndpointType::Bulk}, Data.data(), Size, 0, 100);
        Data.resize(Size);
        return R;
    }

    // Writes the image's records by 0xA0 (internal ones) or 0xA3 (the rest), as chosen.
    void Write(std::span<const uint8_t> Image, bool InternalPass) {
        lumo::TFirmwareRecordWalk Walk(Image);
        lumo::TFirmwareRecord R;
        while (Walk.NextData(R)) {
            // A record that crosses the edge of internal memory counts as external and goes with
            // the 0xA3 pass. Two calls, one for each pass, cover the whole image.
            if (Internal(R.Address, R.Data.size()) != InternalPass) continue;
            ASSERT_EQ(Out(InternalPass ? 0xA0 : 0xA3, R.Address, 0, Bytes(R.Data.begin(), R.Data.end())),
                      kUsbSuccess)
                << "record at " << R.Address;
        }
    }
    // The three passes of a download.
    void Download(std::span<const uint8_t> Image) {
        // The loader goes into internal memory while the 8051 is held, and runs to serve 0xA3 for
        // the external records. The internal records come last because they share that memory with
        // the loader; the final release starts the firmware.
        Cpucs(1);
        Write(lumo::A3LOADER, true);
        Cpucs(0);
        // A failed ASSERT leaves Download only. The calling test goes on and checks the state
        // itself.
        ASSERT_EQ(Dev->State(), SimCoreState::RamLoader);
        Write(Image, false);
        Cpucs(1);
        Write(Image, true);
        Cpucs(0);
    }
    // A configuration block as the transport sends it.
    void Configure(uint16_t Mode, uint16_t Counts, uint16_t Scans, uint8_t SensorType = 23, uint16_t Pixels = 2048) {
        Bytes B(36, 0);
        const auto Put = [&B](size_t At, uint16_t W) {
            B[At] = static_cast<uint8_t>(W);
            B[At + 1] = static_cast<uint8_t>(W >> 8);
        };
        // The first word marks a valid block; a block of zeros is refused with SimStatusBadBlock.
        // Words are stored low byte first.
        Put(0, 0x0BCB);
        Put(2, Mode);
        Put(4, 8000);
        // The counts are sent negated, as for a counter that runs up to overflow: 40 becomes
        // 0xFFD8. With the 8000 above, one count lasts 1 ms.
        Put(6, static_cast<uint16_t>(-Counts));
        Put(10, Scans);
        Put(22, Pixels);
        B[33] = SensorType;
        ASSERT_EQ(Out(0xD1, 1, 120, B), kUsbSuccess);
    }
};

// Word counts in 16-bit words, not bytes: word 17 is bytes 34 and 35.
uint16_t WordAt(const Bytes& B, size_t Word) { return static_cast<uint16_t>(B[2 * Word] | B[2 * Word + 1] << 8); }

TEST(SimEzUsb, CoreServesOnlyInternalMemoryAndCpucsUntilALoaderRuns) {
    Rig R;
    EXPECT_EQ(R.Class(), 0xFF);
    EXPECT_EQ(R.Dev->State(), SimCoreState::Reset);
    Bytes C(1);
    ASSERT_EQ(R.In(0xA0, 0xE600, 0, C), kUsbSuccess);
    // 1 in the control byte: the 8051 is held in reset after power-on.
    EXPECT_EQ(C, Bytes{1});
    const struct {
        uint16_t Address;
        size_t Length;
        bool Served;
    } Blocks[] = {{0x1FF0, 16, true}, {0x1FF0, 17, false}, {0xE1F0, 16, true}, {0xE1F0, 17, false},
                  {0x3000, 1, false}, {0xE600, 2, false}};
    // Pairs of blocks that just fit and that are one byte too long. Writes and reads must keep the
    // same limits, and at 0xE600 a single byte is served but two are not.
    for (const auto& B : Blocks) {
        EXPECT_EQ(R.Out(0xA0, B.Address, 0, Bytes(B.Length, 0x5A)) == kUsbSuccess, B.Served) << B.Address;
        Bytes Back(B.Length);
        EXPECT_EQ(R.In(0xA0, B.Address, 0, Back) == kUsbSuccess, B.Served) << B.Address;
    }
    // 0xA3 and 0xA2 need their loaders and 0xD2 needs firmware; the bare core stalls all three.
    EXPECT_EQ(R.Out(0xA3, 0x3000, 0, {1}), kUsbPipeStalled);
    EXPECT_EQ(R.Out(0xA2, 0, 0, {1}), kUsbPipeStalled);
    EXPECT_EQ(R.Out(0xD2, 0, 0), kUsbPipeStalled);
}

TEST(SimEzUsb, DownloadStartsTheFirmwareWhichReenumeratesWithItsIdentifier) {
    Rig R;
    R.Download(lumo::FWLUMO7SW);
    EXPECT_EQ(R.Dev->State(), SimCoreState::Firmware);
    EXPECT_EQ(R.Dev->FirmwareIdent(), SimIdentLumo7SW);
    EXPECT_TRUE(SimImageInMemory(lumo::FWLUMO7SW, R.Dev->Memory()));
    // The old enumeration is gone; the new one reports class 0.
    EXPECT_EQ(R.Events.Removals, 1);
    ASSERT_EQ(R.Events.Arrivals.size(), 2u);
    // H still belongs to the enumeration that vanished when the firmware started, so the request
    // finds no device.
    EXPECT_EQ(R.Out(0xD9, 15, 0), kUsbNoDevice);
    EXPECT_EQ(R.Class(), 0x00);
    R.Reopen();
    Bytes Id(8);
    ASSERT_EQ(R.In(0xDC, 0, 0, Id), kUsbSuccess);
    // The first word of the identifier names the model that the firmware is for.
    EXPECT_EQ(WordAt(Id, 0), 7);

    // The triggered firmware replaces it the same way.
    R.Download(lumo::FWLUMO7TRG);
    EXPECT_EQ(R.Dev->FirmwareIdent(), SimIdentLumo7TRG);
    // Counts both starts, as the triggered firmware was loaded over the running one without a
    // power cycle.
    EXPECT_EQ(R.Dev->FirmwareStarts(), 2u);
}

TEST(SimEzUsb, AnythingButAKnownImageLeavesTheDeviceDead) {
    const struct {
        const char* Name;
        SimLumoModel Model;
        std::span<const uint8_t> Image;
    } Cases[] = {
        {"LUMO7 firmware on a LUMO5", SimLumoModel::LUMO5, lumo::FWLUMO7SW},
        {"LUMO5 firmware on a LUMO7", SimLumoModel::LUMO7, lumo::FWLUMO5},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Rig R(C.Model);
        R.Download(C.Image);
        EXPECT_EQ(R.Dev->State(), SimCoreState::Dead);
        // Just the arrival from plugging in: a dead device does not re-enumerate.
        EXPECT_EQ(R.Events.Arrivals.size(), 1u);
    }
    // A corrupted record, and the loader of another part.
    Rig R;
    R.Cpucs(1);
    R.Write(lumo::A3LOADER, true);
    // Overwrites one byte inside the loader just written. The changed image is no longer
    // recognised, so the release below leaves the device dead rather than in RamLoader.
    R.Out(0xA0, 0x0100, 0, {0x12});
    R.Cpucs(0);
    EXPECT_EQ(R.Dev->State(), SimCoreState::Dead);
    Bytes Id(8);
    EXPECT_EQ(R.In(0xDC, 0, 0, Id), kUsbPipeStalled);
    EXPECT_EQ(R.Out(0xA3, 0x3000, 0, {1}), kUsbPipeStalled);
    R.Cpucs(1);
    // This loader is a plain memory image written at address 0 in one request, not a list of
    // records as A3LOADER is.
    R.Out(0xA0, 0, 0, Bytes(lumo::EZUSBFIRMWAREUPLOADER.begin(), lumo::EZUSBFIRMWAREUPLOADER.end()));
    R.Cpucs(0);
    EXPECT_EQ(R.Dev->State(), SimCoreState::Dead);
    // Memory can always be reloaded.
    R.Download(lumo::FWLUMO7SW);
    // Dead is not final: the control byte and internal memory are still served, which is all a new
    // download needs to begin.
    EXPECT_EQ(R.Dev->State(), SimCoreState::Firmware);
}

TEST(SimEzUsb, EepromLoaderServesTheBootEepromWhichOutlivesUnplugging) {
    Rig R;
    R.Cpucs(1);
    ASSERT_EQ(R.Out(0xA0, 0, 0, Bytes(lumo::EZUSBFX2FIRMWAREUPLOADER.begin(), lumo::EZUSBFX2FIRMWAREUPLOADER.end())),
              kUsbSuccess);
    R.Cpucs(0);
    ASSERT_EQ(R.Dev->State(), SimCoreState::EepromLoader);
    // The two bytes fill 0xFFFE and 0xFFFF, the end of the EEPROM. The same block one address
    // higher is refused and does not wrap.
    ASSERT_EQ(R.Out(0xA2, 0xFFFE, 0, {1, 2}), kUsbSuccess);
    EXPECT_EQ(R.Out(0xA2, 0xFFFF, 0, {1, 2}), kUsbPipeStalled);
    Bytes Back(3);
    ASSERT_EQ(R.In(0xA2, 0xFFFD, 0, Back), kUsbSuccess);
    // The byte at 0xFFFD was not written and reads as erased.
    EXPECT_EQ(Back, (Bytes{0xFF, 1, 2}));

    ASSERT_TRUE(R.Bus.Replug(Location));
    EXPECT_EQ(R.Dev->State(), SimCoreState::Reset);
    EXPECT_TRUE(std::all_of(R.Dev->Memory().begin(), R.Dev->Memory().end(), [](uint8_t B) { return B == 0; }));
    // Read through Dev because H went stale with the replug. Memory is cleared, but the EEPROM
    // still has its last byte.
    EXPECT_EQ(R.Dev->BootEeprom()[0xFFFF], 2);
}

TEST(SimEzUsb, PowerOnStates) {
    Rig Lumo5(SimLumoModel::LUMO5);
    EXPECT_EQ(Lumo5.Class(), 0xFF);
    Bytes Id(8);
    ASSERT_EQ(Lumo5.In(0xDC, 0, 0, Id), kUsbSuccess);
    // A LUMO5 without firmware answers the identifier request with 0 where firmware would give its
    // model, and still stalls LUMO requests such as 0xD9.
    EXPECT_EQ(WordAt(Id, 0), 0);
    EXPECT_EQ(Lumo5.Out(0xD9, 15, 0), kUsbPipeStalled);
    Bytes C(1);
    ASSERT_EQ(Lumo5.In(0xA0, 0xE600, 0, C), kUsbSuccess);
    EXPECT_EQ(C[0], 0);  // its 8051 runs

    Rig Running(SimLumoModel::LUMO7, true);
    EXPECT_EQ(Running.Class(), 0x00);
    EXPECT_TRUE(SimImageInMemory(lumo::FWLUMO7SW, Running.Dev->Memory()));
    ASSERT_EQ(Running.In(0xDC, 0, 0, Id), kUsbSuccess);
    EXPECT_EQ(WordAt(Id, 0), 7);
    // Unplugging clears memory; a device that runs firmware at power-on runs it again.
    ASSERT_TRUE(Running.Bus.Replug(Location));
    EXPECT_EQ(Running.Dev->State(), SimCoreState::Firmware);
}

TEST(SimLumo, RequestsAndTheStatusTheyLeave) {
    Rig R(SimLumoModel::LUMO5, true);
    R.Configure(3, 40, 1);
    EXPECT_EQ(R.Status(), 0);
    // Asked twice to show that reading the status does not change it.
    EXPECT_EQ(R.Status(), 0);
    ASSERT_EQ(R.Out(0xD1, 1, 120, Bytes(36, 0)), kUsbSuccess);
    EXPECT_EQ(R.Status(), SimStatusBadBlock);
    // The first word is right this time, but two bytes are not a whole block. As with the zeros
    // above, the request succeeds and the status reports the error.
    ASSERT_EQ(R.Out(0xD1, 1, 120, {0xCB, 0x0B}), kUsbSuccess);
    EXPECT_EQ(R.Status(), SimStatusBadBlock);
    ASSERT_EQ(R.Out(0xD9, 15, 0), kUsbSuccess);
    EXPECT_EQ(R.Status(), 0);

    // The output bits travel in wIndex and there is no data.
    ASSERT_EQ(R.Out(0xD3, 0, 5), kUsbSuccess);
    EXPECT_EQ(R.Dev->Outputs(), 5);
    R.Dev->SetInputs(0b101);
    Bytes In(1);
    // Inputs are read with wValue 0xFFFF; with 0 the same request stalls.
    ASSERT_EQ(R.In(0xD4, 0xFFFF, 0, In), kUsbSuccess);
    EXPECT_EQ(In, Bytes{0b101});
    EXPECT_EQ(R.In(0xD4, 0, 0, In), kUsbPipeStalled);

    R.Dev->SetADCText("1234");
    Bytes Text(256);
    ASSERT_EQ(R.In(0xE3, 0, 0x8E, Text), kUsbSuccess);
    ASSERT_EQ(Text.size(), 256u);
    // The reply fills all 256 bytes; the string ends at the first zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Text.data())), "1234");
    Bytes I2C(2);
    // wValue 0x2152 is command 0x21 and address 0x29 shifted left by one, the filter controller.
    ASSERT_EQ(R.In(0xD8, 0x2152, 0x02A0, I2C), kUsbSuccess);
    EXPECT_EQ(R.Status(), 0);
    ASSERT_EQ(R.In(0xD8, 0x2160, 0x02A0, I2C), kUsbSuccess);  // nothing at 0x30
    EXPECT_EQ(R.Status(), SimStatusI2CNack);
    EXPECT_EQ(R.Out(0xEE, 0, 0), kUsbPipeStalled);

    // An injected status after the second start only.
    R.Dev->FailStatusAfter(0xD2, 2, 7);
    R.Out(0xD2, 0, 0);
    EXPECT_EQ(R.Status(), 0);
    R.Out(0xD2, 0, 0);
    EXPECT_EQ(R.Status(), 7);
    R.Out(0xD2, 0, 0);
    EXPECT_EQ(R.Status(), 0);

    Rig Lumo7(SimLumoModel::LUMO7, true);
    EXPECT_EQ(Lumo7.In(0xE3, 0, 0x8E, Text), kUsbPipeStalled);
}

TEST(SimLumo, ScansAreMadeAsThePipeIsRead) {
    Rig R(SimLumoModel::LUMO7, true);
    R.Dev->Sensor().SetPixels(16);
    R.Dev->Sensor().SetOffset(100);
    R.Dev->Sensor().SetDarkRate(2.0);
    R.Configure(1, 40, 3);
    ASSERT_EQ(R.Out(0xD2, 0, 0), kUsbSuccess);
    const uint64_t Start = R.Bus.Milliseconds();
    // 16 pixels plus the counter and the end marker are 18 words, or 36 bytes.
    const size_t Scan = 2 * 18;

    // A read of one and a half scans, then the rest joins it; the second read asks for more
    // than is left.
    Bytes First(Scan + Scan / 2);
    ASSERT_EQ(R.Read(First), kUsbSuccess);
    ASSERT_EQ(First.size(), Scan + Scan / 2);
    EXPECT_EQ(R.Dev->ScansMade(), 2u);
    // 54 bytes reach into the second scan, so two whole scans of 40 ms were made. The half not
    // read waits for the next read.
    EXPECT_EQ(R.Bus.Milliseconds() - Start, 80u);
    Bytes Rest(10 * Scan);
    ASSERT_EQ(R.Read(Rest), kUsbSuccess);
    // The read ends short with the 54 bytes left of 108, although 360 were asked for.
    ASSERT_EQ(Rest.size(), 3 * Scan - First.size());
    Bytes All = First;
    All.insert(All.end(), Rest.begin(), Rest.end());
    for (size_t S = 0; S < 3; ++S) {
        const Bytes One(All.begin() + S * Scan, All.begin() + (S + 1) * Scan);
        EXPECT_EQ(WordAt(One, 0), S);
        // Offset 100 plus 40 ms at 2 counts per ms is 180, with no light and no noise.
        EXPECT_EQ(WordAt(One, 1), 100 + 40 * 2);
        EXPECT_EQ(WordAt(One, 16), 100 + 40 * 2);
        EXPECT_EQ(WordAt(One, 17), 0x00FF);
    }
    // Nothing left: a time-out that costs the read's time-out.
    const uint64_t Before = R.Bus.Milliseconds();
    Bytes None(Scan);
    EXPECT_EQ(R.Read(None), kUsbTransactionTimeout);
    EXPECT_EQ(R.Bus.Milliseconds() - Before, 100u);
    // Running out of scans is no error of the device; with a trigger mode the status would differ.
    EXPECT_EQ(R.Status(), 0);
}

TEST(SimLumo, SensorBlindTimeClippingSeedAndEndMarkerFault) {
    Rig R(SimLumoModel::LUMO7, true);
    SimSensor& S = R.Dev->Sensor();
    S.SetPixels(256);
    S.SetLight({SimLight::Flat, 5000.0, 0});
    // Sensor type 10: 101 counts less 1.365 ms blind time.
    R.Configure(1, 101, 1, 10, 256);
    R.Out(0xD2, 0, 0);
    // 256 pixels x 4 / 750 is 1.365 ms, which leaves 99.635 ms of the 101.
    EXPECT_NEAR(R.Dev->Exposure(), 101 - 256 * 4.0 / 750.0, 1e-9);
    Bytes Scan(2 * 258);
    ASSERT_EQ(R.Read(Scan), kUsbSuccess);
    // Nearly 100 ms at 5000 counts per ms is about 498000 counts, far above what 16 bits hold, so
    // the pixel is clipped and does not wrap.
    EXPECT_EQ(WordAt(Scan, 1), 65535);

    // Noise from one seed gives one result; the marker fault hits the second scan only.
    const auto Scans = [](uint64_t Seed, bool Fault) {
        // A fresh rig for each run, so nothing but the seed and the fault can make two results
        // differ.
        Rig N(SimLumoModel::LUMO7, true);
        N.Dev->Sensor().SetPixels(64);
        N.Dev->Sensor().SetNoise(20);
        N.Dev->SetSeed(Seed);
        if (Fault) N.Dev->WrongEndMarker(2, 0x1234);
        N.Configure(1, 10, 3);
        N.Out(0xD2, 0, 0);
        Bytes B(3 * 132);
        // EXPECT and not ASSERT, because an ASSERT returns without a value and this lambda returns
        // the scans.
        EXPECT_EQ(N.Read(B), kUsbSuccess);
        return B;
    };
    const Bytes A = Scans(7, false);
    EXPECT_EQ(A, Scans(7, false));
    EXPECT_NE(A, Scans(8, false));
    const Bytes F = Scans(7, true);
    EXPECT_EQ(WordAt(F, 65), 0x00FF);
    // A scan of 64 pixels is 66 words with its marker at word 65, so the second marker is word 131
    // and the third word 197. The 132 here counts words; in the buffer size above it counts bytes.
    EXPECT_EQ(WordAt(F, 66 + 65), 0x1234);
    EXPECT_EQ(WordAt(F, 132 + 65), 0x00FF);
}

TEST(SimLumo, TriggeredModesWaitForTheTrigger) {
    for (uint16_t Mode : {5, 9}) {
        Rig R(SimLumoModel::LUMO7, true);
        R.Dev->Sensor().SetPixels(8);
        R.Configure(Mode, 10, 1);
        R.Out(0xD2, 0, 0);
        Bytes B(20);
        EXPECT_EQ(R.Read(B), kUsbTransactionTimeout);
        EXPECT_EQ(R.Status(), SimStatusTriggerTimeout);
        // The start stays armed after the time-out: the trigger alone releases the scan, without
        // another 0xD2.
        R.Dev->FireTrigger();
        // The read that timed out may have cut B, so it gets back its 20 bytes, the 10 words of an
        // 8-pixel scan.
        B.resize(20);
        ASSERT_EQ(R.Read(B), kUsbSuccess);
        EXPECT_EQ(B.size(), 20u);
    }
}

TEST(SimLumo, DevicesFileKeys) {
    const auto Devices = ReadDevicesText(
        "[a]\nModel = LUMO5\nLocation = 1\nFirmware = running\nPixels = 256\n"
        "Wavelength = 900, 2.5, -1e-4, 0\nLight = blackbody:2856:100\nDarkRate = 0.25\n"
        "Offset = 1000\nNoise = 3\nSeed = 42\nADCText = 1234\nInputs = 5\n"
        "[b]\nModel = lumo7\nLocation = 2\n",
        "devices.ini");
    ASSERT_EQ(Devices.size(), 2u);
    auto* A = dynamic_cast<SimLumoDevice*>(Devices[0].Device.get());
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A->Model(), SimLumoModel::LUMO5);
    EXPECT_EQ(A->Description().ProductID, 0x0478);
    EXPECT_EQ(A->Description().DeviceClass, 0x00);
    EXPECT_EQ(A->Sensor().Pixels(), 256u);
    // Pixel 10 gives 900 + 2.5 x 10 - 0.0001 x 100 = 924.99 nm.
    EXPECT_NEAR(A->Sensor().Wavelength(10), 900 + 25 - 1e-2, 1e-9);
    // Blackbody at 2856 K peaks near 1015 nm with the rate given.
    EXPECT_NEAR(A->Sensor().LightRate(2.897771955e6 / 2856), 100, 1e-9);
    EXPECT_GT(A->Sensor().LightRate(500), 0);
    // Both wavelengths lie below the peak, where the curve rises towards it.
    EXPECT_LT(A->Sensor().LightRate(500), A->Sensor().LightRate(700));
    auto* B = dynamic_cast<SimLumoDevice*>(Devices[1].Device.get());
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(B->Description().ProductID, 0x0476);
    EXPECT_EQ(B->Description().DeviceClass, 0xFF);
    // Device b names no Firmware and so powers on with the bare core. Its model in lower case is
    // accepted.
    EXPECT_EQ(B->State(), SimCoreState::Reset);

    // Values just outside their range, such as 0 and 4097 pixels or an input beyond three bits,
    // stand beside lists of the wrong length and values that are no usable number.
    const char* Bad[] = {"Firmware = maybe", "Pixels = 0", "Pixels = 4097", "Wavelength = 1,2,3",
                         "Light = flat", "Light = blackbody:0:5", "Light = flat:-1", "DarkRate = 1,5",
                         "Inputs = 8", "Noise = nan"};
    for (const char* Line : Bad) {
        try {
            ReadDevicesText(std::string("[x]\nModel = LUMO7\nLocation = 1\n") + Line + "\n", "f.ini");
            ADD_FAILURE() << Line;
        } catch (const SimConfigError& E) {
            EXPECT_EQ(std::string(E.what()).rfind("f.ini:4: ", 0), 0u) << E.what();
        }
    }
}

}  // namespace

}  // namespace sim_lumo_test
