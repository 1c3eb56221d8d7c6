// The EZ-USB device object: memory map, upload modes, stream uploads and the EEPROM loader,
// checked on the recorder of the simulated bus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "usb/firmware/zkFX2USBDef.h"
#include "usb/tests/LumoUsbTestSupport.h"

namespace lumo::test {
namespace {

using sim::usb::SimGenericDevice;
using sim::usb::SimLumoModel;
using Strings = std::vector<std::string>;

// Tests run on one of two devices. The generic one only gives the replies set for it, which is
// enough to compare request lines; the simulated Lumo controller is used where the loader must
// really run and the EEPROM must hold data.
class FX2 : public LumoUsbFixture {
protected:
    // An object on a generic device that accepts every memory write; CPUCS reads Cpucs.
    TFXWinUSBDevice* OnGeneric(TcpPartType Part, uint8_t Cpucs = 0) {
        Generic = GenericDevice();
        // The reply to a one-byte memory read, which is how the object asks for CPUCS. 0 means the
        // 8051 is running, 1 that it is held in reset.
        Generic->SetControlReply(0xC0, 0xA0, {Cpucs});
        for (uint8_t Request : {0xA0, 0xA2, 0xA3}) Generic->SetControlReply(0x40, Request, {});
        TFXWinUSBDevice* D = Attached<TFXWinUSBDevice>(Generic);
        D->PartType = Part;
        // Comes last, so that a test sees none of the traffic caused by attaching.
        Clear();
        return D;
    }
    // Kept so that a test can change the replies after the object is attached.
    std::shared_ptr<SimGenericDevice> Generic;
};

TEST_F(FX2, InternalAndExternalBlocksByPart) {
    TFXWinUSBDevice* D = Make<TFXWinUSBDevice>();
    EXPECT_EQ(D->UploadSegmentSize(), 4096);
    EXPECT_EQ(D->PartType, ptUnknown);
    EXPECT_EQ(D->UploadMode, internalOnly);
    // Most cases sit on an edge: 0x1FF0 + 16 ends exactly at 0x2000 and is internal, one byte more
    // is external. 0xFFFF with length 2 must not wrap to address 1, which would pass for internal.
    // A block of length 0 is still judged by its address.
    const struct {
        TcpPartType Part;
        uint16_t Address, Length;
        bool External;
    } Cases[] = {
        {ptFX2, 0x1FF0, 16, false},   {ptFX2, 0x1FF0, 17, true},   {ptFX2, 0xE1F0, 16, false},
        {ptFX2, 0xE1F0, 17, true},    {ptFX2, 0x3000, 1, true},    {ptFX2, 0x3000, 0, true},
        {ptFX2, 0xFFFF, 2, true},     {ptFX2LP, 0x3FF0, 16, false}, {ptFX2LP, 0x3FF0, 17, true},
        {ptFX2LP, 0x2000, 16, false}, {ptAN21, 0x1B30, 16, false}, {ptAN21, 0x1B30, 17, true},
        {ptFX, 0x1B3F, 2, true},      {ptUnknown, 0, 0x1B40, false},
    };
    for (const auto& C : Cases) {
        D->PartType = C.Part;
        EXPECT_EQ(D->IsExternal(C.Address, C.Length), C.External) << int(C.Part) << " " << C.Address << " " << C.Length;
    }
}

TEST_F(FX2, EachUploadModeSkipsTheRightBlocks) {
    TFXWinUSBDevice* D = OnGeneric(ptFX2);
    const uint8_t Data[32] = {};
    // internalOnly and skipExternal send the same block here, by request 0xA0; skipInternal sends
    // only the other, by 0xA3. A skipped block causes no request and no error.
    const struct {
        TUploadMode Mode;
        Strings Sent;  // an internal block at 0x1000, then an external one at 0x3000
    } Cases[] = {
        {internalOnly, {"40 A0 1000 0000 0020"}},
        {skipExternal, {"40 A0 1000 0000 0020"}},
        {skipInternal, {"40 A3 3000 0000 0020"}},
    };
    for (const auto& C : Cases) {
        Clear();
        D->UploadMode = C.Mode;
        D->Upload(0x1000, Data, 32);
        D->Upload(0x3000, Data, 32);
        EXPECT_EQ(Requests(), C.Sent) << int(C.Mode);
    }
}

TEST_F(FX2, StreamUploadsInSegments) {
    const std::string Bytes10000(10000, '\x5A');
    // 10000 bytes split at UploadSegmentSize: 4096 + 4096 + 1808, that is 0x1000, 0x1000 and
    // 0x710.
    const Strings ThreeSegments = {"40 A0 0000 0000 1000", "40 A0 1000 0000 1000", "40 A0 2000 0000 0710"};
    // To RAM of an FX2LP: all three are internal; the 8051 was running, so it runs again.
    TFXWinUSBDevice* D = OnGeneric(ptFX2LP);
    TMemoryStream Stream(Bytes10000);
    // A count of 0 means the whole stream, and false sends it to RAM rather than to the EEPROM.
    D->Upload(&Stream, 0, false);
    // The upload reads CPUCS, writes it to hold the reset, sends the segments and writes it again
    // to release. The two writes look alike here because the lines leave out the data.
    Strings Expected = {"C0 A0 E600 0000 0001", "40 A0 E600 0000 0001"};
    Expected.insert(Expected.end(), ThreeSegments.begin(), ThreeSegments.end());
    Expected.push_back("40 A0 E600 0000 0001");
    EXPECT_EQ(Requests(), Expected);

    // An FX2 in internalOnly mode: the block at 8192 is external. A stopped 8051 stays in reset.
    D->PartType = ptFX2;
    Generic->SetControlReply(0xC0, 0xA0, {1});
    Clear();
    // HoldReset tells whether the 8051 was running. It returns false here, which is why the upload
    // below ends without the releasing write.
    EXPECT_FALSE(D->HoldReset());
    Clear();
    D->Upload(&Stream, 0, false);
    EXPECT_EQ(Requests(), (Strings{"C0 A0 E600 0000 0001", "40 A0 E600 0000 0001", ThreeSegments[0],
                                   ThreeSegments[1]}));

    // EEPROM uploads touch no CPUCS. An empty stream still sends one request of length 0, and a
    // count of 5000 is cut to the 100 bytes present (0x64).
    const struct {
        const char* Name;
        std::string Data;
        int32_t Count;
        Strings Sent;
    } Cases[] = {
        {"empty stream", "", 0, {"40 A2 0000 0000 0000"}},
        {"count past the stream", std::string(100, 'x'), 5000, {"40 A2 0000 0000 0064"}},
        {"part of the stream", std::string(5000, 'x'), 4097, {"40 A2 0000 0000 1000", "40 A2 1000 0000 0001"}},
        {"exactly Word offsets", std::string(65536, 'x'), 0, {}},
    };
    for (const auto& C : Cases) {
        Clear();
        TMemoryStream S(C.Data);
        D->Upload(&S, C.Count, true);
        if (!C.Sent.empty()) {
            EXPECT_EQ(Requests(), C.Sent) << C.Name;
        }
    }
    // Checks the 65536-byte case, which has no expected lines of its own and must stay last,
    // because each round clears the recorder. Its 16th segment starts at 0xF000, the highest a
    // 16-bit address allows.
    EXPECT_EQ(Requests().back(), "40 A2 F000 0000 1000");

    TMemoryStream Large(std::string(70000, 'x'));
    Clear();
    EXPECT_EQ(Raised<EFXWinUSBException>([&] { D->Upload(&Large, 0, false); }),
              std::make_pair(std::string("Stream too large for upload"), 0));
    // The size is checked before the reset is touched, so a refused stream leaves the device as it
    // was.
    EXPECT_TRUE(Requests().empty());
}

TEST_F(FX2, FileStreamUploadsFromItsPosition) {
    TFXWinUSBDevice* D = OnGeneric(ptFX2, 1);
    const auto File = std::filesystem::temp_directory_path() / "fx2-upload-test.bin";
    {
        std::ofstream Out(File, std::ios::binary);
        // Each byte holds its own offset modulo 256, so the data sent shows where reading began.
        for (int I = 0; I < 300; ++I) Out.put(static_cast<char>(I));
    }
    TFileStream Stream(File.string());
    Stream.SetPosition(100);
    // With a count given, reading starts at the stream's position: 50 bytes from offset 100 carry
    // the values 100 to 149.
    D->Upload(&Stream, 50, true);
    const auto Sent = Bus->Recorder().Select(sim::usb::SimRecordFilter::ControlOf(0xA2));
    ASSERT_EQ(Sent.size(), 1u);
    ASSERT_EQ(Sent[0].Data.size(), 50u);
    EXPECT_EQ(Sent[0].Data[0], 100);
    EXPECT_EQ(Sent[0].Data[49], 149);

    // By name: the whole file.
    Clear();
    D->Upload(File.string(), true);
    // 300 bytes are 0x12C and fit into one segment.
    EXPECT_EQ(Requests(), Strings{"40 A2 0000 0000 012C"});
    std::filesystem::remove(File);
    EXPECT_THROW(D->Upload(File.string(), true), EInOutError);
}

TEST_F(FX2, EepromLoaderAndEepromRequestsOnTheController) {
    auto Device = Lumo(SimLumoModel::LUMO7, false);
    auto* D = Attached<TFXWinUSBDevice>(Device);
    D->PartType = ptFX2;
    // Without the loader the controller refuses 0xA2: the failures become codeless texts.
    uint8_t Buf[4] = {};
    EXPECT_EQ(Raised<EzkUSBException>([&] { D->UploadEEPROM(0, Buf, 4); }), std::make_pair(std::string("UploadEEPROM"), 0));
    EXPECT_EQ(Raised<EzkUSBException>([&] { D->ReadEEPROM(0, Buf, 4); }), std::make_pair(std::string("ReadEEPROM"), 0));

    D->UploadEEPROMLoader();
    ASSERT_EQ(Device->State(), sim::usb::SimCoreState::EepromLoader);
    std::string Image(10000, '\0');
    // A pattern that differs from byte to byte, so shifted data would not match the EEPROM.
    for (size_t I = 0; I < Image.size(); ++I) Image[I] = static_cast<char>(I * 7);
    TMemoryStream Stream(Image);
    Clear();
    D->Upload(&Stream, 0, true);
    EXPECT_EQ(Requests(), (Strings{"40 A2 0000 0000 1000", "40 A2 1000 0000 1000", "40 A2 2000 0000 0710"}));
    EXPECT_TRUE(std::equal(Image.begin(), Image.end(), Device->BootEeprom().begin(),
                           [](char A, uint8_t B) { return static_cast<uint8_t>(A) == B; }));
    uint8_t Back[3] = {};
    // Reads across the end of the image: offsets 9998 and 9999 hold its last two bytes, while
    // 10000 was never written and reads 0xFF.
    D->ReadEEPROM(9998, Back, 3);
    EXPECT_EQ(Back[0], static_cast<uint8_t>(9998 * 7));
    EXPECT_EQ(Back[2], 0xFF);
}

TEST_F(FX2, UnknownPartRaisesAndReleasesTheReset) {
    TFXWinUSBDevice* D = OnGeneric(ptUnknown);
    EXPECT_EQ(Raised<EFXWinUSBException>([&] { D->UploadEEPROMLoader(); }),
              std::make_pair(std::string("Unknown FX PartType"), 0));
    // The part is found to be unknown only after the reset is held, so the failure path has to
    // release it. For this part type CPUCS is at 0x7F92, not at 0xE600.
    EXPECT_EQ(Requests(), (Strings{"C0 A0 7F92 0000 0001", "40 A0 7F92 0000 0001", "40 A0 7F92 0000 0001"}));
    const auto Writes = Bus->Recorder().Select(sim::usb::SimRecordFilter::ControlOf(0xA0));
    // The selection goes by request code and so includes the read of CPUCS at index 0; the hold
    // (1) and the release (0) follow.
    EXPECT_EQ(Writes[1].Data, std::vector<uint8_t>{1});
    EXPECT_EQ(Writes[2].Data, std::vector<uint8_t>{0});

    // AN21 and FX parts get the other loader.
    D->PartType = ptAN21;
    Clear();
    D->UploadEEPROMLoader();
    // Index 2 is the first request after the CPUCS read and the hold: the whole loader, 0xD31
    // bytes, in one block at address 0.
    EXPECT_EQ(Requests()[2], "40 A0 0000 0000 0D31");
    EXPECT_EQ(EZUSBFIRMWAREUPLOADER.size(), 0xD31u);
}

}  // namespace
}  // namespace lumo::test
