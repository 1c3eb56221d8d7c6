/*
 * Offers the texts as read-only pointers: neither the characters nor the pointer can be changed
 * through these names. The extern "C" block keeps the names unmangled, so they can be looked up in
 * the library by the spelling shown, and the export mark keeps them visible when the build hides
 * symbols by default. Each declaration needs its definition in Rovanta.cpp, which includes this
 * header to get external linkage and the same visibility. Including it also brings in the class
 * that turns result and status texts into codes.
 */
#pragma once
// The station's automation dictionary keys, test-result strings, station-process names and
// station-status strings, exported under these names, and the status-code mapping.

#include "status/RovantaExport.h"
#include "status/Rovanta_StationStatus.h"

extern "C" {
ROVANTA_EXPORT extern const char* const Rovanta_SerialNumberKey;
ROVANTA_EXPORT extern const char* const Rovanta_TrayIDKey;
ROVANTA_EXPORT extern const char* const Rovanta_TestResultKey;
ROVANTA_EXPORT extern const char* const Rovanta_CustomTestResultKey;
ROVANTA_EXPORT extern const char* const Rovanta_ProcessKey;
ROVANTA_EXPORT extern const char* const Rovanta_ProcessArgsKey;
ROVANTA_EXPORT extern const char* const Rovanta_StationIdKey;
ROVANTA_EXPORT extern const char* const Rovanta_StationClassKey;
ROVANTA_EXPORT extern const char* const Rovanta_StationGangKey;
ROVANTA_EXPORT extern const char* const Rovanta_PerStationInformationKey;
ROVANTA_EXPORT extern const char* const Rovanta_PerStationClassInformationKey;
ROVANTA_EXPORT extern const char* const Rovanta_PerStationGangInformationKey;
ROVANTA_EXPORT extern const char* const Rovanta_TestDelayedInSecondsKey;
ROVANTA_EXPORT extern const char* const Rovanta_XYCellSessionKey;
ROVANTA_EXPORT extern const char* const Rovanta_StationProcessIDKey;
ROVANTA_EXPORT extern const char* const Rovanta_OSModeKey;
// The ten results from here to the fixture issue each have a code in the status mapping, which
// compares characters, so an equal copy of the text works as well as the constant.
ROVANTA_EXPORT extern const char* const Rovanta_TestPassedResult;
ROVANTA_EXPORT extern const char* const Rovanta_TestFailedResult;
ROVANTA_EXPORT extern const char* const Rovanta_TestDisqualifyFailResult;
ROVANTA_EXPORT extern const char* const Rovanta_TestIncompleteResult;
ROVANTA_EXPORT extern const char* const Rovanta_TestAbortResult;
ROVANTA_EXPORT extern const char* const Rovanta_TestDUTLowBatteryResult;
ROVANTA_EXPORT extern const char* const Rovanta_TestDUTOutOfProcessResult;
ROVANTA_EXPORT extern const char* const Rovanta_TestSNReadFailResult;
ROVANTA_EXPORT extern const char* const Rovanta_TestSFErrorResult;
ROVANTA_EXPORT extern const char* const Rovanta_TestFixtureIssueResult;
ROVANTA_EXPORT extern const char* const Rovanta_CustomTestResult;
ROVANTA_EXPORT extern const char* const Rovanta_StationProcessTest;
ROVANTA_EXPORT extern const char* const Rovanta_StationProcessAudit;
ROVANTA_EXPORT extern const char* const Rovanta_StationProcessGRR;
ROVANTA_EXPORT extern const char* const Rovanta_StationProcessCalibrate;
ROVANTA_EXPORT extern const char* const Rovanta_ProcessFlavorKey;
// These four also have codes: 3 for the hardware-failure abort, and 16, 17 and 18 for audit,
// calibration and maintenance.
ROVANTA_EXPORT extern const char* const stationStatus_TesterAbortHWFailure;
ROVANTA_EXPORT extern const char* const stationStatus_TesterNeedsAudit;
ROVANTA_EXPORT extern const char* const stationStatus_TesterNeedsCalibration;
ROVANTA_EXPORT extern const char* const stationStatus_TesterMaintenance;
}
