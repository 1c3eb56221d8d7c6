/*
 * Runs a shell command line in a forked child and collects its results by three routes: standard
 * output through a pipe, standard error through a file, the exit code from waitpid. The pipe is
 * read to its end before the wait, so that a child with much output does not stall on a full pipe.
 * The early returns leave Status at -1.
 */
#include "testing/ProgramRun.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

#include "testing/TempFolder.h"

namespace station::test {

void ShellSignalState() {
    struct sigaction Default {};
    Default.sa_handler = SIG_DFL;
    sigemptyset(&Default.sa_mask);
    for (int Signal = 1; Signal < NSIG; ++Signal) ::sigaction(Signal, &Default, nullptr);  // SIGKILL, SIGSTOP: EINVAL
    sigset_t None;
    sigemptyset(&None);
    ::sigprocmask(SIG_SETMASK, &None, nullptr);
}

ProgramRun RunProgram(const std::string& Command, const std::string& ErrFile) {
    ProgramRun Run;
    const std::string Line = Command + " 2>'" + ErrFile + "'";
    int Out[2];
    // dup2 clears close-on-exec on its copy, so the program inherits standard output but neither
    // original pipe end.
    if (::pipe2(Out, O_CLOEXEC) != 0) return Run;
    const pid_t Child = ::fork();
    if (Child == 0) {
        ShellSignalState();
        ::dup2(Out[1], STDOUT_FILENO);
        ::execl("/bin/sh", "sh", "-c", Line.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(Out[1]);
    std::array<char, 4096> Buffer;
    for (ssize_t N; (N = ::read(Out[0], Buffer.data(), Buffer.size())) != 0;) {
        if (N < 0 && errno == EINTR) continue;
        if (N < 0) break;
        Run.Out.append(Buffer.data(), static_cast<size_t>(N));
    }
    ::close(Out[0]);
    int Status = 0;
    // After a failed fork the read loop met end of input at once, the parent having closed the
    // sole write end.
    if (Child < 0) return Run;
    while (::waitpid(Child, &Status, 0) < 0)
        if (errno != EINTR) return Run;
    Run.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    Run.Err = ReadFile(ErrFile);
    return Run;
}

}  // namespace station::test
