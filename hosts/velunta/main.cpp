#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <iostream>

#include "velunta/HostOptions.h"
#include "velunta/LineOutput.h"
#include "velunta/StationRun.h"

namespace {

int Run(int argc, char** argv, const std::string& program, host::LineOutput& console, std::ostream& out) {
    std::string error;
    const auto options = host::ParseHostOptions(argc, argv, error);
    if (!options) {
        std::cerr << program << ": " << error << "\n" << host::HostUsage(program);
        return host::kExitUsage;
    }
    if (options->help) {
        out << host::HostUsage(program);
        return host::kExitPassed;
    }
    return host::RunStation(*options, console, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
    // A reader of standard output that goes away (`| head`) stops the printing, not the run; a
    // write past a file-size limit (`ulimit -f`) fails with EFBIG, which the logs' rules handle,
    // instead of ending the process mid-line.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    const std::string program = argc > 0 ? argv[0] : "velunta-host";
    host::LineOutput console(STDOUT_FILENO);
    std::ostream out(&console);
    int status = Run(argc, argv, program, console, out);
    out.flush();
    if (const int failed = console.error()) {
        std::cerr << program << ": standard output could not be written (" << std::strerror(failed)
                  << "): printing stopped there\n";
        status = std::max(status, host::kExitLogNotWritten);
    }
    return status;
}
