/*
 * Checks the parts of the serial port and volume helpers that need no device: the baud table, the
 * raw mode flags, errno after failures and the refusal to unmount.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "posix/RawPort.h"
#include "posix/Volumes.h"

namespace {

TEST(RawPort, BaudTableKnowsTheStandardRatesOnly) {
    struct Case {
        unsigned Baud;
        bool Known;
        speed_t Speed;
    };
    for (const Case& C : {Case{50, true, B50}, Case{9600, true, B9600}, Case{115200, true, B115200},
                          Case{4000000, true, B4000000}, Case{0, false, 0}, Case{12345, false, 0}}) {
        speed_t Speed = 0;
        EXPECT_EQ(station::SpeedForBaud(C.Baud, Speed), C.Known) << C.Baud;
        if (C.Known) {
            EXPECT_EQ(Speed, C.Speed) << C.Baud;
        }
    }
}

TEST(RawPort, Raw8N1KeepsTheSpeed) {
    termios Attributes{};
    ASSERT_EQ(::cfsetispeed(&Attributes, B57600), 0);
    ASSERT_EQ(::cfsetospeed(&Attributes, B57600), 0);
    // Parity, two stop bits and 7 data bits are the opposite of the wanted mode, so the test fails
    // if MakeRaw8N1 only adds flags without clearing these.
    Attributes.c_cflag |= PARENB | CSTOPB | CS7;
    station::MakeRaw8N1(Attributes);
    EXPECT_EQ(Attributes.c_cflag & CSIZE, tcflag_t{CS8});
    EXPECT_EQ(Attributes.c_cflag & (PARENB | CSTOPB), tcflag_t{0});
    EXPECT_EQ(Attributes.c_cflag & (CREAD | CLOCAL), tcflag_t{CREAD | CLOCAL});
    EXPECT_EQ(::cfgetospeed(&Attributes), speed_t{B57600});
}

TEST(RawPort, FailuresComeWithTheirErrno) {
    errno = 0;
    EXPECT_EQ(station::OpenRawPort("/nonexistent/ttyUSB0"), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(station::WaitForInput(-1, 0), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(Volumes, TheRootIsFoundButNeverUnmounted) {
    EXPECT_EQ(station::MountPointOf("/"), "/");
    EXPECT_EQ(station::MountPointOf("/nonexistent/file"), "");
    // Neither call gets as far as the system's unmount: the first is stopped by the root check,
    // the second by the empty mount point.
    EXPECT_FALSE(station::UnmountVolume("/"));
    EXPECT_FALSE(station::UnmountVolume("/nonexistent/file"));
}

}  // namespace
