#include <gtest/gtest.h>


#include "bundle/DPReplyText.h"

namespace {

using dp::Lines;

TEST(ReplyText, MissingPartsReadAsEmpty) {
    const Lines reply = {"sn", "serial: 1", ":-)"};
    EXPECT_EQ(dp::PartOf(reply, 1), "sn");
    EXPECT_EQ(dp::PartOf(reply, 3), ":-)");
    EXPECT_EQ(dp::PartOf(reply, 4), "");
    EXPECT_EQ(dp::PartOf(reply, 0), "");
    EXPECT_EQ(dp::PartOf({}, 2), "");
    EXPECT_EQ(dp::Head("0080000", 4), "0080");
    EXPECT_EQ(dp::Head("00", 4), "00");
    EXPECT_EQ(dp::Tail("FFFF01D3", 4), "01D3");
    EXPECT_EQ(dp::Tail("FFF", 4), "");
    // A U+FFFD (line noise) is one character, never cut.
    EXPECT_EQ(dp::Head("00\xEF\xBF\xBD" "80000", 4), "00\xEF\xBF\xBD" "8");
    EXPECT_EQ(dp::Tail("FF\xEF\xBF\xBD" "F01D3", 4), "01D3");
    EXPECT_EQ(dp::Tail("FFF\xEF\xBF\xBD", 3), "\xEF\xBF\xBD");
}

TEST(ReplyText, ReturnExtraIsOneQuotedJoin) {
    EXPECT_EQ(dp::QuotedJoin({"&6", "00800000000000000"}, ","), "\"&6,00800000000000000\"");
    EXPECT_EQ(dp::QuotedJoin({"a", "", "b"}, ";"), "\"a;;b\"");
    EXPECT_EQ(dp::QuotedJoin({}, ","), "\"\"");
    EXPECT_EQ(dp::QuotedJoin({"<\"x:"}, ";"), "\"<\"\"x:\"");
}

TEST(ReplyText, SerialNumberIsTheTextAfterTheLastColon) {
    const struct {
        const char* line;
        const char* serial;
    } cases[] = {
        {"serial: 123456789", "123456789"},
        {"MLB#: a:b: \tC02X \t", "C02X"},
        {"  C02Y1234\t", "C02Y1234"},
        {"", ""},
        {"serial:", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(dp::SerialNumberFromLine(c.line), c.serial) << c.line;
}

TEST(ReplyText, ChecksumIsTheTextBetweenTheFirstTwoEquals) {
    const struct {
        const char* line;
        std::optional<std::string> value;
    } cases[] = {
        {"cksm = 0x4E", "0x4E"},
        {"=0x4E", "0x4E"},
        {"cksm=\t0x4E \t= more", "0x4E"},
        {":-)", std::nullopt},
        {"cksm 0x4E", std::nullopt},
        {"cksm =", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(dp::ChecksumFromLine(c.line), c.value) << c.line;
}

TEST(ReplyText, SplitsAtSingleBlanks) {
    EXPECT_EQ(dp::SplitAtBlanks("0000000: 00ff ffff  .."),
              (Lines{"0000000:", "00ff", "ffff", "", ".."}));
    EXPECT_EQ(dp::SplitAtBlanks(""), (Lines{""}));
}

}  // namespace
