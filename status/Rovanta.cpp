/*
 * Gives the exported text constants their values. The header must be included here, because a
 * namespace-scope const in C++ has internal linkage unless an earlier declaration says extern;
 * without it these definitions would stay private to this file and users of the names would fail
 * to link. The status mapping reads the result and station-status strings through these pointers
 * and compares their characters, so changing such a text changes which input gets its code.
 */
#include "status/Rovanta.h"

extern "C" {
// String literals initialise these pointers before any code runs, so they can be read even from
// the constructors of static objects in other files.
const char* const Rovanta_SerialNumberKey = "com.orlisk.Molvane.SerialNumberKey";
const char* const Rovanta_TrayIDKey = "com.orlisk.Molvane.TrayIDKey";
const char* const Rovanta_TestResultKey = "com.orlisk.Molvane.TestResultKey";
const char* const Rovanta_CustomTestResultKey = "com.orlisk.Molvane.CustomTestResultKey";
// The prefix changes here from com.orlisk.Molvane to com.orlisk.pxra.automation, and the last part
// starts in lower case. The two styles alternate below, so a text can't be derived from its
// constant's name.
const char* const Rovanta_ProcessKey = "com.orlisk.pxra.automation.processKey";
const char* const Rovanta_ProcessArgsKey = "com.orlisk.pxra.automation.processArgsKey";
const char* const Rovanta_StationIdKey = "com.orlisk.pxra.automation.stationIdKey";
const char* const Rovanta_StationClassKey = "com.orlisk.pxra.automation.stationClassKey";
const char* const Rovanta_StationGangKey = "com.orlisk.pxra.automation.stationGangKey";
const char* const Rovanta_PerStationInformationKey = "com.orlisk.pxra.automation.perStationInformationKey";
const char* const Rovanta_PerStationClassInformationKey = "com.orlisk.pxra.automation.perStationClassInformationKey";
const char* const Rovanta_PerStationGangInformationKey = "com.orlisk.pxra.automation.perStationGangInformationKey";
const char* const Rovanta_TestDelayedInSecondsKey = "com.orlisk.Molvane.TestDelayedInSecondsKey";
const char* const Rovanta_XYCellSessionKey = "com.orlisk.Molvane.XYCellSessionKey";
const char* const Rovanta_StationProcessIDKey = "com.orlisk.Molvane.StationProcessIDKey";
const char* const Rovanta_OSModeKey = "com.orlisk.Molvane.OSModeKey";
const char* const Rovanta_TestPassedResult = "com.orlisk.Molvane.TestPassed";
const char* const Rovanta_TestFailedResult = "com.orlisk.Molvane.TestFailed";
const char* const Rovanta_TestDisqualifyFailResult = "com.orlisk.Molvane.TestDisqualifyFail";
const char* const Rovanta_TestIncompleteResult = "com.orlisk.Molvane.TestIncomplete";
const char* const Rovanta_TestAbortResult = "com.orlisk.Molvane.TestAbort";
// From here to the fixture issue the text keeps the Result ending that the five above drop:
// TestDUTLowBatteryResult against TestPassed.
const char* const Rovanta_TestDUTLowBatteryResult = "com.orlisk.Molvane.TestDUTLowBatteryResult";
const char* const Rovanta_TestDUTOutOfProcessResult = "com.orlisk.Molvane.TestDUTOutOfProcessResult";
const char* const Rovanta_TestSNReadFailResult = "com.orlisk.Molvane.TestSNReadFailResult";
const char* const Rovanta_TestSFErrorResult = "com.orlisk.Molvane.TestSFErrorResult";
const char* const Rovanta_TestFixtureIssueResult = "com.orlisk.Molvane.TestFixtureIssueResult";
// Unlike the results above, this one has no entry in the status table and maps to 65534.
const char* const Rovanta_CustomTestResult = "com.orlisk.Molvane.CustomTestResult";
const char* const Rovanta_StationProcessTest = "com.orlisk.pxra.automation.stationProcess.test";
const char* const Rovanta_StationProcessAudit = "com.orlisk.pxra.automation.stationProcess.audit";
const char* const Rovanta_StationProcessGRR = "com.orlisk.pxra.automation.stationProcess.grr";
const char* const Rovanta_StationProcessCalibrate = "com.orlisk.pxra.automation.stationProcess.calibrate";
const char* const Rovanta_ProcessFlavorKey = "com.orlisk.pxra.automation.processFlavorKey";
const char* const stationStatus_TesterAbortHWFailure = "com.orlisk.pxra.automation.stationStatus.testerAbortHWFailure";
const char* const stationStatus_TesterNeedsAudit = "com.orlisk.pxra.automation.stationStatus.testerNeedsAudit";
const char* const stationStatus_TesterNeedsCalibration = "com.orlisk.pxra.automation.stationStatus.testerNeedsCalibration";
const char* const stationStatus_TesterMaintenance = "com.orlisk.pxra.automation.stationStatus.testerMaintenance";
}
