#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "pty/PtyPair.h"

namespace pty_pair_test {

using namespace std::string_view_literals;

using namespace std::chrono_literals;

namespace {

// A descriptor the code under test would hold: the device path opened by name.
struct DeviceOpen {
    explicit DeviceOpen(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~DeviceOpen() { if (fd >= 0) ::close(fd); }
    int fd;
};

}  // namespace

TEST(PtyPair, BytesCrossBothWaysUnchanged) {
    sim::PtyPair pty;
    DeviceOpen port(pty.devicePath());
    ASSERT_GE(port.fd, 0);

    // Raw mode: CR is not turned into LF and nothing is echoed back to the peer.
    pty.write("a\rb\n\x00\xff"sv);
    ASSERT_TRUE(pty.waitDeviceReadable(5s));
    char in[16];
    ASSERT_EQ(::read(port.fd, in, sizeof in), 6);
    EXPECT_EQ(std::string(in, 6), "a\rb\n\x00\xff"sv);
    EXPECT_EQ(pty.readUntilQuiet(20ms), "");

    ASSERT_EQ(::write(port.fd, "ok\r\n", 4), 4);
    EXPECT_EQ(pty.read(4, 5s), "ok\r\n");
}

TEST(PtyPair, ReadStopsAtDeadlineWithWhatArrived) {
    sim::PtyPair pty;
    DeviceOpen port(pty.devicePath());
    ASSERT_EQ(::write(port.fd, "ab", 2), 2);
    ASSERT_TRUE(sim::WaitReadable(pty.peerFd(), 5s));  // crossing the pair may take a while under load
    EXPECT_EQ(pty.read(10, 50ms), "ab");
}

TEST(PtyPair, DeviceSideWaitsSeeInputArriveAndBeTaken) {
    sim::PtyPair pty;
    DeviceOpen port(pty.devicePath());
    pty.write("abc");
    EXPECT_FALSE(pty.waitDeviceTaken(0ms));  // bytes crossing the pair count
    ASSERT_TRUE(pty.waitDeviceHolds(3, 5s));
    char in[2];
    ASSERT_EQ(::read(port.fd, in, sizeof in), 2);
    EXPECT_FALSE(pty.waitDeviceHolds(2, 0ms));
    EXPECT_FALSE(pty.waitDeviceTaken(0ms));
    ASSERT_EQ(::read(port.fd, in, sizeof in), 1);
    EXPECT_TRUE(pty.waitDeviceTaken(5s));
}

TEST(PtyPair, ClosingThePeerEndsTheDeviceSideInput) {
    sim::PtyPair pty;
    DeviceOpen port(pty.devicePath());
    pty.closePeer();
    EXPECT_EQ(pty.peerFd(), -1);
    ASSERT_TRUE(sim::WaitReadable(port.fd, 5s));  // a hang-up wakes a waiting reader
    char byte;
    EXPECT_LE(::read(port.fd, &byte, 1), 0);
    EXPECT_THROW(pty.write("x"), std::system_error);
}

}  // namespace pty_pair_test
