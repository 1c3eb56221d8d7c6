#pragma once
// A test step: one entry of a flow, with a fixed list of sub-tests, each of which yields one
// result per run. The host drives a step with willRun, run (retest when allowed) and didRun,
// and receives the run's results from didRun. Plug-in steps subclass VLTestMethod, override run
// and record their outcome with the recording operations; they register their class by name:
//
//     class OrliskVLTMethodDPPRBS : public VLTestMethod {
//     public:
//         using VLTestMethod::VLTestMethod;
//         bool run(int32_t index, foundation::ErrorRef error) override;
//     };
//     VLT_REGISTER_TEST_METHOD(OrliskVLTMethodDPPRBS);
//
// Sub-test indexes are 1-based; an index above the number of sub-tests (or below 1 where a
// sub-test is needed) throws std::out_of_range, which the host reports through onException.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Class.h"
#include "foundation/Error.h"
#include "foundation/Object.h"
#include "framework/VLTSubTestInfo.h"
#include "framework/VLTestResult.h"
#include "foundation/Value.h"
#include "framework/VeluntaExport.h"

class VLTestSuite;

// The instruments of a site by alias.
using VLTResources = std::map<std::string, foundation::ObjectPtr>;
// The results of one run of a step.
using VLTResultArray = std::vector<VLTestResultPtr>;

class VLT_EXPORT VLTestMethod : public foundation::Object {
public:
    // init:withResources:displayName:subTestInfos: — the suite is referred to, not owned; the
    // resources are not kept (subclasses take their instruments in their own constructor).
    VLTestMethod(const std::shared_ptr<VLTestSuite>& suite, const VLTResources& resources, const std::string& displayName,
                 const std::vector<VLTSubTestInfo>& subTestInfos);
    ~VLTestMethod() override;

    // The step contract.
    // Stores the index as testIndex, starts a new empty result array, answers true.
    virtual bool willRun(int32_t index, foundation::ErrorRef error);
    // Runs the step; the base records nothing and answers false.
    virtual bool run(int32_t index, foundation::ErrorRef error);
    // Drops the run's last results (one per sub-test, as many as there are), runs again.
    virtual bool retest(int32_t index, foundation::ErrorRef error);
    // The result array of this run; the error is not touched.
    virtual std::shared_ptr<VLTResultArray> didRun(int32_t index, foundation::ErrorRef error);

    bool shouldStopOnFail() const { return shouldStopOnFail_; }
    void setShouldStopOnFail(bool v) { shouldStopOnFail_ = v; }
    bool allowRetest() const { return allowRetest_; }
    void setAllowRetest(bool v) { allowRetest_ = v; }
    // The step's view; none in the base class.
    virtual foundation::ObjectPtr view() const;
    std::vector<std::string> subTestNames() const;

    const foundation::Dictionary& params() const { return params_; }
    void setParams(const foundation::Dictionary& params) { params_ = params; }
    std::shared_ptr<VLTestSuite> suite() const { return suite_.lock(); }
    void setSuite(const std::shared_ptr<VLTestSuite>& suite) { suite_ = suite; }
    const std::vector<VLTSubTestInfo>& subTests() const { return subTests_; }
    const std::string& displayName() const { return displayName_; }
    int32_t testIndex() const { return testIndex_; }
    const std::shared_ptr<VLTResultArray>& aryReturn() const { return aryReturn_; }

    // Recording (between willRun and didRun; each appends exactly one result).
    // A new result for the sub-test, appended, filled from the step, the suite and the
    // descriptor; code, actual and run index are left to the caller.
    VLTestResultPtr resultFromSubTestInfo(int32_t index);
    // Passes (code 1, actual "1", fail message "") when the value equals the expected text
    // exactly; otherwise code 0, actual "0" and the fail message, by default
    // "Failed <sub-test>; Actual value is: <value>;". An absent value never matches.
    int32_t addResultAndMatch(int32_t index, const std::optional<std::string>& value,
                              const std::optional<foundation::Dictionary>& extras,
                              const std::optional<std::string>& failMessage = std::nullopt);
    // Passes when low <= value <= high of the descriptor (NaN fails); actual "%f" of the value.
    // A failure without a message keeps the descriptor's fail message.
    int32_t addResultAndCompare(int32_t index, double value, const std::optional<foundation::Dictionary>& extras,
                                const std::optional<std::string>& failMessage = std::nullopt);
    // A result with the value as actual and the given code; the caller may change it after.
    VLTestResultPtr addResult(int32_t index, const std::optional<std::string>& value,
                              const std::optional<foundation::Dictionary>& extras, int32_t result);
    // A failing result "run time error" with the message; an index of 0 or less records the
    // step's own "runtime error" row (test number "<testIndex>.0", priority 0).
    void addRuntimeError(int32_t index, const std::string& errorMessage);

protected:
    std::string displayName_;
    std::vector<VLTSubTestInfo> subTests_;
    std::weak_ptr<VLTestSuite> suite_;
    std::shared_ptr<VLTResultArray> aryReturn_;
    foundation::Dictionary params_;
    int32_t testIndex_ = 0;
    bool allowRetest_ = false;
    bool shouldStopOnFail_ = true;

private:
    const VLTSubTestInfo& descriptor(int32_t index) const;
    VLTResultArray& results();
    int32_t currentIndex() const;
};

// The class object of a test-step class: creates steps of that class by name.
class VLT_EXPORT VLTestMethodClass : public foundation::Class {
public:
    using foundation::Class::Class;
    ~VLTestMethodClass() override;
    virtual std::shared_ptr<VLTestMethod> create(const std::shared_ptr<VLTestSuite>& suite, const VLTResources& resources,
                                                 const std::string& displayName,
                                                 const std::vector<VLTSubTestInfo>& subTestInfos) const = 0;
};

template <class Step>
class VLTestMethodClassFor : public VLTestMethodClass {
public:
    using VLTestMethodClass::VLTestMethodClass;
    std::shared_ptr<VLTestMethod> create(const std::shared_ptr<VLTestSuite>& suite, const VLTResources& resources,
                                         const std::string& displayName,
                                         const std::vector<VLTSubTestInfo>& subTestInfos) const override {
        return std::make_shared<Step>(suite, resources, displayName, subTestInfos);
    }
};

// Registers the step class under its own name in the registry of the image that holds it.
#define VLT_REGISTER_TEST_METHOD(Step) \
    FOUNDATION_REGISTER_CLASS(Step, std::make_shared<VLTestMethodClassFor<Step>>(#Step))
