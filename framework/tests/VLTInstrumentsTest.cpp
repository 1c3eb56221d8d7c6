// The instrument factory: kinds, simulated or real transports, and its errors in order.

#include "foundation/Clock.h"
#include "pty/PtyPair.h"
#include "foundation/SystemLog.h"
#include "framework/VLTDiags.h"
#include "framework/VLTInstrumentFactory.h"
#include "framework/VLTInstruments.h"
#include "framework/VLTKelDPEther.h"
#include "framework/VLTKelDPSerial.h"
#include "framework/VLTSimSerial.h"
#include "framework/VLTSimSocket.h"
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "framework/tests/LoopbackServer.h"
#include "framework/VLTUtil.h"

namespace vlt_instruments_test {

using namespace std::chrono_literals;
using foundation::Dictionary;

namespace {

// Hands attribute dictionaries to the instrument factory and checks the three possible outcomes:
// an instrument of the kind "class" names, null with an error, or a marker object for an unknown
// kind. The simulated transports answer from response maps shared by their whole class, and the
// tests empty these to make creation fail. Where a fixture is built on a real transport, a second
// thread plays the device, because creation itself sends the version query and waits for this
// reply.
const char* const kVersionReply = "&1,FPGA,DP,HDMI,PIC\r\n";

class Factory : public ::testing::Test {
protected:
    // The maps are static, so what one test leaves in them would reach the next; filling them
    // before each test undoes the emptying done by the failure cases.
    void SetUp() override {
        VLTSimSocket::setResponseMap({{"&1,0000\n", kVersionReply}});
        VLTSimSerial::setResponseMap({{"&1,0000\n", kVersionReply}});
    }
    static foundation::ObjectPtr make(const Dictionary& attributes, foundation::ErrorPtr* error = nullptr) {
        return VLTInstruments::creaeteInstrument(attributes, error);
    }
    // An unknown kind gives a non-null object, so a null check alone would take it for a success.
    static bool isUnknownMarker(const foundation::ObjectPtr& object) {
        return VLTInstrumentFactory::isUnknownInstrument(object);
    }
    // Must stay declared before useClock_, which is initialised from it. Creating a serial fixture
    // sleeps after its wake-up character, and on this clock that costs no real time.
    std::shared_ptr<foundation::VirtualClock> clock_ = std::make_shared<foundation::VirtualClock>();
    foundation::ScopedClock useClock_{clock_};
};

// The rejected names come with a terminal that can be opened, so only the name can cause the
// marker. A trailing line feed is not trimmed: "VLTDiags\n" stays unknown.
TEST_F(Factory, ClassIsTrimmedOfBlanksAndTabsAndComparedExactly) {
    sim::PtyPair pty;
    EXPECT_TRUE(std::dynamic_pointer_cast<VLTDiags>(make({{"class", " \tVLTDiags \t"}, {"bsdPath", pty.devicePath()}})));
    for (const char* kind : {"vltdiags", "VLTDiags\n", "VLTSerial", ""})
        EXPECT_TRUE(isUnknownMarker(make({{"class", kind}, {"bsdPath", pty.devicePath()}}))) << kind;
    EXPECT_TRUE(isUnknownMarker(make({{"bsdPath", "/dev/x"}})));
}

// Goes through the general entry point without registering anything first, and must reach the same
// kinds and the same marker.
TEST_F(Factory, IsTheSiteManagersFactory) {
    auto diags = VLTInstrumentFactory::create({{"class", "VLTDiags"}, {"sim", "1"}, {"bsdPath", "/dev/sim"}}, nullptr);
    EXPECT_TRUE(std::dynamic_pointer_cast<VLTDiags>(diags));
    EXPECT_TRUE(isUnknownMarker(VLTInstrumentFactory::create({{"class", "Other"}}, nullptr)));
}

TEST_F(Factory, SimIsOneSelectsTheSimulatedTransport) {
    sim::PtyPair pty;
    struct Case {
        // An empty optional leaves the key out altogether, which must act like "0".
        std::optional<foundation::Value> sim;
        bool simulated;
    } cases[] = {{foundation::Value("1"), true}, {foundation::Value(1), true},   {foundation::Value(" 1"), true},
                 {foundation::Value("0"), false}, {foundation::Value("2"), false}, {std::nullopt, false}};
    for (const Case& c : cases) {
        Dictionary attributes{{"class", "VLTDiags"}, {"bsdPath", pty.devicePath()}};
        if (c.sim) attributes.set("sim", *c.sim);
        // Released at the end of each pass, so that the next real port can open the same terminal,
        // which refuses a second holder.
        auto diags = std::dynamic_pointer_cast<VLTDiags>(make(attributes));
        ASSERT_TRUE(diags);
        EXPECT_EQ(std::dynamic_pointer_cast<VLTSimSerial>(diags->com()) != nullptr, c.simulated)
            << (c.sim ? c.sim->description() : "none");
        EXPECT_TRUE(c.simulated ? std::static_pointer_cast<VLTSimSerial>(diags->com())->isOpen()
                                : diags->com()->fd() >= 0);
    }
}

// Even with simulation on, where no device is needed, the address attribute is required.
TEST_F(Factory, MissingAttributes) {
    struct Case {
        const char* kind;
        const char* text;
    } cases[] = {
        {"VLTDiags", "no bsdPath attribute config for VLTDiags instrument"},
        {"VLTKelDPEther", "no ip attribute config for VLTKelDPEther instrument"},
        {"VLTKelDPSerial", "no bsdPath attribute config for VLTKelDPSerial instrument"},
    };
    for (const Case& c : cases) {
        foundation::ErrorPtr error;
        EXPECT_EQ(make({{"class", c.kind}, {"sim", "1"}}, &error), nullptr);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), VLTFrameworkErrorDomain);
        EXPECT_EQ(error->code(), -60000);
        EXPECT_EQ(error->description(), c.text);
    }
}

// The wrapper keeps the domain and code of the cause, here ENOENT, puts its own text before the
// cause's, and carries the cause as the underlying error.
TEST_F(Factory, PortsThatDoNotOpenAreWrapped) {
    struct Case {
        const char* kind;
        const char* text;
    } cases[] = {
        {"VLTDiags", "Error opening serial port at /nonexistent/tty"},
        {"VLTKelDPSerial", "Error opening serial port at /nonexistent/tty for KELDP"},
    };
    for (const Case& c : cases) {
        foundation::ErrorPtr error;
        EXPECT_EQ(make({{"class", c.kind}, {"bsdPath", "/nonexistent/tty"}}, &error), nullptr);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), VLTSerialErrorDomain);
        EXPECT_EQ(error->code(), ENOENT);
        EXPECT_EQ(error->description(), std::string(c.text) + ". Details: " + std::strerror(ENOENT));
        ASSERT_TRUE(error->underlyingError());
    }
}

// The "port" attribute of 80 has no effect, as the logged address shows.
TEST_F(Factory, SimulatedFixtureOverTcpAlwaysUsesPort9760) {
    foundation::SystemLogCapture log;
    auto fixture = std::dynamic_pointer_cast<VLTKelDPEther>(
        make({{"class", "VLTKelDPEther"}, {"sim", "1"}, {"ip", "10.1.2.3"}, {"port", "80"}}));
    ASSERT_TRUE(fixture);
    EXPECT_TRUE(std::dynamic_pointer_cast<VLTSimSocket>(fixture->socket()));
    EXPECT_EQ(fixture->revFPGA(), "FPGA");
    EXPECT_TRUE(log.contains("sim socket for 10.1.2.3:9760 opned"));

    // With no prepared answer the version query gets a reply that does not have the five fields
    // needed, so the socket opens but creation fails.
    VLTSimSocket::setResponseMap({});
    foundation::ErrorPtr error;
    EXPECT_EQ(make({{"class", "VLTKelDPEther"}, {"sim", "1"}, {"ip", "10.1.2.3"}}, &error), nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -21001);
    EXPECT_EQ(error->description(), "error creating KELDP with socket 10.1.2.3");
}

TEST_F(Factory, RealFixtureOverTcp) {
    foundation::ErrorPtr error;
    EXPECT_EQ(make({{"class", "VLTKelDPEther"}, {"ip", "not an address"}}, &error), nullptr);
    ASSERT_TRUE(error);
    // The same code as for a fixture that gives no usable version reply; only the description
    // tells the two apart.
    EXPECT_EQ(error->code(), -21001);
    EXPECT_EQ(error->description(), "error creating socket at not an address");

    // The factory offers no choice of port, so the server has to take the fixed one, and the test
    // is skipped when another process holds it.
    LoopbackServer server(VLTKelDPEther::kPort);
    if (!server.listening()) GTEST_SKIP() << "127.0.0.1:9760 is busy";
    std::thread peer([&] {
        if (!server.accept()) return;
        // Eight bytes are the seven of "&1,0000" and the line feed.
        EXPECT_EQ(server.receive(8), "&1,0000\n");
        server.send(kVersionReply);
    });
    auto fixture = std::dynamic_pointer_cast<VLTKelDPEther>(make({{"class", "VLTKelDPEther"}, {"ip", "127.0.0.1"}}));
    // Joined before the assertion, since a fatal failure returns at once and destroying a joinable
    // thread ends the program.
    peer.join();
    ASSERT_TRUE(fixture);
    EXPECT_FALSE(std::dynamic_pointer_cast<VLTSimSocket>(fixture->socket()));
    EXPECT_EQ(fixture->revPIC(), "PIC");

    server.stopListening();
    // Cleared so that the error of the first failed creation cannot satisfy the checks on this
    // one.
    error.reset();
    EXPECT_EQ(make({{"class", "VLTKelDPEther"}, {"ip", "127.0.0.1"}}, &error), nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "error creating socket at 127.0.0.1");
}

// The "baudRate" attribute of 9600 is ignored in favour of the fixture's own speed.
TEST_F(Factory, FixtureOverSerialRunsAt19200) {
    auto fixture = std::dynamic_pointer_cast<VLTKelDPSerial>(
        make({{"class", "VLTKelDPSerial"}, {"sim", "1"}, {"bsdPath", "/dev/sim-fixture"}, {"baudRate", "9600"}}));
    ASSERT_TRUE(fixture);
    EXPECT_EQ(fixture->com()->baudRate(), 19200u);
    EXPECT_EQ(fixture->com()->interCharDelayInMicroSeconds(), 3000u);
    EXPECT_EQ(fixture->revDPRx(), "DP");

    // Without a prepared answer the simulated port only echoes the command: "&1,0000" splits into
    // two fields, not five, so no fixture is made.
    VLTSimSerial::setResponseMap({});
    foundation::ErrorPtr error;
    EXPECT_EQ(make({{"class", "VLTKelDPSerial"}, {"sim", "1"}, {"bsdPath", "/dev/sim-fixture"}}, &error), nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -21001);
    EXPECT_EQ(error->description(), "error creating KELDP with serial port /dev/sim-fixture");
}

TEST_F(Factory, RealFixtureOverSerial) {
    sim::PtyPair pty;
    std::thread device([&] {
        // Nine bytes: the "@" that wakes the fixture, sent without a line end, then the eight of
        // the version query.
        EXPECT_EQ(pty.read(9, 5s), "@&1,0000\n");
        pty.write(kVersionReply);
    });
    auto fixture = std::dynamic_pointer_cast<VLTKelDPSerial>(make({{"class", "VLTKelDPSerial"}, {"bsdPath", pty.devicePath()}}));
    device.join();
    ASSERT_TRUE(fixture);
    // Reads the speed from the terminal itself, which shows that the setting reached the device
    // and not just the port object.
    termios t{};
    tcgetattr(pty.deviceFd(), &t);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
}

}  // namespace

}  // namespace vlt_instruments_test
