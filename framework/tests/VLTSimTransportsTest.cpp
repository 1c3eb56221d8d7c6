// The simulated transports: class-wide response maps, reply delays on the virtual clock, and the
// scripted text device.

#include "foundation/Clock.h"
#include "foundation/PropertyList.h"
#include "foundation/SystemLog.h"
#include "framework/VLTAsciiReadWriteSimDevice.h"
#include "framework/VLTSimSerial.h"
#include "framework/VLTSimSocket.h"
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "framework/VLTUtil.h"

namespace vlt_sim_transports_test {

using namespace std::chrono_literals;

namespace {

// Exercises transports that answer from tables. The serial port and the socket look up the last
// written command in a map shared by their whole class, and the reply becomes readable once the
// delay has passed on the virtual clock. The fixture sets both maps before each of its tests,
// since a map set by one test would otherwise carry over to the next. The text device instead
// loads its own answers from a property list, and replies by command or, in script mode, in list
// order.
class SimTransports : public ::testing::Test {
protected:
    void SetUp() override {
        VLTSimSerial::setResponseMap({{"sn\n", "sn\r\n123456789\r\n:-) "}, {"ver\n", "1.0\n:-)"}});
        VLTSimSocket::setResponseMap({{"&1,0000\n", "&1,A,B,C,D\r\n"}});
    }
    std::shared_ptr<foundation::VirtualClock> clock_ = std::make_shared<foundation::VirtualClock>();
    // Must stay below clock_: members are built in order of declaration, and this one needs the
    // finished clock.
    foundation::ScopedClock useClock_{clock_};
};

TEST_F(SimTransports, SerialNeedsToBeOpen) {
    VLTSimSerial port("/dev/sim0");
    EXPECT_FALSE(port.isOpen());
    foundation::ErrorPtr error;
    EXPECT_EQ(port.read(100, &error), std::nullopt);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), VLTFrameworkErrorDomain);
    EXPECT_EQ(error->code(), -10001);
    EXPECT_EQ(error->description(), "sim serial port is not open!");

    foundation::SystemLogCapture log;
    EXPECT_TRUE(port.open(nullptr));
    EXPECT_TRUE(port.close(nullptr));
    EXPECT_TRUE(log.contains("open on sim serial at /dev/sim0 called"));
    EXPECT_TRUE(log.contains("close on sim serial at /dev/sim0 called"));
    // Cleared so that the check after the write cannot pass on the error left by the read.
    error.reset();
    EXPECT_FALSE(port.write("sn\n", &error));
    ASSERT_TRUE(error);
    // A refused write has code -10000 and a refused read -10001, with the same description.
    EXPECT_EQ(error->code(), -10000);
    EXPECT_EQ(error->description(), "sim serial port is not open!");
}

TEST_F(SimTransports, SerialAnswersOnceFromTheMapOrWithTheEchoAndThePrompt) {
    VLTSimSerial port("/dev/sim0");
    port.open(nullptr);
    foundation::SystemLogCapture log;
    struct Case {
        const char* command;
        const char* reply;
    } cases[] = {
        {"sn\n", "sn\r\n123456789\r\n:-) "},
        {"ver\n", "1.0\n:-)"},
        {"unknown\n", "unknown\n:-)"},  // the echo and the prompt
        {"sn", "sn\n:-)"},         // the entry was made with the terminator
    };
    for (const Case& c : cases) {
        EXPECT_EQ(port.read(5000, nullptr), "") << "nothing before the write";
        port.write(c.command, nullptr);
        // A command without an entry comes back with one line feed before the prompt, whether it
        // was sent with one ("unknown\n") or without ("sn").
        EXPECT_EQ(port.read(5000, nullptr), c.reply) << c.command;
        EXPECT_EQ(port.read(5000, nullptr), "") << "the exchange is over";
    }
    EXPECT_TRUE(log.contains("{Sim_Serial_Write /dev/sim0}: ver\n"));
    EXPECT_TRUE(log.contains("{Sim_Serial_Read /dev/sim0}: 1.0\n:-)"));
    // The last write before a read wins.
    port.write("ver\n", nullptr);
    port.write("sn\n", nullptr);
    // The reply to "ver\n" is gone, not queued. The line read also returns the whole reply, past
    // its first line end.
    EXPECT_EQ(port.readLine(0, nullptr), "sn\r\n123456789\r\n:-) ");
}

TEST_F(SimTransports, RepliesComeAfterTheDelay) {
    VLTSimSerial port("/dev/sim0");
    port.open(nullptr);
    port.setDelayTimeInSeconds(0.5);
    port.write("ver\n", nullptr);
    clock_->advance(100ms);
    // 100 ms is short of the 500 ms delay. The early read does not use up the reply, which is
    // there at 600 ms.
    EXPECT_EQ(port.read(5000, nullptr), "");
    clock_->advance(500ms);
    EXPECT_EQ(port.read(5000, nullptr), "1.0\n:-)");

    auto socket = VLTSimSocket::init("10.0.0.2", 9760);
    socket->setDelayTimeInSeconds(0.5);
    socket->write("&1,0000\n", nullptr);
    clock_->advance(100ms);
    EXPECT_EQ(socket->read(nullptr), "");
    clock_->advance(500ms);
    EXPECT_EQ(socket->readLine(nullptr), "&1,A,B,C,D\r\n");
}

TEST_F(SimTransports, PortsShareTheirClassMap) {
    VLTSimSerial a("/dev/simA"), b("/dev/simB");
    a.open(nullptr);
    b.open(nullptr);
    a.write("sn\n", nullptr);
    // Both writes come before either read, so each port must keep its own pending command although
    // the map is shared.
    b.write("sn\n", nullptr);
    EXPECT_EQ(a.read(5000, nullptr), "sn\r\n123456789\r\n:-) ");
    EXPECT_EQ(b.read(5000, nullptr), "sn\r\n123456789\r\n:-) ");
    // A new map replaces the old one for every port.
    VLTSimSerial::setResponseMap({{"sn\n", "other"}});
    // The ports opened earlier use the new map at once, without being reopened.
    a.write("sn\n", nullptr);
    EXPECT_EQ(a.read(5000, nullptr), "other");
}

TEST_F(SimTransports, SocketKeepsAnsweringTheLastCommand) {
    foundation::SystemLogCapture log;
    auto socket = VLTSimSocket::init("10.0.0.2", 9760);
    EXPECT_TRUE(log.contains("sim socket for 10.0.0.2:9760 opned"));
    EXPECT_EQ(socket->strIPAddr(), "10.0.0.2");
    EXPECT_TRUE(socket->WaitForConnection());
    EXPECT_EQ(socket->read(nullptr), "") << "nothing before the first write";
    socket->write("&1,0000\n", nullptr);
    EXPECT_EQ(socket->read(nullptr), "&1,A,B,C,D\r\n");
    // The socket does not use up its reply, unlike the serial port, and the reply is returned
    // whole although it contains no "x".
    EXPECT_EQ(socket->readUntil("x", nullptr), "&1,A,B,C,D\r\n");
    socket->write("&9\n", nullptr);
    EXPECT_EQ(socket->readLine(nullptr), "no reponse set up for &9\n");
    EXPECT_TRUE(log.contains("{Sim_Socket_Write 10.0.0.2}: &9\n"));
    EXPECT_TRUE(log.contains("{Sim_Socket_Read 10.0.0.2}: no reponse set up for &9\n"));
}

class ScriptedDevice : public ::testing::Test {
protected:
    // The list has one table looked up by command and one script read in order; a device loads
    // both when it is constructed.
    void SetUp() override {
        path_ = std::filesystem::temp_directory_path() / ("scripted-" + std::to_string(getpid()) + ".plist");
        foundation::Dictionary root{{"challenges", foundation::Dictionary{{"*IDN?\r", "ACME,DMM,1,2"}}},
                                    {"script", foundation::Array{"one", "two", "three"}}};
        ASSERT_TRUE(foundation::writePropertyList(root, path_, foundation::PropertyListFormat::Xml, nullptr));
    }
    void TearDown() override { std::filesystem::remove(path_); }
    std::string path_;
};

TEST_F(ScriptedDevice, AnswersByCommandOrFromTheScript) {
    VLTAsciiReadWriteSimDevice device(path_);
    device.write("*IDN?\r", nullptr);
    EXPECT_EQ(device.read(0, nullptr), "ACME,DMM,1,2");
    device.write("*IDN?", nullptr);
    // The lookup is exact: without the carriage return the command has no entry.
    EXPECT_EQ(device.read(0, nullptr), std::nullopt);
    device.addResponse("ok", "*IDN?");
    // No new write is needed, because the answer is looked up at read time for the last command
    // written.
    EXPECT_EQ(device.read(0, nullptr), "ok");

    device.setInScript(true);
    for (const char* expected : {"one", "two", "three"}) {
        device.write("whatever", nullptr);
        // In script mode the command does not matter; each read moves on to the next entry.
        EXPECT_EQ(device.read(0, nullptr), expected);
    }
    EXPECT_EQ(device.read(0, nullptr), std::nullopt);
    EXPECT_EQ(device.read(0, nullptr), std::nullopt);
    // The index stays on the last of the three entries however many reads fail after it, so an
    // entry added at 3 is the next one read.
    EXPECT_EQ(device.currentScriptIndex(), 2);
    device.insertResponse("four", 3);
    EXPECT_EQ(device.read(0, nullptr), "four");
    EXPECT_TRUE(device.close(nullptr));
}

TEST_F(ScriptedDevice, InsertOutsideTheScriptIsIgnored) {
    VLTAsciiReadWriteSimDevice device(path_);
    foundation::SystemLogCapture log;
    device.insertResponse("x", -1);
    // Positions 0 to 3 are valid for three entries, 3 meaning append. Each refused insert leaves
    // one line in the log.
    device.insertResponse("x", 4);
    EXPECT_EQ(device.scriptResponses().size(), 3u);
    EXPECT_EQ(log.lines().size(), 2u);
    device.insertResponse("zero", 0);
    device.setInScript(true);
    // The index starts at -1 and moves before reading, so the first read takes entry 0, the one
    // just inserted.
    EXPECT_EQ(device.read(0, nullptr), "zero");
}

TEST(ScriptedDeviceFile, MissingFileLeavesBothContainersEmpty) {
    VLTAsciiReadWriteSimDevice device("/nonexistent/device.plist");
    EXPECT_TRUE(device.responses().empty());
    EXPECT_TRUE(device.scriptResponses().empty());
    EXPECT_EQ(device.currentScriptIndex(), -1);
    EXPECT_FALSE(device.inScript());
    device.setInScript(true);
    EXPECT_EQ(device.read(0, nullptr), std::nullopt);
}

}  // namespace

}  // namespace vlt_sim_transports_test
