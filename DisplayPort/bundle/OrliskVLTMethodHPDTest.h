#pragma once
// Hot-plug state after the fixture's sleep (sub-test 1) and wake (sub-test 2), each retried once.

#include "bundle/OrliskVLTMethodDPTest.h"

class OrliskVLTMethodHPDTest : public OrliskVLTMethodDPTest {
public:
    using OrliskVLTMethodDPTest::OrliskVLTMethodDPTest;
    bool run(int32_t index, foundation::ErrorRef error) override;

    // Switches the dock's DisplayPort power off and on again.
    void toggelDP(foundation::ErrorRef error);
    // The fixture's sleep, then the console's connection query for sub-test 1; the result code.
    int32_t testSleep(int32_t index, const std::string& cmd, foundation::ErrorRef error);
    // The fixture's wake, then the query for sub-test 2; the result code.
    int32_t testWake(int32_t index, const std::string& cmd, foundation::ErrorRef error);

private:
    int32_t testState(const char* fixtureCommand, int32_t subTest, const std::string& cmd,
                      foundation::ErrorRef error);
};
