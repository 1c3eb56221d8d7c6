/*
 * Checks the text-to-code mapping and the exported spellings. One test runs a table of the
 * fourteen coded texts and of inputs that must give 65534, and another shows that an equal string
 * at a different address matches. The last pins literal texts, since table cases that use the
 * constants would still pass if a constant's value changed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "status/Rovanta.h"

namespace {

struct Case {
    const char* text;
    uint16_t code;
};

TEST(StationStatus, MapsTextsToCodes) {
    // Named so that the buffer behind c_str() in the table outlives the loop.
    const std::string shouted = "COM.ORLISK.MOLVANE.TESTPASSED";
    const Case cases[] = {
        {stationStatus_TesterNeedsCalibration, 17},
        {stationStatus_TesterAbortHWFailure, 3},
        {stationStatus_TesterNeedsAudit, 16},
        {stationStatus_TesterMaintenance, 18},
        {Rovanta_TestPassedResult, 0},
        {Rovanta_TestFailedResult, 65535},
        {Rovanta_TestIncompleteResult, 1},
        {Rovanta_TestDisqualifyFailResult, 2},
        {Rovanta_TestAbortResult, 3},
        {Rovanta_TestDUTLowBatteryResult, 4},
        {Rovanta_TestDUTOutOfProcessResult, 5},
        {Rovanta_TestSNReadFailResult, 6},
        {Rovanta_TestSFErrorResult, 7},
        {Rovanta_TestFixtureIssueResult, 8},
        // Texts that give no known code.
        {Rovanta_CustomTestResult, 65534},
        {Rovanta_SerialNumberKey, 65534},
        {"com.orlisk.Molvane.testpassed", 65534},
        {shouted.c_str(), 65534},
        {"com.orlisk.Molvane.TestPassed ", 65534},
        {"", 65534},
        {nullptr, 65534},
    };
    // The failure message swaps in a word for the null case, since streaming a null char pointer
    // is undefined.
    for (const Case& c : cases)
        EXPECT_EQ(Rovanta_StationStatus::stationStatusString_toStatusCode(c.text), c.code)
            << (c.text ? c.text : "(null)");
}

TEST(StationStatus, MatchesByContentNotByAddress) {
    // A std::string holds its own copy, so its address differs from the constant's and only a
    // character comparison can give 18.
    const std::string copy = "com.orlisk.pxra.automation.stationStatus.testerMaintenance";
    EXPECT_EQ(Rovanta_StationStatus::stationStatusString_toStatusCode(copy.c_str()), 18);
}

TEST(StationStatus, ExportedTexts) {
    EXPECT_STREQ(Rovanta_SerialNumberKey, "com.orlisk.Molvane.SerialNumberKey");
    EXPECT_STREQ(Rovanta_PerStationClassInformationKey,
                 "com.orlisk.pxra.automation.perStationClassInformationKey");
    EXPECT_STREQ(Rovanta_StationProcessGRR, "com.orlisk.pxra.automation.stationProcess.grr");
    EXPECT_STREQ(stationStatus_TesterAbortHWFailure,
                 "com.orlisk.pxra.automation.stationStatus.testerAbortHWFailure");
}

}  // namespace
