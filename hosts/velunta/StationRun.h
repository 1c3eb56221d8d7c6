#pragma once
// Plays the host test application: loads a plug-in bundle, runs the default flow of every site
// for the requested number of devices and unloads it, printing a per-step summary.

#include <ostream>

#include "velunta/HostOptions.h"

namespace host {

// Exit codes of the host program.
constexpr int kExitCompleted = 0;
constexpr int kExitFailed = 1;  // the bundle did not load or unload
constexpr int kExitUsage = 2;

int RunStation(const HostOptions& options, std::ostream& out, std::ostream& err);

}  // namespace host
