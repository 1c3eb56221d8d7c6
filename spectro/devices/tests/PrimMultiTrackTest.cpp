// The device's multitrack buffer and its file: exact bytes, round trips, and files the device
// refuses without changing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "devices/tests/DeviceTestSupport.h"
#include "base/tests/TempFolder.h"
#include "devices/MultiTrack.h"
#include "rtl/Exceptions.h"

namespace lumo {
namespace {

using lumo::testing::ReadFile;
using lumo::testing::TempFolder;
using lumo::testing::WriteFile;

using test::Bytes;

// The fields of a set that the file stores.
auto StoredFields(const TLumoSet& S) {
    // The scalar fields go into the tuple by value, so a snapshot taken before a load can still be
    // compared with the set after it.
    return std::tuple(S.AmpOffset, S.IntegrationTime, S.Accumulations, S.CheckStart, S.CheckStop,
                      S.DelayTime, S.MaxADCValue, S.NewDensityFilter, S.Viso100, S.Background);
}

class MultiTrack : public test::WithDevice {
protected:
    void SetUp() override {
        // The base set-up has to run first, because the next line already uses Device.
        WithDevice::SetUp();
        Device->SetPixels(1024);
    }

    // Three tracks holding 0, 1 and 65535 and patterns; the set's stored fields all set.
    void FillThreeTracks(int Seed) {
        // Rows have the length the device has at this call: 1024 pixels from SetUp, which is why
        // each row is checked for that size before it is filled.
        ASSERT_EQ(Device->MultiTrackInit(3), 0);
        for (int Track = 0; Track < 3; ++Track) {
            std::span<uint16_t> Row = Device->MultiTrackRow(Track);
            ASSERT_EQ(Row.size(), 1024u);
            for (size_t P = 0; P < Row.size(); ++P)
                Row[P] = Track == 0 ? 0 : Track == 1 ? (P % 2 ? 65535 : 1) : uint16_t(P * 37 + Seed);
        }
        // Seed shifts the third track, the offset, the integration time and the background, so
        // sets filled with different seeds can be told apart. The track pattern peaks at 1023 * 37
        // + Seed, about 37,853 for seed 2, so it never wraps in 16 bits.
        TLumoSet& S = Device->MultiTrackSet;
        S.AmpOffset = 12.5 + Seed;
        S.IntegrationTime = 40000 + Seed;
        S.Accumulations = 200;
        // The integers sit at the edges of the file's signed widths: -129 just misses one byte and
        // takes two, -32769 just misses two and takes four, and 65535 also needs four. 6 and -1
        // fit in one.
        S.CheckStart = -129;
        S.CheckStop = 1023;
        S.DelayTime = -32769;
        S.MaxADCValue = 65535;
        S.NewDensityFilter = -1;
        S.Viso100 = 6;
        // Quarter steps are exact in binary floating point, so a round trip can be checked for
        // equality without a tolerance.
        for (int P = 0; P < MaxPixels; ++P) S.Background[P] = -0.25f * P + Seed;
    }

    TempFolder Folder;
};

TEST_F(MultiTrack, WithoutTracksTheFileIsExactlyItsHeader) {
    Device->ConfigFileName = "c.ini";
    TLumoSet& S = Device->MultiTrackSet;
    S.IntegrationTime = 100;
    S.Accumulations = 200;
    S.MaxADCValue = 40000;
    S.NewDensityFilter = -1;
    const std::string Path = Folder / "empty.mtd";
    ASSERT_EQ(Device->MultiTrackSaveData(Path), 0);

    // Each integer is a type byte, 2, 3 or 4, followed by one, two or four bytes, low byte first,
    // in the smallest signed width that fits. So 100 is 2, 0x64, while 200 exceeds 127 and becomes
    // 3, 0xC8, 0. The last two rows are the track count, 0, and the pixels per track, 0x0400 =
    // 1024.
    const std::string Expected = Bytes({18}) + "MultitrackData 1.0" + Bytes({5}) + "c.ini" +
                                 Bytes({0, 0, 5}) + std::string(10, '\0') + Bytes({2, 0x64}) +
                                 Bytes({3, 0xC8, 0}) + Bytes({2, 0, 2, 0, 2, 0}) +
                                 Bytes({4, 0x40, 0x9C, 0, 0}) + Bytes({2, 0xFF}) + Bytes({2, 0}) +
                                 std::string(16384, '\0') + Bytes({2, 0}) + Bytes({3, 0, 4});
    ASSERT_EQ(Expected.size(), 16447u);
    EXPECT_EQ(ReadFile(Path), Expected);

    // The device gets three tracks and other field values first, so that the load has something to
    // replace. A file without tracks is valid: it returns 0, not -1, and empties the buffer.
    FillThreeTracks(0);
    EXPECT_EQ(Device->MultiTrackLoadData(Path), 0);
    EXPECT_EQ(Device->MultiTrackCount, 0);
    EXPECT_TRUE(Device->MultiTrackData.empty());
    EXPECT_EQ(Device->MultiTrackSet.IntegrationTime, 100);
}

TEST_F(MultiTrack, SaveAndLoadReproduceTracksAndStoredFields) {
    FillThreeTracks(0);
    const std::vector<uint16_t> Tracks = Device->MultiTrackData;
    const auto Fields = StoredFields(Device->MultiTrackSet);
    const std::string First = Folder / "first.mtd";
    ASSERT_EQ(Device->MultiTrackSaveData(First), 0);

    const std::string File = ReadFile(First);
    // A track entry is a type byte, a length byte and a ten-character name, then 1024 pixels of
    // two bytes. Counting back three entries from the end gives the header's length without
    // parsing it.
    const size_t Entry = 12 + 2048;
    const size_t Header = File.size() - 3 * Entry;
    for (int Track = 0; Track < 3; ++Track)
        EXPECT_EQ(File.substr(Header + Track * Entry, 12),
                  Bytes({6, 10}) + "Track0000" + char('0' + Track));

    // Buffer and set are cleared, so whatever matches afterwards must have come from the file.
    Device->MultiTrackDone();
    Device->MultiTrackSet = TLumoSet{};
    Device->MultiTrackSet.Data[5] = 7.0f;  // not stored in the file: left alone
    ASSERT_EQ(Device->MultiTrackLoadData(First), 3);
    EXPECT_EQ(Device->MultiTrackCount, 3);
    EXPECT_EQ(Device->MultiTrackSize, 2048);
    EXPECT_EQ(Device->MultiTrackData, Tracks);
    EXPECT_EQ(StoredFields(Device->MultiTrackSet), Fields);
    EXPECT_EQ(Device->MultiTrackSet.Data[5], 7.0f);

    const std::string Second = Folder / "second.mtd";
    ASSERT_EQ(Device->MultiTrackSaveData(Second), 0);
    EXPECT_EQ(ReadFile(Second), File);
}

TEST_F(MultiTrack, RefusedFilesLeaveTheDeviceAsItWas) {
    // The file the refusals are made from; the device itself holds other tracks and fields.
    FillThreeTracks(1);
    const std::string BasePath = Folder / "base.mtd";
    Device->MultiTrackSaveData(BasePath);
    const std::string Base = ReadFile(BasePath);
    // Row 5 follows the three empty names; rows 6 .. 13 take 5, 3, 3, 3, 5, 5, 2 and 2 bytes.
    const size_t Row6 = 19 + 3 + 11, Row8 = Row6 + 8, Background = Row8 + 20;
    // With the sizes above, Row6 is 33, Row8 41, Background 61, RowN 16445 and Tracks 16450. A
    // change to the fill values that alters an integer's width moves these offsets; the assertion
    // below catches that before any case is built on them.
    const size_t RowN = Background + 16384, Tracks = RowN + 2 + 3;
    ASSERT_EQ(Base.substr(RowN, 5), Bytes({2, 3, 3, 0, 4}));

    // Seed 2 differs from the base file's seed 1, so a refused load that had already copied part
    // of its data would show in the comparisons.
    FillThreeTracks(2);
    const std::string HeldPath = Folder / "held.mtd";
    Device->MultiTrackSaveData(HeldPath);
    ASSERT_EQ(Device->MultiTrackLoadData(HeldPath), 3);
    const std::vector<uint16_t> HeldTracks = Device->MultiTrackData;
    const auto HeldFields = StoredFields(Device->MultiTrackSet);

    auto With = [&](size_t At, int Byte) {
        std::string File = Base;
        File[At] = static_cast<char>(Byte);
        return File;
    };
    // A wrong signature is reported by the return value -1, whereas damaged content and a file
    // that cannot be opened raise exceptions.
    enum TOutcome { NotAMultitrackFile, ReadError, InOutError };
    // Index 18 is the last character of the signature, so the first case reads 1.1. The count
    // 0x77359400 is 2,000,000,000 with almost no data behind it. Type 5 is the float type, which
    // an integer row does not accept.
    struct Case {
        const char* Name;
        std::string File;
        TOutcome Outcome;
    } const Cases[] = {
        {"another version", With(18, '1'), NotAMultitrackFile},
        {"another case", Bytes({18}) + "multitrackdata 1.0" + Base.substr(19), NotAMultitrackFile},
        {"empty file", "", ReadError},
        {"2,000,000,000 tracks", Base.substr(0, RowN) + Bytes({4, 0x00, 0x94, 0x35, 0x77, 3, 0, 4}) +
                                     std::string(100, '\0'),
         ReadError},
        {"track count -1", Base.substr(0, RowN) + Bytes({2, 0xFF, 3, 0, 4}), ReadError},
        {"tracks of 2048 pixels", Base.substr(0, RowN) + Bytes({2, 1, 3, 0, 8, 6, 10}) + "Track00000" +
                                      std::string(4096, '\0'),
         ReadError},
        {"ends in the background", Base.substr(0, Background + 100), ReadError},
        {"ends in a name", Base.substr(0, Tracks + 5), ReadError},
        {"ends in a track", Base.substr(0, Base.size() - 1), ReadError},
        {"type 7 in row 8", With(Row8, 7), ReadError},
        {"type 5 in row 6", With(Row6, 5), ReadError},
        {"no file", "-", InOutError},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Path = Folder / "refused.mtd";
        // The path is reused, so the previous case's file must go; otherwise the "-" case, which
        // writes nothing, would find it.
        std::filesystem::remove(Path);
        if (C.File != "-") WriteFile(Path, C.File);
        switch (C.Outcome) {
            case NotAMultitrackFile: EXPECT_EQ(Device->MultiTrackLoadData(Path), -1); break;
            case ReadError: EXPECT_THROW(Device->MultiTrackLoadData(Path), EReadError); break;
            case InOutError: EXPECT_THROW(Device->MultiTrackLoadData(Path), EInOutError); break;
        }
        EXPECT_EQ(Device->MultiTrackCount, 3);
        EXPECT_EQ(Device->MultiTrackData, HeldTracks);
        EXPECT_EQ(StoredFields(Device->MultiTrackSet), HeldFields);
    }

    // An integer in the float's row is accepted.
    std::string IntegerOffset = Base.substr(0, 22) + Bytes({3, 0x34, 0x12}) + Base.substr(33);
    // The eleven bytes of row 5, at 22 to 32, are replaced by a three-byte integer, 0x1234 = 4660,
    // and the rest follows directly.
    WriteFile(Folder / "integer.mtd", IntegerOffset);
    EXPECT_EQ(Device->MultiTrackLoadData(Folder / "integer.mtd"), 3);
    EXPECT_EQ(Device->MultiTrackSet.AmpOffset, 0x1234);
}

TEST_F(MultiTrack, BufferRowsKeepTheirLengthFromInitialisation) {
    ASSERT_EQ(Device->MultiTrackInit(2), 0);
    Device->MultiTrackRow(1)[1023] = 99;
    // A negative count is rejected before the existing buffer is touched, as the marker pixel
    // shows.
    EXPECT_EQ(test::CodeOf([&] { Device->MultiTrackInit(-1); }), -57);
    EXPECT_EQ(Device->MultiTrackCount, 2);
    EXPECT_EQ(Device->MultiTrackRow(1)[1023], 99);

    // Rows take their length from the buffer, not from the device's current pixel count. Indexes
    // outside 0 to 1 give an empty row.
    Device->SetPixels(2048);
    EXPECT_EQ(Device->MultiTrackRow(1).size(), 1024u);
    EXPECT_TRUE(Device->MultiTrackRow(2).empty());
    EXPECT_TRUE(Device->MultiTrackRow(-1).empty());

    // Saved after the change, the file gives the tracks' own length and reads back.
    const std::string Path = Folder / "changed.mtd";
    Device->MultiTrackSaveData(Path);
    // All eight integer rows are zero here and take two bytes each, so the track count lies at 33
    // + 16 + 16384 = 16433. It is followed by 1024, not the device's 2048.
    EXPECT_EQ(ReadFile(Path).substr(16433, 5), Bytes({2, 2, 3, 0, 4}));
    // The device must be back at the tracks' length before loading, since a file with a different
    // pixel count is refused.
    Device->SetPixels(1024);
    EXPECT_EQ(Device->MultiTrackLoadData(Path), 2);
    EXPECT_EQ(Device->MultiTrackRow(1)[1023], 99);

    Device->MultiTrackDone();
    EXPECT_EQ(Device->MultiTrackCount, 0);
    // Releasing the tracks resets the count but keeps the size of a track in bytes, 1024 * 2.
    EXPECT_EQ(Device->MultiTrackSize, 2048);
    EXPECT_TRUE(Device->MultiTrackRow(0).empty());

    ASSERT_EQ(Device->MultiTrackInit(0), 0);
    EXPECT_EQ(Device->MultiTrackCount, 0);
    // Capacity rather than size is checked, so no storage may be held for zero tracks.
    EXPECT_EQ(Device->MultiTrackData.capacity(), 0u);
}

TEST_F(MultiTrack, AFailedSaveLeavesTheTargetAndNoTemporaryFile) {
    FillThreeTracks(0);
    const std::string Target = Folder / "folder";
    std::filesystem::create_directory(Target);
    // A folder with something in it cannot be replaced by a file, which makes the save fail at its
    // target.
    WriteFile(Target + "/inside", "x");
    EXPECT_THROW(Device->MultiTrackSaveData(Target), EInOutError);
    EXPECT_TRUE(std::filesystem::is_directory(Target));
    EXPECT_EQ(ReadFile(Target + "/inside"), "x");
    // The iterator does not descend, so the one expected entry is the target folder; a leftover
    // temporary file beside it would make two.
    size_t Entries = 0;
    for ([[maybe_unused]] const auto& E : std::filesystem::directory_iterator(Folder.Path())) ++Entries;
    EXPECT_EQ(Entries, 1u);

    // Into a missing folder: the in-out error and no file.
    EXPECT_THROW(Device->MultiTrackSaveData(Folder / "missing/x.mtd"), EInOutError);
}

}  // namespace
}  // namespace lumo
