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
// The shell starts with the signal state a user's shell gives (ShellSignalState).
ProgramRun RunProgram(const std::string& Command, const std::string& ErrFile);

// Gives the calling process, a child between fork and exec, the signal state a shell gives the
// programs it starts: every signal at its default action, none blocked. A test process may ignore
// SIGPIPE or SIGXFSZ, or block signals for its threads; an ignored signal would be inherited
// through exec and spare the program what a user's run meets. Async-signal-safe.
void ShellSignalState();

}  // namespace station::test
