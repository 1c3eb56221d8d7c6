#pragma once
// The EDID dump against the expected dump (sub-test 1).

#include "bundle/OrliskVLTMethodDPTest.h"

class OrliskVLTMethodEDIDTest : public OrliskVLTMethodDPTest {
public:
    using OrliskVLTMethodDPTest::OrliskVLTMethodDPTest;
    bool run(int32_t index, foundation::ErrorRef error) override;
};
