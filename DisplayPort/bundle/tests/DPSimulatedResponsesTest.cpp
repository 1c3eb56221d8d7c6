#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/DPSimulatedResponses.h"

namespace {

// The last line is kept even without a newline after it, as with the prompt here.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// "aaaaaaa: gggg gggg gggg gggg gggg gggg gggg gggg  cccccccccccccccc", lower-case hex digits and
// 16 printable characters.
bool IsDumpLine(const std::string& line) {
    const std::string shape = "hhhhhhh: hhhh hhhh hhhh hhhh hhhh hhhh hhhh hhhh  pppppppppppppppp";
    // Equal lengths are settled first, so the loop can index both strings with one counter.
    if (line.size() != shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const char c = line[i];
        const bool ok = shape[i] == 'h'   ? std::isxdigit(c) && !std::isupper(c)
                        : shape[i] == 'p' ? c >= 0x20 && c < 0x7f
                                          : c == shape[i];
        if (!ok) return false;
    }
    return true;
}

TEST(SampleEDID, DumpHasTheConsoleShape) {
    const std::string dump = dp::kSampleEDIDDump;
    // Echo 25 + 1, eight lines of 66 + 1, and a prompt of 4 with no newline: 26 + 536 + 4 = 566.
    EXPECT_EQ(dump.size(), 566u);
    const auto lines = SplitLines(dump);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines.front(), "device --execute get_edid");  // the echo
    EXPECT_EQ(lines.back(), ":-) ");
    for (int i = 1; i <= 8; ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_EQ(lines[i].size(), 66u);
        EXPECT_TRUE(IsDumpLine(lines[i]));
        // Seven hex digits, the colon and the terminating null fill the nine bytes exactly.
        char address[9];
        std::snprintf(address, sizeof address, "%07x:", (i - 1) * 16);
        EXPECT_EQ(lines[i].substr(0, 8), address);
    }
}

TEST(SampleEDID, BytesAreAValidBaseBlockAndMatchTheirTextColumn) {
    const auto lines = SplitLines(dp::kSampleEDIDDump);
    std::vector<unsigned> bytes;
    for (int i = 1; i <= 8; ++i) {
        const std::string& line = lines[i];
        for (int g = 0; g < 8; ++g) {
            // Group 0 starts at column 9 and group 7 at 44, so the digits end at 47 and the text
            // column starts at 50.
            const std::string group = line.substr(9 + 5 * g, 4);
            bytes.push_back(std::stoul(group.substr(0, 2), nullptr, 16));
            bytes.push_back(std::stoul(group.substr(2, 2), nullptr, 16));
        }
        const std::string text = line.substr(50);
        for (int k = 0; k < 16; ++k) {
            const unsigned b = bytes[(i - 1) * 16 + k];
            const char shown = (b >= 0x20 && b < 0x7f) ? static_cast<char>(b) : '.';
            EXPECT_EQ(text[k], shown) << "byte " << (i - 1) * 16 + k;
        }
    }
    ASSERT_EQ(bytes.size(), 128u);
    const std::vector<unsigned> header = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    EXPECT_EQ(std::vector<unsigned>(bytes.begin(), bytes.begin() + 8), header);
    // The bytes of an EDID block, its closing checksum byte included, add up to a multiple of 256.
    unsigned sum = 0;
    for (unsigned b : bytes) sum += b;
    EXPECT_EQ(sum % 256, 0u);
}

TEST(SampleEDID, ExpectedTextIsTheDumpsDigitRuns) {
    const auto lines = SplitLines(dp::kSampleEDIDDump);
    std::string runs;
    for (int i = 1; i <= 8; ++i) {
        // One blank between lines and none between groups: 8 * 32 digits + 7 blanks = 263.
        if (!runs.empty()) runs += ' ';
        for (int g = 0; g < 8; ++g) runs += lines[i].substr(9 + 5 * g, 4);
    }
    EXPECT_EQ(std::string(dp::kSampleEDIDExpected), runs);
    EXPECT_EQ(runs.size(), 263u);
}

}  // namespace
