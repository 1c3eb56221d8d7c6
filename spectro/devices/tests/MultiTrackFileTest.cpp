// The multitrack file format on its own: the bytes the writer produces and what the parser makes
// of them. The device's use of it (commit, refusals leaving the device unchanged) is tested with
// the device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/MultiTrack.h"
#include "rtl/Exceptions.h"

namespace lumo {
namespace {

std::string Bytes(std::initializer_list<int> Values) {
    std::string Out;
    for (int V : Values) Out.push_back(static_cast<char>(V));
    return Out;
}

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
        ASSERT_TRUE(ParseMultiTrackFile(File, "f", 0, Read));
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
    ASSERT_TRUE(ParseMultiTrackFile(File, "f", 3, Read));
    EXPECT_EQ(Read.Header.AmpOffset, -1234.5625);
    EXPECT_EQ(Read.Header.ConfigFileName, std::string(255, 'c'));
    EXPECT_EQ(Read.Tracks, Tracks);
    EXPECT_EQ(File.substr(File.size() - 2 * (12 + 6), 12), "\x06\x0ATrack00000");
}

TEST(MultiTrackFile, LongStringNamesAreSkipped) {
    TMultiTrackHeader H;
    H.TrackCount = 1;
    H.Pixels = 1;
    const uint16_t Count = 0xBEEF;
    std::string File = RenderMultiTrackFile(H, {&Count, 1}, 1);
    // Replace the short name by a type-12 name of 3 bytes.
    File.resize(File.size() - 14);
    File += Bytes({12, 3, 0, 0, 0}) + "abc" + Bytes({0xEF, 0xBE});
    TMultiTrackContents Read;
    ASSERT_TRUE(ParseMultiTrackFile(File, "f", 1, Read));
    EXPECT_EQ(Read.Tracks[0], 0xBEEF);

    // A length beyond the end of the file is an early end, not an allocation or a long skip.
    File.replace(File.size() - 9, 4, Bytes({0xFF, 0xFF, 0xFF, 0x7F}));
    EXPECT_THROW(ParseMultiTrackFile(File, "f", 1, Read), EReadError);
}

}  // namespace
}  // namespace lumo
