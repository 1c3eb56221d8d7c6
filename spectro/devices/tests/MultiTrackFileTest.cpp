// The multitrack file format on its own: the bytes the writer produces and what the parser makes
// of them. The device's use of it (commit, refusals leaving the device unchanged) is tested with
// the device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/tests/TempFolder.h"
#include "devices/MultiTrack.h"
#include "rtl/Exceptions.h"
#include "devices/tests/DeviceTestSupport.h"

namespace lumo {
namespace {

using lumo::testing::TempFolder;
using lumo::testing::WriteFile;

// Loads File's bytes as a multitrack file.
bool Parse(const std::string& File, int32_t DevicePixels, TMultiTrackContents& Contents) {
    TempFolder Folder;
    WriteFile(Folder / "f.mtd", File);
    return LoadMultiTrackFile(Folder / "f.mtd", DevicePixels, Contents);
}

using test::Bytes;

TEST(MultiTrackFile, IntegersTakeTheSmallestTypeThatHoldsThem) {
    struct Case {
        int32_t Value;
        std::string Encoded;
    } const Cases[] = {
        {127, Bytes({2, 0x7F})},
        {128, Bytes({3, 0x80, 0x00})},
        {-128, Bytes({2, 0x80})},
        {-129, Bytes({3, 0x7F, 0xFF})},
        {32767, Bytes({3, 0xFF, 0x7F})},
        {32768, Bytes({4, 0x00, 0x80, 0x00, 0x00})},
        {-32769, Bytes({4, 0xFF, 0x7F, 0xFF, 0xFF})},
    };
    for (const Case& C : Cases) {
        TMultiTrackHeader H;
        H.IntegrationTime = C.Value;
        const std::string File = RenderMultiTrackFile(H, {}, 0);
        // Identifier, three empty names and the float come first.
        const size_t At = 19 + 3 + 11;
        EXPECT_EQ(File.substr(At, C.Encoded.size()), C.Encoded) << C.Value;

        TMultiTrackContents Read;
        ASSERT_TRUE(Parse(File, 0, Read));
        EXPECT_EQ(Read.Header.IntegrationTime, C.Value);
    }
}

TEST(MultiTrackFile, ExtendedAmpOffsetAndNamesOfAnyLengthRoundTrip) {
    TMultiTrackHeader H;
    H.AmpOffset = -1234.5625;
    H.ConfigFileName = std::string(300, 'c');
    H.TrackCount = 2;
    H.Pixels = 3;
    const std::vector<uint16_t> Tracks = {1, 2, 3, 65535, 0, 7};
    const std::string File = RenderMultiTrackFile(H, Tracks, 3);

    TMultiTrackContents Read;
    ASSERT_TRUE(Parse(File, 3, Read));
    EXPECT_EQ(Read.Header.AmpOffset, -1234.5625);
    EXPECT_EQ(Read.Header.ConfigFileName, std::string(255, 'c'));
    EXPECT_EQ(Read.Tracks, Tracks);
    EXPECT_EQ(File.substr(File.size() - 2 * (12 + 6), 12), "\x06\x0ATrack00000");
}

TEST(MultiTrackFile, NamesOfAnyKindAreSkipped) {
    // Four tracks of three counts; the names of tracks 2 and 3 are not the usual ones.
    TMultiTrackHeader H;
    H.TrackCount = 4;
    H.Pixels = 3;
    const std::vector<uint16_t> Tracks = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const std::string Usual = RenderMultiTrackFile(H, Tracks, 3);
    const size_t Entry = 12 + 6, Start = Usual.size() - 4 * Entry;
    auto Counts = [&](int Track) { return Usual.substr(Start + Track * Entry + 12, 6); };
    const std::string File = Usual.substr(0, Start + 2 * Entry) + Bytes({12, 3, 0, 0, 0}) + "abc" +
                             Counts(2) + Bytes({6, 2}) + "T3" + Counts(3);
    TMultiTrackContents Read;
    ASSERT_TRUE(Parse(File, 3, Read));
    EXPECT_EQ(Read.Tracks, Tracks);

    // A length beyond the end of the file is an early end, not an allocation or a long skip.
    std::string Long = File;
    Long.replace(Start + 2 * Entry + 1, 4, Bytes({0xFF, 0xFF, 0xFF, 0x7F}));
    EXPECT_THROW(Parse(Long, 3, Read), EReadError);

    // An early end names the track it falls in.
    try {
        Parse(Usual.substr(0, Start + Entry + 14), 3, Read);
        ADD_FAILURE() << "no error";
    } catch (const EReadError& E) {
        EXPECT_NE(std::string(E.what()).find("(track 1)"), std::string::npos) << E.what();
    }
    EXPECT_EQ(Read.Tracks, Tracks);
}

}  // namespace
}  // namespace lumo
