#pragma once
// The fixture's signatures of the pattern the device displays (sub-tests 1 to 5).

#include "bundle/OrliskVLTMethodDPTest.h"

class OrliskVLTMethodPatternTest : public OrliskVLTMethodDPTest {
public:
    using OrliskVLTMethodDPTest::OrliskVLTMethodDPTest;
    bool run(int32_t index, foundation::ErrorRef error) override;
};
