// The EDID checksum and training steps against a console on a pseudo-terminal that behaves as a
// real one: it handles command lines in order, one at a time, so a slow command delays every
// later reply. Times are scaled down: the console's time-out is 1 s and the slow reply comes
// 1.5 s after its command (as 15 s against the time-out of 12 s: after the time-out, before the
// next command's). The real clock runs.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bundle/DPSimulatedResponses.h"
#include "bundle/OrliskVLTMethodEDIDCksmTest.h"
#include "bundle/OrliskVLTMethodEDIDTest.h"
#include "bundle/OrliskVLTMethodLogTrainingResults.h"
#include "bundle/OrliskVLTMethodPatternTest.h"
#include "bundle/OrliskVLTSuiteDP.h"
#include "bundle/tests/DPTestStation.h"
#include "foundation/SystemLog.h"
#include "framework/VLTDiags.h"
#include "framework/VLTKelDPEther.h"
#include "framework/VLTSerial.h"
#include "framework/VLTSimSocket.h"
#include "pty/PtyConsole.h"

namespace dp_console_in_order_test {

using namespace std::chrono_literals;

namespace {

// The slow reply misses its own time-out and comes well within the next command's, with half a
// time-out of margin either way, so a busy machine does not turn one into the other.
constexpr auto kTimeOut = 1000ms;
constexpr auto kSlow = 1500ms;

// The console's output for a command: the unit's lane pre-emphasis is 7 and 9, its EDID checksum
// 0xC5.
std::string OutputOf(const std::string& command) {
    if (command.find("get_edid cksm") != std::string::npos) return "checksum = 0xC5\r\n";
    if (command.find("swing") != std::string::npos) return "0\r\n";
    if (command.find("lane-1-preemphasis") != std::string::npos) return "7\r\n";
    if (command.find("lane-2-preemphasis") != std::string::npos) return "9\r\n";
    return "";
}

// Each command line is answered in turn, after `slow` for the command given, 20 ms for the others,
// with the echo, its output and the prompt.
sim::ConsoleScript InOrder(const std::string& slowCommand) {
    return [slowCommand](const std::string& command) -> std::vector<sim::ConsolePiece> {
        return {{command + "\r\n" + OutputOf(command) + ":-) ", command == slowCommand ? kSlow : 20ms}};
    };
}

// The checksum step, then the training step (lane pre-emphasis limits 0 to 3), on one site.
class InOrderConsoleSteps : public ::testing::Test {
protected:
    std::vector<VLTestResultPtr> Run(const sim::PtyConsole& console) {
        auto port = std::make_shared<VLTSerial>(console.path());
        port->setTimeOutInSeconds(0);  // reads and the discard before a command take what is there
        EXPECT_TRUE(port->open(nullptr));
        auto diags = VLTDiags::initWithPort(port);
        diags->setTimeOutInSeconds(std::chrono::duration<double>(kTimeOut).count());
        auto suite = std::make_shared<OrliskVLTSuiteDP>("Site1");
        suite->addResource(diags, "diags");
        suite->siteAttributes().set("DockName", "Dock");
        suite->setLogger(std::make_shared<dptest::RecordingLogger>());
        std::vector<VLTestResultPtr> results;
        auto run = [&](VLTestMethod& step) {
            foundation::ErrorPtr error;
            step.willRun(1, &error);
            step.run(1, &error);
            for (const auto& result : *step.didRun(1, &error)) results.push_back(result);
        };
        OrliskVLTMethodEDIDCksmTest checksum(suite, suite->resources(), "cksm",
                                             {dptest::Station::expecting("cksm", "0xC5")});
        run(checksum);
        OrliskVLTMethodLogTrainingResults training(
            suite, suite->resources(), "training",
            {dptest::Station::expecting("swing 1", ""), dptest::Station::between("pre 1", 0, 3),
             dptest::Station::expecting("swing 2", ""), dptest::Station::between("pre 2", 0, 3)});
        run(training);
        return results;
    }

    const foundation::AlertHandler previous_ = foundation::SetAlertHandler([](const foundation::Alert&) {});
    ~InOrderConsoleSteps() override { foundation::SetAlertHandler(previous_); }
};

// The checksum query's reply comes after its time-out, while the first swing query waits: it is
// discarded, and every later check reads the reply to its own command.
TEST_F(InOrderConsoleSteps, ALateChecksumReplyAnswersNoLaterCommand) {
    const sim::PtyConsole console(InOrder("device --execute get_edid cksm"));
    foundation::SystemLogCapture log;
    const auto results = Run(console);
    dptest::ExpectRows(results, {{"1.1", 0, "run time error"},
                         {"1.1", 1, "0"},
                         {"1.2", 0, "7.000000"},
                         {"1.3", 1, "0"},
                         {"1.4", 0, "9.000000"}});
    EXPECT_EQ(results[0]->failMessage(), "error sending diags command to read EDID cksm");
    EXPECT_TRUE(log.contains("{Diags_Discard " + console.path() + "}: device --execute get_edid cksm\r\nchecksum = 0xC5"));
}

// The reply to a command whose reply is ignored comes late, while the next command waits: it is
// discarded, and the checksum is read from the checksum query's own reply.
TEST_F(InOrderConsoleSteps, ALateReplyToAnIgnoredCommandAnswersNoLaterCommand) {
    const sim::PtyConsole console(InOrder("device --key DisplayPort@Dock --execute do_sw_training 1 1.62"));
    foundation::SystemLogCapture log;
    const auto results = Run(console);
    dptest::ExpectRows(results, {{"1.1", 1, "1"},  // matched
                         {"1.1", 1, "0"},
                         {"1.2", 0, "7.000000"},
                         {"1.3", 1, "0"},
                         {"1.4", 0, "9.000000"}});
    EXPECT_TRUE(log.contains("{Diags_Discard " + console.path() + "}: device --key DisplayPort@Dock --execute do_sw_training"));
}

// ---- The same console bytes, whatever their timing --------------------------------------

// The console of a good unit: the pattern step's commands print nothing, the EDID dump is the
// sample block, the checksum 0xC5, the swings 0 and the pre-emphases 1 and 2 (limits 0 to 3).
std::vector<sim::ConsolePiece> GoodUnit(const std::string& command) {
    if (command == "device --execute get_edid") {
        std::string dump = dp::kSampleEDIDDump;
        return {{dump.substr(0, dump.rfind(VLTDiags::kPrompt)) + ":-) "}};
    }
    std::string output;
    if (command.find("get_edid cksm") != std::string::npos) output = "checksum = 0xC5\r\n";
    if (command.find("swing") != std::string::npos) output = "0\r\n";
    if (command.find("lane-1-preemphasis") != std::string::npos) output = "1\r\n";
    if (command.find("lane-2-preemphasis") != std::string::npos) output = "2\r\n";
    return {{command + "\r\n" + output + ":-) "}};
}

// The real clock, whose waits of a second or more (the pattern step's 3 s for the picture to
// settle) pass at once: the console's timing is what the test is about.
class ShortWaitsClock : public foundation::SystemClock {
public:
    void sleepFor(Duration duration) override {
        if (duration < std::chrono::seconds(1)) SystemClock::sleepFor(duration);
    }
};

// The verdict of each sub-test of the pattern, EDID, EDID checksum and training steps, run against
// the console: "<number> <code> <actual>".
std::vector<std::string> Verdicts(const sim::PtyConsole& console) {
    auto port = std::make_shared<VLTSerial>(console.path());
    port->setTimeOutInSeconds(0);
    port->setInterCharDelayInMicroSeconds(0);
    EXPECT_TRUE(port->open(nullptr));
    auto diags = VLTDiags::initWithPort(port);
    diags->setTimeOutInSeconds(5);
    auto suite = std::make_shared<OrliskVLTSuiteDP>("Site1");
    suite->addResource(diags, "diags");
    suite->addResource(VLTKelDPEther::initWithSocket(VLTSimSocket::init("127.0.0.1", 9760)), "davdp");
    suite->siteAttributes().set("DockName", "Dock");
    suite->setLogger(std::make_shared<dptest::RecordingLogger>());
    foundation::Dictionary params;
    params.set("speed", "2.7");
    params.set("lane", "2");
    params.set("mode", "1920x1080");
    using dptest::Station;
    OrliskVLTMethodPatternTest pattern(suite, suite->resources(), "pattern",
                                       {Station::expecting("s1", "01D3"), Station::expecting("s2", "ADF7"),
                                        Station::expecting("s3", "C3E4"), Station::expecting("c2", "0066"),
                                        Station::expecting("c3", "0025")});
    pattern.setParams(params);
    OrliskVLTMethodEDIDTest edid(suite, suite->resources(), "edid", {Station::expecting("edid", dp::kSampleEDIDExpected)});
    OrliskVLTMethodEDIDCksmTest checksum(suite, suite->resources(), "cksm", {Station::expecting("cksm", "0xC5")});
    OrliskVLTMethodLogTrainingResults training(
        suite, suite->resources(), "training",
        {Station::expecting("swing 1", ""), Station::between("pre 1", 0, 3), Station::expecting("swing 2", ""),
         Station::between("pre 2", 0, 3)});
    std::vector<std::string> verdicts;
    for (VLTestMethod* step : std::initializer_list<VLTestMethod*>{&pattern, &edid, &checksum, &training}) {
        foundation::ErrorPtr error;
        step->willRun(1, &error);
        step->run(1, &error);
        for (const auto& result : *step->didRun(1, &error))
            verdicts.push_back(result->testNumber().value_or("") + " " + std::to_string(result->result()) + " " +
                               result->actual().value_or(""));
    }
    return verdicts;
}

// A status line 0, 5, 15 or 40 ms after each prompt, or the prompt printed twice: whether it
// comes in the read of the reply or after it, it is never part of the reply, so a good unit
// passes every check, run after run.
TEST(ConsoleTiming, AGoodUnitPassesWhateverFollowsItsPrompts) {
    std::map<std::string, std::string> fixture;
    for (const auto& [command, reply] : dp::FixtureResponses()) fixture[command] = reply;
    const std::string reply = "&4,8,1,003C,00000000,00000000,00000000,P,";
    fixture["&3,8,2,0010,00000066,00000000,00000000,FFFFFFFFFFFFFFFFFFFFFFFF\n"] = reply + "FFFF0066,0,0,FFFFFFFF\n";
    fixture["&3,8,3,0010,00000025,00000000,00000000,FFFFFFFFFFFFFFFFFFFFFFFF\n"] = reply + "FFFF0025,0,0,FFFFFFFF\n";
    foundation::Dictionary map;
    for (const auto& [command, text] : fixture) map.set(command, text);
    VLTSimSocket::setResponseMap(map);
    foundation::ScopedClock clock(std::make_shared<ShortWaitsClock>());
    const foundation::AlertHandler previous = foundation::SetAlertHandler([](const foundation::Alert&) {});
    const foundation::SystemLogCapture quiet;

    const std::vector<std::string> passed = {
        "1.1 1 1", "1.2 1 1", "1.3 1 1", "1.4 1 1", "1.5 1 1",  // pattern
        "1.1 1 1",                                               // EDID
        "1.1 1 1",                                               // checksum
        "1.1 1 0", "1.2 1 1.000000", "1.3 1 0", "1.4 1 2.000000"};
    const struct {
        const char* stray;
        std::chrono::milliseconds after;
    } cases[] = {{"status: link trained\r\n", 0ms},  {"status: link trained\r\n", 5ms},
                 {"status: link trained\r\n", 15ms}, {"status: link trained\r\n", 40ms},
                 {":-) ", 0ms}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stray) + std::to_string(c.after.count()));
        const sim::PtyConsole console(sim::WithStrayLine(GoodUnit, c.stray, c.after));
        for (int run = 0; run < 20; ++run) {
            SCOPED_TRACE(run);
            ASSERT_EQ(Verdicts(console), passed);
        }
    }
    foundation::SetAlertHandler(previous);
}

}  // namespace

}  // namespace dp_console_in_order_test
