/*
 * Waits for the time given in the step's parameters, then records the requested time, not a
 * measured one, as the result of sub-test 1.
 */
#include "framework/VLTestMethodDelay.h"

#include <cmath>

#include "foundation/Clock.h"

VLT_REGISTER_TEST_METHOD(VLTestMethodDelay);

bool VLTestMethodDelay::run(int32_t, foundation::ErrorRef) {
    const foundation::Value* param = params_.find("delayInSeconds");
    double seconds = param ? param->doubleValue() : 0.0;
    double micro = seconds * 1e6;
    // Zero, negative, NaN, infinite and huge delays skip the sleep but are still recorded; the
    // upper bound keeps the cast within int64_t. A delay of 0.25 becomes 250000.
    if (micro > 0 && std::isfinite(micro) && micro < 9e15)
        foundation::CurrentClock().sleepFor(foundation::Clock::Duration(static_cast<int64_t>(micro)));
    return addResultAndCompare(1, seconds, std::nullopt) != kVLTResultFail;
}
