#pragma once
// A one-site station on simulated transports for the plug-in's tests: a console and a fixture
// whose replies the test scripts, the suite with a recording logger, a virtual clock and an
// alert recorder.

#include <gtest/gtest.h>

#include "foundation/Alert.h"
#include "foundation/Clock.h"
#include "framework/VLTDiags.h"
#include "framework/VLTKelDPEther.h"
#include "framework/VLTLogger.h"
#include "framework/VLTSimSerial.h"
#include "framework/VLTSimSocket.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bundle/DPSimulatedResponses.h"
#include "bundle/OrliskVLTSuiteDP.h"

namespace dptest {

using Replies = std::vector<std::pair<std::string, std::string>>;

class RecordingLogger : public VLTLogger {
public:
    void log(const VLTestResultPtr& result) override { logged.push_back(result); }
    void startDevice(const foundation::Dictionary& attributes) override { started.push_back(attributes); }
    std::vector<VLTestResultPtr> logged;
    std::vector<foundation::Dictionary> started;
};

// The virtual clock, keeping the waits of a second or more in seconds (the console's 10 ms
// polls left out). The steps sleep on the test's thread.
class WaitRecordingClock : public foundation::VirtualClock {
public:
    void sleepFor(Duration duration) override {
        if (duration >= std::chrono::seconds(1)) waits.push_back(std::chrono::duration<double>(duration).count());
        VirtualClock::sleepFor(duration);
    }
    std::vector<double> waits;
};

struct StepRun {
    bool answered = false;
    foundation::ErrorPtr error;
    std::vector<VLTestResultPtr> results;
};

class Station {
public:
    // The simulated station's replies, with the given ones added or replacing theirs (commands
    // without their "\n").
    explicit Station(const Replies& console = {}, const Replies& fixture = {}) {
        previousAlerts_ = foundation::SetAlertHandler([this](const foundation::Alert& a) { alerts.push_back(a.messageText); });
        VLTSimSerial::setResponseMap(Map(dp::ConsoleResponses(), console));
        VLTSimSocket::setResponseMap(Map(dp::FixtureResponses(), fixture));
        port = std::make_shared<VLTSimSerial>("/dev/sim.test");
        port->open(nullptr);
        diags = VLTDiags::initWithPort(port);
        davdp = VLTKelDPEther::initWithSocket(VLTSimSocket::init("127.0.0.1", 9760));
        suite = std::make_shared<OrliskVLTSuiteDP>("Site1");
        suite->addResource(diags, "diags");
        suite->addResource(davdp, "davdp");
        suite->siteAttributes().set("DockName", "Dock");
        suite->setCurrentSN("C02TEST");
        suite->setLogger(logger);
    }
    ~Station() { foundation::SetAlertHandler(std::move(previousAlerts_)); }

    template <class Step>
    std::shared_ptr<Step> make(const std::vector<VLTSubTestInfo>& subTests, const foundation::Dictionary& params = {}) {
        auto step = std::make_shared<Step>(suite, suite->resources(), "step", subTests);
        step->setParams(params);
        return step;
    }

    StepRun run(VLTestMethod& step) {
        StepRun run;
        step.willRun(3, &run.error);
        run.answered = step.run(3, &run.error);
        run.results = *step.didRun(3, &run.error);
        return run;
    }

    const std::vector<double>& waits() const { return clock->waits; }

    static VLTSubTestInfo expecting(const std::string& name, const std::string& expected) {
        return VLTSubTestInfo::subTestInfo(name, 1, expected, std::nullopt);
    }
    static VLTSubTestInfo between(const std::string& name, double low, double high) {
        return VLTSubTestInfo::subTestinfo(name, 1, low, high, std::nullopt);
    }

    std::shared_ptr<WaitRecordingClock> clock = std::make_shared<WaitRecordingClock>();
    foundation::ScopedClock useClock{clock};
    std::vector<std::string> alerts;
    std::shared_ptr<VLTSimSerial> port;
    std::shared_ptr<VLTDiags> diags;
    std::shared_ptr<VLTKelDPEther> davdp;
    std::shared_ptr<OrliskVLTSuiteDP> suite;
    std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();

private:
    static foundation::Dictionary Map(const dp::ResponseTable& base, const Replies& changes) {
        foundation::Dictionary map;
        for (const auto& [command, reply] : base) map.set(command, reply);
        for (const auto& [command, reply] : changes) map.set(command + "\n", reply);
        return map;
    }

    foundation::AlertHandler previousAlerts_;
};

// A recorded result as a test expects it.
struct Row {
    std::string testNumber;
    int32_t code;
    std::string actual;
};

inline void ExpectRows(const std::vector<VLTestResultPtr>& results, const std::vector<Row>& rows) {
    ASSERT_EQ(results.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].testNumber);
        EXPECT_EQ(results[i]->testNumber(), rows[i].testNumber);
        EXPECT_EQ(results[i]->result(), rows[i].code);
        EXPECT_EQ(results[i]->actual(), rows[i].actual);
    }
}

// A console reply that never shows the prompt: the console times out.
inline const char* const kNoPrompt = "no prompt";

}  // namespace dptest
