/*
 * Builds results outside the recording methods of a step and renders them as text. The factories
 * fill a new object from a step and its suite, or from another result, and leave appending it to
 * the caller. Limits are kept as text, and setting them through setLimitsWithLow also rewrites the
 * expected text. description then prints the fields, leaving out several that are absent.
 */
#include "framework/VLTestResult.h"

#include "foundation/TextFormat.h"
#include "framework/VLTestMethod.h"
#include "framework/VLTestSuite.h"

namespace {

// Stands in for an absent text, so the lines that use it are printed even without a value.
std::string text(const VLTestResult::Text& t) { return t ? *t : "(null)"; }

std::string testNumberText(int32_t major, int32_t minor) { return std::to_string(major) + "." + std::to_string(minor); }

}  // namespace

VLTestResult::VLTestResult() = default;

void VLTestResult::setTestNumberWithMajor(int32_t major, int32_t minor) { testNumber_ = testNumberText(major, minor); }

// Limits 1.5 and 2 give the expected text "between 1.500000 and 2.000000", replacing whatever was
// there.
void VLTestResult::setLimitsWithLow(float low, float high) {
    lowLimit_ = foundation::formatFixed(low);
    highLimit_ = foundation::formatFixed(high);
    expected_ = "between " + *lowLimit_ + " and " + *highLimit_;
}

std::shared_ptr<VLTestResult> VLTestResult::copyAttributesWithSubTestName(const Text& subTestName,
                                                                          int32_t majorNumber,
                                                                          int32_t minorNumber) const {
    // Serial number, site, priority, actual value and outcome are not carried over. The copy
    // starts with run index -1, priority 3 and the fail code until the caller sets them.
    auto copy = std::make_shared<VLTestResult>();
    copy->testName_ = testName_;
    copy->subTestName_ = subTestName;
    copy->expected_ = expected_;
    copy->lowLimit_ = lowLimit_;
    copy->highLimit_ = highLimit_;
    copy->extras_ = extras_;
    copy->setTestNumberWithMajor(majorNumber, minorNumber);
    return copy;
}

std::shared_ptr<VLTestResult> VLTestResult::resultWithValues(const VLTestMethod& step, const Text& subTestName,
                                                             const Text& expected, int32_t majorNumber,
                                                             int32_t minorNumber,
                                                             const std::optional<foundation::Dictionary>& extras,
                                                             const Text& actual, int32_t result) {
    auto r = std::make_shared<VLTestResult>();
    r->testName_ = step.displayName();
    r->subTestName_ = subTestName;
    if (expected) r->expected_ = expected;
    r->setTestNumberWithMajor(majorNumber, minorNumber);
    if (extras) r->extras_ = extras;
    // Without a live suite the run index stays -1 and site name and serial number stay absent.
    if (std::shared_ptr<VLTestSuite> suite = step.suite()) {
        r->runIndex_ = suite->currentIndex();
        r->siteName_ = suite->siteName();
        r->serialNumber_ = suite->currentSN();
    }
    r->result_ = result;
    r->actual_ = actual;
    return r;
}

std::shared_ptr<VLTestResult> VLTestResult::resultWithValues(const VLTestMethod& step, const Text& subTestName,
                                                             const Text& expected, float lowLimit, float highLimit,
                                                             int32_t majorNumber, int32_t minorNumber,
                                                             const std::optional<foundation::Dictionary>& extras,
                                                             const Text& actual, int32_t result) {
    auto r = resultWithValues(step, subTestName, expected, majorNumber, minorNumber, extras, actual, result);
    // Comes last and overwrites the expected text passed in, so that argument does not survive in
    // this overload.
    r->setLimitsWithLow(lowLimit, highLimit);
    return r;
}

std::string VLTestResult::description() const {
    std::string out = "runIndex: " + std::to_string(runIndex_) + "\n";
    out += "site: " + text(siteName_) + "\n";
    out += "serial number: " + text(serialNumber_) + "\n";
    out += "test name: " + text(testName_) + "\n";
    out += "sub test name: " + text(subTestName_) + "\n";
    out += "priority: " + std::to_string(priority_) + "\n";
    // From here on absent fields drop their line, while the fields above are printed in every
    // case.
    if (testNumber_) out += "test number: " + *testNumber_ + "\n";
    if (actual_) out += "value: " + *actual_ + "\n";
    if (expected_) out += "expect: " + *expected_ + "\n";
    // A code other than the three known ones prints no result line at all.
    if (result_ == kVLTResultPass) out += "result: PASS\n";
    if (result_ == kVLTResultFail) out += "result: FAIL\n";
    if (result_ == kVLTResultNotApplicable) out += "result: NA\n";
    // Printed for failures only, since other results may still carry a message.
    if (result_ == kVLTResultFail) out += "fail message: " + text(failMessage_) + "\n";
    if (extras_) out += "extras: \n" + foundation::Value(*extras_).description();
    return out;
}
