/*
 * Pins down the plain-text helpers that take a console reply apart, each with literal input and
 * the literal text expected back. The helpers work at two levels: some pick a line or a value out
 * of a whole reply, others cut one line into fields, serial number or checksum. The cases need no
 * station and share no state, so each test can run alone.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>


#include "bundle/DPReplyText.h"

namespace {

using dp::Lines;

// Parts are counted from one, so 0 and 4 both fall outside this three-line reply and read as "".
TEST(ReplyText, MissingPartsReadAsEmpty) {
    const Lines reply = {"sn", "serial: 1", ":-)"};
    EXPECT_EQ(dp::PartOf(reply, 1), "sn");
    EXPECT_EQ(dp::PartOf(reply, 3), ":-)");
    EXPECT_EQ(dp::PartOf(reply, 4), "");
    EXPECT_EQ(dp::PartOf(reply, 0), "");
    EXPECT_EQ(dp::PartOf({}, 2), "");
    // Head counts characters from the front and gives a shorter text back whole.
    EXPECT_EQ(dp::Head("0080000", 4), "0080");
    EXPECT_EQ(dp::Head("00", 4), "00");
    // The number given to Tail is how many characters to skip, not how many to keep: skipping 4 of
    // "FFFF01D3" leaves "01D3", and a text of 3 has nothing left.
    EXPECT_EQ(dp::Tail("FFFF01D3", 4), "01D3");
    EXPECT_EQ(dp::Tail("FFF", 4), "");
    // A U+FFFD (line noise) is one character, never cut.
    EXPECT_EQ(dp::Head("00\xEF\xBF\xBD" "80000", 4), "00\xEF\xBF\xBD" "8");
    EXPECT_EQ(dp::Tail("FF\xEF\xBF\xBD" "F01D3", 4), "01D3");
    // Skipping three characters leaves the fourth, whose three bytes must stay together.
    EXPECT_EQ(dp::Tail("FFF\xEF\xBF\xBD", 3), "\xEF\xBF\xBD");
}

// Empty parts keep their separators, an empty list still gives a pair of quotes, and a quote
// inside a part is doubled.
TEST(ReplyText, ReturnExtraIsOneQuotedJoin) {
    EXPECT_EQ(dp::QuotedJoin({"&6", "00800000000000000"}, ","), "\"&6,00800000000000000\"");
    EXPECT_EQ(dp::QuotedJoin({"a", "", "b"}, ";"), "\"a;;b\"");
    EXPECT_EQ(dp::QuotedJoin({}, ","), "\"\"");
    EXPECT_EQ(dp::QuotedJoin({"<\"x:"}, ";"), "\"<\"\"x:\"");
}

TEST(ReplyText, SerialNumberIsTheTextAfterTheLastColon) {
    // Without a colon the whole line counts, and blanks and tabs around the result are dropped.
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

// A value is the one line of the reply that can be the answer: a line the console printed on
// its own inside the reply, or the echo printed again, is never taken for it. A serial number is
// one word; where two lines could each be the answer, neither is taken.
TEST(ReplyText, AValueIsTheOneLineThatCanBeTheAnswer) {
    const struct {
        Lines reply;
        // The two can differ: a chatty line of several words makes the value ambiguous, yet cannot
        // be a serial number, so "C02A" is still found beside it.
        std::optional<std::string> value, serial;
        std::string shown;
    } cases[] = {
        {{"sn", "serial: C02A", ":-)"}, "serial: C02A", "C02A", "serial: C02A"},
        {{"sn", "sn", "serial: C02A", ":-)"}, "serial: C02A", "C02A", "serial: C02A"},
        {{"sn", "", "serial: C02A", ":-)"}, "serial: C02A", "C02A", "serial: C02A"},
        {{"sn", "usb 1-1: new high-speed USB device number 7", "serial: C02A", ":-)"}, std::nullopt, "C02A",
         "usb 1-1: new high-speed USB device number 7 | serial: C02A"},
        {{"sn", "new high-speed USB device number 7", ":-)"}, "new high-speed USB device number 7", std::nullopt,
         "new high-speed USB device number 7"},
        {{"sn", "reset", "serial: C02A", ":-)"}, std::nullopt, std::nullopt, "reset | serial: C02A"},
        {{"sn", "sn", ":-)"}, std::nullopt, std::nullopt, "sn"},
        {{"sn", "serial: C02A", "ERROR: busy", ":-)"}, std::nullopt, std::nullopt, "ERROR: busy"},
        {{"sn", ":-)", "serial: C02A"}, std::nullopt, std::nullopt, ":-)"},
        {{"lane-2-swing", "status: link trained", "0, 400 mV", ":-)"}, std::nullopt, std::nullopt,
         "status: link trained | 0, 400 mV"},
        {{"lane-2-swing", "0, 400 mV", ":-)"}, "0, 400 mV", std::nullopt, "0, 400 mV"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(dp::Join(c.reply, "|"));
        EXPECT_EQ(dp::ValueLine(c.reply), c.value);
        EXPECT_EQ(dp::SerialNumberOf(c.reply), c.serial);
        EXPECT_EQ(dp::ShownLine(c.reply), c.shown);
    }
}

TEST(ReplyText, ChecksumIsTheTextBetweenTheFirstTwoEquals) {
    const struct {
        const char* line;
        // No "=" gives nullopt, while an "=" with nothing after it gives an empty text, so callers
        // can tell the two apart.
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
    // Two blanks in a row enclose an empty part, which is why "" stands before "..".
    EXPECT_EQ(dp::SplitAtBlanks("0000000: 00ff ffff  .."),
              (Lines{"0000000:", "00ff", "ffff", "", ".."}));
    EXPECT_EQ(dp::SplitAtBlanks(""), (Lines{""}));
}

}  // namespace
