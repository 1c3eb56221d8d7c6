#pragma once
// The DisplayPort suite, principal class of DisplayPortTests.bundle: prepares the station when
// the bundle loads (simulated replies, one CSV log for every site, the fixture's revisions as
// site attributes) and brings each device under test up and down on its console.

#include "foundation/Error.h"
#include "framework/VLTCSVLogger.h"
#include "framework/VLTestSuite.h"
#include "foundation/Value.h"

#include <memory>
#include <optional>
#include <string>

#define DP_EXPORT __attribute__((visibility("default")))

// "FFFFFFFFFFFFFFFFFFFFFFFF": the timing field of the fixture's pattern checks.
DP_EXPORT extern const char* timingSignature;
// "DP test bundle error domain".
DP_EXPORT extern const char* const OrliskVLTSuiteDPErrorDomain;

class OrliskVLTSuiteDP : public VLTestSuite {
public:
    explicit OrliskVLTSuiteDP(const std::string& siteName);

    // Opens the console, reads the serial number, sends "ver" and "menu -d", and starts the
    // logger's device with the station's and the site's attributes (also answered).
    std::optional<foundation::Dictionary> onDUTStart(const foundation::Dictionary& dut,
                                                     foundation::ErrorRef error) override;
    // Switches the dock's DisplayPort power off, sends "menu -i" and closes the console.
    bool onDUTFinished(foundation::ErrorRef error) override;

    std::shared_ptr<VLTLogger> logger() const override { return logger_; }
    void setLogger(std::shared_ptr<VLTLogger> logger) { logger_ = std::move(logger); }

private:
    std::shared_ptr<VLTLogger> logger_;
};

// The class object of OrliskVLTSuiteDP: its class operations and the log all sites share.
class OrliskVLTSuiteDPClass : public VLTestSuiteClassFor<OrliskVLTSuiteDP> {
public:
    OrliskVLTSuiteDPClass();

    // Installs the simulated replies, loads the station, creates the log and opens it with the
    // station attributes and the fixture's revisions as device attributes.
    bool onLoad(const foundation::Dictionary& stationInfo, foundation::ErrorRef error) override;
    // Closes the log; a second unload does nothing.
    bool onUnload(foundation::ErrorRef error) override;
    bool respondsToCustomizeConfig() const override { return true; }
    // Puts the station info's "bsdPath" into the configuration's "Instruments"/"diags".
    void customizeConfig(foundation::Dictionary& config, const foundation::Dictionary& stationInfo) override;

    static void setupResponseMapsForSocket();
    // The log shared by every site (none before loading and after unloading).
    static std::shared_ptr<VLTCSVLogger> logger();

    // The folder of the CSV log: the one set here, else $DISPLAYPORT_LOG_DIR, else
    // "/tmp/Displayport/logs". An empty folder restores the default.
    static void setLogFolder(const std::string& folder);
    static std::string logFolder();
};
