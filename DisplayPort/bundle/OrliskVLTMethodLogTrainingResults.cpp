/*
 * Reads the swing and the pre-emphasis of lanes 1 and 2 from the console, two sub-tests per lane.
 * The swing is recorded as passed whatever its value, while the pre-emphasis is compared with its
 * limits. The first exchange without a usable value ends the run, so later lanes are then not
 * read.
 */
#include "bundle/OrliskVLTMethodLogTrainingResults.h"

#include "bundle/DPReplyText.h"

bool OrliskVLTMethodLogTrainingResults::run(int32_t, foundation::ErrorRef error) {
    beginRun();
    for (int32_t lane = 1; lane <= 2; ++lane) {
        // Lane 1 gives sub-tests 1 and 2, lane 2 gives 3 and 4.
        const int32_t swingTest = 2 * lane - 1;
        const int32_t preemphasisTest = 2 * lane;
        const std::string n = std::to_string(lane);

        foundation::ErrorPtr failure;
        const auto swing = sendDiags(withDock("device --key DisplayPort@%@ --get lane-") + n + "-swing", &failure);
        if (!swing) {
            foundation::setError(error, failure);
            return failExchange(swingTest, failure, "error sending diags command to read lane swing");
        }
        setReturn(*swing);
        // The swing is recorded, not judged; a reply without one is a failed exchange.
        const std::optional<std::string> swingValue = dp::ValueLine(*swing);
        if (!swingValue) return failNoValue(swingTest, *swing, "lane swing", error);
        addResult(swingTest, *swingValue, extras(), 1);

        const auto preemphasis = sendDiags("device --get lane-" + n + "-preemphasis", &failure);
        if (!preemphasis) {
            foundation::setError(error, failure);
            return failExchange(preemphasisTest, failure, "error sending diags command to read lane-preemphasis");
        }
        setReturn(*preemphasis);
        // The limits are judged on the whole value as one number; anything else holds none.
        const std::optional<std::string> preemphasisValue = dp::ValueLine(*preemphasis);
        // A missing value and one that is not a number both end as nullopt, so a single check
        // covers them.
        const std::optional<double> number = preemphasisValue ? dp::NumberOf(*preemphasisValue) : std::nullopt;
        if (!number) return failNoValue(preemphasisTest, *preemphasis, "lane pre-emphasis", error);
        // With limits 0 to 3, a pre-emphasis of 2 passes and one of 7 fails.
        addResultAndCompare(preemphasisTest, *number, extras());
    }
    return logResults();
}

VLT_REGISTER_TEST_METHOD(OrliskVLTMethodLogTrainingResults);
