/*
 * Checks the framework's small helpers one at a time: building and logging errors, number and list
 * texts, reading and naming files, and the sleeper. The file tests write exact bytes into a
 * temporary folder, so that line ends, byte-order marks and byte positions can be checked. A log
 * capture has to exist before the call it watches. The sleeper test also swaps in a virtual clock,
 * which records the sleeps instead of waiting for them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>


#include "foundation/Clock.h"
#include "foundation/SystemLog.h"
#include "framework/tests/TestSupport.h"
#include "framework/VLTFileUtil.h"
#include "framework/VLTSleeper.h"
#include "framework/VLTUtil.h"

namespace vlt_util_test {

using namespace std::chrono_literals;

TEST(VLTUtil, ErrorsAreMadeLoggedAndWrapped) {
    foundation::SystemLogCapture log;
    foundation::ErrorPtr inner = VLTUtil::handleErrorWithMessage(-20001, "timeout reading socket");
    EXPECT_EQ(inner->domain(), "Velunta Framework Error Domain");
    EXPECT_EQ(inner->code(), -20001);
    EXPECT_EQ(inner->description(), "timeout reading socket");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"error number is: timeout reading socket (-20001)\n"});

    // Wrapping keeps the inner domain and code, joins the two texts with ". Details: " and holds
    // on to the inner error itself.
    foundation::ErrorPtr wrapped = VLTUtil::handleErrorExtraMessage(inner, "load flow failed. Tests can not be run");
    EXPECT_EQ(wrapped->domain(), "Velunta Framework Error Domain");
    EXPECT_EQ(wrapped->code(), -20001);
    EXPECT_EQ(wrapped->description(), "load flow failed. Tests can not be run. Details: timeout reading socket");
    EXPECT_EQ(wrapped->underlyingError(), inner);
    EXPECT_EQ(log.lines().size(), 1u);  // wrapping logs nothing

    foundation::ErrorPtr serial = VLTUtil::handleError(5, VLTSerialErrorDomain, "EIO");
    EXPECT_EQ(serial->domain(), "VLTSerial Error Domain");
}

TEST(VLTUtil, ArrayToString) {
    EXPECT_EQ(VLTUtil::arrayToString({}, ","), "");
    EXPECT_EQ(VLTUtil::arrayToString({"a"}, ", "), "a");
    EXPECT_EQ(VLTUtil::arrayToString({"a", "b", "c"}, "\n"), "a\nb\nc");
}

TEST(VLTMathUtil, NumberTexts) {
    struct IntCase {
        const char* text;
        int32_t hex2int;
        int32_t bin2int;
    };
    // Both read the leading part that fits and give 0 when there is none. hex2int takes decimal
    // digits and stops at the largest int; bin2int keeps the low 32 bits, so 32 ones are -1 and a
    // longer text loses its leading 1.
    const IntCase ints[] = {
        {"10", 10, 2}, {"ff", 0, 0}, {"  -42", -42, 0}, {"101x", 101, 5}, {"", 0, 0},
        {"11111111111111111111111111111111", 2147483647, -1}, {"1000000000000000000000000000000001", 2147483647, 1},
    };
    for (const IntCase& c : ints) {
        EXPECT_EQ(VLTUtil::hex2int(c.text), c.hex2int) << c.text;
        EXPECT_EQ(VLTUtil::bin2int(c.text), c.bin2int) << c.text;
    }
    struct TextCase {
        int32_t value;
        int32_t width;
        const char* int2hex;
        const char* int2bin;
    };
    // The width is a minimum. int2hex fills with blanks, on the right for a negative width;
    // int2bin fills with zeros on the left and adds nothing for a negative width. A negative value
    // shows its 32 two's-complement bits.
    const TextCase texts[] = {
        {255, 4, "  ff", "11111111"},
        {255, 0, "ff", "11111111"},
        {5, 8, "       5", "00000101"},
        {0, 0, "0", "0"},
        {0, 3, "  0", "000"},
        {-1, 0, "ffffffff", "11111111111111111111111111111111"},
        {26, -4, "1a  ", "11010"},
    };
    for (const TextCase& c : texts) {
        EXPECT_EQ(VLTUtil::int2hex(c.value, c.width), c.int2hex) << c.value << "," << c.width;
        EXPECT_EQ(VLTUtil::int2bin(c.value, c.width), c.int2bin) << c.value << "," << c.width;
    }
}

TEST(VLTFileUtil, ReadsTrimmedLinesSplitAtEveryLineEnd) {
    TempDir dir;
    // A carriage return and a line feed each end a line, so the pair after "a" leaves an empty
    // line between "a" and "b". The line of blanks is kept as an empty one.
    std::string path = dir.write("lines.txt", "  a \r\nb\t\n\n  \rc");
    foundation::ErrorPtr error;
    auto lines = VLTFileUtil::readLines(path, &error);
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, (std::vector<std::string>{"a", "", "b", "", "", "c"}));

    EXPECT_FALSE(VLTFileUtil::readLines(dir.file("missing.txt"), &error));
    EXPECT_EQ(error->code(), ENOENT);
    EXPECT_NE(error->description().find(dir.file("missing.txt")), std::string::npos);

    EXPECT_FALSE(VLTFileUtil::readLines(dir.write("latin1.txt", "caf\xe9\n"), &error));
    EXPECT_NE(error->description().find("not 7-bit ASCII"), std::string::npos);

    // A UTF-8 byte-order mark is no part of the text; a byte past ASCII is named where it stands.
    lines = VLTFileUtil::readLines(dir.write("marked.txt", "\xEF\xBB\xBFname,class\nx\n"), &error);
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, (std::vector<std::string>{"name,class", "x", ""}));
    // Bytes are counted from 0 with the mark included: the mark takes 0 to 2, "caf" 3 to 5, and
    // the bad byte is 6.
    EXPECT_FALSE(VLTFileUtil::readLines(dir.write("marked-latin1.txt", "\xEF\xBB\xBF" "caf\xe9\n"), &error));
    EXPECT_NE(error->description().find("(byte 6)"), std::string::npos) << error->description();
}

TEST(VLTFileUtil, TrimEmptyLines) {
    using V = std::vector<std::string>;
    EXPECT_EQ(VLTFileUtil::trimEmptyLines({"", "a", "", "b", ""}), (V{"a", "", "b"}));
    EXPECT_EQ(VLTFileUtil::trimEmptyLines({"", ""}), V{});
    EXPECT_EQ(VLTFileUtil::trimEmptyLines({}), V{});
    EXPECT_EQ(VLTFileUtil::trimEmptyLines({"x"}), V{"x"});
}

TEST(VLTFileUtil, NumberedPathsKeepTheExtension) {
    // The number goes before the last dot of the last path part, unless that dot begins the name;
    // the dot in "/logs.d" belongs to a folder.
    const struct {
        const char* path;
        const char* second;
    } cases[] = {
        {"/logs/DPLog_2026-01-02_03:04:05.csv", "/logs/DPLog_2026-01-02_03:04:05_2.csv"},
        {"/logs/DPLog_x_system.log", "/logs/DPLog_x_system_2.log"},
        {"/logs.d/results", "/logs.d/results_2"},
        {"/logs/.hidden", "/logs/.hidden_2"},
        {"plain.csv", "plain_2.csv"},
    };
    for (const auto& c : cases) EXPECT_EQ(VLTFileUtil::numberedPath(c.path, 2), c.second) << c.path;
}

TEST(VLTFileUtil, CreateOwnFileNeverOpensANameThatIsTaken) {
    TempDir dir;
    std::string path = dir.write("log.csv", "kept");
    std::filesystem::create_directory(dir.file("log_2.csv"));
    ASSERT_EQ(::mkfifo(dir.file("log_3.csv").c_str(), 0666), 0);  // opened, it would wait for a reader
    const int fd = VLTFileUtil::createOwnFile(path, 0600);
    ASSERT_GE(fd, 0);
    // A file, a folder and a pipe hold the first three names, so the fourth is used, and path is
    // changed to tell the caller which.
    EXPECT_EQ(path, dir.file("log_4.csv"));
    EXPECT_EQ(::write(fd, "new", 3), 3);
    ::close(fd);
    EXPECT_EQ(readFile(dir.file("log.csv")), "kept");
    EXPECT_EQ(readFile(dir.file("log_4.csv")), "new");

    std::string missing = dir.file("no-folder/log.csv");
    // A missing folder is not a taken name: no further number is tried, and path stays as it was.
    EXPECT_EQ(VLTFileUtil::createOwnFile(missing, 0600), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(missing, dir.file("no-folder/log.csv"));
}

TEST(VLTSleeper, SleepsOnTheClockAndLogs) {
    auto clock = std::make_shared<foundation::VirtualClock>();
    foundation::ScopedClock use(clock);
    foundation::SystemLogCapture log;
    auto sleeper = VLTSleeper::sleeper();
    sleeper->sleep(1.5);
    sleeper->sleep(-2);
    sleeper->microSleep(250);
    sleeper->sendCommand("3");
    sleeper->sendCommand("soon");
    // Five calls leave three sleeps: the negative one and the unreadable "soon", which counts as
    // 0, are logged but not slept.
    EXPECT_EQ(clock->recentSleeps(), (std::vector<foundation::Clock::Duration>{1500ms, 250us, 3s}));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"delaying 1.500000 Seconds", "delaying -2.000000 Seconds",
                                                     "delaying 250.000000 microSeconds", "delaying 3.000000 Seconds",
                                                     "delaying 0.000000 Seconds"}));
}

}  // namespace vlt_util_test
