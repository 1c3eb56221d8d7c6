/*
 * Checks how a test step turns measurements into results. A step gets a suite and a list of
 * sub-test descriptors; willRun sets its major number and starts a new result array, the add
 * methods append to that array, and didRun hands it over. Sub-tests are numbered from 1. The
 * StepTest fixture supplies a suite with a fixed serial number and run index, so that the identity
 * a result takes from its suite can be checked. Further tests look at the descriptors and results
 * by themselves and at the delay step on a virtual clock.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <stdexcept>

#include "foundation/Clock.h"
#include "framework/VLTestMethodDelay.h"
#include "framework/VLTestSuite.h"

using foundation::Dictionary;

namespace {

// A step whose run records what the test tells it to.
class ScriptedStep : public VLTestMethod {
public:
    using VLTestMethod::VLTestMethod;
    // Called on each run with the step itself. When it is empty, run answers false and adds no
    // result.
    std::function<bool(ScriptedStep&)> script;
    int runs = 0;
    bool run(int32_t, foundation::ErrorRef) override {
        // Counted before the script runs, so the script sees 1 on the first run and 2 on a retest.
        ++runs;
        return script ? script(*this) : false;
    }
};

class StepTest : public ::testing::Test {
protected:
    void SetUp() override {
        suite_ = std::make_shared<VLTestSuite>("site1");
        suite_->setCurrentSN("C02SN");
        suite_->setCurrentIndex(7);
    }

    // willRun comes before any result is added: it sets the major number, here 4, so that sub-test
    // 1 is numbered "4.1".
    std::shared_ptr<ScriptedStep> makeStep(std::vector<VLTSubTestInfo> infos) {
        auto step = std::make_shared<ScriptedStep>(suite_, suite_->resources(), "Step", infos);
        step->willRun(4, nullptr);
        return step;
    }

    std::shared_ptr<VLTestSuite> suite_;
};

// An inclusive range with its own failure message, which a failed comparison uses when the call
// brings none.
VLTSubTestInfo limits(double low, double high) {
    return VLTSubTestInfo::subTestinfo("range", 2, low, high, std::string("failed range"));
}

}  // namespace

TEST(VLTSubTestInfo, DescriptorsAndTheirExpectedTexts) {
    VLTSubTestInfo plain;
    EXPECT_FALSE(plain.name());
    EXPECT_EQ(plain.expected(), "");
    EXPECT_FALSE(plain.failMessage());
    EXPECT_FALSE(plain.hasLimits());

    VLTSubTestInfo set;
    set.setLimits(0.5, 1.5);
    EXPECT_EQ(set.expected(), "from 0.500000 to 1.500000");
    EXPECT_TRUE(set.hasLimits());

    // Limits count as present once both are set. Setting them one by one leaves the expected text
    // empty, unlike setLimits, which writes it.
    VLTSubTestInfo highOnly;
    highOnly.setHighLimit(3);
    EXPECT_FALSE(highOnly.hasLimits());
    highOnly.setLowLimit(1);
    EXPECT_TRUE(highOnly.hasLimits());
    EXPECT_EQ(highOnly.expected(), "");

    VLTSubTestInfo expected = VLTSubTestInfo::subTestInfo("X", 1, std::string("OK"), std::nullopt);
    EXPECT_EQ(expected.expected(), "OK");
    EXPECT_EQ(VLTSubTestInfo::subTestinfo("r", 0, 1, 2, std::nullopt).expected(), "from 1.000000 to 2.000000");
}

TEST(VLTestResult, DefaultsAndDescription) {
    // A new result is a failure until something sets it to pass, so a forgotten result cannot
    // count as a pass.
    VLTestResult r;
    EXPECT_EQ(r.runIndex(), -1);
    EXPECT_EQ(r.priority(), 3);
    EXPECT_EQ(r.result(), kVLTResultFail);
    EXPECT_EQ(r.failMessage(), "");
    EXPECT_FALSE(r.testName() || r.expected() || r.actual() || r.extras());

    r.setSiteName(std::string("site1"));
    r.setTestNumberWithMajor(3, 2);
    r.setActual(std::string("1"));
    r.setResult(kVLTResultPass);
    // Texts never set print as (null), but the expect and extras parts are left out until they
    // have a value.
    EXPECT_EQ(r.description(),
              "runIndex: -1\nsite: site1\nserial number: (null)\ntest name: (null)\nsub test name: (null)\n"
              "priority: 3\ntest number: 3.2\nvalue: 1\nresult: PASS\n");

    r.setResult(kVLTResultFail);
    r.setLimitsWithLow(0.5f, 1.25f);
    r.setExtras(Dictionary{{"return", "abc"}});
    EXPECT_EQ(r.expected(), "between 0.500000 and 1.250000");
    EXPECT_EQ(r.description(),
              "runIndex: -1\nsite: site1\nserial number: (null)\ntest name: (null)\nsub test name: (null)\n"
              "priority: 3\ntest number: 3.2\nvalue: 1\nexpect: between 0.500000 and 1.250000\nresult: FAIL\n"
              "fail message: \nextras: \n{\n    return = abc;\n}");

    // The copy takes a new name and number. Limits and extras come along, the measured value does
    // not.
    auto copy = r.copyAttributesWithSubTestName(std::string("other"), 5, 6);
    EXPECT_EQ(copy->subTestName(), "other");
    EXPECT_EQ(copy->testNumber(), "5.6");
    EXPECT_EQ(copy->lowLimit(), "0.500000");
    EXPECT_EQ(copy->extras(), r.extras());
    EXPECT_FALSE(copy->actual());
    EXPECT_EQ(copy->runIndex(), -1);
}

TEST_F(StepTest, CompareAgainstLimits) {
    struct Case {
        double value;
        int32_t code;
        const char* actual;
    };
    // Both ends belong to the range. 2.0000001 fails although its text reads "2.000000", because
    // the number is compared and not the text. NaN fails because an ordered comparison with it is
    // false, so passing has to mean "inside the range" and not "neither below nor above".
    const Case cases[] = {
        {1.0, kVLTResultPass, "1.000000"}, {2.0, kVLTResultPass, "2.000000"}, {1.5, kVLTResultPass, "1.500000"},
        {2.0000001, kVLTResultFail, "2.000000"}, {0.999, kVLTResultFail, "0.999000"},
        {std::nan(""), kVLTResultFail, "nan"},
    };
    for (const Case& c : cases) {
        auto step = makeStep({limits(1.0, 2.0)});
        EXPECT_EQ(step->addResultAndCompare(1, c.value, std::nullopt), c.code) << c.value;
        const VLTestResult& r = *step->aryReturn()->back();
        EXPECT_EQ(r.actual(), c.actual);
        EXPECT_EQ(r.result(), c.code);
        EXPECT_EQ(r.failMessage(), c.code == kVLTResultPass ? "" : "failed range") << c.value;
        EXPECT_EQ(r.lowLimit(), "1.000000");
        EXPECT_EQ(r.highLimit(), "2.000000");
        EXPECT_EQ(r.expected(), "from 1.000000 to 2.000000");
        EXPECT_EQ(r.runIndex(), 7);
        EXPECT_EQ(r.testNumber(), "4.1");
        EXPECT_EQ(r.serialNumber(), "C02SN");
        EXPECT_EQ(r.siteName(), "site1");
        EXPECT_EQ(r.testName(), "Step");
        EXPECT_EQ(r.subTestName(), "range");
        EXPECT_EQ(r.priority(), 2);
    }
    auto step = makeStep({limits(1.0, 2.0)});
    step->addResultAndCompare(1, 5.0, std::nullopt, std::string("too high"));
    EXPECT_EQ(step->aryReturn()->back()->failMessage(), "too high");

    // A descriptor without limits compares against 0 and 0 and writes no limit texts.
    auto bare = makeStep({VLTSubTestInfo::subTestInfo("plain", 1)});
    EXPECT_EQ(bare->addResultAndCompare(1, 0.0, std::nullopt), kVLTResultPass);
    EXPECT_EQ(bare->addResultAndCompare(1, 0.1, std::nullopt), kVLTResultFail);
    EXPECT_FALSE(bare->aryReturn()->back()->lowLimit());
}

TEST_F(StepTest, MatchStoresOneOrZeroNeverTheValue) {
    struct Case {
        std::optional<std::string> value;
        std::optional<std::string> failMessage;
        int32_t code;
        const char* actual;
        const char* storedFailMessage;
    };
    // Upper and lower case count in the comparison. The compared text is not stored as the actual
    // value; without a message from the call it appears in the failure message that is built, with
    // (null) for a missing value.
    const Case cases[] = {
        {"OK", std::nullopt, kVLTResultPass, "1", ""},
        {"ok", std::nullopt, kVLTResultFail, "0", "Failed X; Actual value is: ok;"},
        {"nope", std::string("bad reply"), kVLTResultFail, "0", "bad reply"},
        {std::nullopt, std::nullopt, kVLTResultFail, "0", "Failed X; Actual value is: (null);"},
    };
    for (const Case& c : cases) {
        // The descriptor's own failure message is there to show that matching does not use it,
        // unlike the comparison with limits.
        auto step = makeStep({VLTSubTestInfo::subTestInfo("X", 1, std::string("OK"), std::string("descriptor's"))});
        Dictionary extras{{"return", "raw"}};
        EXPECT_EQ(step->addResultAndMatch(1, c.value, extras, c.failMessage), c.code);
        const VLTestResult& r = *step->aryReturn()->back();
        EXPECT_EQ(r.actual(), c.actual);
        EXPECT_EQ(r.failMessage(), c.storedFailMessage);
        EXPECT_EQ(r.extras(), extras);
        EXPECT_EQ(r.runIndex(), 7);
    }
}

TEST_F(StepTest, RecordedResultsAndRuntimeErrors) {
    auto step = makeStep({VLTSubTestInfo::subTestInfo("a", 1), VLTSubTestInfo::subTestInfo("b", 1)});
    // The returned result is the stored one, so changes made to it afterwards show in the array.
    VLTestResultPtr r = step->addResult(2, std::string("3.3V"), std::nullopt, kVLTResultFail);
    r->setFailMessage(std::string("mine"));
    EXPECT_EQ(step->aryReturn()->back()->failMessage(), "mine");
    EXPECT_EQ(r->actual(), "3.3V");
    EXPECT_EQ(r->testNumber(), "4.2");

    // Index 0 stands for the step as a whole: the row gets number 4.0, priority 0 and a name of
    // its own. With index 1 the row takes the name of the first sub-test.
    step->addRuntimeError(0, "console gone");
    const VLTestResult& row = *step->aryReturn()->back();
    EXPECT_EQ(row.testNumber(), "4.0");
    EXPECT_EQ(row.subTestName(), "runtime error");
    EXPECT_EQ(row.actual(), "run time error");
    EXPECT_EQ(row.result(), kVLTResultFail);
    EXPECT_EQ(row.failMessage(), "console gone");
    EXPECT_EQ(row.priority(), 0);
    EXPECT_FALSE(row.expected());
    EXPECT_EQ(row.runIndex(), 7);

    step->addRuntimeError(1, "no reply");
    EXPECT_EQ(step->aryReturn()->back()->subTestName(), "a");
    EXPECT_EQ(step->aryReturn()->back()->actual(), "run time error");
    EXPECT_EQ(step->aryReturn()->size(), 3u);

    // Indexes outside the sub-tests throw instead of reading past them.
    EXPECT_THROW(step->addResultAndMatch(3, std::string("x"), std::nullopt), std::out_of_range);
    // 0 is accepted for a runtime error but not here, where a descriptor is needed.
    EXPECT_THROW(step->addResultAndCompare(0, 1.0, std::nullopt), std::out_of_range);
    EXPECT_THROW(step->addRuntimeError(3, "x"), std::out_of_range);
    // Still three rows: a bad index is refused before anything is added.
    EXPECT_EQ(step->aryReturn()->size(), 3u);
}

TEST_F(StepTest, StepContractAndRetest) {
    auto step = makeStep({VLTSubTestInfo::subTestInfo("a", 1), VLTSubTestInfo::subTestInfo("b", 1),
                          VLTSubTestInfo::subTestInfo("c", 1)});
    EXPECT_FALSE(step->allowRetest());
    EXPECT_TRUE(step->shouldStopOnFail());
    EXPECT_EQ(step->subTestNames(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(step->view(), nullptr);

    step->script = [](ScriptedStep& s) {
        for (int i = 1; i <= 3; ++i) s.addResult(i, std::to_string(s.runs), std::nullopt, kVLTResultPass);
        return true;
    };
    // An error put there beforehand shows that calls which succeed leave the caller's error alone.
    auto sentinel = foundation::Error::make("d", 1, "untouched");
    foundation::ErrorPtr error = sentinel;
    ASSERT_TRUE(step->willRun(5, &error));
    ASSERT_TRUE(step->run(5, &error));
    // retest removes the rows of the last run and runs again, so three rows remain and not six,
    // with "2" from the second run as their value.
    ASSERT_TRUE(step->retest(5, &error));
    std::shared_ptr<VLTResultArray> results = step->didRun(5, &error);
    EXPECT_EQ(error, sentinel);
    ASSERT_EQ(results->size(), 3u);
    for (const auto& r : *results) EXPECT_EQ(r->actual(), "2");
    EXPECT_EQ((*results)[2]->testNumber(), "5.3");

    // The next run gets a new array; the host keeps the old one.
    step->willRun(6, nullptr);
    EXPECT_EQ(results->size(), 3u);
    EXPECT_TRUE(step->aryReturn()->empty());

    // A retest after a short run removes only what exists.
    step->addResult(1, std::string("x"), std::nullopt, kVLTResultPass);
    // With no script the run adds nothing, so an empty array proves that the old row was removed.
    step->script = nullptr;
    EXPECT_FALSE(step->retest(6, nullptr));
    EXPECT_TRUE(step->aryReturn()->empty());

    VLTestMethod base(suite_, {}, "base", {});
    EXPECT_FALSE(base.run(1, nullptr));
}

TEST_F(StepTest, ResultWithValuesTakesTheSuitesIdentity) {
    auto step = makeStep({VLTSubTestInfo::subTestInfo("a", 1)});
    // The step and its suite give the test name, serial number, site and run index, but the test
    // number comes from the arguments: 2.3, not the 4 set by makeStep. The result is not added to
    // the step's array.
    auto r = VLTestResult::resultWithValues(*step, std::string("sub"), std::nullopt, 2, 3, std::nullopt,
                                            std::string("v"), kVLTResultNotApplicable);
    EXPECT_EQ(r->testName(), "Step");
    EXPECT_EQ(r->runIndex(), 7);
    EXPECT_EQ(r->serialNumber(), "C02SN");
    EXPECT_EQ(r->siteName(), "site1");
    EXPECT_EQ(r->testNumber(), "2.3");
    EXPECT_FALSE(r->expected());
    EXPECT_EQ(r->result(), kVLTResultNotApplicable);
    EXPECT_TRUE(step->aryReturn()->empty());

    // When limits are given, the expected text is made from them and the one passed in is dropped.
    auto limited = VLTestResult::resultWithValues(*step, std::string("sub"), std::string("ignored"), 1.5f, 2.5f, 1, 1,
                                                  Dictionary{{"k", 1}}, std::string("2"), kVLTResultPass);
    EXPECT_EQ(limited->expected(), "between 1.500000 and 2.500000");
    EXPECT_EQ(limited->highLimit(), "2.500000");
}

TEST_F(StepTest, NumberTextsIgnoreTheCLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because the next setlocale call may overwrite the text that was returned.
    std::string saved = previous ? previous : "C";
    bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    auto step = makeStep({limits(0.5, 1.5)});
    step->addResultAndCompare(1, 1.25, std::nullopt);
    // The locale belongs to the whole process, so it is put back before the checks and later
    // tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(step->aryReturn()->back()->actual(), "1.250000");
    EXPECT_EQ(step->aryReturn()->back()->expected(), "from 0.500000 to 1.500000");
    if (!switched) GTEST_LOG_(INFO) << "no comma-decimal locale installed; checked in the C locale";
}

TEST_F(StepTest, DelayStepSleepsAndRecordsTheDelay) {
    auto clock = std::make_shared<foundation::VirtualClock>();
    foundation::ScopedClock use(clock);
    struct Case {
        foundation::Value delay;
        bool answer;
        std::chrono::microseconds slept;
    };
    // The answer says whether the delay lies within 0.4 to 0.6, not whether the sleep worked: the
    // text "2" sleeps two seconds and fails, and -1 does not sleep at all and fails.
    const Case cases[] = {{0.5, true, std::chrono::milliseconds(500)},
                          {"2", false, std::chrono::seconds(2)},
                          {-1.0, false, std::chrono::microseconds(0)}};
    for (const Case& c : cases) {
        auto before = clock->totalSlept();
        VLTestMethodDelay step(suite_, {}, "Wait", {limits(0.4, 0.6)});
        step.setParams(Dictionary{{"delayInSeconds", c.delay}});
        step.willRun(1, nullptr);
        EXPECT_EQ(step.run(1, nullptr), c.answer) << c.delay;
        EXPECT_EQ(clock->totalSlept() - before, c.slept) << c.delay;
        EXPECT_EQ(step.aryReturn()->size(), 1u);
    }
}
