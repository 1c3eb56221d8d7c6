#pragma once
// One recorded result of a sub-test: who (run index, serial number, site), what (test, sub-test,
// number), the expected and actual values, the result code and the fail message. Results are
// shared objects: a step appends them to its run's result array and may change them after.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Object.h"
#include "foundation/Value.h"
#include "framework/VeluntaExport.h"

class VLTestMethod;

// Result codes.
constexpr int32_t kVLTResultFail = 0;
constexpr int32_t kVLTResultPass = 1;
constexpr int32_t kVLTResultNotApplicable = 2;

class VLT_EXPORT VLTestResult : public foundation::Object {
public:
    using Text = std::optional<std::string>;

    // init: run index -1, code 0 (fail), priority 3, fail message "", every other text absent,
    // no extras.
    VLTestResult();

    // testNumber = "<major>.<minor>".
    void setTestNumberWithMajor(int32_t major, int32_t minor);
    // lowLimit and highLimit "%f" of the 32-bit limits, expected "between %f and %f".
    void setLimitsWithLow(float low, float high);

    // A new result with this one's test name, the given sub-test name, this one's expected
    // text, limits and extras where present, and the test number from the two numbers.
    std::shared_ptr<VLTestResult> copyAttributesWithSubTestName(const Text& subTestName, int32_t majorNumber,
                                                                int32_t minorNumber) const;

    // A result for the step that is not appended anywhere: the step's display name, the
    // sub-test name, expected (when given), the test number, extras (when given), the run index,
    // site name and serial number of the step's suite, the code and the actual value.
    static std::shared_ptr<VLTestResult> resultWithValues(const VLTestMethod& step, const Text& subTestName,
                                                          const Text& expected, int32_t majorNumber,
                                                          int32_t minorNumber,
                                                          const std::optional<foundation::Dictionary>& extras,
                                                          const Text& actual, int32_t result);
    // The same, then setLimitsWithLow:high: with the two limits.
    static std::shared_ptr<VLTestResult> resultWithValues(const VLTestMethod& step, const Text& subTestName,
                                                          const Text& expected, float lowLimit, float highLimit,
                                                          int32_t majorNumber, int32_t minorNumber,
                                                          const std::optional<foundation::Dictionary>& extras,
                                                          const Text& actual, int32_t result);

    // The multi-line text form ("runIndex: ...\nsite: ...\n...").
    std::string description() const override;

    int32_t runIndex() const { return runIndex_; }
    void setRunIndex(int32_t v) { runIndex_ = v; }
    const Text& testName() const { return testName_; }
    void setTestName(const Text& v) { testName_ = v; }
    const Text& subTestName() const { return subTestName_; }
    void setSubTestName(const Text& v) { subTestName_ = v; }
    const Text& serialNumber() const { return serialNumber_; }
    void setSerialNumber(const Text& v) { serialNumber_ = v; }
    const Text& siteName() const { return siteName_; }
    void setSiteName(const Text& v) { siteName_ = v; }
    const Text& expected() const { return expected_; }
    void setExpected(const Text& v) { expected_ = v; }
    const Text& actual() const { return actual_; }
    void setActual(const Text& v) { actual_ = v; }
    const Text& lowLimit() const { return lowLimit_; }
    void setLowLimit(const Text& v) { lowLimit_ = v; }
    const Text& highLimit() const { return highLimit_; }
    void setHighLimit(const Text& v) { highLimit_ = v; }
    const std::optional<foundation::Dictionary>& extras() const { return extras_; }
    void setExtras(const std::optional<foundation::Dictionary>& v) { extras_ = v; }
    int32_t result() const { return result_; }
    void setResult(int32_t v) { result_ = v; }
    const Text& testNumber() const { return testNumber_; }
    void setTestNumber(const Text& v) { testNumber_ = v; }
    const Text& failMessage() const { return failMessage_; }
    void setFailMessage(const Text& v) { failMessage_ = v; }
    int32_t priority() const { return priority_; }
    void setPriority(int32_t v) { priority_ = v; }

private:
    int32_t runIndex_ = -1;
    Text testName_;
    Text subTestName_;
    Text serialNumber_;
    Text siteName_;
    Text expected_;
    Text actual_;
    Text lowLimit_;
    Text highLimit_;
    std::optional<foundation::Dictionary> extras_;
    int32_t result_ = kVLTResultFail;
    Text testNumber_;
    Text failMessage_ = std::string();
    int32_t priority_ = 3;
};

using VLTestResultPtr = std::shared_ptr<VLTestResult>;
