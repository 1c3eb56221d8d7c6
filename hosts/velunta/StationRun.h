#pragma once
// Plays the host test application: loads a plug-in bundle, runs the default flow of every site
// for the requested number of devices and unloads it, printing a per-step summary.

#include <ostream>

#include "velunta/HostOptions.h"
#include "velunta/LineOutput.h"

namespace host {

// Exit codes of the host program: when each holds is the EXIT STATUS table of
// docs/velunta-host.md, which --help prints. Where several hold, the highest is returned.
constexpr int kExitPassed = 0;
constexpr int kExitBundle = 1;
constexpr int kExitUsage = 2;
constexpr int kExitTestFailed = 3;
constexpr int kExitNothingTested = 4;
constexpr int kExitLogNotWritten = 5;

// Prints the run's record to `console`; a signal that ends the run ends it there too, with the
// paths of the logs written so far.
int RunStation(const HostOptions& options, LineOutput& console, std::ostream& err);

}  // namespace host
