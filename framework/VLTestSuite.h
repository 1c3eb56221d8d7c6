#pragma once
// The per-site object through which the host runs tests, and the base of a plug-in's principal
// class. The site manager makes one suite per enabled site, fills its resources with the site's
// instruments, merges the station attributes into its site attributes and gives it its flows.
//
// The host calls, per device under test: onDUTStart; for each step of the chosen flow willRun,
// run (retest when allowed) and didRun; then onDUTFinished, onDUTFail or onException.
//
// A plug-in's principal class is a VLTestSuite subclass with a class object of its own
// (VLTestSuiteClass), registered by name in the plug-in's image; the host calls the class
// operations onLoad and onUnload on that class object:
//
//     class OrliskVLTSuiteDPClass : public VLTestSuiteClassFor<OrliskVLTSuiteDP> {
//     public:
//         OrliskVLTSuiteDPClass() : VLTestSuiteClassFor("OrliskVLTSuiteDP") {}
//         bool onLoad(const foundation::Dictionary& info, foundation::ErrorRef error) override;
//         bool respondsToCustomizeConfig() const override { return true; }
//         void customizeConfig(foundation::Dictionary& config, const foundation::Dictionary& info) override;
//     };
//     FOUNDATION_REGISTER_CLASS(OrliskVLTSuiteDP, std::make_shared<OrliskVLTSuiteDPClass>());

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Class.h"
#include "foundation/Error.h"
#include "foundation/Object.h"
#include "framework/VLTestMethod.h"
#include "foundation/Value.h"
#include "framework/VeluntaExport.h"

class VLTLogger;

// The class-name prefix of plug-in test steps, offered to plug-ins.
VLT_EXPORT extern const char* const kOrliskVLTMethodPrefix;  // "OrliskVLTMethod"

// A flow: test steps in the order they run. Suites share flows by pointer, so the flow stored
// under "default" is the very flow of the configured default name.
using VLTFlow = std::vector<std::shared_ptr<VLTestMethod>>;
using VLTFlowPtr = std::shared_ptr<VLTFlow>;

class VLT_EXPORT VLTestSuite : public foundation::Object, public std::enable_shared_from_this<VLTestSuite> {
public:
    // init: — no flows, resources holding one VLTSleeper under "sleeper", no site attributes,
    // currentIndex 0, no serial number.
    explicit VLTestSuite(const std::string& siteName);
    ~VLTestSuite() override;

    // Host callbacks.
    // The base draws the next run index of the site manager into currentIndex and answers none,
    // leaving its arguments alone.
    virtual std::optional<foundation::Dictionary> onDUTStart(const foundation::Dictionary& dut,
                                                             foundation::ErrorRef returnedError);
    virtual bool onDUTFinished(foundation::ErrorRef error);
    virtual bool onDUTFail(foundation::ErrorRef error);
    virtual bool onException(foundation::ErrorRef error);
    // The suite's result logger; none in the base.
    virtual std::shared_ptr<VLTLogger> logger() const;

    // Resources: instruments by alias (addResource replaces an earlier one of the alias).
    void addResource(const foundation::ObjectPtr& instrument, const std::string& alias);
    const VLTResources& resources() const { return resources_; }
    void setResources(const VLTResources& resources) { resources_ = resources; }

    // Flows by name.
    void setFlow(const VLTFlowPtr& flow, const std::string& name);
    VLTFlowPtr flowForName(const std::string& name) const;
    void removeFlow(const std::string& name);
    std::vector<std::string> flowNames() const;

    int32_t currentIndex() const { return currentIndex_; }
    void setCurrentIndex(int32_t index) { currentIndex_ = index; }
    // Changed in place by the site manager and the plug-in.
    foundation::Dictionary& siteAttributes() { return siteAttributes_; }
    const foundation::Dictionary& siteAttributes() const { return siteAttributes_; }
    const std::optional<std::string>& currentSN() const { return currentSN_; }
    void setCurrentSN(const std::optional<std::string>& sn) { currentSN_ = sn; }
    const std::string& siteName() const { return siteName_; }
    void setSiteName(const std::string& name) { siteName_ = name; }

private:
    std::map<std::string, VLTFlowPtr> testFlows_;
    std::string siteName_;
    std::optional<std::string> currentSN_;
    VLTResources resources_;
    foundation::Dictionary siteAttributes_;
    int32_t currentIndex_ = 0;
};

// The class object of a suite class: the class operations the host calls and the factory the
// site manager makes site suites with. Its bundle (foundation::Class::bundle) is the plug-in
// bundle whose image registered it.
class VLT_EXPORT VLTestSuiteClass : public foundation::Class {
public:
    using foundation::Class::Class;
    ~VLTestSuiteClass() override;

    // init: — a new suite of this class for the site.
    virtual std::shared_ptr<VLTestSuite> create(const std::string& siteName) const = 0;

    // onLoad:error: — hands this class's bundle and the station info to the site manager's
    // loadConfig and answers its answer. Overrides do their preparation around this call.
    virtual bool onLoad(const foundation::Dictionary& stationInfo, foundation::ErrorRef error);
    // onUnload: — answers true.
    virtual bool onUnload(foundation::ErrorRef error);

    // Optional class operations (the base class has neither): a class that has one overrides
    // the operation and answers true from its respondsTo... predicate.
    // customizeConfig:withStationInfo: — changes the configuration in place before the
    // instruments are built.
    virtual bool respondsToCustomizeConfig() const { return false; }
    virtual void customizeConfig(foundation::Dictionary& config, const foundation::Dictionary& stationInfo);
    // createInstrument:error: — an instrument for a "class" the framework does not know, or
    // null with the error set.
    virtual bool respondsToCreateInstrument() const { return false; }
    virtual foundation::ObjectPtr createInstrument(const foundation::Dictionary& entry, foundation::ErrorRef error);
};

template <class Suite>
class VLTestSuiteClassFor : public VLTestSuiteClass {
public:
    using VLTestSuiteClass::VLTestSuiteClass;
    std::shared_ptr<VLTestSuite> create(const std::string& siteName) const override {
        return std::make_shared<Suite>(siteName);
    }
};
