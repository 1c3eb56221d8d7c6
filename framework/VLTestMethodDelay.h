#pragma once
// The framework's own step: waits "delayInSeconds" (a parameter) and records the delay against
// the limits of its one sub-test.

#include "framework/VLTestMethod.h"

class VLT_EXPORT VLTestMethodDelay : public VLTestMethod {
public:
    using VLTestMethod::VLTestMethod;
    // Sleeps the delay, records it for sub-test 1, answers whether the record passed.
    bool run(int32_t index, foundation::ErrorRef error) override;
};
