#include <cstdio>
#include <iostream>

#include "velunta/HostOptions.h"
#include "velunta/StationRun.h"

int main(int argc, char** argv) {
    // Each console line goes out whole as it is printed, also into a file or a pipe, so a run
    // stopped by a signal keeps what it printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string program = argc > 0 ? argv[0] : "velunta-host";
    std::string error;
    const auto options = host::ParseHostOptions(argc, argv, error);
    if (!options) {
        std::cerr << program << ": " << error << "\n" << host::HostUsage(program);
        return host::kExitUsage;
    }
    if (options->help) {
        std::cout << host::HostUsage(program);
        return host::kExitPassed;
    }
    return host::RunStation(*options, std::cout, std::cerr);
}
