#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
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

TEST(SystemLogFile, ANameAlreadyTakenIsNeverWrittenToTheNextFreeNumberIs) {
    station::test::TempFolder folder;
    const std::string earlier = folder / "DPLog_system.log";
    station::test::WriteFile(earlier, "an earlier run\n");
    std::ostringstream console;
    {
        host::SystemLogFile log(console);
        foundation::SystemLog("this run");
        ASSERT_TRUE(log.Open(earlier));
        EXPECT_EQ(log.path(), folder / "DPLog_system_2.log");
    }
    EXPECT_EQ(Read(earlier), "an earlier run\n");
    EXPECT_EQ(Read(folder / "DPLog_system_2.log"), "this run\n");
}

TEST(SystemLogFile, LinesThatNeverReachAFileGoToTheFallback) {
    station::test::TempFolder folder;
    std::ostringstream console;
    {
        host::SystemLogFile log(console);
        foundation::SystemLog("held");
        foundation::ErrorPtr error;
        EXPECT_FALSE(log.Open(folder / "missing/folder/x.log", &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->description(),
                  "cannot create the system log " + (folder / "missing/folder/x.log") + ": No such file or directory");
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

TEST(SystemLogFile, ALineThatDoesNotFitIsCutOffAndTheRestGoToTheFallback) {
    station::test::TempFolder folder;
    const std::string path = folder / "DPLog_system.log";
    std::ostringstream console;
    host::SystemLogFile log(console);
    ASSERT_TRUE(log.Open(path));
    foundation::SystemLog("{KELDP_Write 127.0.0.1}: &1,0000");
    {
        // Room for 8 bytes more: writes past them fail with EFBIG.
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = Read(path).size() + 8;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        foundation::SystemLog("{KELDP_Read 127.0.0.1}: no reponse set up");
        foundation::SystemLog("short");  // would fit
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    foundation::SystemLog("later");
    EXPECT_EQ(Read(path), "{KELDP_Write 127.0.0.1}: &1,0000\n");
    EXPECT_EQ(console.str(), "{KELDP_Read 127.0.0.1}: no reponse set up\nshort\nlater\n");
    ASSERT_TRUE(log.writeError());
    EXPECT_EQ(log.writeError()->code(), EFBIG);
}

TEST(SystemLogFile, PathBesideTheCsvLog) {
    EXPECT_EQ(host::SystemLogPathBeside("/tmp/logs/DPLog_2026-01-02_03:04:05.csv"),
              "/tmp/logs/DPLog_2026-01-02_03:04:05_system.log");
    EXPECT_EQ(host::SystemLogPathBeside("/tmp/logs/results"), "/tmp/logs/results_system.log");
}

}  // namespace
