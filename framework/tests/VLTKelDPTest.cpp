// The test fixture's reply handling, and its TCP and serial forms over simulated and real
// transports.

#include "foundation/Clock.h"
#include "pty/PtyPair.h"
#include "foundation/SystemLog.h"
#include "framework/VLTDiags.h"
#include "framework/VLTKelDPEther.h"
#include "framework/VLTKelDPSerial.h"
#include "framework/VLTScpiInstrument.h"
#include "framework/VLTSimSerial.h"
#include "framework/VLTSimSocket.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "framework/tests/LoopbackServer.h"
#include "framework/VLTAsciiReadWriteDevice.h"
#include "framework/VLTUtil.h"

namespace vlt_kel_dp_test {

using namespace std::chrono_literals;

namespace {

const char* const kVersionReply = "&1,FPGA 1.0,DP 2.0,HDMI 3.0,PIC 4.0\r\n";

class KelDP : public ::testing::Test {
protected:
    void SetUp() override {
        VLTSimSocket::setResponseMap({{"&1,0000\n", kVersionReply}, {"&5,8,1,0006\n", "&6,P,F\r\n"}});
        VLTSimSerial::setResponseMap({{"&1,0000\n", kVersionReply}});
    }
    std::shared_ptr<foundation::VirtualClock> clock_ = std::make_shared<foundation::VirtualClock>();
    foundation::ScopedClock useClock_{clock_};
};

TEST_F(KelDP, VersionReplySetsTheRevisions) {
    auto fixture = VLTKelDPEther::initWithSocket(VLTSimSocket::init("10.0.0.9", 9760));
    ASSERT_TRUE(fixture);
    EXPECT_EQ(fixture->revFPGA(), "FPGA 1.0");
    EXPECT_EQ(fixture->revDPRx(), "DP 2.0");
    EXPECT_EQ(fixture->revHDMIRx(), "HDMI 3.0");
    EXPECT_EQ(fixture->revPIC(), "PIC 4.0");
    EXPECT_EQ(fixture->timeOutInSeconds(), 8.0);
}

TEST_F(KelDP, NoTransportMakesNoInstrument) {
    EXPECT_EQ(VLTKelDPEther::initWithSocket(nullptr), nullptr);
    EXPECT_EQ(VLTKelDPSerial::initWithPort(nullptr), nullptr);
    EXPECT_EQ(VLTDiags::initWithPort(nullptr), nullptr);
    EXPECT_EQ(VLTScpiInstrument::initWithDevice(nullptr), nullptr);
}

TEST_F(KelDP, AVersionReplyOfOtherThanFiveFieldsMakesNoFixture) {
    VLTSimSocket::setResponseMap({{"&1,0000\n", "&1,a,b,c\r\n"}});
    foundation::SystemLogCapture log;
    EXPECT_EQ(VLTKelDPEther::initWithSocket(VLTSimSocket::init("10.0.0.9", 9760)), nullptr);
    EXPECT_TRUE(log.contains("unexpected result from &1 &1,a,b,c"));
}

TEST_F(KelDP, RepliesAreTrimmedAndSplit) {
    auto fixture = VLTKelDPEther::initWithSocket(VLTSimSocket::init("10.0.0.9", 9760));
    ASSERT_TRUE(fixture);
    foundation::SystemLogCapture log;
    EXPECT_EQ(fixture->packageReturn(std::string(" &6,P,F\r\n"), "addr", nullptr), (VLTFields{"&6", "P", "F"}));
    EXPECT_TRUE(log.contains("{KELDP_Read addr}: &6,P,F"));
    EXPECT_EQ(fixture->packageReturn(std::string("\r\n"), "addr", nullptr), VLTFields{""});
    EXPECT_EQ(fixture->packageReturn(std::nullopt, "addr", nullptr), std::nullopt);
    EXPECT_TRUE(log.contains("nil string returned from KELDP"));
}

TEST_F(KelDP, PassFailAndFieldCount) {
    auto fixture = VLTKelDPEther::initWithSocket(VLTSimSocket::init("10.0.0.9", 9760));
    ASSERT_TRUE(fixture);
    const VLTFields fields{"P", "p", " P", "F"};
    struct Case {
        int32_t index;
        int32_t result;
    } cases[] = {{0, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {-1, 0}};
    for (const Case& c : cases) EXPECT_EQ(fixture->parseForPassFail(fields, c.index), c.result) << c.index;

    foundation::ErrorPtr error;
    EXPECT_TRUE(fixture->checkReturn(fields, 4, &error));
    EXPECT_FALSE(fixture->checkReturn(std::nullopt, 4, &error));
    EXPECT_FALSE(error);
    EXPECT_FALSE(fixture->checkReturn(VLTFields{"a", "b", "c"}, 4, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -21000);
    EXPECT_EQ(error->description(), "unexpected return from KELDP: a,b,c");
}

TEST_F(KelDP, UnknownCommandOnTheSimulatedSocket) {
    auto fixture = VLTKelDPEther::initWithSocket(VLTSimSocket::init("10.0.0.9", 9760));
    ASSERT_TRUE(fixture);
    EXPECT_EQ(fixture->sendCommand("&5,8,1,0006", 5, nullptr), (VLTFields{"&6", "P", "F"}));
    EXPECT_EQ(fixture->sendCommand("&3,8,2", 5, nullptr), (VLTFields{"no reponse set up for &3", "8", "2"}));
}

TEST_F(KelDP, SerialFormWakesTheFixtureOnCreationAndReset) {
    sim::PtyPair pty;
    auto port = std::make_shared<VLTSerial>(pty.devicePath());
    port->setBaudRate(VLTKelDPSerial::kBaudRate);
    ASSERT_TRUE(port->open(nullptr));
    std::thread device([&] {
        EXPECT_EQ(pty.read(9, 5s), "@&1,0000\n");
        pty.write(kVersionReply);
    });
    auto fixture = VLTKelDPSerial::initWithPort(port);
    device.join();
    ASSERT_TRUE(fixture);
    EXPECT_EQ(fixture->revPIC(), "PIC 4.0");
    EXPECT_EQ(fixture->timeOutInSeconds(), 5.0);
    EXPECT_GE(clock_->totalSlept(), 1s);

    EXPECT_TRUE(fixture->resetCommunication(nullptr));
    EXPECT_EQ(pty.read(1, 5s), "@");
    std::thread answer([&] {
        EXPECT_EQ(pty.read(4, 5s), "&2a\n");
        pty.write("&2,P\n");
    });
    EXPECT_EQ(fixture->sendCommand("&2a", 2, nullptr), (VLTFields{"&2", "P"}));
    answer.join();
}

// On the virtual clock the next command follows a reply at once: the line feed of a reply's
// line end, sent once the port took its carriage return, must not answer it.
TEST_F(KelDP, SerialFormTakesALineEndSplitInTime) {
    sim::PtyPair pty;
    auto port = std::make_shared<VLTSerial>(pty.devicePath());
    ASSERT_TRUE(port->open(nullptr));
    const auto answer = [&](const std::string& reply) {
        pty.write(reply + "\r");
        ASSERT_TRUE(pty.waitDeviceTaken(10s));
        pty.write("\n");
    };
    std::thread device([&] {
        EXPECT_EQ(pty.read(9, 5s), "@&1,0000\n");
        answer("&1,FPGA 1.0,DP 2.0,HDMI 3.0,PIC 4.0");
        for (const char* reply : {"&2,P", "&3,P"}) {
            EXPECT_EQ(pty.read(4, 5s), "&2a\n");
            answer(reply);
        }
    });
    auto fixture = VLTKelDPSerial::initWithPort(port);
    if (!fixture) device.join();
    ASSERT_TRUE(fixture);
    EXPECT_EQ(fixture->revPIC(), "PIC 4.0");
    foundation::ErrorPtr error;
    EXPECT_EQ(fixture->sendCommand("&2a", 2, &error), (VLTFields{"&2", "P"}));
    EXPECT_EQ(fixture->sendCommand("&2a", 2, &error), (VLTFields{"&3", "P"}));
    EXPECT_FALSE(error);
    device.join();
}

TEST_F(KelDP, SerialFormWithoutAnAnswerIsNone) {
    auto port = std::make_shared<VLTSimSerial>("/dev/sim-fixture");
    port->open(nullptr);
    VLTSimSerial::setResponseMap({});
    foundation::SystemLogCapture log;
    EXPECT_EQ(VLTKelDPSerial::initWithPort(port), nullptr);
    EXPECT_TRUE(log.contains("sending @ to init communication with KELDP /dev/sim-fixture"));
    // The console's echo, up to its line end; its prompt after it answers nothing.
    EXPECT_TRUE(log.contains("unexpected result from &1 &1,0000"));
    EXPECT_FALSE(log.contains("unexpected result from &1 &1,0000\n"));
}

// A fixture over a loopback connection whose peer the test plays.
struct LoopbackFixture {
    LoopbackServer server;
    std::shared_ptr<VLTSocket> socket = VLTSocket::init("127.0.0.1", server.port());
    std::shared_ptr<VLTKelDPEther> fixture;
    LoopbackFixture() {
        if (!socket || !server.accept()) return;
        std::thread peer([&] {
            EXPECT_EQ(server.receive(8), "&1,0000\n");
            server.send(kVersionReply);
        });
        fixture = VLTKelDPEther::initWithSocket(socket);
        peer.join();
    }
};

const std::string kStartRun = "&5,8,2,0006,0A822424,00000000,00000000,FFFFFFFFFFFFFFFFFFFFFFFF";
const std::string kCounterRead = "&5,8,1,0006,00000000,00000000,00000000,FFFFFFFFFFFFFFFFFFFFFFFF";
const char* const kLateReply = "&6,00800000000000000\r\n";
const char* const kCounterReply = "&6,00000000000000000\r\n";
const VLTFields kCounterFields{"&6", "00000000000000000"};

TEST(KelDPEtherOnLoopback, CommandTimeOutHoldsForOneLine) {
    LoopbackFixture f;
    ASSERT_TRUE(f.fixture);
    EXPECT_EQ(f.socket->timeOutInSeconds(), 10);

    foundation::SystemLogCapture log;
    foundation::ErrorPtr error;
    EXPECT_EQ(f.fixture->sendCommand("&9", 1, &error), std::nullopt);
    // The read gave up after one second's tries of 10 ms, not ten seconds'.
    EXPECT_TRUE(log.contains("timeout reading socket, index=101, "));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "timeout reading socket");
    EXPECT_EQ(f.socket->timeOutInSeconds(), 10);
    EXPECT_TRUE(log.contains("{KELDP_Write 127.0.0.1}: &9\n"));
}

// The reply to a command that timed out comes late: before the next command, or while the next
// command waits for its reply. Either way the next command reads its own reply, on a new
// connection.
TEST(KelDPEtherOnLoopback, ALateReplyNeverAnswersTheNextCommand) {
    for (const bool beforeTheCommand : {true, false}) {
        SCOPED_TRACE(beforeTheCommand);
        LoopbackFixture f;
        ASSERT_TRUE(f.fixture);
        foundation::SystemLogCapture log;
        foundation::ErrorPtr error;
        EXPECT_EQ(f.fixture->sendCommand(kStartRun, 1, &error), std::nullopt);
        EXPECT_EQ(f.server.receive(kStartRun.size() + 1), kStartRun + "\n");
        if (beforeTheCommand) {
            f.server.send(kLateReply);
            ASSERT_TRUE(f.server.waitDelivered());
        }
        std::thread peer([&] {
            ASSERT_TRUE(f.server.accept(10s)) << "no new connection";
            EXPECT_EQ(f.server.receive(kCounterRead.size() + 1), kCounterRead + "\n");
            if (!beforeTheCommand) f.server.sendOnPrevious(kLateReply);
            f.server.send(kCounterReply);
        });
        EXPECT_EQ(f.fixture->sendCommand(kCounterRead, 5, &error), kCounterFields);
        peer.join();
        EXPECT_TRUE(log.contains("{KELDP_Reconnect 127.0.0.1}: the last exchange failed, connecting anew"));
        // What had arrived before the command is logged as discarded; the rest never arrives.
        EXPECT_EQ(log.contains("{KELDP_Discard 127.0.0.1}: &6,00800000000000000\r\n"), beforeTheCommand);
        EXPECT_FALSE(log.contains("{KELDP_Read 127.0.0.1}: &6,00800000000000000"));

        // In step again: the next command goes out on the same connection.
        std::thread answer([&] {
            EXPECT_EQ(f.server.receive(4), "&2a\n");
            f.server.send("&2,P\r\n");
        });
        EXPECT_EQ(f.fixture->sendCommand("&2a", 5, nullptr), (VLTFields{"&2", "P"}));
        answer.join();
    }
}

// Bytes waiting before a command are dropped; they are logged only when they hold more than
// white space (the rest of a line end, blanks).
TEST(KelDPEtherOnLoopback, BytesWaitingBeforeACommandAreDiscarded) {
    LoopbackFixture f;
    ASSERT_TRUE(f.fixture);
    const std::string flood(6000, 'x');
    const struct Case {
        std::string waiting;
        std::string logged;  // "" for no line
    } cases[] = {
        {"\n", ""},
        {std::string(" \r\n\t\0", 5), ""},
        {"&6,0080\r\n", "&6,0080\r\n"},
        {std::string("\0\xFF\xFE", 3), "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {flood, flood.substr(0, 5000) + " ... (6000 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.waiting.substr(0, 20));
        f.server.send(c.waiting);
        ASSERT_TRUE(f.server.waitDelivered());
        foundation::SystemLogCapture log;
        std::thread answer([&] {
            EXPECT_EQ(f.server.receive(4), "&2a\n");
            f.server.send("&2,P\r\n");
        });
        EXPECT_EQ(f.fixture->sendCommand("&2a", 5, nullptr), (VLTFields{"&2", "P"}));
        answer.join();
        if (c.logged.empty()) {
            EXPECT_FALSE(log.contains("{KELDP_Discard"));
        } else {
            const auto lines = log.lines();
            EXPECT_NE(std::find(lines.begin(), lines.end(), "{KELDP_Discard 127.0.0.1}: " + c.logged), lines.end());
        }
        EXPECT_FALSE(log.contains("{KELDP_Reconnect"));
    }
}

// A reply ends at its line end: a line the fixture prints with it, in the same read, is no part of
// its last field; it is discarded and logged with the next command's discard.
TEST(KelDPEtherOnLoopback, WhatFollowsAReplysLineEndGoesWithTheNextCommandsDiscard) {
    LoopbackFixture f;
    ASSERT_TRUE(f.fixture);
    std::thread answer([&] {
        EXPECT_EQ(f.server.receive(kCounterRead.size() + 1), kCounterRead + "\n");
        f.server.send(std::string(kCounterReply) + "[fixture] link up\r\n");
        EXPECT_EQ(f.server.receive(4), "&2a\n");
        f.server.send("&2,P\r\n");
    });
    EXPECT_EQ(f.fixture->sendCommand(kCounterRead, 5, nullptr), kCounterFields);
    foundation::SystemLogCapture log;
    EXPECT_EQ(f.fixture->sendCommand("&2a", 5, nullptr), (VLTFields{"&2", "P"}));
    answer.join();
    EXPECT_TRUE(log.contains("{KELDP_Discard 127.0.0.1}: [fixture] link up\r\n"));
    EXPECT_FALSE(log.contains("{KELDP_Reconnect"));
}

// A fixture that closes the connection: while it is idle (as fixtures drop idle connections),
// just as the command arrives, or at every command. A connection closed before the command is
// made anew before it is written; a command whose connection ended before its reply did not
// reach the fixture and is sent once more on a new one. Only a command that reached the fixture
// counts as delivered.
TEST(KelDPEtherOnLoopback, ACommandNeverGoesOnlyIntoAConnectionTheFixtureClosed) {
    const struct Case {
        const char* name;
        int closedOnArrival;  // how many sendings the fixture takes and closes the connection on
        bool closedWhileIdle;
        std::optional<VLTFields> fields;
        const char* logged;
    } cases[] = {
        {"closed while idle", 0, true, VLTFields{"&2", "P"}, "{KELDP_Reconnect 127.0.0.1}: the fixture closed the connection, connecting anew"},
        {"closed as the command arrives", 1, false, VLTFields{"&2", "P"},
         "{KELDP_Resend 127.0.0.1}: the connection ended before the reply, the command did not reach the fixture"},
        {"closed as both sendings arrive", 2, false, std::nullopt, "{KELDP_Resend 127.0.0.1}: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackFixture f;
        ASSERT_TRUE(f.fixture);
        if (c.closedWhileIdle) {
            ASSERT_TRUE(f.server.closeClientDelivered());
        }
        std::vector<std::string> received;  // on each connection
        std::thread peer([&] {
            for (int sending = 1; sending <= 2; ++sending) {
                if (sending > 1 || c.closedWhileIdle) {
                    ASSERT_TRUE(f.server.accept(10s)) << "no new connection";
                }
                received.push_back(f.server.receive(4));
                if (sending > c.closedOnArrival) {
                    f.server.send("&2,P\r\n");
                    return;
                }
                f.server.closeClient();
            }
        });
        foundation::SystemLogCapture log;
        foundation::ErrorPtr error;
        EXPECT_EQ(f.fixture->sendCommand("&2a", 5, &error), c.fields);
        peer.join();
        EXPECT_EQ(f.fixture->delivered(), c.fields.has_value());
        EXPECT_TRUE(log.contains(c.logged)) << c.logged;
        EXPECT_EQ(received, std::vector<std::string>(std::min(c.closedOnArrival + 1, 2), "&2a\n"));
        if (!c.fields) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->description(), "Error reading socket");
        }
    }
}

// A fixture that went away for good: the command fails with the reason, is not delivered, and
// is tried again next time.
TEST(KelDPEtherOnLoopback, AFixtureNobodyListensForFailsTheCommand) {
    LoopbackFixture f;
    ASSERT_TRUE(f.fixture);
    f.server.stopListening();
    f.server.closeClient();
    for (int command = 0; command < 2; ++command) {
        foundation::SystemLogCapture log;
        foundation::ErrorPtr error;
        EXPECT_EQ(f.fixture->sendCommand("&2a", 1, &error), std::nullopt);
        EXPECT_TRUE(log.contains("}: no connection, trying again within the command's time-out"));
        EXPECT_FALSE(f.fixture->delivered());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), -20000);
        EXPECT_EQ(error->description(), "unable to connect to remote socket");
    }
}

// A fixture that refuses connections for a moment (it restarts) and then listens again on its
// port: the new connection is tried again within the command's time-out, and the command goes out.
TEST(KelDPEtherOnLoopback, AFixtureThatRefusesConnectionsForAMomentGetsTheCommand) {
    LoopbackFixture f;
    ASSERT_TRUE(f.fixture);
    const uint16_t port = f.server.port();
    f.server.stopListening();
    f.server.closeClient();
    foundation::SystemLogCapture log;
    std::thread restarted([port, &log] {
        for (int tries = 0; tries < 10000 && !log.contains("}: no connection, trying again"); ++tries)
            std::this_thread::sleep_for(1ms);  // refused meanwhile
        LoopbackServer again(port);
        ASSERT_TRUE(again.listening());
        ASSERT_TRUE(again.accept(10s));
        EXPECT_EQ(again.receive(kCounterRead.size() + 1), kCounterRead + "\n");
        again.send(kCounterReply);
    });
    foundation::ErrorPtr error;
    EXPECT_EQ(f.fixture->sendCommand(kCounterRead, 10, &error), kCounterFields) << (error ? error->description() : "");
    EXPECT_TRUE(f.fixture->delivered());
    restarted.join();
}

// The serial line has no second connection: after a failed exchange, what arrives until the line
// has stayed quiet for the port's time-out is discarded before the next command.
TEST(KelDPSerialOnPty, ALateReplyIsDiscardedBeforeTheNextCommand) {
    for (const auto lateBy : {0ms, 300ms}) {
        SCOPED_TRACE(lateBy.count());
        sim::PtyPair pty;
        auto port = std::make_shared<VLTSerial>(pty.devicePath());
        port->setBaudRate(VLTKelDPSerial::kBaudRate);
        port->setTimeOutInSeconds(1);
        ASSERT_TRUE(port->open(nullptr));
        std::shared_ptr<VLTKelDPSerial> fixture;
        {
            foundation::ScopedClock instantWakeUp(std::make_shared<foundation::VirtualClock>());
            std::thread device([&] {
                EXPECT_EQ(pty.read(9, 5s), "@&1,0000\n");
                pty.write(kVersionReply);
            });
            fixture = VLTKelDPSerial::initWithPort(port);
            device.join();
        }
        ASSERT_TRUE(fixture);

        foundation::SystemLogCapture log;
        foundation::ErrorPtr error;
        EXPECT_EQ(fixture->sendCommand(kStartRun, 1, &error), std::nullopt);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->description(), "timeout trying to read from serial port");
        EXPECT_EQ(pty.read(kStartRun.size() + 1, 5s), kStartRun + "\n");
        if (lateBy == 0ms) {
            pty.write(kLateReply);
            ASSERT_TRUE(pty.waitDeviceHolds(std::strlen(kLateReply), 5s));
        }
        std::thread device([&] {
            if (lateBy > 0ms) {
                std::this_thread::sleep_for(lateBy);
                pty.write(kLateReply);
            }
            EXPECT_EQ(pty.read(kCounterRead.size() + 1, 5s), kCounterRead + "\n");
            pty.write(kCounterReply);
        });
        EXPECT_EQ(fixture->sendCommand(kCounterRead, 5, nullptr), kCounterFields);
        device.join();
        EXPECT_TRUE(log.contains("{KELDP_Discard " + pty.devicePath() + "}: &6,00800000000000000\r\n"));
    }
}

}  // namespace

}  // namespace vlt_kel_dp_test
