#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "foundation/SystemLog.h"
#include "testing/TempFolder.h"
#include "velunta/SystemLogFile.h"

namespace {

std::string Read(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

TEST(SystemLogFile, HeldLinesGoFirstIntoTheFileThenEveryLaterLine) {
    station::test::TempFolder folder;
    std::ostringstream console;
    const std::string path = folder / "DPLog_system.log";
    {
        host::SystemLogFile log(console);
        foundation::SystemLog("during load");
        ASSERT_TRUE(log.Open(path));
        foundation::SystemLog("during the run");
        EXPECT_EQ(log.path(), path);
        EXPECT_EQ(log.writeError(), nullptr);
    }
    foundation::SystemLog("after");  // the previous sink again
    EXPECT_EQ(Read(path), "during load\nduring the run\n");
    EXPECT_EQ(console.str(), "");
}

TEST(SystemLogFile, LinesThatNeverReachAFileGoToTheFallback) {
    station::test::TempFolder folder;
    std::ostringstream console;
    {
        host::SystemLogFile log(console);
        foundation::SystemLog("held");
        EXPECT_FALSE(log.Open(folder / "missing/folder/x.log"));
        EXPECT_EQ(console.str(), "");
        foundation::SystemLog("still held");
    }
    EXPECT_EQ(console.str(), "held\nstill held\n");

    std::ostringstream released;
    host::SystemLogFile log(released);
    foundation::SystemLog("before");
    log.Release();
    foundation::SystemLog("after");
    EXPECT_EQ(released.str(), "before\nafter\n");
}

TEST(SystemLogFile, AFailedWriteSendsThatLineAndTheRestToTheFallback) {
    std::ostringstream console;
    host::SystemLogFile log(console);
    foundation::SystemLog("held");
    ASSERT_TRUE(log.Open("/dev/full"));  // every write: ENOSPC
    foundation::SystemLog("later");
    EXPECT_EQ(console.str(), "held\nlater\n");
    const foundation::ErrorPtr error = log.writeError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ENOSPC);
    EXPECT_EQ(error->description(), "unable to write file /dev/full: No space left on device");
}

TEST(SystemLogFile, PathBesideTheCsvLog) {
    EXPECT_EQ(host::SystemLogPathBeside("/tmp/logs/DPLog_2026-01-02_03:04:05.csv"),
              "/tmp/logs/DPLog_2026-01-02_03:04:05_system.log");
    EXPECT_EQ(host::SystemLogPathBeside("/tmp/logs/results"), "/tmp/logs/results_system.log");
}

}  // namespace
