/*
 * Base behaviour of a test step: it keeps the sub-test descriptors and gathers the results of one
 * run. willRun starts a new result array, a subclass's run records into it, retest trims its tail
 * and runs again, and didRun hands it out. Rows tied to a sub-test start in resultFromSubTestInfo,
 * which appends them at once and lets the recording method finish them through the shared pointer.
 * The suite is held weakly, so serial number and site name are filled in only while it is alive.
 */
#include "framework/VLTestMethod.h"

#include <cmath>
#include <stdexcept>

#include "foundation/TextFormat.h"
#include "framework/VLTestSuite.h"

namespace {

std::string testNumber(int32_t major, int32_t minor) { return std::to_string(major) + "." + std::to_string(minor); }

}  // namespace

VLTestMethod::VLTestMethod(const std::shared_ptr<VLTestSuite>& suite, const VLTResources&,
                           const std::string& displayName, const std::vector<VLTSubTestInfo>& subTestInfos)
    : displayName_(displayName), subTests_(subTestInfos), suite_(suite) {}

VLTestMethod::~VLTestMethod() = default;

bool VLTestMethod::willRun(int32_t index, foundation::ErrorRef) {
    // Becomes the major part of the test numbers recorded later; the index passed to run plays no
    // part in them.
    testIndex_ = index;
    // A new array rather than a cleared one, so an array that didRun handed out earlier keeps its
    // rows.
    aryReturn_ = std::make_shared<VLTResultArray>();
    return true;
}

bool VLTestMethod::run(int32_t, foundation::ErrorRef) { return false; }

bool VLTestMethod::retest(int32_t index, foundation::ErrorRef error) {
    VLTResultArray& r = results();
    // With 3 sub-tests and 5 recorded rows the last 3 go and 2 stay; with only 2 rows both go. The
    // minimum keeps the erase from starting before the beginning of the array.
    size_t drop = std::min(r.size(), subTests_.size());
    r.erase(r.end() - static_cast<std::ptrdiff_t>(drop), r.end());
    return run(index, error);
}

std::shared_ptr<VLTResultArray> VLTestMethod::didRun(int32_t, foundation::ErrorRef) { return aryReturn_; }

foundation::ObjectPtr VLTestMethod::view() const { return nullptr; }

std::vector<std::string> VLTestMethod::subTestNames() const {
    std::vector<std::string> names;
    // An unnamed sub-test still gets an entry, so position i in the list stays sub-test i + 1.
    for (const VLTSubTestInfo& info : subTests_) names.push_back(info.name() ? *info.name() : "(null)");
    return names;
}

const VLTSubTestInfo& VLTestMethod::descriptor(int32_t index) const {
    // The lower bound needs its own test: index 0 would get past the size check and wrap to a huge
    // position at the subtraction below.
    if (index < 1 || static_cast<size_t>(index) > subTests_.size())
        throw std::out_of_range("sub-test index " + std::to_string(index) + " of step \"" + displayName_ +
                                "\" outside 1.." + std::to_string(subTests_.size()));
    return subTests_[static_cast<size_t>(index) - 1];
}

VLTResultArray& VLTestMethod::results() {
    // Recording outside willRun/didRun still has an array to go to.
    if (!aryReturn_) aryReturn_ = std::make_shared<VLTResultArray>();
    return *aryReturn_;
}

// Answers 0 once the suite is gone, which differs from the -1 of a result whose run index was not
// set.
int32_t VLTestMethod::currentIndex() const {
    std::shared_ptr<VLTestSuite> s = suite();
    return s ? s->currentIndex() : 0;
}

VLTestResultPtr VLTestMethod::resultFromSubTestInfo(int32_t index) {
    // Throws on a bad index before anything is appended, so a failed call leaves the array as it
    // was.
    const VLTSubTestInfo& info = descriptor(index);
    auto r = std::make_shared<VLTestResult>();
    r->setTestName(displayName_);
    r->setSubTestName(info.name());
    if (std::shared_ptr<VLTestSuite> s = suite()) {
        r->setSerialNumber(s->currentSN());
        r->setSiteName(s->siteName());
    }
    r->setPriority(info.priority());
    // Step index 4 and sub-test 2 give "4.2".
    r->setTestNumber(testNumber(testIndex_, index));
    if (info.hasLimits()) {
        r->setLowLimit(foundation::formatFixed(info.lowLimit()));
        r->setHighLimit(foundation::formatFixed(info.highLimit()));
    }
    r->setExpected(info.expected());
    r->setFailMessage(info.failMessage());
    // The row is in the array before it has an outcome. If the caller sets none, it stands as a
    // failure, the default code of a new result.
    results().push_back(r);
    return r;
}

int32_t VLTestMethod::addResultAndMatch(int32_t index, const std::optional<std::string>& value,
                                        const std::optional<foundation::Dictionary>& extras,
                                        const std::optional<std::string>& failMessage) {
    VLTestResultPtr r = resultFromSubTestInfo(index);
    r->setExtras(extras);
    int32_t code;
    // A descriptor without expected text also ends in the failing branch, even when the value is
    // absent too.
    if (value && r->expected() && *value == *r->expected()) {
        code = kVLTResultPass;
        r->setActual("1");
        r->setFailMessage(std::string());
    } else {
        code = kVLTResultFail;
        r->setActual("0");
        const std::optional<std::string>& name = r->subTestName();
        r->setFailMessage(failMessage ? *failMessage
                                      : "Failed " + (name ? *name : "(null)") + "; Actual value is: " +
                                            (value ? *value : "(null)") + ";");
    }
    r->setResult(code);
    r->setRunIndex(currentIndex());
    return code;
}

int32_t VLTestMethod::addResultAndCompare(int32_t index, double value, const std::optional<foundation::Dictionary>& extras,
                                          const std::optional<std::string>& failMessage) {
    // The range check needs the numeric limits from the descriptor; the result holds them only as
    // text.
    const VLTSubTestInfo& info = descriptor(index);
    VLTestResultPtr r = resultFromSubTestInfo(index);
    r->setActual(foundation::formatFixed(value));
    r->setExtras(extras);
    int32_t code;
    // Comparisons with NaN are false, so a NaN value fails.
    if (info.lowLimit() <= value && value <= info.highLimit()) {
        code = kVLTResultPass;
        r->setFailMessage(std::string());
    } else {
        code = kVLTResultFail;
        if (failMessage) r->setFailMessage(failMessage);
    }
    r->setResult(code);
    r->setRunIndex(currentIndex());
    return code;
}

VLTestResultPtr VLTestMethod::addResult(int32_t index, const std::optional<std::string>& value,
                                        const std::optional<foundation::Dictionary>& extras, int32_t result) {
    VLTestResultPtr r = resultFromSubTestInfo(index);
    r->setActual(value);
    r->setExtras(extras);
    // Clears the descriptor's fail message whatever the code, so a caller that records a failure
    // sets its own on the returned result.
    r->setFailMessage(std::string());
    r->setRunIndex(currentIndex());
    r->setResult(result);
    return r;
}

void VLTestMethod::addRuntimeError(int32_t index, const std::string& errorMessage) {
    VLTestResultPtr r;
    // An index above the number of sub-tests still throws here, and then no error row is recorded.
    if (index >= 1) {
        r = resultFromSubTestInfo(index);
    } else {
        r = std::make_shared<VLTestResult>();
        r->setTestName(displayName_);
        r->setSubTestName(std::string("runtime error"));
        if (std::shared_ptr<VLTestSuite> s = suite()) {
            r->setSerialNumber(s->currentSN());
            r->setSiteName(s->siteName());
        }
        r->setPriority(0);
        // Sub-tests count from 1, so a minor number of 0 marks the row as the step's own.
        r->setTestNumber(testNumber(testIndex_, 0));
        results().push_back(r);
    }
    r->setActual(std::string("run time error"));
    r->setResult(kVLTResultFail);
    r->setFailMessage(errorMessage);
    r->setRunIndex(currentIndex());
}

VLTestMethodClass::~VLTestMethodClass() = default;
