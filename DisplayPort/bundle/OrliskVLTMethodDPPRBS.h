#pragma once
// PRBS7 runs: the fixture's counter after each of two runs (sub-tests 1 and 2).

#include "bundle/OrliskVLTMethodDPTest.h"

class OrliskVLTMethodDPPRBS : public OrliskVLTMethodDPTest {
public:
    using OrliskVLTMethodDPTest::OrliskVLTMethodDPTest;
    bool run(int32_t index, foundation::ErrorRef error) override;
};
