// The host program against a fixture that answers a command only after its time-out: the
// fixture is played by the test, on a loopback address (TCP) or a pseudo-terminal (serial line),
// while the console is simulated. The flow is the pattern step, whose first check the fixture
// answers late, then the PRBS step, whose first counter read it never answers: that read must be
// recorded as failed, not answered by the late reply.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/VLTAsciiReadWriteDevice.h"
#include "pty/PtyPair.h"
#include "testing/ProgramRun.h"
#include "testing/TempFolder.h"

namespace host_late_reply_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kVersionReply = "&2,4v23,2345,324,5.01\r\n";
// The pattern check's reply, sent after its 5 s time-out has passed: a socket gives up after 5 s,
// a serial line after its next read, which waits up to the port's 2 s.
const std::string kLatePatternReply =
    "&4,8,1,003C,00000000,00000000,00000000,P,FFFF01D3,FFFFADF7,FFFFC3E4,FFFFFFFFFFFFFFFFFFFFFFFF\r\n";
constexpr auto kLateOnSocket = 6000ms;
constexpr auto kLateOnSerialLine = 7500ms;
// The answer to the PRBS run commands: one the counter read would pass with.
const std::string kRunReply = "&6,00800000000000000\r\n";

// The fixture's answer to a command line: the reply and how long after the command it goes out;
// with `lineFeedAfter`, the reply's closing "\n" goes out that much after the rest.
struct Answer {
    std::string reply;
    std::chrono::milliseconds after{0};
    std::chrono::milliseconds lineFeedAfter{0};
};
using Script = std::function<std::optional<Answer>(const std::string& command)>;

// A fixture that answers the pattern check late and the counter read never.
Script LateFixture(std::chrono::milliseconds lateBy) {
    return [lateBy](const std::string& command) -> std::optional<Answer> {
        if (command == "&1,0000") return Answer{kVersionReply};
        if (command.rfind("&3,8,1,", 0) == 0) return Answer{kLatePatternReply, lateBy};
        if (command.rfind("&5,8,1,", 0) == 0) return std::nullopt;
        return Answer{kRunReply};
    };
}

// The right reply to a pattern check: checks 2 and 3 answer the expected text the command carries
// in its fifth field; `noise` goes into the timing field, which no check judges.
std::string PatternReply(const std::string& command, const std::string& noise = "") {
    const std::string checked = command.rfind("&3,8,1,", 0) == 0 ? "FFFF01D3" : command.substr(12, 8);
    return "&4,8,1,003C,00000000,00000000,00000000,P," + checked + ",FFFFADF7,FFFFC3E4,FFFFFFFF" + noise + "\r\n";
}

// A fixture that answers every command right, as a real one: its PRBS7 counter reads a pass
// (0080) only when the command that starts a run (&5,8,2 or &5,8,6) came since the last read;
// otherwise it reads the counters of a run that never started (FFFF).
Script RightFixture() {
    auto started = std::make_shared<std::atomic<bool>>(false);
    return [started](const std::string& command) -> std::optional<Answer> {
        if (command == "&1,0000") return Answer{kVersionReply};
        if (command.rfind("&3,8,", 0) == 0) return Answer{PatternReply(command)};
        if (command.rfind("&5,8,2,", 0) == 0 || command.rfind("&5,8,6,", 0) == 0) *started = true;
        if (command.rfind("&5,8,1,", 0) == 0)
            return Answer{started->exchange(false) ? "&6,00800000000000000\r\n" : "&6,FFFF0000000000000\r\n"};
        return Answer{kRunReply};
    };
}

// A fixture that answers every command at once and right, with each reply's line feed 20 ms after
// its carriage return. `noise` goes into fields that no check judges: the FPGA revision (a column
// of the CSV log), the pattern signatures' timing field and the counter's digits after the four
// read.
Script SplitLineEndFixture(const std::string& noise = "") {
    return [noise](const std::string& command) -> std::optional<Answer> {
        std::string reply = kRunReply;
        if (command == "&1,0000") {
            reply = "&2,4v23" + noise + ",2345,324,5.01\r\n";
        } else if (command.rfind("&3,8,", 0) == 0) {
            reply = PatternReply(command, noise);
        } else if (command.rfind("&5,8,1,", 0) == 0) {
            reply = "&6,0080" + noise + "0000000000000\r\n";
        }
        return Answer{reply, std::chrono::milliseconds(0), std::chrono::milliseconds(20)};
    };
}

// What a fixture does besides answering: the commands it received, in order, and how long a
// connection may stay idle before the fixture closes it (none: never).
struct FixtureLog {
    void add(const std::string& command) {
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(command);
    }
    std::vector<std::string> commands() const {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }
    mutable std::mutex mutex;
    std::vector<std::string> received;
};

// Plays the fixture on a connection or a pseudo-terminal until `stop`: reads command lines (a
// serial line's wake-up "@" and carriage returns dropped) and answers each in turn, as a fixture
// that does one thing at a time. With an idle limit, a connection that carried nothing for that
// long is closed, as fixtures and network gear do.
void ServeCommands(int fd, bool isSocket, const Script& script, const std::atomic<bool>& stop,
                   FixtureLog* log = nullptr, std::optional<std::chrono::milliseconds> idleLimit = std::nullopt) {
    // A connection the host closed meanwhile takes nothing (and raises no signal).
    const auto send = [&](const std::string& bytes) {
        return (isSocket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) : ::write(fd, bytes.data(), bytes.size())) >= 0;
    };
    std::string held;
    auto lastActive = std::chrono::steady_clock::now();
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) {
            if (idleLimit && std::chrono::steady_clock::now() - lastActive >= *idleLimit) {
                ::shutdown(fd, SHUT_RDWR);  // the connection ends here; the descriptor is closed with the fixture
                return;
            }
            continue;
        }
        char chunk[512];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) return;  // the host closed the connection
        held.append(chunk, static_cast<size_t>(n));
        for (size_t end; (end = held.find('\n')) != std::string::npos;) {
            std::string command;
            for (char c : held.substr(0, end))
                if (c != '@' && c != '\r') command += c;
            held.erase(0, end + 1);
            if (log) log->add(command);
            const std::optional<Answer> answer = script(command);
            lastActive = std::chrono::steady_clock::now();
            if (!answer) continue;
            for (auto waited = 0ms; waited < answer->after && !stop; waited += 10ms) std::this_thread::sleep_for(10ms);
            if (answer->lineFeedAfter == 0ms) {
                if (!send(answer->reply)) return;
            } else {
                if (!send(answer->reply.substr(0, answer->reply.size() - 1))) return;
                std::this_thread::sleep_for(answer->lineFeedAfter);
                if (!send("\n")) return;
            }
            lastActive = std::chrono::steady_clock::now();
        }
    }
}

// A request to a fixture to refuse connections for a while: the milliseconds, 0 for none (also
// once the fixture has ended its connections).
using Refusal = std::shared_ptr<std::atomic<int>>;

// The fixture on port 9760 of a loopback address of its own, serving every connection the host
// makes; stops with the test. When `refusal` is set (by its script, say), it ends its connections
// and refuses new ones for that long, as a fixture that restarts, then listens again.
class TcpFixture {
public:
    explicit TcpFixture(Script script, std::optional<std::chrono::milliseconds> idleLimit = std::nullopt,
                        Refusal refusal = nullptr)
        : script_(std::move(script)), idleLimit_(idleLimit), refusal_(std::move(refusal)) {
        // An address from the process id, so that runs side by side do not meet.
        for (unsigned attempt = 0; attempt < 16 && listener_ < 0; ++attempt) {
            const unsigned id = static_cast<unsigned>(::getpid()) + attempt * 7919;
            address_ = "127." + std::to_string(1 + id % 250) + "." + std::to_string(id / 250 % 256) + ".50";
            listener_ = Listen(address_);
        }
        if (listener_ >= 0) acceptor_ = std::thread([this] { Accept(); });
    }
    ~TcpFixture() {
        stop_ = true;
        // The acceptor first: it starts the connection threads, so once it has ended no more come.
        if (acceptor_.joinable()) acceptor_.join();
        for (auto& thread : threads_) thread.join();
        for (int fd : connections_) ::close(fd);
        if (listener_ >= 0) ::close(listener_);
    }
    bool listening() const { return listener_ >= 0; }
    const std::string& address() const { return address_; }
    // Every command line received, over every connection, in order.
    std::vector<std::string> received() const { return log_.commands(); }
    // The connections the host made.
    size_t connections() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return connections_.size();
    }

private:
    static int Listen(const std::string& address) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(9760);
        inet_pton(AF_INET, address.c_str(), &at.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && ::listen(fd, 4) == 0) return fd;
        ::close(fd);
        return -1;
    }
    // Runs on the acceptor thread; the connection threads it starts are joined after it.
    void Accept() {
        while (!stop_) {
            if (refusal_ && *refusal_ > 0) {
                const std::chrono::milliseconds length(refusal_->load());
                ::close(listener_);  // a connection to the port is refused
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
                }
                *refusal_ = 0;  // taken: the connections have ended
                for (auto waited = 0ms; waited < length && !stop_; waited += 10ms) std::this_thread::sleep_for(10ms);
                listener_ = Listen(address_);
                if (listener_ < 0) return;  // the address was taken meanwhile: the test fails on its run
                continue;
            }
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            connections_.push_back(fd);
            threads_.emplace_back([this, fd] { ServeCommands(fd, true, script_, stop_, &log_, idleLimit_); });
        }
    }

    Script script_;
    std::optional<std::chrono::milliseconds> idleLimit_;
    Refusal refusal_;
    FixtureLog log_;
    std::string address_;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<int> connections_;
    std::vector<std::thread> threads_;  // one a connection
    std::thread acceptor_;
};

// The test's bundle: the plug-in with a flow of the pattern step, then the PRBS step, on one site.
const char* const kTestConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>stationAttributes</key>
	<dict><key>DockName</key><string>Dock</string><key>SNType</key><integer>0</integer></dict>
	<key>Instruments</key><dict/>
	<key>Sites</key>
	<dict>
		<key>Site1</key>
		<dict><key>Resources</key><dict><key>diags</key><string>diags1</string><key>davdp</key><string>davdp1</string></dict></dict>
	</dict>
	<key>defaultFlow</key><string>Late</string>
	<key>Flows</key>
	<dict>
		<key>Late</key>
		<array>
			<dict>
				<key>class</key><string>OrliskVLTMethodPatternTest</string>
				<key>displayName</key><string>DP pattern</string>
				<key>params</key>
				<dict><key>speed</key><string>2.7</string><key>lane</key><string>2</string><key>mode</key><string>1920x1080</string></dict>
				<key>stopOnFail</key><false/>
				<key>subTestInfos</key>
				<array>
					<dict><key>name</key><string>pattern signature 1</string><key>priority</key><integer>1</integer><key>expected</key><string>01D3</string></dict>
					<dict><key>name</key><string>pattern signature 2</string><key>priority</key><integer>1</integer><key>expected</key><string>ADF7</string></dict>
					<dict><key>name</key><string>pattern signature 3</string><key>priority</key><integer>1</integer><key>expected</key><string>C3E4</string></dict>
					<dict><key>name</key><string>pattern check 2</string><key>priority</key><integer>1</integer><key>expected</key><string>0066</string></dict>
					<dict><key>name</key><string>pattern check 3</string><key>priority</key><integer>1</integer><key>expected</key><string>0025</string></dict>
				</array>
			</dict>
			<dict>
				<key>class</key><string>OrliskVLTMethodDPPRBS</string>
				<key>displayName</key><string>DP PRBS7</string>
				<key>params</key><dict><key>duration</key><real>0</real></dict>
				<key>subTestInfos</key>
				<array>
					<dict><key>name</key><string>PRBS7 counter run 1</string><key>priority</key><integer>1</integer><key>expected</key><string>0080</string></dict>
					<dict><key>name</key><string>PRBS7 counter run 2</string><key>priority</key><integer>1</integer><key>expected</key><string>0080</string></dict>
				</array>
			</dict>
		</array>
	</dict>
</dict>
</plist>
)";

class LateFixtureReply : public ::testing::Test {
protected:
    void SetUp() override {
        bundle_ = folder_ / "DisplayPortTests.bundle";
        fs::copy(DP_BUNDLE, bundle_, fs::copy_options::recursive);
        std::ofstream(bundle_ / "Contents/Resources/TestConfig.plist", std::ios::trunc) << kTestConfig;
    }

    // Runs the host with the fixture row given; the console is simulated.
    station::test::ProgramRun Host(const std::string& fixtureRow, bool virtualClock) {
        const fs::path table = folder_ / "instruments.csv";
        std::ofstream(table) << "name,class,sim,attributes\ndiags1,VLTDiags,1,bsdPath=/dev/sim.diags1\n"
                             << fixtureRow << "\n";
        const std::string command = std::string("'") + VELUNTA_HOST + "' " + (virtualClock ? "--virtual-clock " : "") +
                                    "--log-dir '" + (folder_ / "logs").string() + "' --instruments '" + table.string() +
                                    "' '" + bundle_.string() + "'";
        return station::test::RunProgram(command, (folder_ / "stderr").string());
    }

    // The flow without its PRBS step, whose power cycling takes seconds on the real clock.
    void PatternStepOnly() const {
        std::string config = kTestConfig;
        const size_t at = config.find("\t\t\t<dict>\n\t\t\t\t<key>class</key><string>OrliskVLTMethodDPPRBS</string>");
        const std::string end = "\n\t\t\t</dict>\n";
        config.erase(at, config.find(end, at) + end.size() - at);
        std::ofstream(bundle_ / "Contents/Resources/TestConfig.plist", std::ios::trunc) << config;
    }

    // Every step passed, and both logs are UTF-8 text.
    void ExpectEveryStepPassed(const station::test::ProgramRun& run, size_t steps) const {
        EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
        std::string csv, systemLog;
        ReadLogs(csv, systemLog);
        const auto rows = std::count(csv.begin(), csv.end(), '\n') - 1;  // after the header
        EXPECT_EQ(rows, steps == 2 ? 7 : 5) << csv;
        EXPECT_EQ(csv.find(",F,"), std::string::npos) << csv;
        EXPECT_EQ(VLTValidUtf8(csv), csv);
        EXPECT_EQ(VLTValidUtf8(systemLog), systemLog);
    }

    // The CSV log and the system log beside it.
    void ReadLogs(std::string& csv, std::string& systemLog) const {
        for (const auto& entry : fs::directory_iterator(folder_ / "logs")) {
            if (entry.path().extension() != ".csv") continue;
            csv = station::test::ReadFile(entry.path());
            systemLog = station::test::ReadFile(entry.path().parent_path() / (entry.path().stem().string() + "_system.log"));
        }
    }

    // The pattern check and the counter read that the fixture did not answer in time are
    // failures; the late reply answered no command.
    void ExpectTheUnansweredCounterReadFailed(const station::test::ProgramRun& run, const std::string& where,
                                              const std::string& timeout) const {
        EXPECT_NE(run.Out.find("  FAIL DP PRBS7 (stopped: " + timeout + ")\n"), std::string::npos) << run.Out;
        EXPECT_NE(run.Out.find("PRBS7 counter run 1: " + timeout + "\n"), std::string::npos) << run.Out;
        std::string csv, systemLog;
        ReadLogs(csv, systemLog);
        for (const std::string& row : {std::string("DP pattern,pattern signature 1,1.1,01D3,run time error,F,\"") + timeout + "\"",
                                      "DP PRBS7,PRBS7 counter run 1,2.1,0080,run time error,F,\"" + timeout + "\""})
            EXPECT_NE(csv.find(row), std::string::npos) << row << "\n" << csv;
        EXPECT_EQ(systemLog.find("{KELDP_Read " + where + "}: &4,8,1,"), std::string::npos) << systemLog;
    }

    const station::test::TempFolder temp_{"velunta-late"};
    const fs::path folder_ = temp_.FsPath();
    fs::path bundle_;
};

// On the virtual clock the next command follows the time-out at once, so the late reply arrives
// while that command waits: only a new connection keeps it out.
TEST_F(LateFixtureReply, TcpFixtureOnTheVirtualClock) {
    TcpFixture fixture(LateFixture(kLateOnSocket));
    ASSERT_TRUE(fixture.listening());
    const auto run = Host("davdp1,VLTKelDPEther,0,ip=" + fixture.address(), true);
    ExpectTheUnansweredCounterReadFailed(run, fixture.address(), "timeout reading socket");
    std::string csv, systemLog;
    ReadLogs(csv, systemLog);
    EXPECT_NE(systemLog.find("{KELDP_Reconnect " + fixture.address() + "}: the last exchange failed, connecting anew"),
              std::string::npos);
}

// On the real clock the PRBS step's power cycling lets the late reply arrive before the next
// command: it is discarded, logged, and the fixture is connected anew.
TEST_F(LateFixtureReply, TcpFixtureOnTheRealClock) {
    TcpFixture fixture(LateFixture(kLateOnSocket));
    ASSERT_TRUE(fixture.listening());
    const auto run = Host("davdp1,VLTKelDPEther,0,ip=" + fixture.address(), false);
    ExpectTheUnansweredCounterReadFailed(run, fixture.address(), "timeout reading socket");
    std::string csv, systemLog;
    ReadLogs(csv, systemLog);
    EXPECT_NE(systemLog.find("{KELDP_Discard " + fixture.address() + "}: " + kLatePatternReply + "\n"), std::string::npos)
        << systemLog;
    EXPECT_NE(systemLog.find("{KELDP_Reconnect " + fixture.address() + "}: "), std::string::npos);
}

// A serial line cannot be connected anew: before the next command the host waits for it to stay
// quiet, discarding the late reply. (A serial fixture runs on the real clock only.)
TEST_F(LateFixtureReply, SerialFixtureOnAPseudoTerminal) {
    sim::PtyPair pty;
    std::atomic<bool> stop{false};
    std::thread device([&] { ServeCommands(pty.peerFd(), false, LateFixture(kLateOnSerialLine), stop); });
    const auto run = Host("davdp1,VLTKelDPSerial,0,bsdPath=" + pty.devicePath(), false);
    stop = true;
    device.join();
    ExpectTheUnansweredCounterReadFailed(run, pty.devicePath(), "timeout trying to read from serial port");
    std::string csv, systemLog;
    ReadLogs(csv, systemLog);
    EXPECT_NE(systemLog.find("{KELDP_Discard " + pty.devicePath() + "}: " + kLatePatternReply + "\n"), std::string::npos)
        << systemLog;
}

// The commands the host logged as written to the fixture at the address, in order, less those
// it logged as sent again (the connection ended before their reply: they never reached it).
std::vector<std::string> WrittenCommands(const std::string& systemLog, const std::string& address) {
    std::vector<std::string> written;
    std::istringstream lines(systemLog);
    const std::string write = "{KELDP_Write " + address + "}: ", resend = "{KELDP_Resend " + address + "}: ";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(write, 0) == 0) written.push_back(line.substr(write.size()));
        if (line.rfind(resend, 0) == 0 && !written.empty()) written.pop_back();
    }
    return written;
}

// A fixture that closes connections idle for 0.3 s, and one that closes them after 3 s, the
// pattern step's wait, so that the close meets the next command. Every reply is right: every step
// passes, the fixture received every command the host logged as written, and each counter read
// followed the command that starts its run. (A limit of 0.3 s closes the connection in each of
// the steps' waits of 2 and 3 s, as one of 5 s does across the PRBS step's power cycling.)
TEST_F(LateFixtureReply, AFixtureThatClosesIdleConnectionsGetsEveryCommand) {
    const struct {
        std::chrono::milliseconds idleLimit;
        bool patternStepOnly;
    } cases[] = {{300ms, false}, {3000ms, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.idleLimit.count());
        fs::remove_all(folder_ / "logs");
        if (c.patternStepOnly) PatternStepOnly();
        TcpFixture fixture(RightFixture(), c.idleLimit);
        ASSERT_TRUE(fixture.listening());
        const auto run = Host("davdp1,VLTKelDPEther,0,ip=" + fixture.address(), false);
        ExpectEveryStepPassed(run, c.patternStepOnly ? 1 : 2);
        std::string csv, systemLog;
        ReadLogs(csv, systemLog);
        const std::vector<std::string> received = fixture.received();
        EXPECT_EQ(received, WrittenCommands(systemLog, fixture.address())) << systemLog;
        EXPECT_GE(fixture.connections(), 2u);
        EXPECT_NE(systemLog.find("{KELDP_Reconnect " + fixture.address() + "}: "), std::string::npos) << systemLog;
        if (c.patternStepOnly) continue;
        std::vector<std::string> runs;  // the PRBS commands that start a run or read its counters, in order
        for (const std::string& command : received)
            if (command.rfind("&5,8,2,", 0) == 0 || command.rfind("&5,8,6,", 0) == 0 || command.rfind("&5,8,1,", 0) == 0)
                runs.push_back(command.substr(0, 6));
        EXPECT_EQ(runs, (std::vector<std::string>{"&5,8,2", "&5,8,1", "&5,8,6", "&5,8,1"}));
    }
}

// A fixture that restarts as the second pattern check arrives: it ends its connections before it
// answers and refuses new ones for 3 s. The check, which did not reach it, is sent again on a
// connection made within its time-out of 5 s, and the good unit passes.
TEST_F(LateFixtureReply, AFixtureThatRefusesConnectionsForAWhileGetsEveryCommand) {
    PatternStepOnly();
    const Refusal refusal = std::make_shared<std::atomic<int>>(0);
    const auto restarted = std::make_shared<std::atomic<bool>>(false);
    const Script right = RightFixture();
    TcpFixture fixture(
        [right, refusal, restarted](const std::string& command) {
            if (command.rfind("&3,8,2,", 0) == 0 && !restarted->exchange(true)) {
                *refusal = 3000;
                for (int waited = 0; waited < 1000 && *refusal != 0; ++waited) std::this_thread::sleep_for(10ms);
            }
            return right(command);
        },
        std::nullopt, refusal);
    ASSERT_TRUE(fixture.listening());
    const auto run = Host("davdp1,VLTKelDPEther,0,ip=" + fixture.address(), false);
    ExpectEveryStepPassed(run, 1);
    std::string csv, systemLog;
    ReadLogs(csv, systemLog);
    EXPECT_NE(systemLog.find("{KELDP_Reconnect " + fixture.address() + "}: no connection, trying again within the command's time-out"),
              std::string::npos)
        << systemLog;
    EXPECT_GE(fixture.connections(), 2u);
}

// A reply's line feed 20 ms after its carriage return completes that reply's line end: it
// answers no later command, whether it arrives before or after that command is written.
TEST_F(LateFixtureReply, LineEndsSplitInTimeOnLoopback) {
    TcpFixture fixture(SplitLineEndFixture());
    ASSERT_TRUE(fixture.listening());
    ExpectEveryStepPassed(Host("davdp1,VLTKelDPEther,0,ip=" + fixture.address(), true), 2);
    fs::remove_all(folder_ / "logs");
    PatternStepOnly();  // on the real clock check 2 follows check 1 at once
    ExpectEveryStepPassed(Host("davdp1,VLTKelDPEther,0,ip=" + fixture.address(), false), 1);
}

// The same on a serial line, whose replies also carry a byte that is not UTF-8: it reads as
// U+FFFD in both logs, and the checks pass as they would without it.
TEST_F(LateFixtureReply, LineEndsSplitInTimeAndNoiseOnAPseudoTerminal) {
    sim::PtyPair pty;
    std::atomic<bool> stop{false};
    std::thread device([&] { ServeCommands(pty.peerFd(), false, SplitLineEndFixture("\xFF"), stop); });
    PatternStepOnly();
    const auto run = Host("davdp1,VLTKelDPSerial,0,bsdPath=" + pty.devicePath(), false);
    stop = true;
    device.join();
    ExpectEveryStepPassed(run, 1);
    std::string csv, systemLog;
    ReadLogs(csv, systemLog);
    EXPECT_NE(csv.find(",4v23\xEF\xBF\xBD,2345,"), std::string::npos) << csv;                   // the FPGA revision
    EXPECT_NE(csv.find(",FFFFFFFF\xEF\xBF\xBD\","), std::string::npos) << csv;  // a "return" cell
    EXPECT_NE(systemLog.find("{KELDP_Read " + pty.devicePath() + "}: &2,4v23\xEF\xBF\xBD,2345,324,5.01\n"),
              std::string::npos);
}

}  // namespace

}  // namespace host_late_reply_test
