/*
 * Declares an HDCP test step that adds no state of its own and inherits its constructors.
 */
#pragma once
// HDCP compliance after authentication (sub-test 1).

#include "bundle/OrliskVLTMethodDPTest.h"

class OrliskVLTMethodHDCPTest : public OrliskVLTMethodDPTest {
public:
    using OrliskVLTMethodDPTest::OrliskVLTMethodDPTest;
    bool run(int32_t index, foundation::ErrorRef error) override;
};
