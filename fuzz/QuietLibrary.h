#pragma once
// The spectrometer library started once for a fuzz target and finalised at exit, its standard
// output dropped: every problem of a malformed input is a message that would drown the fuzzer's.
#include <cstdlib>
#include <string_view>

#include "rtl/StdOut.h"
#include "spectro/LumoInit.h"

inline void StartLibraryOnce() {
    static const bool Started = [] {
        lumo::InitializeLibrary();
        lumo::SetStdOutSink([](std::string_view) {});
        std::atexit([] { lumo::FinalizeLibrary(); });
        return true;
    }();
    (void)Started;
}
