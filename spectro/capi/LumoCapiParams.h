#pragma once
// The parameter exports' value conversions (a double from the caller into the integer a field or
// setter takes), their trace line, and the single-property functions: C names the library keeps
// unexported, each reaching one device property that an mpid or dpid also reaches.

#include <cstdint>
#include <string>

#include "capi/LumoCapi.h"

namespace lumo::capi {

// ---- Conversions of a caller's double ----

// The nearest integer, ties to even. A value that has none in 64 bits (NaN, an infinity,
// beyond the int64 range) raises "Invalid Param" (-57).
int64_t RoundedValue(double Value);
// Two's-complement cuts of an integer to its low 32, 16 and 8 bits.
inline int32_t Cut32(int64_t Value) { return static_cast<int32_t>(static_cast<uint32_t>(Value)); }
inline int16_t Cut16(int64_t Value) { return static_cast<int16_t>(static_cast<uint16_t>(Value)); }
inline uint8_t Cut8(int64_t Value) { return static_cast<uint8_t>(Value); }
// The rounded value cut to 32 and 16 bits.
inline int32_t Rounded32(double Value) { return Cut32(RoundedValue(Value)); }
inline int16_t Rounded16(double Value) { return Cut16(RoundedValue(Value)); }
// The rounded value within Lo .. Hi.
int64_t RoundedClamped(double Value, int64_t Lo, int64_t Hi);
// The value itself differs from 0; the rounded value does.
inline bool Nonzero(double Value) { return Value != 0.0; }
inline bool RoundedNonzero(double Value) { return RoundedValue(Value) != 0; }
// A percentage, clamped to 0 .. 100 unrounded, as a fraction. NaN raises -57.
Extended PercentToFraction(double Value);

// "Invalid Param" (-57), the answer to an identifier without an entry.
[[noreturn]] void RaiseInvalidParam();

// The parameter setters' trace line at debug level 4 or more, written before the device is
// looked up: Format (with the library's %g) of the identifier, the handle and the value.
void TraceSetting(const char* Format, int32_t Id, int32_t Handle, double Value);
void TraceSetting(const char* Format, int32_t Id, int32_t Handle, const std::string& Text);

}  // namespace lumo::capi

// ---- Single-property functions (not exported) ----
// Failures are not stored. An integer getter answers the code, a Double getter the code as a
// double, but lumoGetAmpOffset and lumoGetSkipLevel 0.0. Setters take the value as it is: no
// rounding, no clamps (lumoSetTriggerSource keeps the low byte, lumoSetAutoIntegrationLevel
// takes the fraction).
extern "C" {
LUMO4_API int32_t lumoGetModel(int32_t handle) noexcept;
LUMO4_API int32_t lumoGetAdcBits(int32_t handle) noexcept;
LUMO4_API int32_t lumoGetPixels(int32_t handle) noexcept;
LUMO4_API int32_t lumoGetIntTimeMin(int32_t handle) noexcept;
LUMO4_API int32_t lumoGetIntTimeMax(int32_t handle) noexcept;
LUMO4_API int32_t lumoGetDeadPixels(int32_t handle) noexcept;
LUMO4_API int32_t lumoGetVisiblePixels(int32_t handle) noexcept;
LUMO4_API int32_t lumoGetAdcRange(int32_t handle) noexcept;
// Writes the empty text first, so a failure leaves it; returns the buffer.
LUMO4_API char* lumoGetCalibrationUnit(int32_t handle, char* buffer, uint16_t size) noexcept;
LUMO4_API void lumoSetCalibrationUnit(int32_t handle, const char* unit) noexcept;
LUMO4_API int32_t lumoGetMaxAdcValue(int32_t handle) noexcept;
LUMO4_API int32_t lumoGetIntegrationTime(int32_t handle) noexcept;
LUMO4_API void lumoSetIntegrationTime(int32_t handle, int32_t value) noexcept;
LUMO4_API int32_t lumoGetAccumulations(int32_t handle) noexcept;
LUMO4_API void lumoSetAccumulations(int32_t handle, int32_t value) noexcept;
LUMO4_API int32_t lumoGetCheckStart(int32_t handle) noexcept;
LUMO4_API void lumoSetCheckStart(int32_t handle, int32_t value) noexcept;
LUMO4_API int32_t lumoGetCheckStop(int32_t handle) noexcept;
LUMO4_API void lumoSetCheckStop(int32_t handle, int32_t value) noexcept;
LUMO4_API int32_t lumoGetTriggerSource(int32_t handle) noexcept;
LUMO4_API void lumoSetTriggerSource(int32_t handle, int32_t value) noexcept;
LUMO4_API int32_t lumoGetDelayTime(int32_t handle) noexcept;
LUMO4_API void lumoSetDelayTime(int32_t handle, int32_t value) noexcept;
LUMO4_API int32_t lumoGetFlashDelayTime(int32_t handle) noexcept;
LUMO4_API void lumoSetFlashDelayTime(int32_t handle, int32_t value) noexcept;
LUMO4_API int32_t lumoGetTimeout(int32_t handle) noexcept;
LUMO4_API void lumoSetTimeout(int32_t handle, int32_t value) noexcept;
LUMO4_API int32_t lumoGetACQTime(int32_t handle) noexcept;
LUMO4_API int32_t lumoGetStartTime(int32_t handle) noexcept;
LUMO4_API int32_t lumoGetViso100(int32_t handle) noexcept;
LUMO4_API void lumoSetViso100(int32_t handle, int32_t value) noexcept;
LUMO4_API double lumoGetViso100Distance(int32_t handle) noexcept;
LUMO4_API void lumoSetViso100Distance(int32_t handle, double value) noexcept;
LUMO4_API double lumoGetAmpOffset(int32_t handle) noexcept;
LUMO4_API double lumoGetColormetricStart(int32_t handle) noexcept;
LUMO4_API void lumoSetColormetricStart(int32_t handle, double value) noexcept;
LUMO4_API double lumoGetColormetricStop(int32_t handle) noexcept;
LUMO4_API void lumoSetColormetricStop(int32_t handle, double value) noexcept;
LUMO4_API double lumoGetSkipLevel(int32_t handle) noexcept;
LUMO4_API void lumoSetSkipLevel(int32_t handle, double value) noexcept;
LUMO4_API int32_t lumoGetSkipLevelEnabled(int32_t handle) noexcept;
LUMO4_API void lumoSetSkipLevelEnabled(int32_t handle, int32_t value) noexcept;
LUMO4_API double lumoGetAutoIntegrationLevel(int32_t handle) noexcept;
LUMO4_API void lumoSetAutoIntegrationLevel(int32_t handle, double value) noexcept;
LUMO4_API int32_t lumoGetAutoIntegrationTimeMax(int32_t handle) noexcept;
LUMO4_API void lumoSetAutoIntegrationTimeMax(int32_t handle, int32_t value) noexcept;
}
