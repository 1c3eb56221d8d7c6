#pragma once
// Command line of the host program.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host {

struct HostOptions {
    std::string bundlePath;       // the plug-in bundle folder (Name.bundle)
    int devices = 1;              // devices under test run on every site
    bool virtualClock = false;    // waits advance a virtual clock instead of sleeping
    bool verbose = false;         // the system log stays on the console instead of going to a file
    std::string logFolder;        // empty: the plug-in's default log folder
    std::string instrumentTable;  // empty: the framework's default instrument table
    std::vector<std::pair<std::string, std::string>> stationInfo;  // KEY=VALUE pairs
    bool help = false;
};

// The usage text printed for --help and after a usage error.
std::string HostUsage(const std::string& program);

// Parses argv[1..argc-1]; on a usage error returns nothing and sets `error`.
std::optional<HostOptions> ParseHostOptions(int argc, const char* const* argv, std::string& error);

}  // namespace host
