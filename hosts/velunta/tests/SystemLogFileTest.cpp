/*
 * Checks where lines given to foundation::SystemLog end up while a host::SystemLogFile is alive:
 * held in memory before Open, then in the file, or in a fallback stream when the file cannot be
 * opened or written. A string stream plays the fallback, so each test can compare both
 * destinations exactly. Several tests keep the log in an inner block because its destruction hands
 * over lines still held and gives the sink back, and the checks after the block rely on that.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/SystemLog.h"
#include "testing/FileFaults.h"
#include "testing/TempFolder.h"
#include "velunta/SystemLogFile.h"

namespace {

// The temporary stream lives until the end of the full expression, long enough for its buffer to
// be copied. A file that is missing and one that is empty both give an empty string.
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
    // This line must appear in neither the file nor the console, which shows that the destroyed
    // log no longer receives anything.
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
        // Open succeeds under another name than the one asked for, so callers must take the real
        // name from path().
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
        // A failed Open does not hand over the held lines. They stay in memory with later ones
        // until the log is destroyed or released.
        EXPECT_EQ(console.str(), "");
        foundation::SystemLog("still held");
    }
    EXPECT_EQ(console.str(), "held\nstill held\n");

    std::ostringstream released;
    host::SystemLogFile log(released);
    foundation::SystemLog("before");
    // Release hands over the held line at once and lets later lines pass straight through. The
    // check runs while the log still exists, so destruction plays no part in it.
    log.Release();
    foundation::SystemLog("after");
    EXPECT_EQ(released.str(), "before\nafter\n");
}

// A fault at any write of the file (the module's seam): the file keeps the lines before it, that
// line and every later one go to the fallback, and the first failure is kept. An interrupted
// write is no failure.
TEST(SystemLogFile, AFailedWriteSendsThatLineAndTheRestToTheFallback) {
    using station::test::FileCall;
    // Each line is one write: "held" is logged before Open and becomes write 1 during it, and the
    // others are writes 2 to 4. That lets nth stand for a line's position.
    const std::vector<std::string> lines = {"held", "first", "second", "third"};
    for (const int error : {ENOSPC, EFBIG, EACCES, EINTR}) {
        for (int nth = 1; nth <= static_cast<int>(lines.size()); ++nth) {
            // With 2 bytes landed at write 2, "fi" is already in the file when the write fails.
            // The file must still end as "held\n", so the partial line has to be removed, and the
            // fallback gets "first", "second" and "third" whole.
            for (const size_t landed : {size_t{0}, size_t{2}}) {
                SCOPED_TRACE(std::string(strerrorname_np(error)) + " at write " + std::to_string(nth) + ", " +
                             std::to_string(landed) + " bytes landed");
                station::test::TempFolder folder;
                const std::string path = folder / "DPLog_system.log";
                std::ostringstream console;
                foundation::ErrorPtr failure;
                {
                    host::SystemLogFile log(console);
                    foundation::SystemLog(lines[0]);
                    station::test::FileFaults faults;
                    if (error == EINTR) faults.Interrupt(FileCall::Write);
                    else faults.FailAt(FileCall::Write, nth, error, landed);
                    // Open reports success even when write 1, the held line, fails. That failure
                    // shows only in writeError().
                    ASSERT_TRUE(log.Open(path));
                    for (size_t i = 1; i < lines.size(); ++i) foundation::SystemLog(lines[i]);
                    // Taken inside the block, since the log is gone by the time it is checked.
                    failure = log.writeError();
                }
                // The failing line itself is not kept: nth 3 leaves 2 lines, "held" and "first",
                // in the file. Interrupted writes lose nothing, so all 4 stay there.
                const size_t kept = error == EINTR ? lines.size() : static_cast<size_t>(nth - 1);
                std::string file, fallback;
                for (size_t i = 0; i < lines.size(); ++i) (i < kept ? file : fallback) += lines[i] + "\n";
                EXPECT_EQ(Read(path), file);
                EXPECT_EQ(console.str(), fallback);
                if (error == EINTR) {
                    EXPECT_EQ(failure, nullptr);
                    continue;
                }
                ASSERT_TRUE(failure);
                EXPECT_EQ(failure->code(), error);
                EXPECT_EQ(failure->description(), "unable to write file " + path + ": " + std::strerror(error));
            }
        }
    }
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
        // The default action of SIGXFSZ ends the process. Ignored, it lets the write return EFBIG
        // instead.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        // The first line takes 33 bytes with its line end, so the limit is 41 and only 8 of the
        // next line's 42 bytes fit. Only the soft limit is lowered, so it can be raised again
        // afterwards.
        limited.rlim_cur = Read(path).size() + 8;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        foundation::SystemLog("{KELDP_Read 127.0.0.1}: no reponse set up");
        // Its 6 bytes fit in the 8 once the cut line is removed, yet it goes to the fallback,
        // because the first failure ends writing to the file for good.
        foundation::SystemLog("short");  // would fit
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    // The limit is lifted by now, and the line still goes to the fallback: the file is not tried
    // again.
    foundation::SystemLog("later");
    EXPECT_EQ(Read(path), "{KELDP_Write 127.0.0.1}: &1,0000\n");
    EXPECT_EQ(console.str(), "{KELDP_Read 127.0.0.1}: no reponse set up\nshort\nlater\n");
    ASSERT_TRUE(log.writeError());
    EXPECT_EQ(log.writeError()->code(), EFBIG);
}

}  // namespace
