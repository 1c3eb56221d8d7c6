/*
 * Checks the logger against real files in temporary folders: when a file appears, how it is named,
 * what a failed write leaves behind, and how the default folder and the registry answer. The
 * fixture pins the clock, so file names can be compared exactly. Write failures come from a
 * file-size limit set in a child process or from injected errors, and captured system-log lines
 * show how often a failure is reported.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "uart/Logger.h"
#include "uart/tests/FileSizeLimit.h"
#include "foundation/SystemLog.h"
#include "testing/FileFaults.h"
#include "testing/ScopedEnv.h"
#include "testing/TempFolder.h"
#include "uart/WirrelClock.h"

using station::test::ReadFile;
using station::test::TempFolder;
namespace fs = std::filesystem;

namespace {

// Loggers in a temporary folder, at a fixed time: 2023-11-14 22:13:20 UTC.
struct LoggerFixture : ::testing::Test {
    TempFolder folder;
    // The initialiser installs the fixed clock and keeps the one it replaces, which the destructor
    // puts back.
    wirrel::WallClock previousClock =
        wirrel::SetClock([] { return std::chrono::system_clock::from_time_t(1700000000); });
    ~LoggerFixture() override { wirrel::SetClock(previousClock); }
};

}  // namespace

TEST_F(LoggerFixture, FirstWriteCreatesTheFolderAndAFileNamedAfterTheTime) {
    const fs::path logs = folder.FsPath() / "a" / "b";
    Logger logger(logs.string());
    // Constructing a logger touches no disk and picks no name; both wait for the first text.
    EXPECT_FALSE(fs::exists(logs));
    EXPECT_EQ(logger.nameOfCurrentLogFile(), "");

    logger.write("one ");
    logger.write("%d %@ %s\n");  // never taken as a format
    // The logger adds no line feed of its own, so the file ends right after "7-x".
    logger.writeWithFormat("%d-%s", 7, "x");
    EXPECT_EQ(logger.nameOfCurrentLogFile(), "log-20231114-221320.log");
    EXPECT_EQ(ReadFile(logs / "log-20231114-221320.log"), "one %d %@ %s\n7-x");
}

TEST_F(LoggerFixture, NamesTakenInTheSameSecondGetACounterAfterTheWholeName) {
    { std::ofstream(folder.FsPath() / "log-20231114-221320.log") << "earlier"; }
    Logger second(folder.Path());
    // The trailing slash makes no difference to the folder, so both loggers compete for the same
    // name.
    Logger third(folder.Path() + "/");
    // The write picks the name, not the construction: this one finds the plain name taken and gets
    // (0), the next finds (0) taken too and gets (1).
    second.write("2");
    third.write("3");
    EXPECT_EQ(second.nameOfCurrentLogFile(), "log-20231114-221320.log(0)");
    EXPECT_EQ(third.nameOfCurrentLogFile(), "log-20231114-221320.log(1)");
    EXPECT_EQ(ReadFile(folder.FsPath() / "log-20231114-221320.log"), "earlier");  // untouched
    EXPECT_EQ(ReadFile(folder.FsPath() / "log-20231114-221320.log(0)"), "2");
    EXPECT_EQ(ReadFile(folder.FsPath() / "log-20231114-221320.log(1)"), "3");
}

TEST_F(LoggerFixture, ForwardToSTDOUTCopiesEveryTextToTheSystemLog) {
    Logger logger(folder.Path());
    foundation::SystemLogCapture log;
    // Written before forwarding is switched on, so this text must be missing from the captured
    // lines.
    logger.write("quiet");
    logger.setForwardToSTDOUT(true);
    logger.write("loud %d");
    logger.writeWithFormat("n=%d", 3);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"loud %d", "n=3"}));
}

TEST_F(LoggerFixture, UncreatableFolderIsReportedAndWritesGoNowhere) {
    { std::ofstream(folder.FsPath() / "file") << "x"; }
    // A regular file stands where the parent folder would be, so creating the folder fails even
    // for root.
    Logger logger((folder.FsPath() / "file" / "logs").string());
    foundation::SystemLogCapture log;
    logger.write("lost");
    EXPECT_EQ(logger.currentLogFileHandle(), -1);
    logger.write("lost too");  // not tried again, not reported again
    // Two lines for the first write, one for the folder and one for the file; the second write
    // adds none.
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_TRUE(log.lines()[0].starts_with("[Logger]:Failed to create directory: " +
                                           (folder.FsPath() / "file" / "logs").string()));
    EXPECT_EQ(log.lines()[1], "[Logger]:Failed to create log at path: " +
                                  (folder.FsPath() / "file" / "logs" / "log-20231114-221320.log").string());
    EXPECT_EQ(logger.nameOfCurrentLogFile(), "");
}

TEST_F(LoggerFixture, AFailedWriteCutsTheFileBackToItsLastLineEndAndEndsIt) {
    // The texts written, the disk full after `room` bytes; "after" comes once there is room again.
    struct Case {
        std::vector<std::string> texts;
        // The size in bytes the file may reach, counted over all the texts together.
        rlim_t room;
        std::string kept;
    };
    // In the first case 8 bytes are on disk when "three\n" comes, so 2 of its bytes fit before the
    // limit of 10; the cut then goes back to byte 4, which also removes "two " although that write
    // had succeeded.
    const Case cases[] = {
        {{"one\n", "two ", "three\n"}, 10, "one\n"},         // the whole unfinished line goes
        {{"one\n", "two\nthr", "ee\n"}, 12, "one\ntwo\n"},  // back to a line end inside a text
        {{"one\n", "two\n"}, 4, "one\n"},                    // nothing of the line landed
        {{"no line end"}, 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        TempFolder logs;
        Logger logger(logs.Path());
        // The limit and the logger's failed state stay in the child, so the outcome comes back as
        // text while the file itself can be read from here.
        const std::string output = wirrel_test::WithFileSizeLimit(c.room, [&] {
            for (const std::string& text : c.texts) logger.write(text);
            // Room returns before the last text, so its absence from the file shows that the log
            // has ended, not that the disk is still full.
            if (!wirrel_test::RoomAgain()) return std::string("(no room)");
            logger.write("after\n");
            return std::to_string(logger.currentLogFileHandle());
        });
        const fs::path file = logs.FsPath() / "log-20231114-221320.log";
        EXPECT_EQ(output, "-1\n[Logger]:Failed to write log at path: " + file.string() + " (File too large)");
        EXPECT_EQ(ReadFile(file), c.kept);
    }
}

// A full disk, a file-size limit or a refusal at each write (a few bytes landed first): the log
// keeps its whole lines, says so once and writes nothing more; EINTR at every write is no failure.
TEST_F(LoggerFixture, EachFaultAtEachWriteLeavesTheWholeLines) {
    using station::test::FileCall;
    const std::vector<std::string> texts = {"one\n", "two ", "three\n", "four\n"};
    for (const int error : {ENOSPC, EFBIG, EACCES}) {
        // One text makes one write call, so failing call nth means that the texts before it landed
        // whole.
        for (size_t nth = 1; nth <= texts.size(); ++nth) {
            SCOPED_TRACE(std::string(std::strerror(error)) + " at write " + std::to_string(nth));
            TempFolder logs;
            Logger logger(logs.Path());
            foundation::SystemLogCapture log;
            {
                station::test::FileFaults faults;
                faults.FailAt(FileCall::Write, static_cast<int>(nth), error, 2);
                for (const std::string& text : texts) logger.write(text);
            }
            std::string landed;
            for (size_t i = 0; i + 1 < nth; ++i) landed += texts[i];
            const fs::path file = logs.FsPath() / "log-20231114-221320.log";
            // For nth = 3 the landed text is "one\ntwo ", its last line feed is at index 3, and 4
            // characters stay. For nth = 1 nothing landed: rfind gives npos, and npos + 1 wraps to
            // 0, so the expected text is empty.
            EXPECT_EQ(ReadFile(file), landed.substr(0, landed.rfind('\n') + 1));
            EXPECT_EQ(log.lines(), (std::vector<std::string>{"[Logger]:Failed to write log at path: " + file.string() +
                                                             " (" + std::strerror(error) + ")"}));
            EXPECT_EQ(logger.currentLogFileHandle(), -1);
        }
    }
    TempFolder logs;
    Logger logger(logs.Path());
    station::test::FileFaults faults;
    faults.Interrupt(FileCall::Write);
    for (const std::string& text : texts) logger.write(text);
    // A retry after an interruption must neither lose nor repeat bytes.
    EXPECT_EQ(ReadFile(logs.FsPath() / "log-20231114-221320.log"), "one\ntwo three\nfour\n");
}

TEST(Logger, PathsAndDefaults) {
    // Neither logger is written to, so the test leaves the real folder alone.
    Logger withSlash("/var/logs/");
    Logger withoutSlash("/var/logs");
    EXPECT_EQ(withSlash.logPathForLogName("x.log"), "/var/logs/x.log");
    EXPECT_EQ(withoutSlash.logPathForLogName("x.log"), "/var/logs/x.log");

    EXPECT_EQ(withSlash.rollInterval(), 86400);
    EXPECT_EQ(withSlash.maximumFileSize(), 2000000u);
    EXPECT_EQ(withSlash.maximumNumberOfLogFiles(), 7u);
    EXPECT_FALSE(withSlash.forwardToSTDOUT());
    EXPECT_EQ(withSlash.logFilesDirectory(), "/var/logs/");
}

TEST(Logger, DefaultFolderComesFromSetterEnvironmentHomeOrTemporaryFolder) {
    // The default folder ends in the running program's name, so the expected path follows whatever
    // the test binary is called.
    const std::string process = program_invocation_short_name;
    station::test::ScopedEnv LogDir("WIRREL_LOG_DIR"), Home("HOME"), TmpDir("TMPDIR");
    LogDir.Unset();
    Home.Set("/home/op");
    EXPECT_EQ(Logger::defaultLogsDirectory(), "/home/op/Library/Logs/" + process);
    Home.Unset();
    // With HOME gone the temporary folder steps in; below, the log variable wins over it, and the
    // setter wins over the variable.
    TmpDir.Set("/scratch");
    EXPECT_EQ(Logger::defaultLogsDirectory(), "/scratch/Logs/" + process);
    LogDir.Set("/env/logs");
    EXPECT_EQ(Logger::defaultLogsDirectory(), "/env/logs");
    Logger::setDefaultLogsDirectory("/set/logs");
    EXPECT_EQ(Logger::defaultLogsDirectory(), "/set/logs");
    EXPECT_EQ(Logger::sharedDefaultLogger()->logFilesDirectory(), "/set/logs");
    EXPECT_EQ(Logger::sharedDefaultLogger(), Logger::sharedDefaultLogger());
    // Takes back the setter's choice, which belongs to the whole process and would otherwise reach
    // later tests.
    Logger::setDefaultLogsDirectory("");
    EXPECT_EQ(Logger::defaultLogsDirectory(), "/env/logs");
}

TEST(Logger, RegistryHoldsTheLoggersAdded) {
    auto a = std::make_shared<Logger>("/a");
    auto b = std::make_shared<Logger>("/b");
    Logger::addLogger(a);
    Logger::addLogger(b);
    // Adding the same logger again leaves one entry, since the set compares the shared pointers.
    Logger::addLogger(a);
    EXPECT_EQ(Logger::activeLoggers(), (std::set<std::shared_ptr<Logger>>{a, b}));
    Logger::removeLogger(a);
    EXPECT_EQ(Logger::activeLoggers(), std::set<std::shared_ptr<Logger>>{b});
    // The registry outlives the test, so it is left empty for the next one.
    Logger::removeAllLoggers();
    EXPECT_TRUE(Logger::activeLoggers().empty());
}
