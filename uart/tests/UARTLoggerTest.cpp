/*
 * Drives UARTLogger through whole serial exchanges and compares the CSV file it leaves byte for
 * byte, with a fixed clock making the file name predictable. Writes and reads gather in one
 * pending exchange, which becomes a row when a write follows a read, when writeBufferToFile is
 * called or when the logger is destroyed. The traffic log root and the clock are process-wide, so
 * the fixture sets both and puts them back. The remaining tests cover serial number checks, the
 * choice of root and the text helpers.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "uart/StringifyBuffer.h"
#include "uart/tests/FileSizeLimit.h"
#include "foundation/SystemLog.h"
#include "testing/TempFolder.h"
#include "testing/ScopedEnv.h"
#include "uart/UARTLogger.h"
#include "uart/WirrelClock.h"

namespace uart_logger_test {

using namespace std::string_literals;
using station::test::ReadFile;
using station::test::TempFolder;

namespace {

constexpr const char* kHeader = "Write, Read, TimeElapsed\n";

// Traffic logs under a temporary root at 2023-11-14 22:13:20 UTC.
struct TrafficLog : ::testing::Test {
    // Declared before logger, so it is destroyed after it: a logger still alive at teardown can
    // write its last row while the folder exists.
    TempFolder root;
    wirrel::WallClock previousClock =
        wirrel::SetClock([] { return std::chrono::system_clock::from_time_t(1700000000); });
    std::unique_ptr<UARTLogger> logger;
    std::string path;

    void SetUp() override {
        // Must come before the logger is made, because the header is written under this root at
        // once.
        UARTLogger::setTrafficLogRoot(root.Path());
        logger = UARTLogger::initWithSerialNumber("C02X");
        ASSERT_NE(logger, nullptr);
        path = root.Path() + "/C02X/C02X-20231114-221320.csv";
    }
    ~TrafficLog() override {
        UARTLogger::setTrafficLogRoot("");
        wirrel::SetClock(previousClock);
    }
    // The file after the logger has ended (which writes the exchange still pending).
    std::string finished() {
        // Leaves logger null, so a test can log nothing more after this call.
        logger.reset();
        return ReadFile(path);
    }
};

}  // namespace

TEST_F(TrafficLog, ANewLogHoldsOnlyTheHeader) {
    EXPECT_EQ(logger->serialNumber(), "C02X");
    EXPECT_EQ(logger->nameOfCurrentLogFile(), "C02X-20231114-221320.csv");
    EXPECT_EQ(ReadFile(path), kHeader);
    EXPECT_EQ(finished(), kHeader);
}

TEST_F(TrafficLog, WriteReadReadWriteGivesOneRowPerExchange) {
    logger->logWrite("ver\r\n", 100.00);
    logger->logRead("ver", 100.10);
    logger->logRead("1.0", 100.35);
    EXPECT_TRUE(logger->bufferIsFull());
    logger->logWrite("next", 101.00);
    // The second write closes the first exchange, so its row is readable while the logger is still
    // open. Reads are joined by a line feed, and the time runs from the write to the last read:
    // 100.35 - 100.00 = 0.35.
    EXPECT_EQ(ReadFile(path), kHeader + "\"ver\r\n\",\"ver\n1.0\",\"0.35\"\n"s);
    EXPECT_EQ(finished(), kHeader + "\"ver\r\n\",\"ver\n1.0\",\"0.35\"\n\"next\",,\n"s);
}

TEST_F(TrafficLog, WritesInARowJoinAndKeepTheFirstTime) {
    logger->logWrite("a", 10.0);
    logger->logWrite("b", 11.0);
    logger->logRead("ok", 12.5);
    EXPECT_EQ(logger->writeBufferToFile(), 3);
    EXPECT_EQ(logger->writeBufferToFile(), 0);  // nothing pending: an empty row
    // Writes join with nothing between them, and the time counts from the first: 12.5 - 10.0 =
    // 2.50. Empty fields get no quotes.
    EXPECT_EQ(finished(), kHeader + "\"ab\",\"ok\",\"2.50\"\n,,\n"s);
}

TEST_F(TrafficLog, AReadBeforeAnyWriteGivesANegativeTimeAndAWarning) {
    foundation::SystemLogCapture log;
    logger->logRead("hello", 5.0);
    logger->logWrite("ver", 6.0);
    EXPECT_EQ(logger->writeBufferToFile(), 3);
    // The early read stays pending and shares a row with the write that follows: 5.0 - 6.0 =
    // -1.00.
    EXPECT_EQ(ReadFile(path), kHeader + "\"ver\",\"hello\",\"-1.00\"\n"s);
    EXPECT_EQ(log.lines(), std::vector<std::string>{
        "WARNING: UARTLogger just tried to log a serial read from the DUT before the corresponding "
        "serial write.  This probably means that we somehow did not log an earlier read/write."});
}

TEST_F(TrafficLog, QuotesInsideFieldsAreDoubled) {
    logger->logWrite("say \"hi\"", 1.0);
    logger->logRead("\"", 2.0);
    // A lone quote becomes four: two for the doubled character and two around the field.
    EXPECT_EQ(finished(), kHeader + "\"say \"\"hi\"\"\",\"\"\"\",\"1.00\"\n"s);
}

TEST_F(TrafficLog, AFailedWriteLeavesWholeRowsAndNothingAfterThem) {
    // Nine exchanges, the disk full until the sixth begins. Each row is 27 bytes and holds
    // carriage returns and a line feed inside its fields; the header is 25.
    auto row = [](int i) {
        const std::string n = std::to_string(i);
        return "\"cmd" + n + "\r\n\",\"ok" + n + "\nline\",\"0.50\"\n";
    };
    struct Case {
        std::string serial;
        rlim_t room;  // bytes the file may take while the disk is full
        bool made;
        int rowsKept;
    };
    const Case cases[] = {
        {"Full", 0, false, 0},
        {"HeaderCut", 10, false, 0},
        {"HeaderOnly", 25, true, 0},
        {"ThirdRowCutAfterItsInnerLineFeed", 25 + 2 * 27 + 16, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        const std::string output = wirrel_test::WithFileSizeLimit(c.room, [&] {
            std::unique_ptr<UARTLogger> log = UARTLogger::initWithSerialNumber(c.serial);
            if (!log) return std::string("not made");
            for (int i = 1; i <= 9; ++i) {
                // Row 5 is flushed by the sixth write, so there is room again before it. It must
                // still be absent: after a failure the log stays stopped, and the message appears
                // once.
                if (i == 6 && !wirrel_test::RoomAgain()) return std::string("(no room)");
                log->logWrite("cmd" + std::to_string(i) + "\r\n", 10.0 * i);
                log->logRead("ok" + std::to_string(i), 10.0 * i + 0.25);
                log->logRead("line", 10.0 * i + 0.5);
            }
            return std::string("made");  // the ninth row is written as the logger ends
        });
        const std::string file = root.Path() + "/" + c.serial + "/" + c.serial + "-20231114-221320.csv";
        EXPECT_EQ(output, (c.made ? "made" : "not made") + "\n[Logger]:Failed to write log at path: "s + file +
                              " (File too large)");
        std::string kept = c.made ? kHeader : "";
        for (int i = 1; i <= c.rowsKept; ++i) kept += row(i);
        EXPECT_EQ(ReadFile(file), kept);
    }
}

TEST(UARTLogger, RefusesSerialNumbersThatAreNotPlainFileNames) {
    foundation::SystemLogCapture log;
    // The s suffix keeps the NUL inside the last name; a plain literal would end at "a".
    for (const std::string& serial : {""s, "."s, ".."s, "../x"s, "a/b"s, "a\0b"s})
        EXPECT_EQ(UARTLogger::initWithSerialNumber(serial), nullptr) << serial;
}

TEST(UARTLogger, TrafficLogRootDefaultsAndOverrides) {
    station::test::ScopedEnv Root("WIRREL_TRAFFIC_LOG_ROOT");
    Root.Unset();
    EXPECT_EQ(UARTLogger::trafficLogRoot(), "/vault/ostrel/logs/");
    Root.Set("/env/root");
    // A missing final slash is added, while the root set below already has one and gains no
    // second. A root set in code wins over the environment.
    EXPECT_EQ(UARTLogger::trafficLogRoot(), "/env/root/");
    UARTLogger::setTrafficLogRoot("/set/root/");
    EXPECT_EQ(UARTLogger::trafficLogRoot(), "/set/root/");
    UARTLogger::setTrafficLogRoot("");
    EXPECT_EQ(UARTLogger::trafficLogRoot(), "/env/root/");
}

TEST(UARTLogger, EscapingForCSV) {
    // Line breaks turn into backslash sequences here, whereas the rows checked above keep them raw
    // inside quotes.
    EXPECT_EQ(UARTLogger::escapeStringBeforeWritingToCSV("a\"b\nc\rd"), "a\"\"b\\nc\\rd");
}

TEST(StringifyBuffer, BytesBecomePrintableText) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // NUL turns into @, while CR, LF and 0x7f pass unchanged. Bytes 0x80 and 0xff come out as a
    // backslash, x and two uppercase hex digits.
    const Case cases[] = {
        {"A\0B"s, "A@B"},
        {"ver\r\n", "ver\r\n"},
        {"\x7f\x80\xff"s, "\x7f\\x80\\xFF"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringifyBuffer::printableStringWithBuffer(c.bytes.data(), c.bytes.size()), c.text);
    EXPECT_EQ(StringifyBuffer::escapeCharacter(0), "@");
}

}  // namespace uart_logger_test
