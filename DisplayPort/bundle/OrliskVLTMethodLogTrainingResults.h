#pragma once
// Lane swing (recorded) and pre-emphasis (against limits) of lanes 1 and 2 (sub-tests 1 to 4).

#include "bundle/OrliskVLTMethodDPTest.h"

class OrliskVLTMethodLogTrainingResults : public OrliskVLTMethodDPTest {
public:
    using OrliskVLTMethodDPTest::OrliskVLTMethodDPTest;
    bool run(int32_t index, foundation::ErrorRef error) override;
};
