#pragma once
// The EDID checksum (sub-test 1): the text between the first two "=" of the reply's line 2. A
// line 2 without "=" is a runtime error ("no EDID checksum in the reply: <line>").

#include "bundle/OrliskVLTMethodDPTest.h"

class OrliskVLTMethodEDIDCksmTest : public OrliskVLTMethodDPTest {
public:
    using OrliskVLTMethodDPTest::OrliskVLTMethodDPTest;
    bool run(int32_t index, foundation::ErrorRef error) override;
};
