#include "testing/ProgramRun.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "testing/TempFolder.h"

namespace station::test {

ProgramRun RunProgram(const std::string& Command, const std::string& ErrFile) {
    ProgramRun Run;
    FILE* Pipe = ::popen((Command + " 2>'" + ErrFile + "'").c_str(), "r");
    if (!Pipe) return Run;
    std::array<char, 4096> Buffer;
    for (size_t N; (N = std::fread(Buffer.data(), 1, Buffer.size(), Pipe)) > 0;) Run.Out.append(Buffer.data(), N);
    const int Status = ::pclose(Pipe);
    Run.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    Run.Err = ReadFile(ErrFile);
    return Run;
}

}  // namespace station::test
