/*
 * Prepares a station for the DisplayPort tests and takes each unit through its start and finish on
 * the console. Loading installs the simulated replies, loads the station, hands one shared CSV log
 * to the suites and stores the fixture's revisions as site attributes; only then is the log
 * opened, with those attributes among its columns. For each unit, onDUTStart opens the port, reads
 * the serial number and starts the log's device, and onDUTFinished powers the dock's port off and
 * closes the console. Unloading closes the shared log.
 */
#include "bundle/OrliskVLTSuiteDP.h"

#include "foundation/SystemLog.h"
#include "framework/VLTDiags.h"
#include "framework/VLTKelDP.h"
#include "framework/VLTSimSerial.h"
#include "framework/VLTSimSocket.h"
#include "framework/VLTUtil.h"
#include "bundle/OrliskVLTDPHelper.h"
#include "framework/VLTestSiteManager.h"

#include <cstdlib>

#include "bundle/DPReplyText.h"
#include "bundle/DPSimulatedResponses.h"

const char* timingSignature = "FFFFFFFFFFFFFFFFFFFFFFFF";
const char* const OrliskVLTSuiteDPErrorDomain = "DP test bundle error domain";

namespace {

constexpr const char* kDefaultLogFolder = "/tmp/Displayport/logs";

// The static inside the function is built on first use, so it does not depend on the
// initialization order of other source files. The reference lets callers replace or empty the
// slot.
std::shared_ptr<VLTCSVLogger>& SharedLogger() {
    static std::shared_ptr<VLTCSVLogger> logger;
    return logger;
}

std::string& LogFolderOverride() {
    static std::string folder;
    return folder;
}

foundation::Dictionary ToDictionary(const dp::ResponseTable& table) {
    foundation::Dictionary map;
    for (const auto& [command, reply] : table) map.set(command, reply);
    return map;
}

// Null stands for an alias that is absent and for a resource of another type alike, which is why
// WrongResource names both causes.
template <class T>
std::shared_ptr<T> Resource(const VLTestSuite& suite, const char* alias) {
    const auto found = suite.resources().find(alias);
    return found == suite.resources().end() ? nullptr : std::dynamic_pointer_cast<T>(found->second);
}

foundation::ErrorPtr WrongResource(const std::string& alias, const std::string& site) {
    return VLTUtil::handleErrorWithMessage(kVLTErrorResourceMissing, "resource " + alias + " for site " + site + " is missing or of the wrong kind");
}

}  // namespace

OrliskVLTSuiteDP::OrliskVLTSuiteDP(const std::string& siteName) : VLTestSuite(siteName) {}

OrliskVLTSuiteDPClass::OrliskVLTSuiteDPClass() : VLTestSuiteClassFor("OrliskVLTSuiteDP") {}

void OrliskVLTSuiteDPClass::setLogFolder(const std::string& folder) { LogFolderOverride() = folder; }

std::string OrliskVLTSuiteDPClass::logFolder() {
    if (!LogFolderOverride().empty()) return LogFolderOverride();
    const char* env = std::getenv("DISPLAYPORT_LOG_DIR");
    // A variable that is set but empty counts as unset. An empty folder would otherwise turn the
    // log's prefix into "/DPLog", at the root of the file system.
    return env && *env ? env : kDefaultLogFolder;
}

std::shared_ptr<VLTCSVLogger> OrliskVLTSuiteDPClass::logger() { return SharedLogger(); }

void OrliskVLTSuiteDPClass::setupResponseMapsForSocket() {
    VLTSimSocket::setResponseMap(ToDictionary(dp::FixtureResponses()));
    VLTSimSerial::setResponseMap(ToDictionary(dp::ConsoleResponses()));
}

void OrliskVLTSuiteDPClass::customizeConfig(foundation::Dictionary& config, const foundation::Dictionary& stationInfo) {
    const foundation::Value* bsdPath = stationInfo.find("bsdPath");
    if (!bsdPath) return;
    // Each level may be absent or not a dictionary, and then the configuration stays as it was:
    // the path is only added to an existing "diags" entry, and no entry is created for it.
    foundation::Value* instruments = config.find("Instruments");
    foundation::Dictionary* table = instruments ? instruments->asDictionary() : nullptr;
    foundation::Value* diags = table ? table->find("diags") : nullptr;
    if (diags && diags->asDictionary()) diags->asDictionary()->set("bsdPath", *bsdPath);
}

bool OrliskVLTSuiteDPClass::onLoad(const foundation::Dictionary& stationInfo, foundation::ErrorRef error) {
    // A reload starts a new log.
    if (auto previous = std::exchange(SharedLogger(), nullptr)) {
        // The slot is already empty at this point, and an error from closing the old log does not
        // stop the reload.
        foundation::ErrorPtr ignored;
        previous->close(&ignored);
    }
    // Installed before the station loads, so that a simulated port used during that load already
    // has its replies.
    setupResponseMapsForSocket();
    if (!VLTestSuiteClass::onLoad(stationInfo, error)) return false;
    const auto manager = VLTestSiteManager::sharedInstance();
    // No site, no results: a log of a header alone would only stand for a run that tested nothing.
    if (manager->siteNames().empty()) {
        foundation::SystemLog("no site loaded: no log is made");
        // The load still counts as a success; logger() stays null, and onUnload accepts that.
        return true;
    }

    const std::string folder = logFolder();
    // With the default folder the name starts with "/tmp/Displayport/logs/DPLog".
    const std::string fileName = VLTCSVLogger::timeStampedFileName(folder + "/DPLog");
    foundation::ErrorPtr pathError;
    if (!VLTLogger::createLogPath(folder, &pathError)) {
        foundation::SystemLog("********Error unable to create log path " + folder);
        // The host is told which folder and why, and that it is the log that failed.
        const std::string what = "cannot create the log folder " + folder;
        foundation::setError(error, foundation::Error::make(
                                        VLTFrameworkErrorDomain, kVLTErrorLogFile,
                                        pathError ? foundation::posixError(static_cast<int>(pathError->code()), what)->description() : what,
                                        pathError));
        return false;
    }
    // The log object is made here but opened only at the end, once the revisions have been read
    // from each site's fixture.
    SharedLogger() = std::make_shared<VLTCSVLogger>(fileName);
    SharedLogger()->setQuotedExtraKeys({"return"});  // the steps quote it (dp::QuotedJoin)

    for (const std::string& site : manager->siteNames()) {
        auto suite = std::dynamic_pointer_cast<OrliskVLTSuiteDP>(manager->suiteForSite(site));
        // A site whose suite is missing or of another class is passed over, not treated as an
        // error.
        if (!suite) continue;
        suite->setLogger(SharedLogger());
        const auto diags = Resource<VLTDiags>(*suite, "diags");
        const auto davdp = Resource<VLTKelDP>(*suite, "davdp");
        if (!diags || !davdp) {
            // When both resources are missing, the error names "diags".
            foundation::setError(error, WrongResource(diags ? "davdp" : "diags", site));
            return false;
        }
        // The port stays closed until a unit arrives: onDUTStart opens it and onDUTFinished closes
        // it again.
        if (!diags->com()->close(error)) return false;
        // These two names must equal the keys added to the column list below, because onDUTStart
        // passes the site attributes to the log under them.
        suite->siteAttributes().set("FPGA_Firmware", davdp->revFPGA());
        suite->siteAttributes().set("DPRx_Firmware", davdp->revDPRx());
    }

    std::vector<std::string> keys = manager->stationAttributes().keys();
    keys.push_back("FPGA_Firmware");
    keys.push_back("DPRx_Firmware");
    return SharedLogger()->open(keys, {"return"}, error);
}

bool OrliskVLTSuiteDPClass::onUnload(foundation::ErrorRef error) {
    // Emptying the slot before closing is what makes a second unload find nothing and succeed.
    // Suites may still hold their own pointer to the log, so the object can outlive this call, but
    // it has been closed.
    auto logger = std::exchange(SharedLogger(), nullptr);
    if (!logger) return true;
    const bool closed = logger->close(error);
    foundation::SystemLog("log is closed");
    return closed;
}

std::optional<foundation::Dictionary> OrliskVLTSuiteDP::onDUTStart(const foundation::Dictionary& dut,
                                                                   foundation::ErrorRef error) {
    VLTestSuite::onDUTStart(dut, error);
    setCurrentSN(std::nullopt);  // no unit's serial number until this one's is read
    foundation::Dictionary attributes;

    const auto diags = Resource<VLTDiags>(*this, "diags");
    if (!diags) {
        foundation::setError(error, WrongResource("diags", siteName()));
        return std::nullopt;
    }
    // The port comes first, since the console object works over it; if the port fails to open, the
    // console is not tried.
    if (!diags->com()->open(error) || !diags->open(error)) return std::nullopt;

    const foundation::Value* snType = siteAttributes().find("SNType");
    // A missing "SNType" counts as 0 and selects "sn"; any other number than 0 selects the MLB
    // query.
    const bool mlb = snType && snType->intValue() != 0;
    const auto reply = diags->sendCommand(mlb ? "nvquery print MLB#" : "sn", error);
    if (!reply) return std::nullopt;
    // A reply without a serial number (too short, the prompt, an error line, nothing after the
    // last ":", only lines that cannot be one, two that could) is a failed exchange: the unit
    // does not start under a made-up serial number, and the run says why.
    const std::optional<std::string> serialNumber = dp::SerialNumberOf(*reply);
    if (!serialNumber) {
        diags->noteReplyWithoutValue();
        const std::string why = "no serial number in the reply: " + dp::ShownLine(*reply);
        foundation::setError(error, VLTUtil::handleErrorWithMessage(kDPErrorSerialNumber, "error reading unit's serial number: " + why));
        foundation::SystemLog("read sn error: " + why);
        return std::nullopt;
    }
    setCurrentSN(*serialNumber);

    // Errors from these two commands are dropped, so neither can keep a unit with a valid serial
    // number from starting.
    foundation::ErrorPtr ignored;
    diags->sendCommand("ver", &ignored);
    diags->sendCommand("menu -d", &ignored);

    attributes.addEntriesFrom(VLTestSiteManager::sharedInstance()->stationAttributes());
    attributes.addEntriesFrom(siteAttributes());
    // A suite without a log still starts its unit; the caller gets the same attributes the log
    // would have received.
    if (logger_) logger_->startDevice(attributes);
    return attributes;
}

bool OrliskVLTSuiteDP::onDUTFinished(foundation::ErrorRef error) {
    VLTestSuite::onDUTFinished(error);
    const auto diags = Resource<VLTDiags>(*this, "diags");
    if (!diags) {
        foundation::setError(error, WrongResource("diags", siteName()));
        return false;
    }
    const std::string dock = foundation::describe(siteAttributes().find("DockName"));
    const auto reply = diags->sendCommand("device --key DisplayPort@" + dock + " --execute power_off", error);
    if (!reply) return false;
    // The console's error line: the unit may still be powered, so the device did not end well.
    // The console is left in its menu and the port closed all the same.
    const std::optional<std::string> refusal = dp::ErrorLineOf(*reply);
    // The menu command has to go out while the port is still open; its own error is ignored.
    foundation::ErrorPtr ignored;
    diags->sendCommand("menu -i", &ignored);
    const bool closed = diags->com()->close(error);
    // A refused power-off outranks the result of closing: its error is set last, and the answer is
    // false even if the port closed well.
    if (refusal) {
        foundation::setError(error, OrliskVLTDPHelper::refusal("error sending diags command to power off", *refusal));
        return false;
    }
    return closed;
}

// What is registered under the suite's name is the class object, which carries the load and unload
// operations, not a suite for one site.
FOUNDATION_REGISTER_CLASS(OrliskVLTSuiteDP, std::make_shared<OrliskVLTSuiteDPClass>());
