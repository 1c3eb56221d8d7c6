/*
 * Replaces the file module's table of system calls with one that counts each call and can fail it
 * before it reaches the real one. The constructor clears the shared state and installs the table,
 * the setters then write rules into that state, and the destructor puts the earlier table back.
 * Calls that rules can fail go through Fails, which counts them by kind and sets errno; the others
 * go through Counted and add only to the total. Write has an extra path for short writes, which
 * spread over two calls.
 */
#include "testing/FileFaults.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <optional>

namespace station::test {

namespace {

struct Rule {
    int nth = 0;
    int error = 0;
    std::size_t landed = 0;
    bool onwards = false;
};

// Sizes the per-kind arrays from the last enumerator, so a kind added to FileCall after List would
// index past them.
constexpr std::size_t kCalls = static_cast<std::size_t>(FileCall::List) + 1;

struct State {
    std::array<int, kCalls> count{};
    std::array<bool, kCalls> interrupt{};
    std::array<bool, kCalls> interrupted{};  // the current call had its EINTR
    std::array<std::optional<Rule>, kCalls> rule{};
    // Carries the failure after a short write over to the next Write call, whichever descriptor
    // that uses.
    bool failNextWrite = false;
    int nextWriteError = 0;
    int total = 0;
    int killAt = 0;
};

State gState;
const files::SystemCalls* gPrevious = nullptr;

const files::SystemCalls& Real() { return files::RealSystemCalls(); }

// Counts a call of any kind; the one to end the process at does not return.
void Step() {
    // The total is at least 1 here, so the default killAt of 0 never matches.
    if (++gState.total == gState.killAt) ::raise(SIGKILL);
}

// Whether the call of Which now made fails, with errno set: the rule's error, or an EINTR first.
bool Fails(FileCall Which) {
    // Runs for each attempt, so a call interrupted once and retried adds two to the total but one
    // to its kind.
    Step();
    const auto I = static_cast<std::size_t>(Which);
    if (gState.interrupt[I] && !gState.interrupted[I]) {
        gState.interrupted[I] = true;
        ++gState.count[I];
        errno = EINTR;
        return true;
    }
    gState.interrupted[I] = false;
    // With interruption on, the first attempt already counted this call, so the retry must not; a
    // rule for that number then applies to the retry.
    if (!gState.interrupt[I]) ++gState.count[I];
    const std::optional<Rule>& R = gState.rule[I];
    // A rule with landed bytes is left to Write, which has to make a partial call first.
    if (!R || R->landed > 0) return false;
    if (gState.count[I] == R->nth || (R->onwards && gState.count[I] > R->nth)) {
        errno = R->error;
        return true;
    }
    return false;
}

int Open(const char* Path, int Flags, mode_t Mode) { return Fails(FileCall::Open) ? -1 : Real().open(Path, Flags, Mode); }
int OpenAt(int DirFd, const char* Path, int Flags, mode_t Mode) {
    return Fails(FileCall::Open) ? -1 : Real().openat(DirFd, Path, Flags, Mode);
}

ssize_t Read(int Fd, void* Buffer, size_t Size) { return Fails(FileCall::Read) ? -1 : Real().read(Fd, Buffer, Size); }
ssize_t Pread(int Fd, void* Buffer, size_t Size, off_t Offset) {
    return Fails(FileCall::Read) ? -1 : Real().pread(Fd, Buffer, Size, Offset);
}
ssize_t Readv(int Fd, const iovec* Parts, int Count) {
    return Fails(FileCall::Read) ? -1 : Real().readv(Fd, Parts, Count);
}
int Mkdir(const char* Path, mode_t Mode) { return Fails(FileCall::Mkdir) ? -1 : Real().mkdir(Path, Mode); }

// The calls no rule fails: counted for KillAt, then made.
template <auto Member, typename... Args>
auto Counted(Args... Arguments) {
    Step();
    return (Real().*Member)(Arguments...);
}

ssize_t Write(int Fd, const void* Data, size_t Size) {
    // Second half of a short write: it fails without consulting rules or interruption, yet still
    // counts.
    if (gState.failNextWrite) {
        Step();
        gState.failNextWrite = false;
        ++gState.count[static_cast<std::size_t>(FileCall::Write)];
        errno = gState.nextWriteError;
        return -1;
    }
    if (Fails(FileCall::Write)) return -1;
    const std::optional<Rule>& R = gState.rule[static_cast<std::size_t>(FileCall::Write)];
    if (R && R->landed > 0 && gState.count[static_cast<std::size_t>(FileCall::Write)] == R->nth && Size > 0) {
        const ssize_t N = Real().write(Fd, Data, std::min(Size, R->landed));
        // With Size 10 and landed 4, up to four bytes are written and their number returned, and
        // the next write fails. With Size 4 a full write leaves nothing over, so no failure
        // follows.
        if (N > 0 && static_cast<std::size_t>(N) < Size) {
            gState.failNextWrite = true;
            gState.nextWriteError = R->error;
        }
        return N;
    }
    return Real().write(Fd, Data, Size);
}

int Fsync(int Fd) { return Fails(FileCall::Fsync) ? -1 : Real().fsync(Fd); }
int Ftruncate(int Fd, off_t Length) { return Fails(FileCall::Ftruncate) ? -1 : Real().ftruncate(Fd, Length); }
int Rename(const char* From, const char* To) { return Fails(FileCall::Rename) ? -1 : Real().rename(From, To); }
int Link(const char* From, const char* To) { return Fails(FileCall::Link) ? -1 : Real().link(From, To); }
int Unlink(const char* Path) { return Fails(FileCall::Unlink) ? -1 : Real().unlink(Path); }
int Unlinkat(int DirFd, const char* Path, int Flags) {
    return Fails(FileCall::Unlink) ? -1 : Real().unlinkat(DirFd, Path, Flags);
}
int Fflush(FILE* Stream) { return Fails(FileCall::Fflush) ? -1 : Real().fflush(Stream); }
DIR* Opendir(const char* Path) { return Fails(FileCall::List) ? nullptr : Real().opendir(Path); }
DIR* Fdopendir(int Fd) { return Fails(FileCall::List) ? nullptr : Real().fdopendir(Fd); }

using Calls = files::SystemCalls;
// Filled by position, so the order must match the members of files::SystemCalls.
const Calls kFaulty = {
    Open,
    OpenAt,
    Read,
    Pread,
    Readv,
    Write,
    Counted<&Calls::lseek, int, off_t, int>,
    Fsync,
    Ftruncate,
    Counted<&Calls::fchmod, int, mode_t>,
    Counted<&Calls::fstat, int, struct stat*>,
    Counted<&Calls::stat, const char*, struct stat*>,
    Counted<&Calls::lstat, const char*, struct stat*>,
    Counted<&Calls::readlink, const char*, char*, size_t>,
    Counted<&Calls::access, const char*, int>,
    Counted<&Calls::fcntl, int, int, int>,
    Counted<&Calls::flock, int, int>,
    Counted<&Calls::close, int>,
    Rename,
    Link,
    Unlink,
    Mkdir,
    Opendir,
    Counted<&Calls::readdir, DIR*>,
    Counted<&Calls::closedir, DIR*>,
    Fflush,
    Fdopendir,
    Counted<&Calls::fstatat, int, const char*, struct stat*, int>,
    Unlinkat,
    Counted<&Calls::realpath, const char*, char*>,
};

}  // namespace

FileFaults::FileFaults() {
    // Counts and rules from an earlier object are dropped here, not in the destructor.
    gState = State{};
    gPrevious = files::SetSystemCalls(&kFaulty);
}

FileFaults::~FileFaults() { files::SetSystemCalls(gPrevious); }

void FileFaults::FailAt(FileCall Which, int Nth, int Error, std::size_t Landed) {
    // One rule per kind: a later FailAt or FailFrom replaces it.
    gState.rule[static_cast<std::size_t>(Which)] = Rule{Nth, Error, Landed, false};
}

void FileFaults::FailFrom(FileCall Which, int Nth, int Error) {
    gState.rule[static_cast<std::size_t>(Which)] = Rule{Nth, Error, 0, true};
}

void FileFaults::Interrupt(FileCall Which) { gState.interrupt[static_cast<std::size_t>(Which)] = true; }

int FileFaults::Count(FileCall Which) const { return gState.count[static_cast<std::size_t>(Which)]; }

// Compared with the total since construction, so calls already made count towards Nth.
void FileFaults::KillAt(int Nth) { gState.killAt = Nth; }

int FileFaults::Total() const { return gState.total; }

}  // namespace station::test
