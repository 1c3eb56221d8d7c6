#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ostream>
#include <string>

#include "velunta/LineOutput.h"

namespace {

// Reads what is in the pipe now.
std::string Drain(int fd) {
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    return text;
}

TEST(LineOutput, EachLineGoesOutWholeWhenItEnds) {
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_NONBLOCK), 0);
    {
        host::LineOutput line(pipeFds[1]);
        std::ostream out(&line);
        out << "Site1, device " << 1 << ":";
        EXPECT_EQ(Drain(pipeFds[0]), "");  // no line end yet
        out << "\n  run 1";
        EXPECT_EQ(Drain(pipeFds[0]), "Site1, device 1:\n");
        EXPECT_EQ(line.error(), 0);
    }
    EXPECT_EQ(Drain(pipeFds[0]), "  run 1");  // the unfinished last line at the end
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

TEST(LineOutput, TheLastLinesEndTheRecord) {
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_NONBLOCK), 0);
    {
        host::LineOutput line(pipeFds[1]);
        std::ostream out(&line);
        out << "  PASS DP PRBS7\n  FAIL DP pattern";
        line.WriteLast("CSV log: a.csv\n");
        out << " (stopped)\nSite2, device 1:\n" << std::flush;
        line.WriteLast("CSV log: b.csv\n");
        EXPECT_TRUE(out.good());
        EXPECT_EQ(line.error(), 0);
    }
    // The unfinished line is dropped, not cut; nothing follows the last lines.
    EXPECT_EQ(Drain(pipeFds[0]), "  PASS DP PRBS7\nCSV log: a.csv\n");
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

TEST(LineOutput, AFailedWriteStopsThePrintingAndIsKept) {
    const auto previous = std::signal(SIGPIPE, SIG_IGN);  // as the host program has it
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    ::close(pipeFds[0]);  // the reader went away (`| head`)
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const struct {
        const char* name;
        int fd;
        int error;
    } cases[] = {{"a reader that went away", pipeFds[1], EPIPE}, {"a full disk", full, ENOSPC}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host::LineOutput line(c.fd);
        std::ostream out(&line);
        out << "first\n";
        out << "second\n" << std::flush;
        EXPECT_TRUE(out.good());  // the run goes on
        EXPECT_EQ(line.error(), c.error);
    }
    ::close(pipeFds[1]);
    ::close(full);
    std::signal(SIGPIPE, previous);
}

}  // namespace
