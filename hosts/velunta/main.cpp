#include <iostream>

#include "velunta/HostOptions.h"
#include "velunta/StationRun.h"

int main(int argc, char** argv) {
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
