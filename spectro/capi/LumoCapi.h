#pragma once
// The frame every export of the C interface runs in: the device lookup, the error handler that
// turns an exception into a code, the text conversions and copy rules, the process-wide switches
// and the set conversions. The exports themselves are declared in capi/LUMO4.h; the functions
// with C names that the library keeps unexported are declared here.

#include <cstdint>
#include <string>
#include <utility>

#include "capi/LUMO4.h"
#include "devices/Prim.h"

extern "C" {
// Sets whether DoError raises instead of returning a code; the previous setting as 0 or 1. Only
// C++ callers may switch it on: an export that raises ends the process, since nothing unwinds
// into C.
LUMO4_API int32_t SetExceptionHandling(int32_t on) noexcept;
// 1 when the device is initialised, else 0; failures are stored as the last error.
LUMO4_API int32_t lumoGetInitialized(int32_t handle) noexcept;
LUMO4_API int32_t lumoGetDeviceOption(int32_t handle) noexcept;
LUMO4_API int32_t lumoGetDeviceType(int32_t handle) noexcept;

// Hardware I/O: the filter requested for the next measurement, the filter the hardware reports,
// the forced filter move, the flip-flop line.
LUMO4_API void lumoSetNewDensityFilter(int32_t handle, int32_t filter) noexcept;
LUMO4_API int32_t lumoGetNewDensityFilter(int32_t handle) noexcept;
LUMO4_API int32_t lumoGetActualFilter(int32_t handle) noexcept;
LUMO4_API void lumoSetForceFilter(int32_t handle, int32_t on) noexcept;
LUMO4_API int32_t lumoGetForceFilter(int32_t handle) noexcept;
LUMO4_API void lumoSetLine1FlipFlop(int32_t handle, int32_t on) noexcept;
LUMO4_API int32_t lumoGetLine1FlipFlop(int32_t handle) noexcept;

// The device's file names, stored without loading anything. The getters empty the buffer first,
// so a failure leaves an empty text.
LUMO4_API void lumoSetConfigFileName(int32_t handle, const char* fileName) noexcept;
LUMO4_API void lumoSetCalibrationFileName(int32_t handle, const char* fileName) noexcept;
LUMO4_API void lumoSetTransmissionFileName(int32_t handle, const char* fileName) noexcept;
LUMO4_API char* lumoGetConfigFileName(int32_t handle, char* buffer, uint16_t size) noexcept;
LUMO4_API char* lumoGetCalibrationFileName(int32_t handle, char* buffer, uint16_t size) noexcept;
LUMO4_API char* lumoGetTransmissionFileName(int32_t handle, char* buffer, uint16_t size) noexcept;
}

namespace lumo::capi {

// ---- Switches ----

// DoError raises (SetExceptionHandling).
extern bool RaiseExceptions;
// The raw-data writers and the data pointers work (first access code of lumoSetAdvOptions).
extern bool AllowWriteData;
// lumoLoadTestData works (second access code).
extern bool AllowLoadTestData;

// ---- Devices and errors ----

// The device of Handle from the device list (-1010 for a bad handle); Clear sets its last error
// to 0.
TLumoHardwarePrim* FindLumoDevice(int32_t Handle, bool Clear);

// The error handler: keeps a codeless message for TranslateError(-1), logs the failure with the
// code returned (-1 for 0) from debug level 1, raises when RaiseExceptions is on, else returns
// Code (-1 for 0, with the "Generic exception" line) and stores it as Device's last error when a
// device is given.
int32_t DoError(const std::string& Message, int32_t Code, TLumoHardwarePrim* Device = nullptr);

// How the exception being handled counts. Call only inside a catch block.
struct TCaught {
    std::string Message;
    int32_t Code = 0;
};
// The library's exceptions carry their code; std::bad_alloc, any other std::exception and
// anything else count as codeless, with what() or "unknown exception" as the message. With
// PrivilegeCode, the run-time's privilege exception gets code -6.
TCaught CaughtException(bool PrivilegeCode = false);
// DoError of the exception being handled. Call only inside a catch block.
int32_t HandleException(TLumoHardwarePrim* Device = nullptr, bool PrivilegeCode = false);

// ---- Texts ----

// A W argument as the library's 8-bit text: units below 256 as that byte, others as "?"; nil
// gives the empty text.
std::string NarrowText(const uint16_t* Text);
// An A argument; nil gives the empty text.
inline std::string AnsiText(const char* Text) { return Text ? std::string(Text) : std::string(); }
// A W file or folder name in UTF-8, as the system names files, so that the W and the A form of a
// name reach one file (narrowed, "Pr\xFCfstand" would name no folder a Linux tool made, and two
// names beyond Latin-1 would both be "??1.krd"). A lone surrogate, which UTF-8 cannot carry,
// raises -57. Nil gives the empty text.
std::string FileNameText(const uint16_t* Text);

// A text argument of an A or a W form, converted inside the export's error handling, so that a
// refusal is the export's failure and stored where the export stores.
class TTextArg {
public:
    TTextArg(const char* Text) : FAnsi(Text) {}
    TTextArg(const uint16_t* Text) : FWide(Text), FIsWide(true) {}
    // The text as the A and W forms pass texts (NarrowText).
    std::string Text() const { return FIsWide ? NarrowText(FWide) : AnsiText(FAnsi); }
    // The text as a file or folder name (FileNameText).
    std::string FileName() const { return FIsWide ? FileNameText(FWide) : AnsiText(FAnsi); }

private:
    const char* FAnsi = nullptr;
    const uint16_t* FWide = nullptr;
    bool FIsWide = false;
};

// The A copy rule: min(length, Size - 1) bytes, then a NUL; nothing for a nil buffer or a Size
// of 0 or less. Returns Buffer.
char* CopyTextA(const std::string& Text, char* Buffer, int64_t Size);
// The W rule: Text widened byte by byte, cut to Size - 1 units and followed by a NUL, and a NUL
// at index Size - 1; nothing for a nil buffer or a Size below 1. Returns Buffer.
uint16_t* CopyTextW(const std::string& Text, uint16_t* Buffer, int64_t Size);
// The W rule for a file or folder name: its UTF-8 decoded to UTF-16 (a byte that is not UTF-8
// widened as CopyTextW widens it), cut to Size - 1 units without splitting a surrogate pair.
uint16_t* CopyFileNameW(const std::string& Name, uint16_t* Buffer, int64_t Size);

// ---- Set conversions ----

int32_t TriggerOptionsToInt(TTriggerOptions Options);
// Bits other than 1, 2, 4 and 8 are ignored.
TTriggerOptions IntToTriggerOptions(int32_t Bits);
int32_t TriggerCapabilitiesToInt(TTriggerCapabilities Capabilities);
int32_t CalibrationPartsToInt(TCalibrationParts Parts);
// Bits above 256 are ignored.
TCalibrationParts IntToCalibrationParts(int32_t Bits);

}  // namespace lumo::capi

namespace lumo::capi {

// ---- The device frame of the exports ----

// Runs Body on the device of Handle, found with its last error cleared, and returns its result.
// A failure goes through DoError (with the device when Store is set and it was found); Failure
// turns DoError's code into the result.
template <class Body, class Failure>
auto WithDevice(int32_t Handle, bool Store, Body&& Run, Failure&& OnFailure)
    -> decltype(Run(std::declval<TLumoHardwarePrim&>())) {
    TLumoHardwarePrim* Device = nullptr;
    try {
        Device = FindLumoDevice(Handle, true);
        return Run(*Device);
    } catch (...) {
        return OnFailure(HandleException(Store ? Device : nullptr));
    }
}

// The result forms of a failure: the code itself, the code as a Double, a fixed value.
inline int32_t AsCode(int32_t Code) { return Code; }
inline double AsDouble(int32_t Code) { return Code; }
inline double AsZero(int32_t) { return 0.0; }
inline void AsNothing(int32_t) {}

}  // namespace lumo::capi

// The C-named functions of measuring, data and colour that the library keeps unexported.
extern "C" {
// Flash type 0 .. 2 (clamped), stored as it stands; the ordinal of the device's flash type.
LUMO4_API void lumoSetFlash(int32_t handle, int32_t flashType) noexcept;
LUMO4_API int32_t lumoGetFlash(int32_t handle) noexcept;
LUMO4_API void lumoSetFlashOptions(int32_t handle, int32_t options) noexcept;
LUMO4_API int32_t lumoGetFlashOptions(int32_t handle) noexcept;
LUMO4_API void lumoAbortWaitFlipFlop(int32_t handle) noexcept;
LUMO4_API int32_t lumoGetThreadRunning(int32_t handle) noexcept;
// Parameter-set counts and indices are cut to 16 bits, read as signed.
LUMO4_API void lumoSetParamSets(int32_t handle, int32_t count) noexcept;
LUMO4_API int32_t lumoGetParamSets(int32_t handle) noexcept;
LUMO4_API void lumoSetParamSet(int32_t handle, int32_t index) noexcept;
LUMO4_API int32_t lumoGetParamSet(int32_t handle) noexcept;
LUMO4_API void lumoSetNeedBackground(int32_t handle, int32_t on) noexcept;
LUMO4_API int32_t lumoGetNeedBackground(int32_t handle) noexcept;
// Writes a dark-current value (the write switch as lumoSetData).
LUMO4_API void lumoSetDarkCurrent(int32_t handle, int32_t pixel, double value) noexcept;
// The addresses of the current set's data and of the wavelengths (4096 floats); nil while
// writing is switched off or on a failure.
LUMO4_API float* lumoGetDataPtr(int32_t handle) noexcept;
LUMO4_API float* lumoGetXPtr(int32_t handle) noexcept;
// The data again from the raw counts, with the sensitivity or with the transmission.
LUMO4_API void lumoCalculateCorrectedData(int32_t handle) noexcept;
LUMO4_API void lumoConvoluteTransmission(int32_t handle) noexcept;
// The process-wide observer: 1 the 10-degree observer, anything else the 2-degree one.
LUMO4_API void lumoSetObserver(int32_t observer) noexcept;
LUMO4_API int32_t lumoGetObserver(void) noexcept;
}
