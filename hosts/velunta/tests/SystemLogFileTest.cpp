#include <gtest/gtest.h>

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

TEST(SystemLogFile, PathBesideTheCsvLog) {
    EXPECT_EQ(host::SystemLogPathBeside("/tmp/logs/DPLog_2026-01-02_03:04:05.csv"),
              "/tmp/logs/DPLog_2026-01-02_03:04:05_system.log");
    EXPECT_EQ(host::SystemLogPathBeside("/tmp/logs/results"), "/tmp/logs/results_system.log");
}

}  // namespace
