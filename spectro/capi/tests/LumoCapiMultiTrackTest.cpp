// Multitrack through the C interface: the buffer and its bounds, the tracks' set, copying a
// track into the current set, and the multitrack file, on the configured demo and a device
// without multitrack acquisition.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "capi/tests/CapiHardwareSupport.h"
#include "rtl/Random.h"
#include "testing/SaveTargets.h"

namespace lumo::test {
namespace {

using lumo::testing::ReadFile;

// Exercises the multitrack buffer of a device: sized for a number of tracks, filled track by
// track, copied into the current set, saved and loaded again. ThreeTracks brings the demo device
// to the filled state from which the tests of this fixture start, and keeps the order init, copy
// of the set, then reads, since a read needs a buffer that already holds its track. Outcomes are
// judged by returned codes and stored errors, and by looking directly into MultiTrackData and
// MultiTrackSet. The USB test walks the same path on a plugged spectrometer, where the control
// requests sent can be counted too.
class CapiMultiTrack : public CapiHardware {
protected:
    // Three tracks read on the configured demo.
    int32_t ThreeTracks() {
        const int32_t H = Demo();
        // The test of the tracks' set relies on this 2: it must still be there after another
        // filter has been requested.
        lumoSetFilter(H, 2);
        EXPECT_EQ(lumoMultiTrackInit(H, 3), 0);
        lumoMultiTrackCopySet(H);
        for (uint32_t T = 0; T < 3; ++T) EXPECT_EQ(lumoMultiTrackReadData(H, T), 0) << T;
        return H;
    }
};

TEST_F(CapiMultiTrack, BufferBounds) {
    const int32_t H = ThreeTracks();
    EXPECT_EQ(lumoMultiTrackCount(H), 3u);
    EXPECT_EQ(Dev(H).MultiTrackData.size(), 3u * 1024);
    // 3 is the first index past the end. The other two are negative when taken as signed 32-bit
    // numbers and would slip past a check of the upper bound alone.
    for (uint32_t Bad : {3u, 0xFFFFFFFFu, 0x80000000u}) {
        EXPECT_EQ(lumoMultiTrackReadData(H, Bad), ErrorMultitrackInvalidTrack) << Bad;
        EXPECT_EQ(lumoMultiTrackCopyData(H, Bad), ErrorMultitrackInvalidTrack) << Bad;
    }
    // A refused count must leave the existing buffer as it was, hence still three tracks.
    EXPECT_EQ(lumoMultiTrackInit(H, 0x80000000u), ErrorInvalidParameter);
    EXPECT_EQ(lumoMultiTrackCount(H), 3u);
    // Zero tracks is a valid request that empties the buffer, after which even track 0 is out of
    // bounds.
    EXPECT_EQ(lumoMultiTrackInit(H, 0), 0);
    EXPECT_EQ(lumoMultiTrackCount(H), 0u);
    EXPECT_TRUE(Dev(H).MultiTrackData.empty());
    EXPECT_EQ(lumoMultiTrackReadData(H, 0), ErrorMultitrackInvalidTrack);
    // The count is unsigned, so the negative error code arrives wrapped: -1010 reads as
    // 4294966286.
    EXPECT_EQ(lumoMultiTrackCount(99), static_cast<uint32_t>(ErrorDeviceNotFound));

    // A device class without multitrack acquisition.
    const int32_t T = AddCounting();
    // Init and Done succeed without multitrack support; only reading and copying are refused.
    // Track 0 is within the two tracks, so the refusal is not one of bounds.
    EXPECT_EQ(lumoMultiTrackInit(T, 2), 0);
    EXPECT_EQ(lumoMultiTrackReadData(T, 0), ErrorMultitrackNotSupported);
    EXPECT_EQ(lumoMultiTrackCopyData(T, 0), ErrorMultitrackNotSupported);
    EXPECT_EQ(lumoMultiTrackDone(T), 0);
    EXPECT_EQ(lumoMultiTrackCount(T), 0u);
}

TEST_F(CapiMultiTrack, TheTracksSetAndCopyingATrack) {
    const int32_t H = ThreeTracks();
    TLumoHardwarePrim& D = Dev(H);
    // Requests another filter after the tracks were read, so that copying the set again shows
    // which value it keeps.
    lumoSetNewDensityFilter(H, 5);
    lumoMultiTrackCopySet(H);
    // The tracks' set should match the current set in the fields compared below, except for the
    // filter request, which stays at 2 and not 5.
    TLumoSet Expected = *D.CurrentSet;
    Expected.NewDensityFilter = 2;
    EXPECT_EQ(D.MultiTrackSet.NewDensityFilter, 2);
    // Compares bit for bit, so a NaN in the data would not count as a difference.
    EXPECT_EQ(std::memcmp(&D.MultiTrackSet.RawData, &Expected.RawData, sizeof Expected.RawData), 0);
    EXPECT_EQ(D.MultiTrackSet.IntegrationTime, Expected.IntegrationTime);
    EXPECT_EQ(D.MultiTrackSet.Viso100, Expected.Viso100);
    EXPECT_EQ(D.MultiTrackSet.CalibrationParts, Expected.CalibrationParts);
    EXPECT_EQ(std::memcmp(&D.MultiTrackSet.Data, &Expected.Data, sizeof Expected.Data), 0);

    // Taken before the copy, so the current set is compared with the track as it stood then.
    const std::vector<uint16_t> Track1(D.MultiTrackRow(1).begin(), D.MultiTrackRow(1).end());
    ASSERT_EQ(Track1.size(), 1024u);
    // No scan is taken: the demo's noise generator is not drawn from.
    const uint32_t Seed = RandSeed();
    EXPECT_EQ(lumoMultiTrackCopyData(H, 1), 0);
    EXPECT_EQ(RandSeed(), Seed);
    for (size_t P = 0; P < Track1.size(); ++P) ASSERT_EQ(D.CurrentSet->RawData[P], Track1[P]) << P;
}

TEST_F(CapiMultiTrack, FileRoundTrip) {
    const int32_t H = ThreeTracks();
    const std::vector<uint16_t> Tracks = Dev(H).MultiTrackData;
    const std::string File = Path("tracks.mtd");
    EXPECT_EQ(lumoMultiTrackSaveDataA(H, File.c_str()), 0);
    const std::string Bytes = ReadFile(File);
    // Guards the header check and the change of byte 18 further down, which need at least 19
    // bytes.
    ASSERT_GT(Bytes.size(), 19u);
    // The header is a length byte, 0x12 = 18, followed by 18 characters.
    EXPECT_EQ(Bytes.substr(0, 19), "\x12MultitrackData 1.0");

    // Empties the buffer first, so the tracks found after the load can only come from the file. A
    // successful load returns the number of tracks.
    EXPECT_EQ(lumoMultiTrackDone(H), 0);
    EXPECT_EQ(lumoMultiTrackCount(H), 0u);
    EXPECT_EQ(lumoMultiTrackLoadDataA(H, File.c_str()), 3);
    EXPECT_EQ(lumoMultiTrackCount(H), 3u);
    EXPECT_EQ(Dev(H).MultiTrackData, Tracks);

    // Another version is no multitrack file: -1, nothing changes.
    std::string Other = Bytes;
    // Byte 18 is the last character of the header, so 1.0 becomes 1.1.
    Other[18] = '1';
    lumo::testing::WriteFile(Path("other.mtd"), Other);
    EXPECT_EQ(lumoMultiTrackLoadData(H, Path("other.mtd").c_str()), ErrorUnknown);
    EXPECT_EQ(lumoMultiTrackCount(H), 3u);

    // The W forms.
    const std::string Narrow = Path("wide.mtd");
    std::vector<uint16_t> W(Narrow.begin(), Narrow.end());
    // The range copied from the string has no terminator, and the W forms take only a pointer.
    W.push_back(0);
    EXPECT_EQ(lumoMultiTrackSaveDataW(H, W.data()), 0);
    EXPECT_EQ(lumoMultiTrackLoadDataW(H, W.data()), 3);
    EXPECT_EQ(Dev(H).MultiTrackData, Tracks);
}

// Into a folder the user may not write, over a file the user may: the file is overwritten in
// place, without a backup, and the save returns 0.
TEST_F(CapiMultiTrack, ASaveIntoAFolderTheUserMayNotWriteOverwritesTheFile) {
    // Root is needed to give the file to another user and to run the save as that user.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    using station::test::Nobody;
    const int32_t H = ThreeTracks();
    // Declared at test level so that a folder the helper places here lasts until the checks are
    // done.
    std::optional<station::test::TempFolder> Held;
    // Mode 0755 lets other users enter and list the folder but not create, rename or remove
    // entries in it.
    const std::string Closed = station::test::FolderReachableBy(Nobody, Folder.Path(), Held, "closed", 0755);
    if (Closed.empty()) GTEST_SKIP() << "nobody reaches no temporary folder";
    const std::string File = Closed + "/tracks.mtd";
    // The same tracks saved to an ordinary folder give the bytes the overwritten file must have.
    ASSERT_EQ(lumoMultiTrackSaveDataA(H, Path("expected.mtd").c_str()), 0);
    lumo::testing::WriteFile(File, "old");
    ASSERT_EQ(::chown(File.c_str(), Nobody, Nobody), 0);
    // The save runs in a child process, so the test itself stays root; the code comes back as
    // text.
    EXPECT_EQ(station::test::InChild([&] { return std::to_string(lumoMultiTrackSaveDataA(H, File.c_str())); }, Nobody),
              "0");
    // A single entry with the expected bytes proves that no backup or temporary file was left
    // beside it.
    EXPECT_EQ(station::test::Listing(Closed), (std::vector<std::string>{"tracks.mtd = " + ReadFile(Path("expected.mtd"))}));
}

TEST_F(CapiMultiTrack, FileFailuresAreStoredAndChangeNothing) {
    const int32_t H = ThreeTracks();
    const std::vector<uint16_t> Tracks = Dev(H).MultiTrackData;
    EXPECT_EQ(lumoMultiTrackLoadDataA(H, "/nonexistent/d/x.mtd"), ErrorUnknown);
    EXPECT_TRUE(Logged("Generic exception: "));
    EXPECT_EQ(lumoGetError(H), ErrorUnknown);

    const std::string File = Path("tracks.mtd");
    ASSERT_EQ(lumoMultiTrackSaveData(H, File.c_str()), 0);
    const std::string Bytes = ReadFile(File);
    // Cut in the header, in the background, in the tracks: refused as cut short.
    for (const size_t Length : {Bytes.size() / 20, Bytes.size() / 2, Bytes.size() - 100, Bytes.size() - 1}) {
        lumo::testing::WriteFile(Path("cut.mtd"), Bytes.substr(0, Length));
        EXPECT_EQ(lumoMultiTrackLoadDataA(H, Path("cut.mtd").c_str()), ErrorFileCutShort) << Length;
        EXPECT_EQ(lumoGetError(H), ErrorFileCutShort) << Length;
        // The old tracks survive even when only the last byte is missing, so a load may replace
        // the buffer only once the file has proved complete.
        EXPECT_EQ(Dev(H).MultiTrackData, Tracks) << Length;
    }

    EXPECT_EQ(lumoMultiTrackSaveDataA(H, Path("missing/x.mtd").c_str()), ErrorUnknown);
    EXPECT_EQ(lumoGetError(H), ErrorUnknown);
    EXPECT_EQ(ReadFile(File), Bytes);
}

TEST_F(CapiMultiTrack, TracksOfAnEarlierPixelCount) {
    const int32_t H = ThreeTracks();
    const std::string From = "Pixel=1024\nActivePixel=1024";
    std::string Config = DemoConfig;
    // The text must occur in DemoConfig: if it is not found, replace throws out_of_range.
    Config.replace(Config.find(From), From.size(), "Pixel=2048\nActivePixel=2048");
    Configure(H, Config);
    ASSERT_EQ(Dev(H).GetPixels(), 2048);
    for (uint32_t T = 0; T < 3; ++T) {
        EXPECT_EQ(lumoMultiTrackReadData(H, T), 0);
        EXPECT_EQ(lumoMultiTrackCopyData(H, T), 0);
    }
    // A row still holds 1024 values, so the pixels beyond it read as zero in the current set of
    // 2048.
    EXPECT_EQ(Dev(H).CurrentSet->RawData[2047], 0.0f);
    EXPECT_EQ(Dev(H).MultiTrackData.size(), 3u * 1024);
}

TEST_F(CapiUsb, MultiTrackOfAUsbSpectrometer) {
    const int32_t H = PluggedWithSensor("4711", 64);
    TLumoHardwarePrim& D = Dev(H);
    ASSERT_EQ(lumoMultiTrackInit(H, 2), 0);
    lumoMultiTrackCopySet(H);
    for (uint32_t T = 0; T < 2; ++T) EXPECT_EQ(lumoMultiTrackReadData(H, T), 0) << T;
    EXPECT_NE(D.MultiTrackRow(1)[10], 0);

    // Tracks outside the buffer: nothing is sent.
    Bus->Recorder().Clear();
    for (uint32_t Bad : {2u, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(lumoMultiTrackReadData(H, Bad), ErrorMultitrackInvalidTrack) << Bad;
        EXPECT_EQ(lumoMultiTrackCopyData(H, Bad), ErrorMultitrackInvalidTrack) << Bad;
    }
    EXPECT_EQ(ControlRequests(), 0u);

    EXPECT_EQ(lumoMultiTrackCopyData(H, 1), 0);
    // Here the copy subtracts the amplifier offset of the tracks' set, while the demo's track is
    // copied unchanged.
    for (size_t P = 0; P < 64; ++P)
        ASSERT_EQ(D.CurrentSet->RawData[P], D.MultiTrackRow(1)[P] - D.MultiTrackSet.AmpOffset) << P;

    const std::string File = Path("usb.mtd");
    const std::vector<uint16_t> Tracks = D.MultiTrackData;
    EXPECT_EQ(lumoMultiTrackSaveDataA(H, File.c_str()), 0);
    EXPECT_EQ(lumoMultiTrackDone(H), 0);
    EXPECT_EQ(lumoMultiTrackLoadDataA(H, File.c_str()), 2);
    EXPECT_EQ(D.MultiTrackData, Tracks);

    // A sensor of more pixels after the buffer was made: the rows keep their length.
    Electronics[0]->Sensor().SetPixels(128);
    // Sensor and configuration change together, so the device now works with 128 pixels while the
    // buffer keeps rows of 64.
    Configure(H, "[Spectrometer]\nPixel=128\n");
    for (uint32_t T = 0; T < 2; ++T) {
        EXPECT_EQ(lumoMultiTrackReadData(H, T), 0) << T;
        EXPECT_EQ(lumoMultiTrackCopyData(H, T), 0) << T;
    }
    // Pixel 100 lies within the 128 pixels but past the 64 values of the row, so it is zero.
    EXPECT_EQ(D.CurrentSet->RawData[100], 0.0f);
    EXPECT_EQ(D.MultiTrackData.size(), 2u * 64);
}

}  // namespace
}  // namespace lumo::test
