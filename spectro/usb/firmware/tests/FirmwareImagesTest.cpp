// The built-in images: their documented figures, true checksums and the placement that the
// three-pass download and the simulated controller rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "usb/firmware/FirmwareRecords.h"
#include "usb/firmware/Lumo7CTFW.h"
#include "usb/firmware/gen/FirmwareGenerator.h"
#include "usb/firmware/zkFX2USBDef.h"

namespace lumo {
namespace {

using Image = std::span<const std::uint8_t>;

struct Figures {
    const char* Name;
    Image Bytes;
    std::size_t Size, DataRecords, DataBytes;
    std::uint32_t Highest;
};

// The figures are written out again here instead of being read from RecordImages, so a change
// there fails a test. The order must match RecordImages, because GeneratedFromFixedSeeds pairs the
// two by index.
const Figures Documented[] = {
    {"A3LOADER", A3LOADER, 1055, 57, 765, 0x0403},
    {"FWLUMO7SW", FWLUMO7SW, 23254, 1156, 17469, 0x4424},
    {"FWLUMO7TRG", FWLUMO7TRG, 23836, 1201, 17826, 0x4599},
    {"FWLUMO5", FWLUMO5, 39278, 1935, 29598, 0x7392},
};

TEST(FirmwareImages, RecordImagesHaveTheirFiguresAndTrueChecksums) {
    for (const Figures& F : Documented) {
        SCOPED_TRACE(F.Name);
        const TFirmwareFigures M = MeasureFirmware(F.Bytes);
        // These three checks apply to real images too; the exact figures below are compared only
        // for generated ones.
        EXPECT_EQ(M.End, TFirmwareWalkEnd::EndRecord);
        EXPECT_EQ(M.EndOffset, F.Bytes.size());
        EXPECT_EQ(M.BadChecksums, 0u);
#ifndef LUMO4_REAL_FIRMWARE
        EXPECT_EQ(F.Bytes.size(), F.Size);
        EXPECT_EQ(M.DataRecords, F.DataRecords);
        EXPECT_EQ(M.DataBytes, F.DataBytes);
        EXPECT_EQ(M.HighestAddress, F.Highest);
#endif
    }
}

TEST(FirmwareImages, LoadersAreRawCodeOfTheirSize) {
    EXPECT_EQ(EZUSBFIRMWAREUPLOADER.size(), 3377u);
    EXPECT_EQ(EZUSBFX2FIRMWAREUPLOADER.size(), 3456u);
}

#ifndef LUMO4_REAL_FIRMWARE
// Memory as an image's data records leave it; nullopt where records disagree about a byte.
using Memory = std::map<std::uint32_t, std::uint8_t>;
std::optional<Memory> WrittenMemory(Image Bytes) {
    Memory M;
    TFirmwareRecordWalk Walk(Bytes);
    TFirmwareRecord R;
    while (Walk.NextData(R))
        for (std::size_t I = 0; I < R.Data.size(); ++I) {
            // emplace leaves an existing byte in place, so a second write to an address is
            // compared with the first and a conflict ends the walk with nullopt.
            auto [It, New] = M.emplace(R.Address + I, R.Data[I]);
            if (!New && It->second != R.Data[I]) return std::nullopt;
        }
    return M;
}

TEST(FirmwareImages, PlacementServesTheThreePassDownload) {
    const std::optional<Memory> Loader = WrittenMemory(A3LOADER);
    ASSERT_TRUE(Loader);
    // The map is sorted by address, so its last entry is the highest one written.
    EXPECT_LT(Loader->rbegin()->first, 0x0404u);
    // Skips the loader in the first entry, which has no bytes at 0x2000 or above.
    for (const Figures& F : std::span(Documented).subspan(1)) {
        SCOPED_TRACE(F.Name);
        bool Below = false, Above = false, Straddling = false;
        TFirmwareRecordWalk Walk(F.Bytes);
        TFirmwareRecord R;
        while (Walk.NextData(R)) {
            // Relies on records with at least one data byte, which the generator guarantees; an
            // empty one would put Last before its own address.
            const std::uint32_t Last = R.Address + R.Data.size() - 1;
            // Each record sets just one of the three flags. In FWLUMO7SW the record from 0x1FF4 to
            // 0x200B sets Straddling.
            Below |= Last < 0x2000;
            Above |= R.Address >= 0x2000;
            Straddling |= R.Address < 0x2000 && Last >= 0x2000;
        }
        EXPECT_TRUE(Below && Above && Straddling);
        // More data bytes than addresses: records overlap, and overlapping records agree, so
        // memory never depends on the order of the writes.
        const std::optional<Memory> M = WrittenMemory(F.Bytes);
        ASSERT_TRUE(M);
        // FWLUMO7SW, for example, writes 17469 bytes to 17445 different addresses.
        EXPECT_LT(M->size(), F.DataBytes);
        // The loader written over a firmware never completes it.
        bool LoaderDiffers = false;
        // at throws for a missing address. That does not happen here, because each firmware covers
        // every address from 0 to beyond the loader's 0x0403.
        for (const auto& [Address, Byte] : *Loader) LoaderDiffers |= M->at(Address) != Byte;
        EXPECT_TRUE(LoaderDiffers);
    }
}

TEST(FirmwareImages, GeneratedFromFixedSeeds) {
    // Generates each image again and compares it byte for byte with the built-in one, which shows
    // that the seed and figures alone decide the content.
    for (std::size_t I = 0; I < std::size(Documented); ++I) {
        const std::vector<std::uint8_t> Again = firmware_gen::GenerateRecordImage(firmware_gen::RecordImages[I]);
        EXPECT_TRUE(std::equal(Again.begin(), Again.end(), Documented[I].Bytes.begin(), Documented[I].Bytes.end()))
            << Documented[I].Name;
    }
    const std::vector<std::uint8_t> Fx2 = firmware_gen::GenerateLoaderImage(firmware_gen::LoaderImages[1]);
    EXPECT_TRUE(std::equal(Fx2.begin(), Fx2.end(), EZUSBFX2FIRMWAREUPLOADER.begin(),
                           EZUSBFX2FIRMWAREUPLOADER.end()));
}
#endif

}  // namespace
}  // namespace lumo
