#pragma once
// Plays the host test application: loads a plug-in bundle, runs the default flow of every site
// for the requested number of devices and unloads it, printing a per-step summary.

#include <ostream>

#include "velunta/HostOptions.h"

namespace host {

// Exit codes of the host program. Where several hold, the highest is returned.
constexpr int kExitPassed = 0;         // every device of every loaded site ran and passed
constexpr int kExitBundle = 1;         // the bundle did not load or unload
constexpr int kExitUsage = 2;          // a bad command line, or --virtual-clock with a real serial instrument
constexpr int kExitTestFailed = 3;     // a test failed, a device (or a site's instruments) could not start, or a
                                       // site has no step in its default flow
constexpr int kExitNothingTested = 4;  // nothing was tested: no site loaded, or none has a step to run
constexpr int kExitLogNotWritten = 5;  // the CSV log, the system log or standard output could not be written

int RunStation(const HostOptions& options, std::ostream& out, std::ostream& err);

}  // namespace host
