#include "testing/ProgramRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

#include "testing/TempFolder.h"

extern char** environ;

namespace station::test {

ProgramRun RunProgram(const std::string& Command, const std::string& ErrFile) {
    ProgramRun Run;
    int Pipe[2];
    if (::pipe2(Pipe, O_CLOEXEC) != 0) return Run;
    // As a user's shell starts it: SIGPIPE and SIGXFSZ at their defaults, whatever the test runner
    // ignores, and no signal blocked.
    posix_spawnattr_t Attributes;
    posix_spawn_file_actions_t Actions;
    ::posix_spawnattr_init(&Attributes);
    ::posix_spawn_file_actions_init(&Actions);
    sigset_t Defaults, Nothing;
    sigemptyset(&Defaults);
    sigaddset(&Defaults, SIGPIPE);
    sigaddset(&Defaults, SIGXFSZ);
    sigemptyset(&Nothing);
    ::posix_spawnattr_setsigdefault(&Attributes, &Defaults);
    ::posix_spawnattr_setsigmask(&Attributes, &Nothing);
    ::posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    ::posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDOUT_FILENO);
    const std::string Line = Command + " 2>'" + ErrFile + "'";
    char* const Arguments[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(Line.c_str()),
                               nullptr};
    pid_t Child = -1;
    const int Spawned = ::posix_spawn(&Child, "/bin/sh", &Actions, &Attributes, Arguments, environ);
    ::posix_spawn_file_actions_destroy(&Actions);
    ::posix_spawnattr_destroy(&Attributes);
    ::close(Pipe[1]);
    if (Spawned != 0) {
        ::close(Pipe[0]);
        return Run;
    }
    std::array<char, 4096> Buffer;
    for (;;) {
        const ssize_t N = ::read(Pipe[0], Buffer.data(), Buffer.size());
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) break;
        Run.Out.append(Buffer.data(), static_cast<size_t>(N));
    }
    ::close(Pipe[0]);
    int Status = 0;
    while (::waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
    }
    Run.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    Run.Err = ReadFile(ErrFile);
    return Run;
}

}  // namespace station::test
