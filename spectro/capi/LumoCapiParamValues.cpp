// The conversions every parameter row shares, and the setters' trace line.
#include <algorithm>
#include <cmath>

#include "base/zkDebug.h"
#include "capi/LumoCapiParams.h"
#include "devices/CommonTypes.h"

namespace lumo::capi {

namespace {

// 2^63: the first double above the int64 range; -2^63 itself is in it.
constexpr double Int64Bound = 9223372036854775808.0;

}  // namespace

void RaiseInvalidParam() { throw ELumoError("Invalid Param", ErrorInvalidParameter); }

int64_t RoundedValue(double Value) {
    // Rounding never leaves the range it starts in: |Value| < 2^63 rounds to at most 2^63 - 1
    // in magnitude (doubles that large are integers already).
    if (!(Value >= -Int64Bound && Value < Int64Bound)) RaiseInvalidParam();
    return Round(static_cast<Extended>(Value));
}

int64_t RoundedClamped(double Value, int64_t Lo, int64_t Hi) {
    return std::clamp(RoundedValue(Value), Lo, Hi);
}

Extended PercentToFraction(double Value) {
    if (std::isnan(Value)) RaiseInvalidParam();
    return static_cast<Extended>(std::clamp(Value, 0.0, 100.0)) / 100;
}

void TraceSetting(const char* Format, int32_t Id, int32_t Handle, double Value) {
    if (DebugLogLevel < 4) return;
    try {
        if (TzkDebugController* Controller = ZkDebugController())
            Controller->DebugError(nullptr, Format, {Id, Handle, Value});
    } catch (...) {
        // The line is a trace: the setting goes on without it.
    }
}

void TraceSetting(const char* Format, int32_t Id, int32_t Handle, const std::string& Text) {
    if (DebugLogLevel < 4) return;
    try {
        if (TzkDebugController* Controller = ZkDebugController())
            Controller->DebugError(nullptr, Format, {Id, Handle, Text});
    } catch (...) {
    }
}

}  // namespace lumo::capi
