// The EDID checksum and training steps against a console on a pseudo-terminal that behaves as a
// real one: it handles command lines in order, one at a time, so a slow command delays every
// later reply. Times are scaled down: the console's time-out is 0.5 s and the slow reply comes
// 0.625 s after its command (as 15 s against the time-out of 12 s). The real clock runs.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "bundle/OrliskVLTMethodEDIDCksmTest.h"
#include "bundle/OrliskVLTMethodLogTrainingResults.h"
#include "bundle/OrliskVLTSuiteDP.h"
#include "bundle/tests/DPTestStation.h"
#include "foundation/SystemLog.h"
#include "framework/VLTDiags.h"
#include "framework/VLTSerial.h"
#include "pty/PtyPair.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kTimeOut = 500ms;
constexpr auto kSlow = 625ms;

// Plays the console: each command line is answered in turn, after its delay (`slow` for the
// commands given there, 20 ms for the others), with the echo, its output and the prompt. The
// unit's lane pre-emphasis is 7 and 9, its EDID checksum 0xC5.
class InOrderConsole {
public:
    explicit InOrderConsole(std::map<std::string, std::chrono::milliseconds> slow)
        : slow_(std::move(slow)), thread_([this] { Serve(); }) {}
    ~InOrderConsole() {
        stop_ = true;
        thread_.join();
    }
    const std::string& path() const { return pty_.devicePath(); }

private:
    static std::string OutputOf(const std::string& command) {
        if (command.find("get_edid cksm") != std::string::npos) return "checksum = 0xC5\r\n";
        if (command.find("swing") != std::string::npos) return "0\r\n";
        if (command.find("lane-1-preemphasis") != std::string::npos) return "7\r\n";
        if (command.find("lane-2-preemphasis") != std::string::npos) return "9\r\n";
        return "";
    }
    void Serve() {
        std::string held;
        while (!stop_) {
            pollfd p{pty_.peerFd(), POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char chunk[512];
            const ssize_t n = ::read(pty_.peerFd(), chunk, sizeof chunk);
            if (n <= 0) continue;
            held.append(chunk, static_cast<size_t>(n));
            for (size_t end; !stop_ && (end = held.find('\n')) != std::string::npos;) {
                const std::string command = held.substr(0, end);
                held.erase(0, end + 1);
                const auto found = slow_.find(command);
                const auto delay = found == slow_.end() ? 20ms : found->second;
                for (auto waited = 0ms; waited < delay && !stop_; waited += 5ms) std::this_thread::sleep_for(5ms);
                pty_.write(command + "\r\n" + OutputOf(command) + ":-) ");
            }
        }
    }

    sim::PtyPair pty_;
    std::map<std::string, std::chrono::milliseconds> slow_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Row {
    std::string testNumber;
    int32_t code;
    std::string actual;
};

// The checksum step, then the training step (lane pre-emphasis limits 0 to 3), on one site.
class InOrderConsoleSteps : public ::testing::Test {
protected:
    std::vector<VLTestResultPtr> Run(const InOrderConsole& console) {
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

    static void ExpectRows(const std::vector<VLTestResultPtr>& results, const std::vector<Row>& rows) {
        ASSERT_EQ(results.size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(rows[i].testNumber);
            EXPECT_EQ(results[i]->testNumber(), rows[i].testNumber);
            EXPECT_EQ(results[i]->result(), rows[i].code);
            EXPECT_EQ(results[i]->actual(), rows[i].actual);
        }
    }

    const foundation::AlertHandler previous_ = foundation::SetAlertHandler([](const foundation::Alert&) {});
    ~InOrderConsoleSteps() override { foundation::SetAlertHandler(previous_); }
};

// The checksum query's reply comes after its time-out, while the first swing query waits: it is
// discarded, and every later check reads the reply to its own command.
TEST_F(InOrderConsoleSteps, ALateChecksumReplyAnswersNoLaterCommand) {
    const InOrderConsole console({{"device --execute get_edid cksm", kSlow}});
    foundation::SystemLogCapture log;
    const auto results = Run(console);
    ExpectRows(results, {{"1.1", 0, "run time error"},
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
    const InOrderConsole console({{"device --key DisplayPort@Dock --execute do_sw_training 1 1.62", kSlow}});
    foundation::SystemLogCapture log;
    const auto results = Run(console);
    ExpectRows(results, {{"1.1", 1, "1"},  // matched
                         {"1.1", 1, "0"},
                         {"1.2", 0, "7.000000"},
                         {"1.3", 1, "0"},
                         {"1.4", 0, "9.000000"}});
    EXPECT_TRUE(log.contains("{Diags_Discard " + console.path() + "}: device --key DisplayPort@Dock --execute do_sw_training"));
}

}  // namespace
