// Multitrack exports: the track buffer, acquiring and copying tracks, the tracks' parameter set
// and the multitrack file. Tracks and counts are unsigned here and 32-bit signed in the device.
#include <limits>

#include "capi/LumoCapi.h"

using namespace lumo;
using namespace lumo::capi;

namespace {

// Carries the C calls for multitrack work to the device that the handle names. Each export looks
// the device up, works on its methods or fields, and hands any exception raised there to
// HandleException, whose code becomes the answer where the export returns one. The two file
// helpers also give the handler the device; the others give it none. This limit, 2147483647, is
// the largest count that survives the cast to signed, and only the buffer set-up checks against
// it.
constexpr uint32_t MaxTrackValue = std::numeric_limits<int32_t>::max();

// A device operation on one track. A track above the signed range reaches the device as a
// negative one, which no device takes for a track of its buffer.
template <class Fn>
int32_t OnTrack(int32_t Handle, uint32_t Track, Fn&& Operation) noexcept {
    try {
        // The cast has no range check: 4294967295 arrives at the device as -1, and the device's
        // own answer goes back to the caller.
        return Operation(*FindLumoDevice(Handle, true), static_cast<int32_t>(Track));
    } catch (...) {
        return HandleException();
    }
}

int32_t SaveDataOf(int32_t Handle, const TTextArg& FileName) noexcept {
    // Declared outside the try so that the handler can receive it; it is still null when the
    // lookup itself failed.
    TLumoHardwarePrim* Device = nullptr;
    try {
        Device = FindLumoDevice(Handle, true);
        return Device->MultiTrackSaveData(FileName.FileName());
    } catch (...) {
        return HandleException(Device);
    }
}

int32_t LoadDataOf(int32_t Handle, const TTextArg& FileName) noexcept {
    TLumoHardwarePrim* Device = nullptr;
    try {
        Device = FindLumoDevice(Handle, true);
        return Device->MultiTrackLoadData(FileName.FileName());
    } catch (...) {
        return HandleException(Device);
    }
}

}  // namespace

extern "C" {

int32_t lumoMultiTrackInit(int32_t handle, uint32_t count) noexcept {
    try {
        TLumoHardwarePrim* Device = FindLumoDevice(handle, true);
        // Checked after the lookup, so a bad handle is reported ahead of a bad count. 2147483648
        // would turn negative in the cast below and is refused here; 0 goes through to the device.
        if (count > MaxTrackValue) RaiseLumoError(ErrorInvalidParameter);
        return Device->MultiTrackInit(static_cast<int32_t>(count));
    } catch (...) {
        return HandleException();
    }
}

int32_t lumoMultiTrackDone(int32_t handle) noexcept {
    try {
        return FindLumoDevice(handle, true)->MultiTrackDone();
    } catch (...) {
        return HandleException();
    }
}

int32_t lumoMultiTrackReadData(int32_t handle, uint32_t track) noexcept {
    return OnTrack(handle, track, [](TLumoHardwarePrim& D, int32_t T) { return D.MultiTrackReadData(T); });
}

int32_t lumoMultiTrackCopyData(int32_t handle, uint32_t track) noexcept {
    return OnTrack(handle, track, [](TLumoHardwarePrim& D, int32_t T) { return D.MultiTrackCopyData(T); });
}

uint32_t lumoMultiTrackCount(int32_t handle) noexcept {
    try {
        return static_cast<uint32_t>(FindLumoDevice(handle, true)->MultiTrackCount);
    } catch (...) {
        // The code is reinterpreted as unsigned: -57 comes back as 4294967239, so a caller must
        // cast the result to signed to recognise it.
        return static_cast<uint32_t>(HandleException());
    }
}

void lumoMultiTrackCopySet(int32_t handle) noexcept {
    try {
        TLumoHardwarePrim* Device = FindLumoDevice(handle, true);
        TLumoSet& Set = Device->MultiTrackSet;
        // The whole set is copied first because the lines below replace single members of the
        // copy; placed above it, their values would be overwritten.
        Set = *Device->CurrentSet;
        if (SpecialIgnoreIAFactor) Set.AmpOffset = 0.0;
        Set.NewDensityFilter = Device->DensityFilter;
        Set.Viso100 = Device->GetViso100();
    } catch (...) {
        HandleException();
    }
}

int32_t lumoMultiTrackSaveDataA(int32_t handle, const char* fileName) noexcept {
    return SaveDataOf(handle, fileName);
}

int32_t lumoMultiTrackSaveDataW(int32_t handle, const uint16_t* fileName) noexcept {
    return SaveDataOf(handle, fileName);
}

// A second symbol for the A function, not a wrapper; the alias needs its target defined in this
// same source file.
int32_t lumoMultiTrackSaveData(int32_t handle, const char* fileName) noexcept
    __attribute__((alias("lumoMultiTrackSaveDataA")));

int32_t lumoMultiTrackLoadDataA(int32_t handle, const char* fileName) noexcept {
    return LoadDataOf(handle, fileName);
}

int32_t lumoMultiTrackLoadDataW(int32_t handle, const uint16_t* fileName) noexcept {
    return LoadDataOf(handle, fileName);
}

int32_t lumoMultiTrackLoadData(int32_t handle, const char* fileName) noexcept
    __attribute__((alias("lumoMultiTrackLoadDataA")));

}  // extern "C"
