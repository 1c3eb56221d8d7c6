#pragma once
// What every unit of the device layer shares: the per-pixel types, the device layer's exception
// class, the texts of the error codes and the process-wide settings of the library.

#include <cstdint>
#include <string>

#include "colour/ColourTypes.h"
#include "rtl/Exceptions.h"

namespace lumo {

// The device layer's exception: the message and the error code (negative) in the help context.
class ELumoError : public Exception {
public:
    using Exception::Exception;
};

// The text of an error code; "Unknown Error (%d)" for a code without one. Code -1 gives
// "Unknown Error", followed by a line feed and LastUnknownErrorMessage when that is not empty,
// which it then empties. Never fails.
std::string TranslateError(int32_t Code);
// Raises ELumoError with the text of Code and Code as its help context.
[[noreturn]] void RaiseLumoError(int32_t Code);

// The library's debug level: -1 is off; 1 logs failures at the C interface, 2 saturation
// warnings, 3 transport dumps, 4 every parameter setting.
extern int32_t DebugLogLevel;
// The message of the last failure that carried no code, consumed by TranslateError(-1).
extern std::string LastUnknownErrorMessage;
// Set by the C interface at start-up; nothing reads it.
extern bool HidePERAXFromDeviceList;

// Library start-up step: gives the settings above their load values. Shut-down empties
// LastUnknownErrorMessage.
void InitializeCommonTypes();
void FinalizeCommonTypes() noexcept;

}  // namespace lumo
