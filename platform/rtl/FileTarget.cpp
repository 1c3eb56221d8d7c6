/*
 * Finds out what a path leads to and writes there, either in place or through a temporary file.
 * ResolveFileTarget yields the target whose kind decides between the two. For a replacement the
 * order is construct TReplacingFile, check Fd, write, Close, then Commit; a destructor reached
 * before a successful Commit removes the temporary file. The functions report failures as errno
 * values rather than exceptions.
 */
#include "rtl/FileTarget.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <pthread.h>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo {

namespace {

// Blocks SIGPIPE for the calling thread while it lives; a SIGPIPE raised meanwhile is taken
// before the previous mask comes back.
class TSigPipeBlock {
public:
    TSigPipeBlock() {
        sigemptyset(&FPipe);
        sigaddset(&FPipe, SIGPIPE);
        // Read before blocking: a SIGPIPE that was already pending is not ours, and the destructor
        // then leaves it for its owner.
        FWasPending = IsPending();
        pthread_sigmask(SIG_BLOCK, &FPipe, &FPrevious);
    }
    ~TSigPipeBlock() {
        const int Error = errno;
        if (!FWasPending && IsPending()) {
            // A zero timeout makes sigtimedwait take the pending signal or return at once, so the
            // destructor cannot hang.
            const timespec Now{};
            while (sigtimedwait(&FPipe, nullptr, &Now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &FPrevious, nullptr);
        errno = Error;
    }
    TSigPipeBlock(const TSigPipeBlock&) = delete;
    TSigPipeBlock& operator=(const TSigPipeBlock&) = delete;

private:
    static bool IsPending() {
        sigset_t Pending;
        return sigpending(&Pending) == 0 && sigismember(&Pending, SIGPIPE) == 1;
    }

    sigset_t FPipe;
    sigset_t FPrevious;
    bool FWasPending = false;
};

}  // namespace

TFileTarget ResolveFileTarget(const std::string& FileName) {
    constexpr int MaxLinks = 40;
    std::filesystem::path Path = FileName;
    struct stat St {};
    for (int Links = 0;; ++Links) {
        if (::lstat(Path.c_str(), &St) != 0) return {Path.string(), TFileTargetKind::Nothing, 0};
        if (!S_ISLNK(St.st_mode)) break;
        // Forty links are followed; a path that is still a link after them counts as a loop.
        if (Links == MaxLinks) return {Path.string(), TFileTargetKind::Nothing, ELOOP};
        std::error_code Error;
        std::filesystem::path Next = std::filesystem::read_symlink(Path, Error);
        if (Error) return {Path.string(), TFileTargetKind::Nothing, Error.value()};
        // A relative link is read from the folder that holds it: /a/l pointing to b/c leads to
        // /a/b/c.
        Path = Next.is_absolute() ? Next : Path.parent_path() / Next;
    }
    if (S_ISDIR(St.st_mode)) return {Path.string(), TFileTargetKind::Nothing, EISDIR};
    return {Path.string(), S_ISREG(St.st_mode) ? TFileTargetKind::Regular : TFileTargetKind::Special, 0};
}

int OpenInPlace(const std::string& Path) { return OpenWithoutWaiting(Path, O_WRONLY | O_CLOEXEC); }

int OpenWithoutWaiting(const std::string& Path, int OpenFlags) {
    const int Fd = ::open(Path.c_str(), OpenFlags | O_NONBLOCK | O_NOCTTY, 0666);
    const int Flags = Fd < 0 ? -1 : ::fcntl(Fd, F_GETFL);
    // O_NONBLOCK was wanted for the open alone; left on, a full FIFO would make later writes fail
    // with EAGAIN.
    if (Flags < 0 || ::fcntl(Fd, F_SETFL, Flags & ~O_NONBLOCK) != 0) {
        const int Error = errno;
        if (Fd >= 0) ::close(Fd);
        errno = Error;
        return -1;
    }
    return Fd;
}

TReplacingFile::TReplacingFile(const TFileTarget& Target) : FTarget(Target.Path) {
    struct stat St {};
    if (Target.Kind == TFileTargetKind::Regular && ::stat(Target.Path.c_str(), &St) == 0) {
        FMode = St.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so it is put straight back.
        const mode_t Mask = ::umask(0);
        ::umask(Mask);
        FMode = 0666 & ~Mask;
    }
    // Being in the target's own folder keeps the later rename on one file system; mkostemp
    // overwrites the X's in FTemp with the name it chose.
    FTemp = Target.Path + ".tmp-XXXXXX";
    FFd = ::mkostemp(FTemp.data(), O_CLOEXEC);
    if (FFd < 0) FError = errno;
    FCreated = FFd >= 0;
}

TReplacingFile::~TReplacingFile() {
    if (FFd >= 0) ::close(FFd);
    if (FCreated && !FCommitted) ::unlink(FTemp.c_str());
}

int TReplacingFile::Close() {
    // Giving up FFd first keeps the destructor from closing the same descriptor a second time.
    const int Fd = std::exchange(FFd, -1);
    int Error = 0;
    if (::fchmod(Fd, FMode) != 0 || ::fsync(Fd) != 0) Error = errno;
    if (::close(Fd) != 0 && Error == 0) Error = errno;
    return Error;
}

int TReplacingFile::Commit() {
    if (::rename(FTemp.c_str(), FTarget.c_str()) != 0) return errno;
    FCommitted = true;
    return 0;
}

int WriteAll(int Fd, std::string_view Data, bool NoSigPipe) {
    std::optional<TSigPipeBlock> Block;
    if (NoSigPipe) Block.emplace();
    size_t Done = 0;
    while (Done < Data.size()) {
        const ssize_t N = ::write(Fd, Data.data() + Done, Data.size() - Done);
        if (N < 0 && errno == EINTR) continue;
        if (N < 0) return errno;
        // A write may take only part of the data, so the next round goes on from there.
        Done += static_cast<size_t>(N);
    }
    return 0;
}

}  // namespace lumo
