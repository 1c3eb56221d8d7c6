/*
 * Turns a text into its code by a linear search of a fixed table, comparing characters, so equal
 * copies match while case and trailing blanks matter.
 */
#include "status/Rovanta_StationStatus.h"

#include <cstring>

#include "status/Rovanta.h"

namespace {

struct StatusCode {
    // Address of the exported pointer, not its value: the address is a link-time constant, so the
    // table needs no run-time initialiser that might run after a caller's.
    const char* const* text;
    uint16_t code;
};

// Compared in this order; the first exact match wins (a hardware-failure abort and a test abort
// share code 3).
const StatusCode kCodes[] = {
    {&stationStatus_TesterNeedsCalibration, 17},
    {&stationStatus_TesterAbortHWFailure, 3},
    {&stationStatus_TesterNeedsAudit, 16},
    {&stationStatus_TesterMaintenance, 18},
    {&Rovanta_TestPassedResult, 0},
    {&Rovanta_TestFailedResult, 0xFFFF},
    {&Rovanta_TestIncompleteResult, 1},
    {&Rovanta_TestDisqualifyFailResult, 2},
    {&Rovanta_TestAbortResult, 3},
    {&Rovanta_TestDUTLowBatteryResult, 4},
    {&Rovanta_TestDUTOutOfProcessResult, 5},
    {&Rovanta_TestSNReadFailResult, 6},
    {&Rovanta_TestSFErrorResult, 7},
    {&Rovanta_TestFixtureIssueResult, 8},
};

// One below 0xFFFF, which the failed result already uses.
constexpr uint16_t kUnknownCode = 0xFFFE;

}  // namespace

uint16_t Rovanta_StationStatus::stationStatusString_toStatusCode(const char* text) {
    if (text == nullptr) return kUnknownCode;
    for (const StatusCode& entry : kCodes)
        if (std::strcmp(text, *entry.text) == 0) return entry.code;
    return kUnknownCode;
}
