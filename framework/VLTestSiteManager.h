#pragma once
// The process-wide object that turns a plug-in bundle's configuration into running test sites:
// it reads the bundle's "TestConfig" property list, records the plug-in's and the framework's
// versions as station attributes, lets the principal class adjust the configuration, reads the
// station's instrument table, builds the instruments (VLTInstrumentFactory), one suite per
// enabled site with its resources, and each site's flows of test steps. It also hands out the
// run index of each device under test.
//
// The instrument table is "/vault/Velunta/TesterConfig_oc.csv" unless setTesterConfigPath or,
// failing that, the environment variable VELUNTA_TESTER_CONFIG names another file.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Bundle.h"
#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/OrderedMap.h"
#include "framework/VLTestSuite.h"
#include "foundation/Value.h"
#include "framework/VeluntaExport.h"

// Station-attribute keys of the two versions.
VLT_EXPORT extern const char* const kOrliskVLTAttributeBundleVersion;     // "OrliskVLTBundleVersion"
VLT_EXPORT extern const char* const kOrliskVLTAttributeFrameworkVersion;  // "OrliskVLTFrameworkVersion"
// The framework's bundle identifier ("com.orlisk.Velunta").
VLT_EXPORT extern const char* const kVeluntaBundleIdentifier;

class VLT_EXPORT VLTestSiteManager : public foundation::Object {
public:
    static constexpr const char* kDefaultTesterConfigPath = "/vault/Velunta/TesterConfig_oc.csv";

    // The manager, created on first use. There is only ever this one.
    static std::shared_ptr<VLTestSiteManager> sharedInstance();

    // The instrument table in use: the path set here, else $VELUNTA_TESTER_CONFIG, else the
    // default. An empty path clears the setting.
    static std::string testerConfigPath();
    static void setTesterConfigPath(const std::string& path);

    // loadConfig:stationInfo:error: — true when the station is ready. A load first releases the
    // sites, instruments and station attributes of an earlier load.
    bool loadConfig(const foundation::BundlePtr& bundle, const foundation::Dictionary& stationInfo,
                    foundation::ErrorRef error);
    // Reads the instrument table and installs it as the configuration's "Instruments".
    bool loadTesterConfig(foundation::ErrorRef error);
    bool loadInstruments(const std::shared_ptr<VLTestSuiteClass>& principalClass,
                         const foundation::Dictionary& stationInfo, foundation::ErrorRef error);
    bool loadSites(const std::shared_ptr<VLTestSuiteClass>& principalClass, foundation::ErrorRef error);
    bool loadFlows(const foundation::BundlePtr& bundle, foundation::ErrorRef error);

    // The instrument table of the lines of the table file: the first line is the header; each
    // further non-empty line "name,class,sim,key=value;key=value" gives the entry of its name
    // ("class", "sim", then the pairs, all texts). Malformed lines are logged and skipped; with
    // `skipped`, each is also kept there with its first cell and the reason. A later line of a
    // name already in the table replaces the earlier one; the earlier is logged and, with
    // `replaced`, kept there beside the line that replaced it.
    struct SkippedInstrumentLine {
        std::string name;    // the first cell, trimmed
        std::string reason;  // as logged: "fewer than four cells", "no attributes", ...
        std::string line;
    };
    struct ReplacedInstrumentLine {
        std::string name;  // the first cell of both lines, trimmed
        std::string line;
        std::string laterLine;
    };
    static foundation::Dictionary parseInstrumentTable(const std::vector<std::string>& lines,
                                                       std::vector<SkippedInstrumentLine>* skipped = nullptr,
                                                       std::vector<ReplacedInstrumentLine>* replaced = nullptr);

    // The next run index (1 for the first device after a load); safe from any thread.
    int32_t nextRunIndex();

    void setSuite(const std::shared_ptr<VLTestSuite>& suite, const std::string& site);
    std::shared_ptr<VLTestSuite> suiteForSite(const std::string& site) const;
    // The loaded sites' names in the configuration's order.
    std::vector<std::string> siteNames() const;
    // Always none.
    std::shared_ptr<VLTestSuite> nextAvailableSite() const { return nullptr; }

    const foundation::Dictionary& stationAttributes() const { return stationAttributes_; }
    // The configuration; null before the first load.
    foundation::Dictionary* config() { return config_ ? &*config_ : nullptr; }
    // The instruments by name.
    const foundation::OrderedMap<foundation::ObjectPtr>& instruments() const { return instruments_; }
    const std::optional<foundation::Dictionary>& infoForSites() const { return infoForSites_; }
    void setInfoForSites(const std::optional<foundation::Dictionary>& info) { infoForSites_ = info; }

    ~VLTestSiteManager() override;

private:
    VLTestSiteManager();

    std::optional<foundation::Dictionary> infoForSites_;
    foundation::OrderedMap<std::shared_ptr<VLTestSuite>> sites_;
    foundation::OrderedMap<foundation::ObjectPtr> instruments_;
    std::optional<foundation::Dictionary> config_;
    foundation::Dictionary stationAttributes_;
    int32_t runIndex_ = 0;
    std::mutex runIndexMutex_;
};
