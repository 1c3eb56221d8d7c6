/*
 * Drives the serial port over pseudo-terminals while the test plays the device at the far end:
 * line settings, exclusive opening, line splitting, raw reads, a vanished device and the CSV
 * traffic log. The fixture opens a port and sends through a helper that waits for the bytes to
 * arrive, so reads that do not wait have a predictable answer. Claims on a device are also tried
 * from child processes, which stand for other programs. The logging fixture adds a temporary log
 * root and a fixed clock, which makes file names and elapsed times exact.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "pty/PtyPair.h"
#include "foundation/SystemLog.h"
#include "testing/SaveTargets.h"
#include "testing/TempFolder.h"
#include "uart/UARTImplementation_t.h"
#include "uart/UARTLogger.h"
#include "uart/WirrelClock.h"
#include "uart/tests/FileSizeLimit.h"
#include "uart/tests/OpenDescriptors.h"

namespace uart_implementation_test {

using namespace std::chrono_literals;
using namespace std::string_literals;
using station::test::ReadFile;
using station::test::TempFolder;

namespace {

// Differs from 0, which a read gives once the device is gone.
constexpr uint32_t kNothingPending = 0xFFFFFFFF;

// A port opened on the device side of a pseudo-terminal; the test plays the device.
struct PortOnPty : ::testing::Test {
    sim::PtyPair pty;
    // Declared after the pair, so the port opens once the device exists and closes before the pair
    // is destroyed.
    std::unique_ptr<UART_t> port{OpenUARTImplementation(pty.devicePath(), 115200)};

    // A fatal failure here makes the framework skip the test body, so the tests can use the port
    // without checking it for null.
    void SetUp() override { ASSERT_NE(port, nullptr); }

    // Sends bytes and waits until all of them can be read on the port's side.
    void deviceSends(const std::string& bytes) {
        pty.write(bytes);
        // Without this wait a read could run before the bytes have crossed the pair and find
        // nothing pending. A failed assertion leaves this helper only; the calling test goes on.
        ASSERT_TRUE(pty.waitDeviceHolds(bytes.size(), 5s));
    }

    termios lineSettings() {
        termios attributes{};
        // Settings belong to the terminal, not to a descriptor, so the pair's own descriptor shows
        // what the port has set.
        EXPECT_EQ(tcgetattr(pty.deviceFd(), &attributes), 0);
        return attributes;
    }
};

}  // namespace

TEST_F(PortOnPty, ConfigureAppliesRawEightBitSettingsAndSpeed) {
    EXPECT_FALSE(port->Configure(9600));  // false = success
    termios line = lineSettings();
    // Linux keeps the speed in c_cflag as well, so those bits are masked out here and checked
    // through the speed functions below.
    EXPECT_EQ(line.c_cflag & ~(CBAUD | CBAUDEX | CIBAUD), tcflag_t(CS8 | CREAD | CLOCAL));
    EXPECT_EQ(line.c_oflag, tcflag_t(OPOST));
    EXPECT_EQ(line.c_lflag, tcflag_t(0));
    // With these two values the kernel returns a read as soon as one byte is there and runs no
    // timer of its own.
    EXPECT_EQ(line.c_cc[VMIN], 1);
    EXPECT_EQ(line.c_cc[VTIME], 0);
    EXPECT_EQ(cfgetispeed(&line), speed_t(B9600));
    EXPECT_EQ(cfgetospeed(&line), speed_t(B9600));
}

TEST(UARTImplementation, ARefusedSpeedStillLeavesTheLineRawAtItsSpeed) {
    sim::PtyPair pty;
    // The line as a terminal starts out: canonical, echoing, CR read as LF.
    termios cooked{};
    ASSERT_EQ(tcgetattr(pty.deviceFd(), &cooked), 0);
    // Flags that would show below if they stayed on: ICRNL would turn the CR into an LF, ICANON
    // would hold "ab\r" back until a line end, and ECHO would send it back to the device.
    cooked.c_iflag = ICRNL | IXON;
    cooked.c_oflag = OPOST | ONLCR;
    cooked.c_lflag = ICANON | ISIG | IEXTEN | ECHO | ECHOE | ECHOK;
    // Differs from the speed asked for below, so finding it again proves that the refusal left the
    // speed alone.
    ASSERT_EQ(cfsetspeed(&cooked, B38400), 0);
    ASSERT_EQ(tcsetattr(pty.deviceFd(), TCSANOW, &cooked), 0);

    // Built directly, since OpenUARTImplementation answers null for a speed the line does not
    // take.
    UARTImplementation_t port(pty.devicePath(), 12345);  // configured at once
    ASSERT_TRUE(port.isOpen());
    EXPECT_TRUE(port.Configure(12345));  // true = failed
    termios line{};
    ASSERT_EQ(tcgetattr(pty.deviceFd(), &line), 0);
    EXPECT_EQ(line.c_lflag, tcflag_t(0));
    EXPECT_EQ(line.c_iflag, tcflag_t(0));
    EXPECT_EQ(line.c_oflag, tcflag_t(OPOST));
    EXPECT_EQ(line.c_cflag & ~(CBAUD | CBAUDEX | CIBAUD), tcflag_t(CS8 | CREAD | CLOCAL));
    EXPECT_EQ(cfgetospeed(&line), speed_t(B38400));

    pty.write("ab\r");
    char buffer[8] = {};
    EXPECT_EQ(port.ReadBytes(buffer, 3, true), 3u);
    EXPECT_EQ(std::string(buffer, 3), "ab\r");  // not "ab\n"
    EXPECT_EQ(pty.readUntilQuiet(100ms), "");  // nothing echoed to the device
}

TEST(UARTImplementation, APortIsNotHandedOutAtASpeedItCannotTake) {
    sim::PtyPair pty;
    // The pair may hold the device side open itself, so the checks compare against this count
    // rather than against zero.
    const int pairsOwn = wirrel_test::DescriptorsOpenOn(pty.devicePath());
    struct Case {
        unsigned baud;
        bool opens;
    };
    // The refused speeds come first on the same device: had one of them kept its claim, the open
    // at 115200 would fail.
    for (const Case& c : {Case{250000, false}, Case{12345, false}, Case{115200, true}}) {
        SCOPED_TRACE(c.baud);
        std::unique_ptr<UART_t> port(OpenUARTImplementation(pty.devicePath(), c.baud));
        EXPECT_EQ(port != nullptr, c.opens);
        EXPECT_EQ(wirrel_test::DescriptorsOpenOn(pty.devicePath()), pairsOwn + (c.opens ? 1 : 0));
    }
}

TEST(UARTImplementation, OnlyATerminalOpensAsAPort) {
    TempFolder folder;
    station::test::WriteFile(folder / "file", "data");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    // The FIFO has nobody at its other end, so an open that waits for a partner would hang here;
    // /dev/null is a character device but no terminal.
    const std::string notTerminals[] = {"/nonexistent/tty", folder / "file", folder / "fifo", "/dev/null", folder.Path()};
    for (const std::string& path : notTerminals) {
        SCOPED_TRACE(path);
        EXPECT_EQ(OpenUARTImplementation(path, 9600), nullptr);
    }
    // The refused open must not have truncated or changed the file.
    EXPECT_EQ(ReadFile(folder / "file"), "data");
    sim::PtyPair pty;
    EXPECT_NE(std::unique_ptr<UART_t>(OpenUARTImplementation(pty.devicePath(), 9600)), nullptr);
}

TEST(UARTImplementation, AHeldAdapterOpensInNoOtherProcess) {
    using station::test::InChild;
    sim::PtyPair pty;
    std::unique_ptr<UART_t> held(OpenUARTImplementation(pty.devicePath(), 115200));
    ASSERT_NE(held, nullptr);
    // A second run of the same program, as the same user and, under root, as one without
    // privilege, whom the device's mode lets in: only the claim refuses it.
    std::vector<std::optional<uid_t>> users = {std::nullopt};
    if (::geteuid() == 0) {
        users.push_back(station::test::Nobody);
        ASSERT_EQ(::chmod(pty.devicePath().c_str(), 0666), 0);
    }
    // Runs in the child and answers in text: the outcome, a line feed, then the first system-log
    // line if there is one.
    const auto wirrelOpens = [&] {
        foundation::SystemLogCapture log;
        std::unique_ptr<UART_t> port(OpenUARTImplementation(pty.devicePath(), 115200));
        return std::string(port ? "port" : "null") + "\n" + (log.lines().empty() ? "" : log.lines()[0]);
    };
    const std::string refused = "null\n[UARTImplementation]:Failed to open " + pty.devicePath() +
                                ": held by another port or program (" + std::strerror(EBUSY) + ")";
    for (const std::optional<uid_t>& user : users) {
        SCOPED_TRACE(user ? "unprivileged" : "same user");
        EXPECT_EQ(InChild(wirrelOpens, user), refused);
    }
    // Refused in the holding process too, where a lock owned by the process as a whole would let a
    // second open through.
    EXPECT_EQ(std::unique_ptr<UART_t>(OpenUARTImplementation(pty.devicePath(), 115200)), nullptr);

    held.reset();  // the claim ends with the port
    for (const std::optional<uid_t>& user : users) {
        SCOPED_TRACE(user ? "unprivileged" : "same user");
        // Nothing follows the line feed, so the open also logged no complaint.
        EXPECT_EQ(InChild(wirrelOpens, user), "port\n");
    }
}

TEST(UARTImplementation, ADeadHolderHoldsNothing) {
    using station::test::HolderEnd;
    const bool root = ::geteuid() == 0;
    // A program that opens the adapter and ends without deleting its port, killed or exiting;
    // then the next program opens it, as the same user and as one without privilege.
    for (const HolderEnd end : {HolderEnd::Killed, HolderEnd::ExitsWithoutClosing}) {
        for (const std::optional<uid_t> user : {std::optional<uid_t>(), std::optional<uid_t>(station::test::Nobody)}) {
            // Becoming another user takes root, so without it this half is passed over and the
            // skip is reported at the end.
            if (user && !root) continue;
            SCOPED_TRACE(std::string(end == HolderEnd::Killed ? "killed" : "exits") + (user ? ", nobody" : ", same user"));
            // A new pair for each combination, so no claim from an earlier round can affect this
            // one.
            sim::PtyPair pty;
            ASSERT_EQ(::chmod(pty.devicePath().c_str(), 0666), 0);
            // The port is not deleted, so the end of the process has to release the claim.
            const auto holds = [&] { return OpenUARTImplementation(pty.devicePath(), 115200) != nullptr; };
            // Proves that the child really had the port; otherwise the open below would succeed
            // with nothing to release.
            ASSERT_EQ(station::test::HoldInEndedChild(holds, end), "held");
            const auto wirrelOpens = [&] {
                std::unique_ptr<UART_t> port(OpenUARTImplementation(pty.devicePath(), 115200));
                return std::string(port ? "port" : "null");
            };
            EXPECT_EQ(station::test::InChild(wirrelOpens, user), "port");
        }
    }
    // Comes last, so the same-user cases have run by now.
    if (!root) GTEST_SKIP() << "the case of a user without privilege needs root, to become nobody";
}

TEST(UARTImplementation, APortThatFailedToOpenFailsItsReadsAtOnce) {
    // A failed open does not throw: the object exists, and its calls report failure instead.
    UARTImplementation_t port("/nonexistent/tty", 9600);
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(port.Configure(9600));
    uint8_t buffer[4];
    EXPECT_EQ(port.ReadBytes(buffer, sizeof buffer, true), 0u);
    // The marker text shows that a failed read leaves the caller's string alone.
    std::string line = "unchanged";
    EXPECT_FALSE(port.ReadLine(line, true));
    EXPECT_EQ(line, "unchanged");
    EXPECT_EQ(port.WriteBytes("x", 1), 0u);  // nothing was written
}

TEST_F(PortOnPty, WriteLineSendsTheTextAndTheNewline) {
    // Five bytes go out, but the count covers the newline alone: 2 for CR LF, and 1 after the
    // change to LF.
    EXPECT_EQ(port->WriteLine("ver"), 2u);
    EXPECT_EQ(pty.read(5, 5s), "ver\r\n");
    port->SetNL("\n");
    EXPECT_EQ(port->WriteLine("x"), 1u);
    EXPECT_EQ(pty.read(2, 5s), "x\n");
}

TEST_F(PortOnPty, ReadLineSplitsAtTheFirstNewlineCharacter) {
    struct Case {
        std::string newline;
        // May hold NUL bytes: the s suffix in the table keeps them, where a plain literal would
        // stop at the first.
        std::string input;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // The default "\r\n" ends a line at the CR and drops the LF right after it.
        {"\r\n", "abc\r\ndef\r\nghi\r\n", {"abc", "def", "ghi"}},
        {"\r\n", "OK\r\nDONE\r", {"OK", "DONE"}},
        // Only that LF: a further one is data, and a lone CR ends an empty line.
        {"\r\n", "a\r\n\nb\r", {"a", "\nb"}},
        {"\r\n", "a\r\r\nb\r", {"a", "", "b"}},
        {"\n", "OK\r\n", {"OK"}},
        {"\n", "a\nb\r\n\n", {"a", "b", ""}},
        {"\r\n", "\x00\xff\r"s, {"\x00\xff"s}},
    };
    // One port serves all the cases, so bytes left over from one would show up in the next. In
    // "a\r\r\nb\r" the first CR ends "a", the second ends an empty line, the LF after it is
    // dropped, and "b" follows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        port->SetNL(c.newline);
        deviceSends(c.input);
        for (const std::string& expected : c.lines) {
            std::string line;
            ASSERT_TRUE(port->ReadLine(line, true));
            EXPECT_EQ(line, expected);
        }
    }
}

TEST_F(PortOnPty, NonWaitingReadsOnAnIdleLineAnswerAtOnce) {
    std::string line = "unchanged";
    EXPECT_FALSE(port->ReadLine(line, false));
    EXPECT_EQ(line, "unchanged");
    uint8_t buffer[8];
    EXPECT_EQ(port->ReadBytes(buffer, sizeof buffer, false), kNothingPending);
    // The bare-descriptor function gives the same answer as the port on an idle line.
    EXPECT_EQ(UART_ReadLine(pty.deviceFd(), buffer, sizeof buffer, false), kNothingPending);
}

TEST_F(PortOnPty, LineSplitAcrossATimeOutComesWholeWithTheNextRead) {
    deviceSends("PAR");
    std::string line;
    // The three bytes are taken off the line here, so "PART" below can only come from the part the
    // port kept.
    EXPECT_FALSE(port->ReadLine(line, false));  // no line end yet: the part is kept
    deviceSends("T\r");
    ASSERT_TRUE(port->ReadLine(line, true));
    EXPECT_EQ(line, "PART");
    // The LF of that CR LF, arriving on its own, is dropped without making a line.
    deviceSends("\n");
    EXPECT_FALSE(port->ReadLine(line, false));
    deviceSends("NEXT\r");
    ASSERT_TRUE(port->ReadLine(line, true));
    EXPECT_EQ(line, "NEXT");
    // Bytes taken by ReadBytes in between: a line feed after them is data again.
    deviceSends("x");
    char byte;
    EXPECT_EQ(port->ReadBytes(&byte, 1, true), 1u);
    deviceSends("\nLAST\r");
    ASSERT_TRUE(port->ReadLine(line, true));
    EXPECT_EQ(line, "\nLAST");
}

TEST_F(PortOnPty, TheLineFeedOfALineEndIsNoDataForRawReads) {
    // In the same burst as the line, and arriving on its own after it.
    deviceSends("OK\r\n\x01\x02\x03\x04");
    std::string line;
    ASSERT_TRUE(port->ReadLine(line, true));
    EXPECT_EQ(line, "OK");
    char buffer[8] = {};
    // The line ended at the CR, so its LF comes before this data; it must be skipped without
    // counting towards the four bytes.
    ASSERT_EQ(port->ReadBytes(buffer, 4, true), 4u);
    EXPECT_EQ(std::string(buffer, 4), "\x01\x02\x03\x04");

    deviceSends("OK\r");
    ASSERT_TRUE(port->ReadLine(line, true));
    deviceSends("\n");
    // The LF was all there was, so after dropping it the read answers as on an idle line, not with
    // 0.
    EXPECT_EQ(port->ReadBytes(buffer, 4, false), kNothingPending);
    deviceSends("\n\x05");  // a second line feed is data
    ASSERT_EQ(port->ReadBytes(buffer, 2, true), 2u);
    EXPECT_EQ(std::string(buffer, 2), "\n\x05");
}

TEST_F(PortOnPty, ReadBytesReturnsWhenFullOrAfterTheTimeOut) {
    deviceSends("abcdef");
    char buffer[16] = {};
    EXPECT_EQ(port->ReadBytes(buffer, 4, true), 4u);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    // A request for no bytes answers 0 and leaves "ef" for the next read.
    EXPECT_EQ(port->ReadBytes(buffer, 0, true), 0u);
    // Two bytes left, ten wanted: the read gives up when the line stays quiet.
    EXPECT_EQ(port->ReadBytes(buffer, 10, false), 2u);
    EXPECT_EQ(std::string(buffer, 2), "ef");
}

TEST_F(PortOnPty, WaitingReadBytesWaitsForTheRestUntilTheTimeOut) {
    deviceSends("ab");
    // The second half may arrive before or during the read; both give "abcd" as long as the gap
    // stays under the one-second time-out.
    std::thread late([&] { pty.write("cd"); });
    // Room for eight bytes while four are sent, so the read cannot end by filling the buffer.
    char buffer[8] = {};
    uint32_t count = port->ReadBytes(buffer, sizeof buffer, true);  // one quiet second ends it
    late.join();
    EXPECT_EQ(std::string(buffer, count), "abcd");
}

TEST_F(PortOnPty, AGoneDeviceIsToldFromAQuietLine) {
    // Quiet: reads time out, the device is there.
    uint8_t buffer[8];
    std::string line = "unchanged";
    EXPECT_EQ(port->ReadBytes(buffer, sizeof buffer, false), kNothingPending);
    EXPECT_FALSE(port->ReadLine(line, false));
    EXPECT_FALSE(port->DeviceGone());

    deviceSends("PART");
    pty.closePeer();  // the device goes away
    // The four bytes have no line end, so the read fails with the loss of the device and the
    // partial text is not handed out.
    EXPECT_FALSE(port->ReadLine(line, true));
    EXPECT_EQ(line, "unchanged");
    EXPECT_TRUE(port->DeviceGone());
    // Every read now tells it at once, the non-waiting ones too.
    EXPECT_FALSE(port->ReadLine(line, false));
    // The same call on the quiet line above answered kNothingPending, so the value alone tells the
    // two states apart.
    EXPECT_EQ(port->ReadBytes(buffer, sizeof buffer, false), 0u);
    EXPECT_EQ(port->ReadBytes(buffer, sizeof buffer, true), 0u);
    EXPECT_TRUE(port->DeviceGone());
}

TEST(UARTImplementation, AGoneDeviceIsToldByEachKindOfAccess) {
    struct Case {
        const char* what;
        std::function<void(UART_t&)> access;
    };
    const Case cases[] = {
        {"ReadBytes waiting", [](UART_t& port) { char byte; port.ReadBytes(&byte, 1, true); }},
        {"ReadBytes not waiting", [](UART_t& port) { char byte; port.ReadBytes(&byte, 1, false); }},
        {"ReadLine", [](UART_t& port) { std::string line; port.ReadLine(line, false); }},
        {"WriteBytes", [](UART_t& port) { EXPECT_EQ(port.WriteBytes("x", 1), 0u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // DeviceGone stays true once set, so each kind of access needs a new port to prove that it
        // notices the loss by itself.
        sim::PtyPair pty;
        std::unique_ptr<UART_t> port(OpenUARTImplementation(pty.devicePath(), 115200));
        ASSERT_NE(port, nullptr);
        pty.closePeer();
        c.access(*port);
        EXPECT_TRUE(port->DeviceGone());
    }
}

TEST_F(PortOnPty, AnEndlessLineIsHandedOutAt64KiB) {
    // With the limit at 65536 this makes 65636 characters: one line cut at the limit, then a rest
    // of 100.
    const std::size_t longer = UARTImplementation_t::kMaxLineLength + 100;
    // Sent from its own thread, because a terminal's buffer can be smaller than this text and the
    // write would then block until someone reads.
    std::thread device([&] { pty.write(std::string(longer, 'x') + "\r"); });
    std::string line;
    ASSERT_TRUE(port->ReadLine(line, true));
    EXPECT_EQ(line, std::string(UARTImplementation_t::kMaxLineLength, 'x'));
    // The rest up to the CR comes as a line of its own, so the cut loses no character.
    ASSERT_TRUE(port->ReadLine(line, true));
    EXPECT_EQ(line, std::string(100, 'x'));
    device.join();
}

TEST_F(PortOnPty, DescriptorReadsStopWhenTheBufferIsFull) {
    deviceSends("hello");
    uint8_t buffer[5];
    // The buffer is exactly as long as the text, so the read ends by being full, not by a quiet
    // second.
    EXPECT_EQ(UART_ReadLine(pty.deviceFd(), buffer, sizeof buffer, false), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "hello");
    deviceSends("abc");
    // Bit 0 of 2 is clear, so this call does not check for pending input first and would wait up
    // to a second for a chunk.
    EXPECT_EQ(UART_read__internal(buffer, 3, pty.deviceFd(), 2), 3u);
}

TEST(WaitForDescriptor, ReportsBadDescriptorsAsErrors) {
    // poll skips negative descriptors and reports a time-out for them, so a bare poll would not
    // give this -1.
    EXPECT_EQ(wait_for_descriptor(-1, 0), -1);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_EQ(wait_for_descriptor(fds[0], 0), 0);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    // The byte is already in the pipe, so the call returns at once, not after the full second.
    EXPECT_EQ(wait_for_descriptor(fds[0], 1000), 1);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(wait_for_descriptor(fds[0], 0), -1);
}

namespace {

// Traffic logs go to a temporary root, at a fixed time.
struct LoggingPort : PortOnPty {
    TempFolder root;
    wirrel::WallClock previousClock;

    void SetUp() override {
        // If the base's assertion fails, control still comes back here; the clock is then replaced
        // and TearDown puts it back.
        PortOnPty::SetUp();
        UARTLogger::setTrafficLogRoot(root.Path());
        previousClock = wirrel::SetClock([] { return std::chrono::system_clock::from_time_t(1700000000); });
    }
    void TearDown() override {
        // The clock and the root belong to the whole process; left as they are, later tests would
        // get this fixed time and a folder already removed.
        wirrel::SetClock(previousClock);
        UARTLogger::setTrafficLogRoot("");
    }
};

}  // namespace

TEST_F(LoggingPort, TrafficIsLoggedAsCSVRowsNamedAfterTheSerialNumber) {
    ASSERT_TRUE(port->BeginLoggingCommunication("C02X", false));
    EXPECT_EQ(port->LogDirectory(), root.Path() + "/C02X/");
    EXPECT_EQ(port->LogName(), "C02X-20231114-221320.csv");
    EXPECT_EQ(port->LogPath(), root.Path() + "/C02X/C02X-20231114-221320.csv");

    port->WriteLine("ver");
    // The device echoes the command, then answers with two lines, the second of them unprintable
    // bytes.
    deviceSends("ver\r\n1.0\r\n\x00\xff\r\n"s);
    std::string line;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(port->ReadLine(line, true));
    // A write after reads starts a new exchange: the first row closes with its three lines joined
    // by line feeds. This one gets no answer, so stopping writes it with empty read and time
    // fields.
    port->WriteBytes("\x00\xe9"s.data(), 2);
    // Fetched before the stop, after which the port no longer has a log name.
    const std::string path = port->LogPath();
    EXPECT_TRUE(port->StopLoggingCommunication());
    EXPECT_EQ(port->LogName(), "");

    // Read and written bytes are made printable alike, so the file stays ASCII.
    EXPECT_EQ(ReadFile(path),
              "Write, Read, TimeElapsed\n"
              "\"ver\r\n\",\"ver\n1.0\n@\\xFF\",\"0.00\"\n"
              "\"@\\xE9\",,\n");
}

TEST_F(LoggingPort, TheLogShowsTheLinesAsReadWhateverTheNewline) {
    for (const char* newline : {"\r\n", "\n"}) {
        SCOPED_TRACE(newline);
        port->SetNL(newline);
        ASSERT_TRUE(port->BeginLoggingCommunication("C02X", false));
        port->WriteBytes("q", 1);
        // Under "\r\n" the CR ends a line and the LF after it is dropped; under "\n" the CR is
        // dropped and the LF ends it. Both give "l1" and "l2", so the log must be the same.
        deviceSends("l1\r\nl2\r\n");
        std::string line;
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(port->ReadLine(line, true));
        const std::string path = port->LogPath();
        port->StopLoggingCommunication();
        EXPECT_EQ(ReadFile(path), "Write, Read, TimeElapsed\n\"q\",\"l1\nl2\",\"0.00\"\n");
        // The clock stands still, so the next pass asks for the same file name and must not find
        // it taken.
        std::filesystem::remove(path);
    }
}

TEST_F(LoggingPort, LoggingRefusesSerialNumbersThatAreNotPlainFileNames) {
    // As folder names these would lead to the root itself, above it, or more than one level down.
    for (const char* serial : {"", ".", "..", "../C02X", "a/b"}) {
        SCOPED_TRACE(serial);
        foundation::SystemLogCapture log;
        EXPECT_FALSE(port->BeginLoggingCommunication(serial, false));
        EXPECT_EQ(port->LogName(), "");
    }
    // A refusal must come before anything is created on disk.
    EXPECT_TRUE(std::filesystem::is_empty(root.FsPath()));
}

TEST_F(LoggingPort, LoggingFailsWhenTheFileCannotBeCreated) {
    std::filesystem::path blocked = root.FsPath() / "file";
    { std::ofstream(blocked) << "x"; }
    // The root is now a regular file, so no folder can be made below it.
    UARTLogger::setTrafficLogRoot(blocked.string());
    foundation::SystemLogCapture log;
    EXPECT_FALSE(port->BeginLoggingCommunication("C02X", false));
    EXPECT_TRUE(log.contains("[Logger]:Failed to create directory: "));
    EXPECT_EQ(port->LogName(), "");
}

TEST_F(LoggingPort, LoggingFailsWhenTheHeaderDoesNotFit) {
    // The header line takes 25 bytes, so only "Write, Rea" fits into 10.
    const std::string answer = wirrel_test::WithFileSizeLimit(10, [&] {
        const bool started = port->BeginLoggingCommunication("C02X", false);
        return std::to_string(started) + " [" + port->LogName() + "]";
    });
    const std::string file = root.Path() + "/C02X/C02X-20231114-221320.csv";
    // The 0 is the false from the start, and the empty brackets show that no log name remains.
    EXPECT_EQ(answer, "0 []\n[Logger]:Failed to write log at path: " + file + " (File too large)");
    EXPECT_EQ(ReadFile(file), "");  // the part of the header that fitted is cut off again
}

}  // namespace uart_implementation_test
