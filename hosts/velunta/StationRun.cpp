#include "velunta/StationRun.h"

#include "foundation/Alert.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "framework/VLTCSVLogger.h"
#include "framework/VLTestMethod.h"
#include "framework/VLTestSiteManager.h"
#include "framework/VLTestSuite.h"
#include "velunta/SystemLogFile.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace host {

namespace {

std::string Describe(const foundation::ErrorPtr& error, const char* fallback) {
    return error ? error->description() : fallback;
}

bool AnyResultFailed(const std::shared_ptr<VLTResultArray>& results) {
    if (!results) return false;
    for (const auto& result : *results)
        if (result->result() == kVLTResultFail) return true;
    return false;
}

std::string Text(const std::optional<std::string>& text) { return text.value_or("(null)"); }

// Runs one step through the host contract; answers whether the flow may go on.
bool RunStep(VLTestSuite& suite, VLTestMethod& step, int32_t index, std::ostream& out) {
    foundation::ErrorPtr error;
    step.willRun(index, &error);
    bool answered = step.run(index, &error);
    bool failed = !answered || AnyResultFailed(step.aryReturn());
    if (failed && step.allowRetest()) {
        out << "    retest " << step.displayName() << "\n";
        answered = step.retest(index, &error);
        failed = !answered || AnyResultFailed(step.aryReturn());
    }
    const auto returned = step.didRun(index, &error);
    const VLTResultArray results = returned ? *returned : VLTResultArray{};
    // A step logs its own results when it answers YES; the host logs them otherwise.
    if (!answered) {
        if (const auto logger = suite.logger())
            for (const auto& result : results) logger->log(result);
    }

    out << "  " << (failed ? "FAIL " : "PASS ") << step.displayName();
    if (!answered) out << " (stopped: " << Describe(error, "no reason given") << ")";
    out << "\n";
    for (const auto& result : results) {
        if (result->result() != kVLTResultFail) continue;
        const std::string message = result->failMessage().value_or("");
        out << "        " << Text(result->testNumber()) << " " << Text(result->subTestName()) << ": "
            << (message.empty() ? "failed" : message) << "\n";
    }
    return !(failed && step.shouldStopOnFail());
}

void RunDevice(VLTestSuite& suite, const VLTFlow& flow, int device, std::ostream& out) {
    out << suite.siteName() << ", device " << device << ":\n";
    foundation::Dictionary dut;
    dut.set("device", device);
    foundation::ErrorPtr error;
    try {
        if (!suite.onDUTStart(dut, &error)) {
            out << "  could not start the device: " << Describe(error, "no reason given") << "\n";
            foundation::ErrorPtr failError;
            suite.onDUTFail(&failError);
            return;
        }
        out << "  run " << suite.currentIndex() << ", serial number " << Text(suite.currentSN()) << "\n";
        int32_t index = 0;
        for (const auto& step : flow) {
            if (!RunStep(suite, *step, ++index, out)) {
                out << "  flow stopped after " << step->displayName() << "\n";
                break;
            }
        }
        foundation::ErrorPtr endError;
        if (!suite.onDUTFinished(&endError))
            out << "  device end failed: " << Describe(endError, "no reason given") << "\n";
    } catch (const std::exception& e) {
        out << "  run broke off: " << e.what() << "\n";
        foundation::ErrorPtr exceptionError;
        suite.onException(&exceptionError);
    }
}

// Prints every alert and dismisses it at once, while it lives.
class HeadlessAlerts {
public:
    explicit HeadlessAlerts(std::ostream& out)
        : previous_(foundation::SetAlertHandler([&out](const foundation::Alert& alert) {
              out << "  alert: " << alert.messageText << " [" << alert.informativeText << "]\n";
          })) {}
    ~HeadlessAlerts() { foundation::SetAlertHandler(std::move(previous_)); }
    HeadlessAlerts(const HeadlessAlerts&) = delete;
    HeadlessAlerts& operator=(const HeadlessAlerts&) = delete;

private:
    foundation::AlertHandler previous_;
};

}  // namespace

int RunStation(const HostOptions& options, std::ostream& out, std::ostream& err) {
    if (!options.logFolder.empty()) setenv("DISPLAYPORT_LOG_DIR", options.logFolder.c_str(), 1);
    if (!options.instrumentTable.empty()) VLTestSiteManager::setTesterConfigPath(options.instrumentTable);
    std::unique_ptr<foundation::ScopedClock> clock;
    if (options.virtualClock) {
        // Starts at the real time, so the log's time stamp stays true.
        const auto start = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
        clock = std::make_unique<foundation::ScopedClock>(std::make_shared<foundation::VirtualClock>(start));
    }
    // Headless: alerts are printed and dismissed at once.
    const HeadlessAlerts alerts(out);
    // The system log waits for its file beside the CSV log; what never gets there goes to err.
    std::optional<SystemLogFile> systemLog;
    if (!options.verbose) systemLog.emplace(err);

    foundation::ErrorPtr error;
    const auto bundle = foundation::Bundle::bundleWithPath(options.bundlePath, &error);
    if (!bundle || !bundle->load(&error)) {
        if (systemLog) systemLog->Release();
        err << "cannot load the bundle " << options.bundlePath << ": " << Describe(error, "unknown error") << "\n";
        return kExitFailed;
    }
    const auto suiteClass = std::dynamic_pointer_cast<VLTestSuiteClass>(bundle->principalClass());
    if (!suiteClass) {
        if (systemLog) systemLog->Release();
        err << "the bundle " << options.bundlePath << " has no test-suite principal class\n";
        return kExitFailed;
    }

    foundation::Dictionary stationInfo;
    for (const auto& [key, value] : options.stationInfo) stationInfo.set(key, value);
    if (!suiteClass->onLoad(stationInfo, &error)) {
        if (systemLog) systemLog->Release();
        err << Describe(error, "load failed without an error") << "\n";
        return kExitFailed;
    }

    const auto manager = VLTestSiteManager::sharedInstance();
    std::string logPath;
    for (const std::string& site : manager->siteNames())
        if (const auto suite = manager->suiteForSite(site))
            if (const auto csv = std::dynamic_pointer_cast<VLTCSVLogger>(suite->logger())) logPath = csv->path();
    if (systemLog) {
        if (logPath.empty() || !systemLog->Open(SystemLogPathBeside(logPath))) {
            if (!logPath.empty()) err << "cannot write the system log beside " << logPath << "\n";
            systemLog->Release();
        }
    }
    for (const std::string& site : manager->siteNames()) {
        const auto suite = manager->suiteForSite(site);
        if (!suite) continue;
        const VLTFlowPtr flow = suite->flowForName("default");
        if (!flow) {
            out << site << ": no default flow\n";
            continue;
        }
        for (int device = 1; device <= options.devices; ++device) RunDevice(*suite, *flow, device, out);
    }

    foundation::ErrorPtr unloadError;
    const bool unloaded = suiteClass->onUnload(&unloadError);
    if (!logPath.empty()) out << "CSV log: " << logPath << "\n";
    if (systemLog && !systemLog->path().empty()) out << "System log: " << systemLog->path() << "\n";
    if (!unloaded) {
        err << "unload failed: " << Describe(unloadError, "no reason given") << "\n";
        return kExitFailed;
    }
    return kExitCompleted;
}

}  // namespace host
