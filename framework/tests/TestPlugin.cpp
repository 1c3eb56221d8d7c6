// A plug-in image for the site-manager tests: a suite class with its class object, a step of
// its own and a step that shadows the framework's VLTestMethodDelay.
#include "framework/VLTestSuite.h"

namespace {

class DiskSuite : public VLTestSuite {
public:
    using VLTestSuite::VLTestSuite;
    std::optional<foundation::Dictionary> onDUTStart(const foundation::Dictionary& dut,
                                                     foundation::ErrorRef error) override {
        VLTestSuite::onDUTStart(dut, error);
        return foundation::Dictionary{{"suite", "DiskSuite"}};
    }
};

class DiskSuiteClass : public VLTestSuiteClassFor<DiskSuite> {
public:
    DiskSuiteClass() : VLTestSuiteClassFor("DiskSuite") {}
    bool respondsToCustomizeConfig() const override { return true; }
    void customizeConfig(foundation::Dictionary& config, const foundation::Dictionary& stationInfo) override {
        if (const foundation::Value* mark = stationInfo.find("mark")) config.set("customized", *mark);
    }
};

// Records "plugin" as the value of its first sub-test.
class DiskStep : public VLTestMethod {
public:
    using VLTestMethod::VLTestMethod;
    bool run(int32_t, foundation::ErrorRef) override {
        addResult(1, std::string("plugin"), std::nullopt, 1);
        return true;
    }
};

}  // namespace

FOUNDATION_REGISTER_CLASS(DiskSuite, std::make_shared<DiskSuiteClass>());
VLT_REGISTER_TEST_METHOD(DiskStep);
FOUNDATION_REGISTER_CLASS(ShadowDelay, std::make_shared<VLTestMethodClassFor<DiskStep>>("VLTestMethodDelay"));
