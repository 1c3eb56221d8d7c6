#pragma once
// The EDID checksum (sub-test 1).

#include "bundle/OrliskVLTMethodDPTest.h"

class OrliskVLTMethodEDIDCksmTest : public OrliskVLTMethodDPTest {
public:
    using OrliskVLTMethodDPTest::OrliskVLTMethodDPTest;
    bool run(int32_t index, foundation::ErrorRef error) override;
};
