#pragma once
// A program run through the shell by an end-to-end test: its exit status and what it wrote.

#include <string>

namespace station::test {

struct ProgramRun {
    int Status = -1;  // the exit code; -1 when it did not exit normally or could not start
    std::string Out;
    std::string Err;
};

// Runs Command (a shell command line) with its standard error sent to ErrFile, which is read back.
// The shell starts as a user's does: SIGPIPE and SIGXFSZ at their defaults, no signal blocked.
ProgramRun RunProgram(const std::string& Command, const std::string& ErrFile);

}  // namespace station::test
