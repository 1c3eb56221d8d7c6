// The EDID checksum and training steps against a console on a pseudo-terminal that behaves as a
// real one: it handles command lines in order, one at a time, so a slow command delays every
// later reply. Times are scaled down: the console's time-out is 1 s and the slow reply comes
// 1.5 s after its command (as 15 s against the time-out of 12 s: after the time-out, before the
// next command's). The real clock runs.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "bundle/OrliskVLTMethodEDIDCksmTest.h"
#include "bundle/OrliskVLTMethodLogTrainingResults.h"
#include "bundle/OrliskVLTSuiteDP.h"
#include "bundle/tests/DPTestStation.h"
#include "foundation/SystemLog.h"
#include "framework/VLTDiags.h"
#include "framework/VLTSerial.h"
#include "pty/PtyConsole.h"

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

}  // namespace
