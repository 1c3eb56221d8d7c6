#include "velunta/StationRun.h"

#include "foundation/Alert.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "framework/VLTCSVLogger.h"
#include "framework/VLTFileUtil.h"
#include "framework/VLTInstrumentFactory.h"
#include "framework/VLTestMethod.h"
#include "framework/VLTestSiteManager.h"
#include "framework/VLTestSuite.h"
#include "framework/VLTUtil.h"
#include "velunta/SignalWatch.h"
#include "velunta/SystemLogFile.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// What the record of a run that a signal ends calls the suite's end of a device (its CSV row's test).
constexpr std::string_view kDeviceEnd = "device end";

// What a unit's row that is no step's says: the unit, where it stopped, and why.
struct UnitEndRow {
    int32_t runIndex = 0;
    std::optional<std::string> serialNumber, site, test;
    int32_t testNumber = 0;
    std::string outcome;  // sub-test and value: "did not start", "interrupted", ...
    std::string message;
};

// Logs the row that says how a unit ended when its steps' rows do not (it did not start, did not
// end, broke off or was interrupted): result fail, so its rows never read as a finished unit.
void LogUnitEnd(VLTLogger& logger, const UnitEndRow& end) {
    auto row = std::make_shared<VLTestResult>();
    row->setRunIndex(end.runIndex);
    row->setSerialNumber(end.serialNumber);
    row->setSiteName(end.site);
    row->setTestName(end.test);
    row->setSubTestName(end.outcome);
    row->setTestNumber(std::to_string(end.testNumber) + ".0");
    row->setActual(end.outcome);
    row->setResult(kVLTResultFail);
    row->setFailMessage(end.message);
    logger.log(row);
}

// What the record calls the suite's start of a device (the CSV row's test of a unit that did not start).
constexpr std::string_view kDeviceStart = "device start";

// The unit (device under test) whose flow runs, for the record of a run that a signal ends: set
// by the host's thread, read by the signal's.
class UnitInProgress {
public:
    // The device started: its rows go to `logger` with its run index, serial number and site.
    void begin(const VLTestSuite& suite, int device) {
        std::lock_guard<std::mutex> lock(mutex_);
        logger_ = suite.logger();
        runIndex_ = suite.currentIndex();
        serialNumber_ = suite.currentSN();
        site_ = suite.siteName();
        device_ = device;
        step_.reset();
        stepIndex_ = 0;
        ending_ = false;
    }
    void step(const std::string& name, int32_t index) {
        std::lock_guard<std::mutex> lock(mutex_);
        step_ = name;
        stepIndex_ = index;
        ending_ = false;
    }
    // The flow is over and the device end runs: numbered after the last step that ran.
    void ending() {
        std::lock_guard<std::mutex> lock(mutex_);
        step_ = std::string(kDeviceEnd);
        ++stepIndex_;
        ending_ = true;
    }
    // The device ended: no unit is in progress.
    void end() {
        std::lock_guard<std::mutex> lock(mutex_);
        logger_.reset();
        device_ = 0;
    }

    // The signal's record: the line for the system log and standard error and, while a unit is
    // in progress, its CSV row: sub-test "interrupted", actual "interrupted", result fail.
    std::string interrupt(int signal) {
        const std::string name = std::string("SIG") + (sigabbrev_np(signal) ? sigabbrev_np(signal) : std::to_string(signal).c_str());
        std::lock_guard<std::mutex> lock(mutex_);
        std::string line = "run interrupted by " + name;
        if (device_ == 0) return line;
        line += " during " + Text(site_) + ", device " + std::to_string(device_) + " (run " + std::to_string(runIndex_) +
                ", serial number " + Text(serialNumber_) +
                (ending_ ? "), " + std::string(kDeviceEnd) : step_ ? "), step " + *step_ : ")") + ": the device did not finish";
        if (logger_) LogUnitEnd(*logger_, {runIndex_, serialNumber_, site_, step_, stepIndex_, "interrupted", "run interrupted by " + name});
        return line;
    }

    // The device's end failed, or its run broke off (`outcome`): its row, for the step under way
    // or the device end. No unit is in progress after it.
    void fail(const std::string& outcome, const std::string& message) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (logger_) LogUnitEnd(*logger_, {runIndex_, serialNumber_, site_, step_, stepIndex_, outcome, message});
        logger_.reset();
        device_ = 0;
    }

private:
    std::mutex mutex_;
    std::shared_ptr<VLTLogger> logger_;
    int32_t runIndex_ = 0;
    std::optional<std::string> serialNumber_, site_, step_;
    int device_ = 0;  // 0: no unit in progress
    int32_t stepIndex_ = 0;
    bool ending_ = false;  // the device end runs: step_ names it
};

// The logs the run has written so far, for the record's last lines: whether the run reaches its
// end or a signal ends it. Set by the host's thread, read by the signal's.
class LogsWritten {
public:
    void setCsv(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        csv_ = path;
    }
    void setSystem(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        system_ = path;
    }
    std::string lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string text;
        if (!csv_.empty()) text += "CSV log: " + csv_ + "\n";
        if (!system_.empty()) text += "System log: " + system_ + "\n";
        return text;
    }

private:
    mutable std::mutex mutex_;
    std::string csv_, system_;
};

// Runs one step through the host contract; answers whether the flow may go on, and sets
// `passed` to whether the step passed.
bool RunStep(VLTestSuite& suite, VLTestMethod& step, int32_t index, std::ostream& out, bool& passed) {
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
    passed = !failed;
    return !(failed && step.shouldStopOnFail());
}

// The row of a unit that did not start: under the attributes its start gives them (the station's,
// then the site's), with the run index drawn for it and no serial number unless it was read.
void LogNotStarted(VLTestSuite& suite, const std::string& reason) {
    const auto logger = suite.logger();
    if (!logger) return;
    foundation::Dictionary attributes;
    attributes.addEntriesFrom(VLTestSiteManager::sharedInstance()->stationAttributes());
    attributes.addEntriesFrom(suite.siteAttributes());
    logger->startDevice(attributes);
    LogUnitEnd(*logger, {suite.currentIndex(), suite.currentSN(), suite.siteName(), std::string(kDeviceStart), 0,
                         "did not start", reason});
}

// Runs the flow on one device; answers whether it started, every step passed and it ended well.
bool RunDevice(VLTestSuite& suite, const VLTFlow& flow, int device, std::ostream& out, UnitInProgress& unit) {
    out << suite.siteName() << ", device " << device << ":\n";
    foundation::Dictionary dut;
    dut.set("device", device);
    foundation::ErrorPtr error;
    bool passed = true;
    bool started = false;
    try {
        if (!suite.onDUTStart(dut, &error)) {
            const std::string reason = Describe(error, "no reason given");
            out << "  could not start the device: " << reason << "\n";
            LogNotStarted(suite, reason);
            foundation::ErrorPtr failError;
            suite.onDUTFail(&failError);
            return false;
        }
        started = true;
        out << "  run " << suite.currentIndex() << ", serial number " << Text(suite.currentSN()) << "\n";
        unit.begin(suite, device);
        int32_t index = 0;
        for (const auto& step : flow) {
            unit.step(step->displayName(), index + 1);
            bool stepPassed = true;
            const bool goOn = RunStep(suite, *step, ++index, out, stepPassed);
            passed = passed && stepPassed;
            if (!goOn) {
                out << "  flow stopped after " << step->displayName() << "\n";
                break;
            }
        }
        foundation::ErrorPtr endError;
        unit.ending();
        if (suite.onDUTFinished(&endError)) {
            unit.end();
        } else {
            const std::string reason = Describe(endError, "no reason given");
            unit.fail("did not end", reason);  // the unit may still be powered: its row is no pass
            out << "  device end failed: " << reason << "\n";
            passed = false;
        }
    } catch (const std::exception& e) {
        if (started) {
            unit.fail("broke off", e.what());
        } else {
            LogNotStarted(suite, e.what());
        }
        out << "  run broke off: " << e.what() << "\n";
        foundation::ErrorPtr exceptionError;
        suite.onException(&exceptionError);
        passed = false;
    }
    return passed;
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

// The instrument table as the load will read it, read beforehand: nothing but the reason when it
// cannot be read (the load fails on it then).
struct InstrumentTable {
    foundation::Dictionary rows;
    std::vector<VLTestSiteManager::SkippedInstrumentLine> skipped;
    std::vector<VLTestSiteManager::ReplacedInstrumentLine> replaced;
    foundation::ErrorPtr readError;
};
InstrumentTable ReadInstrumentTable(const std::string& path) {
    InstrumentTable table;
    const auto lines = VLTFileUtil::readLines(path, &table.readError);
    if (!lines) return table;
    const foundation::SystemLogCapture quiet;  // the load logs malformed lines itself
    table.rows = VLTestSiteManager::parseInstrumentTable(*lines, &table.skipped, &table.replaced);
    return table;
}

// The rows of the instrument table that open a real serial line: their reads wait in real time,
// which a virtual clock cannot bound.
std::vector<std::string> RealSerialRows(const foundation::Dictionary& table) {
    std::vector<std::string> rows;
    for (const auto& [name, value] : table) {
        const foundation::Dictionary* entry = value.asDictionary();
        if (!entry) continue;
        std::string kind = foundation::describe(entry->find("class"));
        kind.erase(0, kind.find_first_not_of(" \t"));
        kind.erase(kind.find_last_not_of(" \t") + 1);
        const foundation::Value* sim = entry->find("sim");
        if ((kind == "VLTDiags" || kind == "VLTKelDPSerial") && !(sim && sim->intValue() == 1))
            rows.push_back(name + " (" + kind + " at " + foundation::describe(entry->find("bsdPath")) + ")");
    }
    return rows;
}

// The instruments of the table that the load built simulated (`sim` 1, as the builder reads it):
// "<name> (<class>)".
std::vector<std::string> SimulatedInstruments(const foundation::Dictionary& table, const VLTestSiteManager& manager) {
    std::vector<std::string> rows;
    for (const auto& [name, value] : table) {
        const foundation::Dictionary* entry = value.asDictionary();
        const foundation::Value* sim = entry ? entry->find("sim") : nullptr;
        if (!sim || sim->intValue() != 1 || !manager.instruments().find(name)) continue;
        std::string kind = foundation::describe(entry->find("class"));
        kind.erase(0, kind.find_first_not_of(" \t"));
        kind.erase(kind.find_last_not_of(" \t") + 1);
        rows.push_back(name + " (" + kind + ")");
    }
    return rows;
}

// The rows of the instrument table that set the attribute Key.
std::vector<std::string> RowsSetting(const foundation::Dictionary& table, const std::string& key) {
    std::vector<std::string> rows;
    if (key == "class" || key == "sim") return rows;  // the row's cells, no attributes
    for (const auto& [name, value] : table) {
        const foundation::Dictionary* entry = value.asDictionary();
        if (entry && entry->find(key)) rows.push_back(name);
    }
    return rows;
}

// While it lives, keeps the reason of every instrument the factory could not build.
class InstrumentFailures {
public:
    InstrumentFailures()
        : inner_(VLTInstrumentFactory::setBuilder([this](const foundation::Dictionary& entry, foundation::ErrorRef error) {
              foundation::ErrorPtr reason;
              foundation::ObjectPtr instrument =
                  inner_ ? inner_(entry, &reason) : VLTInstrumentFactory::unknownInstrument();
              if (!instrument) failures_.emplace_back(entry, Describe(reason, "no reason given"));
              if (reason) foundation::setError(error, reason);
              return instrument;
          })) {}
    ~InstrumentFailures() { VLTInstrumentFactory::setBuilder(std::move(inner_)); }
    InstrumentFailures(const InstrumentFailures&) = delete;
    InstrumentFailures& operator=(const InstrumentFailures&) = delete;

    std::optional<std::string> reasonFor(const foundation::Value& entry) const {
        for (const auto& [failed, reason] : failures_)
            if (failed == entry) return reason;
        return std::nullopt;
    }

private:
    VLTInstrumentFactory::Builder inner_;
    std::vector<std::pair<foundation::Value, std::string>> failures_;
};

// Whether the error or one beneath it answers the test.
bool CausedBy(foundation::ErrorPtr error, const std::function<bool(const foundation::Error&)>& test) {
    for (; error; error = error->underlyingError())
        if (test(*error)) return true;
    return false;
}

// The exit code of a load that failed: a log that could not be made is a log not written; a
// station whose instruments could not be built (an instrument table that cannot be read, an
// instrument class that does not exist) loads no site; anything else is the bundle's.
int LoadFailureCode(const foundation::ErrorPtr& error, const InstrumentTable& table) {
    const auto framework = [](int32_t code) {
        return [code](const foundation::Error& e) { return e.domain() == VLTFrameworkErrorDomain && e.code() == code; };
    };
    const auto tableUnread = [&table](const foundation::Error& e) {
        return table.readError && e.description() == table.readError->description();
    };
    if (CausedBy(error, framework(kVLTErrorLogFile))) return kExitLogNotWritten;
    if (CausedBy(error, tableUnread) || CausedBy(error, framework(kVLTErrorInstrumentLoad))) return kExitNothingTested;
    return kExitBundle;
}

// What to do about a log folder that takes no logs (one that another user of the machine made,
// a full disk): the logs go where the user says.
std::string LogFolderHint(const HostOptions& options) {
    const char* fromEnvironment = std::getenv("DISPLAYPORT_LOG_DIR");
    std::string hint = "give the logs another folder with --log-dir DIR";
    if (options.logFolder.empty() && !(fromEnvironment && *fromEnvironment))
        hint += " (the default log folder is shared by every user of this machine)";
    return hint;
}

struct SiteLeftOut {
    std::string site;
    std::string reason;
    bool disabled;
};

// The configured sites that did not load, each with the reason the manager left it out for.
std::vector<SiteLeftOut> SitesLeftOut(VLTestSiteManager& manager, const InstrumentFailures& failures,
                                      const InstrumentTable& tableRead) {
    std::vector<SiteLeftOut> left;
    const foundation::Dictionary* config = manager.config();
    const foundation::Value* sites = config ? config->find("Sites") : nullptr;
    if (!sites || !sites->asDictionary()) return left;
    const foundation::Value* table = config->find("Instruments");
    const foundation::Dictionary* instruments = table ? table->asDictionary() : nullptr;
    for (const auto& [site, value] : *sites->asDictionary()) {
        if (manager.suiteForSite(site)) continue;
        const foundation::Dictionary* siteConfig = value.asDictionary();
        const foundation::Value* disable = siteConfig ? siteConfig->find("disable") : nullptr;
        if (disable && disable->boolValue()) {
            left.push_back({site, "disabled", true});
            continue;
        }
        std::string reason = "not loaded";
        const foundation::Value* resources = siteConfig ? siteConfig->find("Resources") : nullptr;
        if (resources && resources->asDictionary()) {
            for (const auto& [alias, nameValue] : *resources->asDictionary()) {
                const std::string name = nameValue.description();
                if (manager.instruments().find(name)) continue;
                const foundation::Value* entry = instruments ? instruments->find(name) : nullptr;
                reason = "resource " + alias + " names the instrument " + name;
                const auto skipped = std::find_if(tableRead.skipped.begin(), tableRead.skipped.end(),
                                                  [&name](const auto& line) { return line.name == name; });
                if (!entry && skipped != tableRead.skipped.end()) {
                    reason += ", whose instrument table line was skipped (" + skipped->reason + "): " + skipped->line;
                } else if (!entry) {
                    reason += ", which is not in the instrument table";
                } else {
                    const auto why = failures.reasonFor(*entry);
                    reason += ", which could not be built" + (why ? ": " + *why : std::string());
                }
                break;
            }
        }
        left.push_back({site, reason, false});
    }
    return left;
}

}  // namespace

int RunStation(const HostOptions& options, LineOutput& console, std::ostream& err) {
    std::ostream out(&console);
    if (!options.logFolder.empty()) setenv("DISPLAYPORT_LOG_DIR", options.logFolder.c_str(), 1);
    if (!options.instrumentTable.empty()) VLTestSiteManager::setTesterConfigPath(options.instrumentTable);
    const std::string tablePath = VLTestSiteManager::testerConfigPath();
    const InstrumentTable table = ReadInstrumentTable(tablePath);
    // The later line of a name holds; the one it replaced would otherwise vanish unseen.
    for (const auto& line : table.replaced)
        err << "the instrument table " << tablePath << " names " << line.name << " again: its line \"" << line.line
            << "\" is replaced by \"" << line.laterLine << "\"\n";
    // The table's rows replace the instruments of the configuration after the bundle's hook has
    // put the station information into them: a key a row sets itself never reaches that row.
    for (const auto& [key, value] : options.stationInfo) {
        const std::vector<std::string> rows = RowsSetting(table.rows, key);
        if (rows.empty()) continue;
        std::string names;
        for (const std::string& row : rows) names += (names.empty() ? "" : ", ") + row;
        err << "station information " << key << "=" << value << ": the instrument table " << tablePath
            << " sets " << key << " for " << names << " itself, and its rows replace the instruments the bundle configured\n";
    }
    std::unique_ptr<foundation::ScopedClock> clock;
    if (options.virtualClock) {
        // Checked before the load: building the instruments already talks to them.
        const std::vector<std::string> rows = RealSerialRows(table.rows);
        for (const std::string& row : rows)
            err << "--virtual-clock cannot drive the real serial instrument " << row
                << ": its reads wait in real time (give the row sim 1, or leave the option out)\n";
        if (!rows.empty()) return kExitUsage;
        // Starts at the real time, so the log's time stamp stays true.
        const auto start = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
        clock = std::make_unique<foundation::ScopedClock>(std::make_shared<foundation::VirtualClock>(start));
    }
    // Headless: alerts are printed and dismissed at once.
    const HeadlessAlerts alerts(out);
    // The system log waits for its file beside the CSV log; what never gets there goes to err,
    // also when a signal ends the run while its lines are held. A signal in the middle of a
    // device leaves a row that is no pass for it, and both the system log and err name it.
    std::optional<SystemLogFile> systemLog;
    if (!options.verbose) systemLog.emplace(err);
    UnitInProgress unit;
    LogsWritten logs;
    const SignalWatch signals([&systemLog, &unit, &err, &logs, &console](int signal) {
        const std::string line = unit.interrupt(signal);
        foundation::SystemLog(line);
        // Where the system log is no file, its lines, this one among them, are on err already.
        if (systemLog && systemLog->InFile()) {
            err << line + "\n" << std::flush;
        } else if (systemLog) {
            systemLog->Release();
        }
        console.WriteLast(logs.lines());
    });

    foundation::ErrorPtr error;
    const auto bundle = foundation::Bundle::bundleWithPath(options.bundlePath, &error);
    if (!bundle || !bundle->load(&error)) {
        if (systemLog) systemLog->Release();
        err << "cannot load the bundle " << options.bundlePath << ": " << Describe(error, "unknown error") << "\n";
        return kExitBundle;
    }
    const auto suiteClass = std::dynamic_pointer_cast<VLTestSuiteClass>(bundle->principalClass());
    if (!suiteClass) {
        if (systemLog) systemLog->Release();
        err << "the bundle " << options.bundlePath << " has no test-suite principal class\n";
        return kExitBundle;
    }

    foundation::Dictionary stationInfo;
    for (const auto& [key, value] : options.stationInfo) stationInfo.set(key, value);
    std::optional<InstrumentFailures> failures(std::in_place);
    if (!suiteClass->onLoad(stationInfo, &error)) {
        if (systemLog) systemLog->Release();
        err << Describe(error, "load failed without an error") << "\n";
        const int code = LoadFailureCode(error, table);
        if (code == kExitLogNotWritten) err << LogFolderHint(options) << "\n";
        return code;
    }

    int status = kExitPassed;
    const auto worse = [&status](int code) { status = std::max(status, code); };
    const auto manager = VLTestSiteManager::sharedInstance();
    for (const SiteLeftOut& left : SitesLeftOut(*manager, *failures, table)) {
        err << "site " << left.site << " did not load: " << left.reason << "\n";
        if (!left.disabled) worse(kExitTestFailed);  // its devices could not start
    }
    failures.reset();
    // A simulated instrument answers from a table of replies: a run that passed on one tested no
    // hardware, and its record says so.
    for (const std::string& instrument : SimulatedInstruments(table.rows, *manager))
        out << "simulated instrument " << instrument << "\n";

    std::string logPath;
    std::vector<std::shared_ptr<VLTLogger>> loggers;
    for (const std::string& site : manager->siteNames()) {
        const auto suite = manager->suiteForSite(site);
        const auto logger = suite ? suite->logger() : nullptr;
        if (!logger || std::find(loggers.begin(), loggers.end(), logger) != loggers.end()) continue;
        loggers.push_back(logger);
        if (const auto csv = std::dynamic_pointer_cast<VLTCSVLogger>(logger)) logPath = csv->path();
    }
    logs.setCsv(logPath);
    if (systemLog) {
        foundation::ErrorPtr openError;
        if (logPath.empty() || !systemLog->Open(VLTCSVLogger::systemLogPathBeside(logPath), &openError)) {
            if (!logPath.empty()) {
                err << Describe(openError, "cannot create the system log") << " (its lines go to standard error)\n";
                worse(kExitLogNotWritten);
            }
            systemLog->Release();
        }
        logs.setSystem(systemLog->path());
    }
    // A site without a step to run tests none of its devices; a run where no site has one
    // tested nothing.
    bool anyStep = false;
    for (const std::string& site : manager->siteNames()) {
        const auto suite = manager->suiteForSite(site);
        if (!suite) continue;
        const VLTFlowPtr flow = suite->flowForName("default");
        if (!flow || flow->empty()) {
            out << site << (flow ? ": the default flow has no step\n" : ": no default flow\n");
            worse(kExitTestFailed);
            continue;
        }
        anyStep = true;
        for (int device = 1; device <= options.devices; ++device)
            if (!RunDevice(*suite, *flow, device, out, unit)) worse(kExitTestFailed);
    }
    if (!anyStep) {
        out << "nothing was tested\n";
        worse(kExitNothingTested);
    }

    foundation::ErrorPtr unloadError;
    const bool unloaded = suiteClass->onUnload(&unloadError);
    console.WriteLast(logs.lines());
    if (!unloaded) {
        err << "unload failed: " << Describe(unloadError, "no reason given") << "\n";
        worse(kExitBundle);
    }
    for (const auto& logger : loggers) {
        if (const foundation::ErrorPtr failed = logger->writeError()) {
            err << "results missing from the log: " << failed->description() << "\n";
            worse(kExitLogNotWritten);
        }
    }
    if (const foundation::ErrorPtr failed = systemLog ? systemLog->writeError() : nullptr) {
        err << "system log cut short: " << failed->description() << " (its later lines went to standard error)\n";
        worse(kExitLogNotWritten);
    }
    return status;
}

}  // namespace host
