/*
 * Sets up the odd places a save can meet and reports what it left there. Changes that cannot be
 * undone, such as giving up root or lowering a limit, happen in a forked child, which sends its
 * answer back through a pipe. The folder helpers build on this: each asks such a child whether the
 * user can get in before it settles on a path. Failures come back as text or an empty string, not
 * as exceptions.
 */
#include "testing/SaveTargets.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace station::test {

namespace fs = std::filesystem;

std::vector<std::string> Listing(const std::string& Dir) {
    std::vector<std::string> Names;
    for (const fs::directory_entry& E : fs::recursive_directory_iterator(Dir)) {
        // symlink_status looks at the link itself; status would follow it and list the target's
        // kind, or nothing for a dangling link.
        const fs::file_status S = E.symlink_status();
        std::string Name = E.path().lexically_relative(Dir).string();
        if (fs::is_symlink(S)) Name += " -> " + fs::read_symlink(E.path()).string();
        else if (fs::is_fifo(S)) Name += " (fifo)";
        else if (fs::is_socket(S)) Name += " (socket)";
        else if (fs::is_character_file(S) || fs::is_block_file(S)) Name += " (device)";
        else if (fs::is_directory(S)) Name += "/";
        else if (fs::is_regular_file(S)) Name += " = " + ReadFile(E.path());
        Names.push_back(Name);
    }
    // Directory iteration has no defined order, so two listings compare equal only once sorted.
    std::sort(Names.begin(), Names.end());
    return Names;
}

BoundSocket::BoundSocket(const std::string& Path) {
    FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    // One byte must stay for the terminating zero that Address{} supplies: with a 108-byte
    // sun_path, 107 characters fit and 108 leave FBound false.
    if (FFd < 0 || Path.size() >= sizeof Address.sun_path) return;
    Path.copy(Address.sun_path, Path.size());
    FBound = ::bind(FFd, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) == 0;
}

BoundSocket::~BoundSocket() {
    if (FFd >= 0) ::close(FFd);
}

FifoReader::FifoReader(const std::string& Path) {
    // The read end has to come first: a non-blocking open for writing fails with ENXIO while the
    // FIFO has no reader.
    FRead = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Back to blocking, or the thread's first read would fail with EAGAIN on an empty FIFO and end
    // the loop.
    if (FRead >= 0) ::fcntl(FRead, F_SETFL, ::fcntl(FRead, F_GETFL) & ~O_NONBLOCK);
    FHold = ::open(Path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (FRead < 0) return;
    // The thread appends to FData without a lock, so the data may be looked at only after the join
    // in Drain.
    FThread = std::thread([this] {
        char Buffer[4096];
        for (ssize_t N; (N = ::read(FRead, Buffer, sizeof Buffer)) > 0;)
            FData.append(Buffer, static_cast<size_t>(N));
    });
}

const std::string& FifoReader::Drain() {
    // The held write end must close before the join: while it is open, read never reports the end
    // and the thread would not finish. A second call, as from the destructor, finds nothing left
    // to close or join.
    if (FHold >= 0) ::close(FHold);
    FHold = -1;
    if (FThread.joinable()) FThread.join();
    if (FRead >= 0) ::close(FRead);
    FRead = -1;
    return FData;
}

bool Become(uid_t User) {
    // The user comes last, because changing groups needs the privilege that setresuid gives away.
    // Setting real, effective and saved ids together leaves none to return to.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(User, User, User) == 0 &&
           ::setresuid(User, User, User) == 0;
}

bool SearchableBy(uid_t User, const std::string& Folder) {
    // access checks the real user id, which Become also changes. A child that could not take on
    // the user yields "(child failed)", which counts as no.
    return InChild([&] { return std::string(::access(Folder.c_str(), X_OK) == 0 ? "yes" : "no"); },
                   User) == "yes";
}

std::string ReachableBy(uid_t User, const std::string& Preferred, std::optional<TempFolder>& Held) {
    // Only the parent of Preferred is tested; the mode of Preferred itself is left to the caller,
    // as FolderReachableBy does with chmod.
    if (SearchableBy(User, fs::path(Preferred).parent_path())) return Preferred;
    if (!SearchableBy(User, P_tmpdir)) return "";
    return Held.emplace("station-test", P_tmpdir).Path();
}

std::string FolderReachableBy(uid_t User, const std::string& Preferred, std::optional<TempFolder>& Held,
                              const std::string& Name, mode_t Mode) {
    const std::string Base = ReachableBy(User, Preferred, Held);
    // mkdtemp makes folders with mode 0700, which would keep User out of anything below.
    if (Base.empty() || ::chmod(Base.c_str(), 0755) != 0) return "";
    const std::string Folder = Base + "/" + Name;
    std::error_code Error;
    fs::create_directory(Folder, Error);
    // create_directory applies the umask and sets no sticky bit, so the exact Mode needs its own
    // chmod. A folder that already exists is no error and gets Mode too.
    return !Error && ::chmod(Folder.c_str(), Mode) == 0 ? Folder : "";
}

std::string InChild(const std::function<std::string()>& Action, std::optional<uid_t> User,
                    rlim_t FileSizeLimit) {
    int Pipe[2];
    if (::pipe2(Pipe, O_CLOEXEC) != 0) return "(child failed)";
    const pid_t Child = ::fork();
    if (Child == 0) {
        ::close(Pipe[0]);
        const rlimit Limit{FileSizeLimit, FileSizeLimit};
        if (User && !Become(*User)) std::_Exit(2);
        if (FileSizeLimit != RLIM_INFINITY &&
            (std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &Limit) != 0))
            std::_Exit(2);
        const std::string Text = Action();
        size_t Done = 0;
        // A pipe may take only part of a long text, so the rest is sent from Done onwards.
        while (Done < Text.size()) {
            const ssize_t N = ::write(Pipe[1], Text.data() + Done, Text.size() - Done);
            if (N <= 0) std::_Exit(2);
            Done += static_cast<size_t>(N);
        }
        // _Exit skips exit handlers and stdio flushing, which would otherwise act on state copied
        // from the parent.
        std::_Exit(0);
    }
    ::close(Pipe[1]);
    std::string Text;
    char Buffer[4096];
    // Reading comes before waitpid: a text larger than the pipe holds would otherwise leave child
    // and parent waiting for each other.
    for (ssize_t N; (N = ::read(Pipe[0], Buffer, sizeof Buffer)) != 0;) {
        if (N < 0 && errno == EINTR) continue;
        if (N < 0) break;
        Text.append(Buffer, static_cast<size_t>(N));
    }
    ::close(Pipe[0]);
    int Status = 0;
    if (Child < 0 || ::waitpid(Child, &Status, 0) != Child) return "(child failed)";
    if (WIFSIGNALED(Status)) return "(ended by signal " + std::to_string(WTERMSIG(Status)) + ")";
    // Text that arrived before a failure is dropped, so a partial answer is not taken for a whole
    // one.
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) return "(child failed)";
    return Text;
}

std::string HoldInEndedChild(const std::function<bool()>& Hold, HolderEnd End) {
    int Pipe[2];
    if (::pipe2(Pipe, O_CLOEXEC) != 0) return "(child failed)";
    std::fflush(nullptr);  // the child's exit flushes nothing of the parent's twice
    const pid_t Child = ::fork();
    if (Child == 0) {
        ::close(Pipe[0]);
        // What the holder holds it keeps on purpose: no leak check at its exit counts it.
#ifdef __SANITIZE_ADDRESS__
        __lsan_disable();
#endif
        // The single byte also serves as the signal that Hold has returned; the parent kills the
        // child only after its read ends.
        const char Answer = Hold() ? 'y' : 'n';
        if (::write(Pipe[1], &Answer, 1) != 1) std::_Exit(2);
        // std::exit runs exit handlers and static destructors but not those of locals still in
        // scope.
        if (End == HolderEnd::ExitsWithoutClosing) std::exit(0);
        for (;;) ::pause();  // until killed
    }
    ::close(Pipe[1]);
    char Answer = 0;
    ssize_t N;
    while ((N = ::read(Pipe[0], &Answer, 1)) < 0 && errno == EINTR) {
    }
    ::close(Pipe[0]);
    if (Child < 0) return "(child failed)";
    if (End == HolderEnd::Killed) ::kill(Child, SIGKILL);
    int Status = 0;
    // N is 0 when the child ended before it could answer, for instance by a crash inside Hold.
    if (::waitpid(Child, &Status, 0) != Child || N != 1) return "(child failed)";
    const bool Ended = End == HolderEnd::Killed ? WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL
                                                : WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
    if (!Ended) return "(child failed)";
    return Answer == 'y' ? "held" : "not held";
}

}  // namespace station::test
