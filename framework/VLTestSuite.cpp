/*
 * Gives a test site its default behaviour and ties it to the shared site manager at two points:
 * loading a plug-in passes its bundle there, and starting a device draws a run index from there.
 * Otherwise a suite holds lookup tables, instruments by alias and flows by name.
 */
#include "framework/VLTestSuite.h"

#include "framework/VLTLogger.h"
#include "framework/VLTSleeper.h"
#include "framework/VLTestSiteManager.h"

const char* const kOrliskVLTMethodPrefix = "OrliskVLTMethod";

VLTestSuite::VLTestSuite(const std::string& siteName) : siteName_(siteName) {
    // Adding a resource under this same alias later replaces the sleeper.
    resources_["sleeper"] = VLTSleeper::sleeper();
}

VLTestSuite::~VLTestSuite() = default;

std::optional<foundation::Dictionary> VLTestSuite::onDUTStart(const foundation::Dictionary&, foundation::ErrorRef) {
    // The counter is shared by the sites, so two suites starting in turn after a load get 1 and 2.
    currentIndex_ = VLTestSiteManager::sharedInstance()->nextRunIndex();
    return std::nullopt;
}

bool VLTestSuite::onDUTFinished(foundation::ErrorRef) { return true; }
bool VLTestSuite::onDUTFail(foundation::ErrorRef) { return true; }
bool VLTestSuite::onException(foundation::ErrorRef) { return true; }

std::shared_ptr<VLTLogger> VLTestSuite::logger() const { return nullptr; }

void VLTestSuite::addResource(const foundation::ObjectPtr& instrument, const std::string& alias) {
    resources_[alias] = instrument;
}

void VLTestSuite::setFlow(const VLTFlowPtr& flow, const std::string& name) { testFlows_[name] = flow; }

VLTFlowPtr VLTestSuite::flowForName(const std::string& name) const {
    // Unlike operator[], find adds no empty entry for an unknown name.
    auto it = testFlows_.find(name);
    return it == testFlows_.end() ? nullptr : it->second;
}

// Drops this name's share only; a flow also stored under "default" stays there.
void VLTestSuite::removeFlow(const std::string& name) { testFlows_.erase(name); }

std::vector<std::string> VLTestSuite::flowNames() const {
    std::vector<std::string> names;
    // The map yields sorted names: flows set as "b", then "a", come out "a", "b".
    for (const auto& [name, flow] : testFlows_) names.push_back(name);
    return names;
}

VLTestSuiteClass::~VLTestSuiteClass() = default;

bool VLTestSuiteClass::onLoad(const foundation::Dictionary& stationInfo, foundation::ErrorRef error) {
    return VLTestSiteManager::sharedInstance()->loadConfig(bundle(), stationInfo, error);
}

bool VLTestSuiteClass::onUnload(foundation::ErrorRef) { return true; }

void VLTestSuiteClass::customizeConfig(foundation::Dictionary&, const foundation::Dictionary&) {}

foundation::ObjectPtr VLTestSuiteClass::createInstrument(const foundation::Dictionary&, foundation::ErrorRef) {
    return nullptr;
}
