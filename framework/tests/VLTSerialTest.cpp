// The serial port on pseudo-terminals: the test plays the device on the peer end.

#include "foundation/Clock.h"
#include "pty/PtyPair.h"
#include "foundation/SystemLog.h"
#include "framework/VLTSerial.h"
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "framework/VLTUtil.h"
#include "framework/tests/TestSupport.h"
#include "testing/SaveTargets.h"

namespace vlt_serial_test {

using namespace std::chrono_literals;

namespace {

// Drives a serial port against a pseudo-terminal: the port opens the device path while the test
// reads and writes at the peer end as the hardware would. deviceSettings reads the terminal record
// on the device side, so what a port applied or restored can be checked without asking the port.
// Settings are made first and take effect in open. Where the grouping of bytes matters, a test
// waits until the device holds them before it reads, and where waiting matters it installs a
// virtual clock.
termios deviceSettings(const sim::PtyPair& pty) {
    termios t{};
    tcgetattr(pty.deviceFd(), &t);
    return t;
}

TEST(VLTSerial, NewPortHasTheDefaults) {
    VLTSerial port("/dev/null");
    EXPECT_EQ(port.baudRate(), 115200u);
    EXPECT_EQ(port.timeOutInSeconds(), 2u);
    // A code, not a number of bits: 3 selects CS8 in the table of the next test, 2 selects CS7 and
    // 0 selects CS5.
    EXPECT_EQ(port.byteSize(), 3);
    EXPECT_EQ(port.parity(), 0);
    EXPECT_EQ(port.stopBits(), 0);
    EXPECT_EQ(port.interCharDelayInMicroSeconds(), 1000u);
    // -1 stands for no descriptor, before the first open as well as after a close or a failed
    // open.
    EXPECT_EQ(port.fd(), -1);
}

TEST(VLTSerial, OpenAppliesTheSettings) {
    struct Case {
        uint64_t baud;
        uint32_t timeOut;
        // Parity 1 is odd and 2 is even; stopBits 1 sets CSTOPB, which means two stop bits.
        int32_t parity, byteSize, stopBits;
        speed_t speed;
        // VTIME counts tenths of a second in a single byte: 5 seconds give 50, while 26 seconds
        // would need 260 and stop at 255.
        cc_t vtime;
        tcflag_t flags;  // of PARENB | PARODD | CSIZE | CSTOPB
    } cases[] = {
        {115200, 2, 0, 3, 0, B115200, 20, CS8},
        {19200, 5, 1, 3, 0, B19200, 50, PARENB | PARODD | CS8},
        {9600, 1, 2, 2, 1, B9600, 10, PARENB | CS7 | CSTOPB},
        {115200, 0, 0, 0, 0, B115200, 0, CS5},
        {115200, 26, 7, 9, 4, B115200, 255, CS8},  // VTIME clamped; unknown codes change nothing
    };
    for (const Case& c : cases) {
        sim::PtyPair pty;
        VLTSerial port(pty.devicePath());
        port.setBaudRate(c.baud);
        port.setTimeOutInSeconds(c.timeOut);
        port.setParity(c.parity);
        port.setByteSize(c.byteSize);
        port.setStopBits(c.stopBits);
        ASSERT_TRUE(port.open(nullptr)) << c.baud;
        termios t = deviceSettings(pty);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(t.c_cc[VTIME], c.vtime) << c.timeOut;
        // With VMIN at 0, a read returns as soon as some bytes are there or VTIME runs out, so a
        // silent device cannot block it forever. A VTIME of 0 makes it return at once.
        EXPECT_EQ(t.c_cc[VMIN], 0);
        // A pseudo-terminal forces eight data bits without parity: the flags are read from the
        // record the port applied.
        EXPECT_EQ(port.options().c_cflag & (PARENB | PARODD | CSIZE | CSTOPB), c.flags)
            << c.parity << c.byteSize << c.stopBits;
        EXPECT_EQ(t.c_cflag & CSTOPB, c.flags & CSTOPB);
        // Raw input: bytes arrive without waiting for a line end, are not echoed to the device,
        // and control characters raise no signals.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_TRUE(port.close(nullptr));
    }
}

TEST(VLTSerial, CloseRestoresTheDevicesSettingsAndCanRepeat) {
    sim::PtyPair pty;
    // Taken before open, since open overwrites the record that close has to put back.
    termios before = deviceSettings(pty);
    VLTSerial port(pty.devicePath());
    port.setBaudRate(9600);
    ASSERT_TRUE(port.open(nullptr));
    EXPECT_TRUE(port.close(nullptr));
    EXPECT_EQ(port.fd(), -1);
    // The descriptor is already gone here, and close still reports success, so a caller may close
    // without checking first.
    EXPECT_TRUE(port.close(nullptr));
    termios after = deviceSettings(pty);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_cflag, before.c_cflag);
}

TEST(VLTSerial, ReopeningAnOpenPortStartsAfresh) {
    sim::PtyPair pty;
    VLTSerial port(pty.devicePath());
    ASSERT_TRUE(port.open(nullptr));
    port.setBaudRate(19200);
    foundation::ErrorPtr error;
    // A held device refuses another open with EBUSY, so this succeeds only if the port gives up
    // its own earlier claim first. The new baud rate is applied on the way.
    ASSERT_TRUE(port.open(&error)) << (error ? error->description() : "");
    termios t = deviceSettings(pty);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
    // The first open's descriptor is gone: the port is still usable and closes cleanly.
    pty.write("x\n");
    EXPECT_EQ(port.readLine(2, nullptr), "x\n");
    EXPECT_TRUE(port.close(nullptr));
    VLTSerial again(pty.devicePath());
    EXPECT_TRUE(again.open(nullptr));
}

TEST(VLTSerial, ASecondPortOnAHeldDeviceIsRefused) {
    sim::PtyPair pty;
    VLTSerial first(pty.devicePath());
    ASSERT_TRUE(first.open(nullptr));
    VLTSerial second(pty.devicePath());
    foundation::SystemLogCapture log;
    foundation::ErrorPtr error;
    EXPECT_FALSE(second.open(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), VLTSerialErrorDomain);
    // The code is the plain errno value, so callers can tell a busy device from a missing one,
    // which gives ENOENT.
    EXPECT_EQ(error->code(), EBUSY);
    EXPECT_EQ(error->description(), std::strerror(EBUSY));
    EXPECT_EQ(second.fd(), -1);
    EXPECT_TRUE(log.contains("error setting TIOCEXCL. From system: "));
    EXPECT_FALSE(second.open(nullptr)) << "a refused open leaves the holder's exclusive use alone";
    // Once the first lets go, the device can be had.
    first.close(nullptr);
    EXPECT_TRUE(second.open(nullptr));
}

// The claim ends with its holder: a program killed while it holds the device, or one that exits
// without closing its port, leaves the device free for the next.
TEST(VLTSerial, ADeadHolderHoldsNothing) {
    using station::test::HolderEnd;
    for (const HolderEnd end : {HolderEnd::Killed, HolderEnd::ExitsWithoutClosing}) {
        SCOPED_TRACE(end == HolderEnd::Killed ? "killed" : "exits");
        sim::PtyPair pty;
        // The port is never deleted, so no destructor can close it. What frees the device is the
        // end of the process that holds it.
        const auto holds = [&] { return (new VLTSerial(pty.devicePath()))->open(nullptr); };
        ASSERT_EQ(station::test::HoldInEndedChild(holds, end), "held");
        VLTSerial next(pty.devicePath());
        EXPECT_TRUE(next.open(nullptr));
    }
}

TEST(VLTSerial, OpenFailureIsASystemErrorWhoseMessageIsOnlyLogged) {
    VLTSerial port("/nonexistent/tty");
    foundation::SystemLogCapture log;
    foundation::ErrorPtr error;
    EXPECT_FALSE(port.open(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), VLTSerialErrorDomain);
    EXPECT_EQ(error->code(), ENOENT);
    EXPECT_EQ(error->description(), std::strerror(ENOENT));
    // The path and the errno number appear in the log line, while the error object carries just
    // the strerror text.
    EXPECT_TRUE(log.contains("error openning /nonexistent/tty. From system: " + std::string(std::strerror(ENOENT)) +
                             " (" + std::to_string(ENOENT) + ")"));
    EXPECT_EQ(port.fd(), -1);
}

TEST(VLTSerial, WritesOneByteAtATimeWithThePauseAfterEach) {
    sim::PtyPair pty;
    VLTSerial port(pty.devicePath());
    port.setInterCharDelayInMicroSeconds(3000);
    ASSERT_TRUE(port.open(nullptr));
    auto clock = std::make_shared<foundation::VirtualClock>();
    // Installed after open, so the sleeps recorded are those of the write, and no real time is
    // spent on them.
    foundation::ScopedClock use(clock);
    foundation::SystemLogCapture log;
    EXPECT_TRUE(port.write("&1\n", nullptr));
    EXPECT_EQ(pty.read(3, 2s), "&1\n");
    // Three bytes give three pauses of 3000 microseconds: the last byte is followed by one too.
    EXPECT_EQ(clock->recentSleeps(), (std::vector<foundation::Clock::Duration>(3, 3000us)));
    EXPECT_TRUE(log.contains("{Serial_Write " + pty.devicePath() + "}: &1\n"));
}

TEST(VLTSerial, ReadSizeOutsideOneTo5000IsRefusedInTheSerialDomain) {
    sim::PtyPair pty;
    VLTSerial port(pty.devicePath());
    ASSERT_TRUE(port.open(nullptr));
    struct Case {
        int32_t size;
        // The limits themselves are accepted: 1 and 5000 are both read sizes in the next test.
        const char* msg;
    } cases[] = {{5001, "read size greater than max read size"},
                 {0, "read size less than min read size"},
                 {-5, "read size less than min read size"}};
    for (const Case& c : cases) {
        foundation::ErrorPtr error;
        EXPECT_EQ(port.read(c.size, &error), std::nullopt);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), VLTSerialErrorDomain);
        EXPECT_EQ(error->code(), -10001);
        // The reason is stored in the user info under "msg", so code that shows the cause has to
        // look there.
        const foundation::Value* msg = error->userInfo().find("msg");
        ASSERT_TRUE(msg);
        EXPECT_EQ(msg->description(), c.msg);
    }
}

TEST(VLTSerial, ReadTakesAtMostSizeMinusOneBytesAndSkipsLeadingNuls) {
    sim::PtyPair pty;
    VLTSerial port(pty.devicePath());
    ASSERT_TRUE(port.open(nullptr));
    // The explicit length is needed because the text contains NULs; built from the pointer alone,
    // the string would be empty.
    pty.write(std::string("\0\0OK\0tail", 9));
    ASSERT_TRUE(pty.waitDeviceHolds(9, 5s));
    // The two leading NULs are skipped and the text ends at the NUL after OK. The rest, "tail", is
    // taken from the device and lost, as the next read starts with "abc".
    EXPECT_EQ(port.read(100, nullptr), "OK");

    pty.write("abcdef");
    ASSERT_TRUE(pty.waitDeviceHolds(6, 5s));
    // Size 4 leaves room for three bytes. "def" stays in the device, survives the read of size 1
    // and comes with the last one.
    EXPECT_EQ(port.read(4, nullptr), "abc");
    EXPECT_EQ(port.read(1, nullptr), "");  // room for none
    EXPECT_EQ(port.read(5000, nullptr), "def");
}

TEST(VLTSerial, TimedReadWithNothingArrivingGivesTheEmptyText) {
    sim::PtyPair pty;
    VLTSerial port(pty.devicePath());
    port.setTimeOutInSeconds(1);
    ASSERT_TRUE(port.open(nullptr));
    foundation::ErrorPtr error;
    // Silence is not a failure: the result is an empty text and no error, whereas a refused read
    // gives nullopt. Callers must keep the two apart.
    EXPECT_EQ(port.read(100, &error), "");
    EXPECT_FALSE(error);
}

TEST(VLTSerial, ReadLineKeepsTheLineEndAndWhatCameWithIt) {
    sim::PtyPair pty;
    VLTSerial port(pty.devicePath());
    ASSERT_TRUE(port.open(nullptr));
    foundation::SystemLogCapture log;
    pty.write("hel");
    ASSERT_TRUE(pty.waitDeviceHolds(3, 5s));
    std::thread later([&] {
        // Waits until the port has taken "hel", so the line really arrives in two pieces and
        // readLine has to join them.
        ASSERT_TRUE(pty.waitDeviceTaken(10s));
        pty.write("lo\r\nnext");
    });
    // "next" came in with the line end and is returned with it rather than held for the next call,
    // so a result can run past its line.
    EXPECT_EQ(port.readLine(5, nullptr), "hello\r\nnext");
    later.join();
    EXPECT_TRUE(log.contains("{Serial_Read " + pty.devicePath() + "}: hello\r\nnext"));
}

TEST(VLTSerial, ALineFeedThatCompletesTheCarriageReturnEndingTheLastLineIsDropped) {
    for (const SplitLineEndCase& c : kSplitLineEndCases) {
        SCOPED_TRACE(c.later);
        sim::PtyPair pty;
        VLTSerial port(pty.devicePath());
        ASSERT_TRUE(port.open(nullptr));
        pty.write(c.first);
        // A carriage return alone ends the line, so readLine returns without waiting to see
        // whether a line feed follows. The port has to remember this for the next read.
        EXPECT_EQ(port.readLine(5, nullptr), c.first);
        pty.write(c.later);
        EXPECT_EQ(port.readLine(5, nullptr), c.second);
    }
    // A timed read drops it too; discarding takes it with what follows.
    sim::PtyPair pty;
    VLTSerial port(pty.devicePath());
    ASSERT_TRUE(port.open(nullptr));
    pty.write("A\r");
    EXPECT_EQ(port.readLine(5, nullptr), "A\r");
    pty.write("\nB");
    ASSERT_TRUE(pty.waitDeviceHolds(2, 5s));
    EXPECT_EQ(port.read(100, nullptr), "B");
    pty.write("A\r");
    EXPECT_EQ(port.readLine(5, nullptr), "A\r");
    pty.write("\nlate");
    ASSERT_TRUE(pty.waitDeviceHolds(5, 5s));
    // The discarded text keeps its line feed, and the port forgets the pending carriage return.
    // That is why the line feed that starts "\nD\n" below is kept.
    EXPECT_EQ(port.discardInput(50ms, 1s), "\nlate");
    pty.write("\nD\n");
    EXPECT_EQ(port.readLine(5, nullptr), "\nD\n");
}

TEST(VLTSerial, ReadsTakeTheBytesAsUtf8) {
    sim::PtyPair pty;
    VLTSerial port(pty.devicePath());
    ASSERT_TRUE(port.open(nullptr));
    foundation::SystemLogCapture log;
    pty.write("\xFFYes gr\xC3\xBC\xC3\x9F\r\n");
    // The byte FF can never occur in UTF-8 and becomes the replacement character EF BF BD; the
    // valid two-byte letters pass unchanged.
    EXPECT_EQ(port.readLine(5, nullptr), "\xEF\xBF\xBDYes gr\xC3\xBC\xC3\x9F\r\n");
    pty.write("a\xE2\x82:-)");
    ASSERT_TRUE(pty.waitDeviceHolds(6, 5s));
    // E2 82 begins a three-byte character that never completes. Both bytes together become one
    // replacement character, and the colon after them is not swallowed.
    EXPECT_EQ(port.read(100, nullptr), "a\xEF\xBF\xBD:-)");
    EXPECT_TRUE(log.contains("{Serial_Read " + pty.devicePath() + "}: \xEF\xBF\xBDYes gr\xC3\xBC\xC3\x9F\r\n"));
}

TEST(VLTSerial, ReadLineTimesOutInTheFrameworkDomain) {
    sim::PtyPair pty;
    VLTSerial port(pty.devicePath());
    port.setTimeOutInSeconds(0);  // reads return at once: the virtual clock alone measures the wait
    ASSERT_TRUE(port.open(nullptr));
    auto clock = std::make_shared<foundation::VirtualClock>();
    foundation::ScopedClock use(clock);
    const auto start = clock->now();
    foundation::SystemLogCapture log;
    foundation::ErrorPtr error;
    EXPECT_EQ(port.readLine(3, &error), std::nullopt);
    ASSERT_TRUE(error);
    // A read of a bad size also has code -10001 but the serial domain, so the code alone does not
    // identify a timeout.
    EXPECT_EQ(error->domain(), VLTFrameworkErrorDomain);
    EXPECT_EQ(error->code(), -10001);
    EXPECT_EQ(error->description(), "timeout trying to read from serial port");
    // The wait must pass the full 3 seconds yet overrun by less than 10 ms, which limits how long
    // readLine may sleep between two tries.
    EXPECT_GT(clock->now() - start, 3s);
    EXPECT_LT(clock->now() - start, 3s + 10ms);
    EXPECT_TRUE(log.contains("timeout reading from serial port " + pty.devicePath()));
}

TEST(VLTSerial, ReadLineEndsInTheTimeOutWhenTheDeviceGoesAway) {
    sim::PtyPair pty;
    VLTSerial port(pty.devicePath());
    ASSERT_TRUE(port.open(nullptr));
    pty.write("partial");
    ASSERT_TRUE(pty.waitDeviceReadable(2s));
    // The hang-up comes after "partial" has reached the device, so readLine starts with text but
    // can never see a line end.
    pty.closePeer();
    auto clock = std::make_shared<foundation::VirtualClock>();
    foundation::ScopedClock use(clock);
    foundation::ErrorPtr error;
    // The text received so far is not handed out: the caller gets nullopt and the timeout error.
    EXPECT_EQ(port.readLine(1, &error), std::nullopt);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -10001);
    EXPECT_EQ(error->description(), "timeout trying to read from serial port");
}

TEST(VLTSerial, ReadLineRefusesAnOverlongLine) {
    sim::PtyPair pty;
    VLTSerial port(pty.devicePath());
    ASSERT_TRUE(port.open(nullptr));
    // Written from a second thread because 6000 bytes may exceed what the terminal buffers, and
    // the write could then block until the port reads.
    std::thread device([&] { pty.write(std::string(6000, 'x')); });
    foundation::ErrorPtr error;
    EXPECT_EQ(port.readLine(10, &error), std::nullopt);
    device.join();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -10001);
    // With no line end in sight, readLine gives up at 5000 bytes instead of collecting until the
    // timeout.
    EXPECT_EQ(error->description(), "error reading from serial port " + pty.devicePath() + ", read too many bytes 5000");
}

}  // namespace

}  // namespace vlt_serial_test
