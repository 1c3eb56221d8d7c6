// Multitrack files from untrusted bytes, loaded by a 1024-pixel device holding two tracks: a load
// either succeeds with a buffer no larger than the input, or leaves the device as it was.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "spectro/LumoInit.h"
#include "devices/Prim.h"
#include "rtl/Exceptions.h"
#include "rtl/StdOut.h"

namespace {

using namespace lumo;

TLumoHardwarePrim* Device = nullptr;
int InputFd = -1;
std::string InputPath;

void Reset() {
    Device->MultiTrackInit(2);
    for (int Track = 0; Track < 2; ++Track) {
        std::span<uint16_t> Row = Device->MultiTrackRow(Track);
        for (size_t P = 0; P < Row.size(); ++P) Row[P] = static_cast<uint16_t>(P * 7 + Track);
    }
    Device->MultiTrackSet = TLumoSet{};
    Device->MultiTrackSet.AmpOffset = 3.5;
    Device->MultiTrackSet.IntegrationTime = 77;
    Device->MultiTrackSet.Background[4095] = -1.5f;
}

bool Unchanged() {
    const TLumoSet& S = Device->MultiTrackSet;
    if (Device->MultiTrackCount != 2 || Device->MultiTrackSize != 2048 ||
        Device->MultiTrackData.size() != 2048)
        return false;
    for (size_t I = 0; I < 2048; ++I)
        if (Device->MultiTrackData[I] != static_cast<uint16_t>((I % 1024) * 7 + I / 1024)) return false;
    return S.AmpOffset == 3.5 && S.IntegrationTime == 77 && S.Accumulations == 0 &&
           S.CheckStart == 0 && S.NewDensityFilter == 0 && S.Background[4095] == -1.5f &&
           S.Background[0] == 0;
}

void Start() {
    InitializeLibrary();
    SetStdOutSink([](std::string_view) {});
    Device = CreateDevice<TLumoHardwarePrim>();
    Device->SetPixels(1024);
    // The input goes through a file in memory, so the loader reads it as it reads any file.
    InputFd = ::memfd_create("multitrack", MFD_CLOEXEC);
    if (InputFd < 0) std::abort();
    InputPath = "/proc/self/fd/" + std::to_string(InputFd);
    Reset();
    std::atexit([] {
        Device->Free();
        ::close(InputFd);
        FinalizeLibrary();
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool Started = (Start(), true);
    (void)Started;
    if (::ftruncate(InputFd, 0) != 0) std::abort();
    if (size > 0 && ::pwrite(InputFd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    int32_t Result;
    try {
        Result = Device->MultiTrackLoadData(InputPath);
    } catch (const Exception&) {
        if (!Unchanged()) std::abort();
        return 0;
    }
    if (Result == -1) {
        if (!Unchanged()) std::abort();
        return 0;
    }
    // Loaded: exactly the tracks the file holds, which take up at least their bytes of it.
    if (Result < 0 || Result != Device->MultiTrackCount) std::abort();
    if (Device->MultiTrackData.size() != static_cast<size_t>(Result) * 1024 ||
        Device->MultiTrackData.size() * 2 > size)
        std::abort();
    Reset();
    return 0;
}
