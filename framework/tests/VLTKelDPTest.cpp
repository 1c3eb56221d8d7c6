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

#include <thread>

#include "framework/tests/LoopbackServer.h"
#include "framework/VLTUtil.h"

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

TEST_F(KelDP, SerialFormWithoutAnAnswerIsNone) {
    auto port = std::make_shared<VLTSimSerial>("/dev/sim-fixture");
    port->open(nullptr);
    VLTSimSerial::setResponseMap({});
    foundation::SystemLogCapture log;
    EXPECT_EQ(VLTKelDPSerial::initWithPort(port), nullptr);
    EXPECT_TRUE(log.contains("sending @ to init communication with KELDP /dev/sim-fixture"));
    EXPECT_TRUE(log.contains("unexpected result from &1 :-)"));
}

TEST(KelDPEtherOnLoopback, CommandTimeOutHoldsForOneLine) {
    LoopbackServer server;
    auto socket = VLTSocket::init("127.0.0.1", server.port());
    ASSERT_TRUE(socket);
    ASSERT_TRUE(server.accept());
    std::thread peer([&] {
        EXPECT_EQ(server.receive(8), "&1,0000\n");
        server.send(kVersionReply);
    });
    auto fixture = VLTKelDPEther::initWithSocket(socket);
    peer.join();
    ASSERT_TRUE(fixture);
    EXPECT_EQ(socket->timeOutInSeconds(), 10);

    foundation::SystemLogCapture log;
    foundation::ErrorPtr error;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fixture->sendCommand("&9", 1, &error), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "timeout reading socket");
    EXPECT_EQ(socket->timeOutInSeconds(), 10);
    EXPECT_TRUE(log.contains("{KELDP_Write 127.0.0.1}: &9\n"));
}

}  // namespace
