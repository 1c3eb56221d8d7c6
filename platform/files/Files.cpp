#include "files/Files.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <pthread.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <utility>

namespace station::files {

namespace {

const SystemCalls kReal = {
    [](const char* Path, int Flags, mode_t Mode) { return ::open(Path, Flags, Mode); },
    [](int DirFd, const char* Path, int Flags, mode_t Mode) { return ::openat(DirFd, Path, Flags, Mode); },
    ::read,
    ::pread,
    ::readv,
    ::write,
    ::lseek,
    ::fsync,
    ::ftruncate,
    ::fchmod,
    [](int Fd, struct stat* St) { return ::fstat(Fd, St); },
    [](const char* Path, struct stat* St) { return ::stat(Path, St); },
    [](const char* Path, struct stat* St) { return ::lstat(Path, St); },
    ::readlink,
    ::access,
    [](int Fd, int Command, int Argument) { return ::fcntl(Fd, Command, Argument); },
    ::flock,
    ::close,
    ::rename,
    ::link,
    ::unlink,
    ::mkdir,
    ::opendir,
    ::readdir,
    ::closedir,
    ::fflush,
    ::fdopendir,
    [](int DirFd, const char* Path, struct stat* St, int Flags) { return ::fstatat(DirFd, Path, St, Flags); },
    ::unlinkat,
    ::realpath,
};

std::atomic<const SystemCalls*> gCalls{&kReal};

// Blocks SIGPIPE for the calling thread while it lives; a SIGPIPE raised meanwhile is taken
// before the previous mask comes back.
class SigPipeBlock {
public:
    SigPipeBlock() {
        sigemptyset(&FPipe);
        sigaddset(&FPipe, SIGPIPE);
        FWasPending = IsPending();
        pthread_sigmask(SIG_BLOCK, &FPipe, &FPrevious);
    }
    ~SigPipeBlock() {
        const int Error = errno;
        if (!FWasPending && IsPending()) {
            const timespec Now{};
            while (sigtimedwait(&FPipe, nullptr, &Now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &FPrevious, nullptr);
        errno = Error;
    }
    SigPipeBlock(const SigPipeBlock&) = delete;
    SigPipeBlock& operator=(const SigPipeBlock&) = delete;

private:
    static bool IsPending() {
        sigset_t Pending;
        return sigpending(&Pending) == 0 && sigismember(&Pending, SIGPIPE) == 1;
    }

    sigset_t FPipe;
    sigset_t FPrevious;
    bool FWasPending = false;
};

// Flushes what stdio holds of the standard streams in Which (stdout 1, stderr 2), with SIGPIPE
// blocked: bytes written through a descriptor of one then come after what the program printed.
void FlushStdio(int Which) {
    if (Which == 0) return;
    const SigPipeBlock Block;
    for (const auto& [Bit, Stream] : {std::pair{1, stdout}, std::pair{2, stderr}}) {
        if ((Which & Bit) == 0) continue;
        while (Calls().fflush(Stream) != 0 && errno == EINTR) std::clearerr(Stream);
    }
}

// The standard streams by descriptor number: 1 stdout, 2 stderr.
int StdioOfNumber(int Fd) { return Fd == STDOUT_FILENO ? 1 : Fd == STDERR_FILENO ? 2 : 0; }

// The standard streams whose descriptor Fd is, or shares the open file, pipe or device with.
int StdioSharing(int Fd) {
    int Which = StdioOfNumber(Fd);
    struct stat Of {};
    if (Calls().fstat(Fd, &Of) != 0) return Which;
    for (const int Std : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat St {};
        if (Calls().fstat(Std, &St) == 0 && St.st_dev == Of.st_dev && St.st_ino == Of.st_ino)
            Which |= StdioOfNumber(Std);
    }
    return Which;
}

int CloseKeepingError(int Fd, int Error) {
    if (Calls().close(Fd) != 0 && Error == 0) Error = errno;
    return Error;
}

// The descriptor a path of this process's descriptor table names ("/proc/self/fd/1",
// "/dev/fd/1", "/proc/<pid>/fd/1"); -1 for any other path.
int DescriptorOf(const std::string& Path) {
    std::string_view Rest = Path;
    const std::string Own = "/proc/" + std::to_string(::getpid()) + "/fd/";
    bool Matched = false;
    for (const std::string_view Prefix : {std::string_view("/proc/self/fd/"), std::string_view("/dev/fd/"),
                                          std::string_view("/proc/thread-self/fd/"), std::string_view(Own)}) {
        if (Rest.substr(0, Prefix.size()) == Prefix) {
            Rest.remove_prefix(Prefix.size());
            Matched = true;
            break;
        }
    }
    if (!Matched || Rest.empty() || Rest.size() > 9) return -1;
    int Fd = 0;
    for (const char C : Rest) {
        if (C < '0' || C > '9') return -1;
        Fd = Fd * 10 + (C - '0');
    }
    return Fd;
}

// Six letters or digits, as mkstemp's; from the kernel's generator, else the clock.
std::string RandomSuffix() {
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char Bytes[6];
    if (::getrandom(Bytes, sizeof Bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof Bytes)) {
        timespec Now{};
        ::clock_gettime(CLOCK_MONOTONIC, &Now);
        uint64_t Mix = static_cast<uint64_t>(Now.tv_nsec) * 6364136223846793005ULL ^
                       static_cast<uint64_t>(::getpid()) << 20 ^ reinterpret_cast<uintptr_t>(&Now);
        for (unsigned char& B : Bytes) {
            B = static_cast<unsigned char>(Mix >> 56);
            Mix = Mix * 6364136223846793005ULL + 1442695040888963407ULL;
        }
    }
    std::string Suffix(6, 'A');
    for (size_t I = 0; I < Suffix.size(); ++I) Suffix[I] = Letters[Bytes[I] % (sizeof Letters - 1)];
    return Suffix;
}

// A temporary file's name: "<stem>.tmp-<pid>-XXXXXX.station". The stem is the name it stands
// beside, or where that would pass the limits, its start and a hash of the whole name. Only this
// module makes such names; the pid says whose save it is, so no save removes a live program's.
constexpr std::string_view kTempMark = ".tmp-";
constexpr std::string_view kTempEnd = ".station";
constexpr size_t kSuffixSize = 6;
constexpr size_t kPidDigits = 10;
constexpr size_t kTempTail = kTempMark.size() + kPidDigits + 1 + kSuffixSize + kTempEnd.size();
constexpr size_t kHashSize = 8;
constexpr size_t kNameMax = NAME_MAX;
constexpr size_t kPathMax = PATH_MAX - 1;  // the bytes before the NUL
constexpr int kTempAttempts = 100;

std::string HashText(std::string_view Text) {
    uint32_t Hash = 2166136261u;  // FNV-1a
    for (const char C : Text) Hash = (Hash ^ static_cast<unsigned char>(C)) * 16777619u;
    char Hex[kHashSize + 1];
    std::snprintf(Hex, sizeof Hex, "%08x", Hash);
    return Hex;
}

struct PathParts {
    std::string Folder;  // "." for a bare name
    std::string Base;
};

PathParts PartsOf(const std::string& Path) {
    const size_t Slash = Path.rfind('/');
    if (Slash == std::string::npos) return {".", Path};
    return {Slash == 0 ? "/" : Path.substr(0, Slash), Path.substr(Slash + 1)};
}

// The stem of Path's temporary names, which fit both limits beside it; empty when the folder's
// path leaves no room for one.
std::string TempStem(const std::string& Path) {
    const std::string Base = PartsOf(Path).Base;
    const size_t Prefix = Path.size() - Base.size();
    if (Prefix + kTempTail + kHashSize + 2 > kPathMax) return {};
    const size_t Room = std::min(kNameMax, kPathMax - Prefix) - kTempTail;
    if (Base.size() <= Room) return Base;
    return Base.substr(0, Room - kHashSize - 1) + "#" + HashText(Base);
}

// The pid in Entry when it is a temporary name of Stem; 0 otherwise.
pid_t TempOwner(std::string_view Entry, std::string_view Stem) {
    if (Entry.size() < Stem.size() + kTempMark.size() + kSuffixSize + kTempEnd.size() + 2) return 0;
    if (Entry.substr(0, Stem.size()) != Stem || Entry.substr(Stem.size(), kTempMark.size()) != kTempMark ||
        Entry.substr(Entry.size() - kTempEnd.size()) != kTempEnd)
        return 0;
    Entry = Entry.substr(Stem.size() + kTempMark.size());
    Entry.remove_suffix(kTempEnd.size());
    const size_t Dash = Entry.size() - kSuffixSize - 1;
    if (Dash == 0 || Dash > kPidDigits || Entry[Dash] != '-' || Entry[0] == '0') return 0;
    int64_t Pid = 0;
    for (const char C : Entry.substr(0, Dash)) {
        if (C < '0' || C > '9') return 0;
        Pid = Pid * 10 + (C - '0');
    }
    for (const char C : Entry.substr(Dash + 1))
        if (!std::isalnum(static_cast<unsigned char>(C))) return 0;
    return Pid > 0 && Pid <= INT32_MAX ? static_cast<pid_t>(Pid) : 0;
}

// Whether the process Pid lives (this one included): its temporary files are its save's.
bool Lives(pid_t Pid) { return Pid == ::getpid() || ::kill(Pid, 0) == 0 || errno == EPERM; }

// Deletes the temporary files that saves of Path ended before their end left beside it: regular
// files of the module's temporary names whose process has ended and that no save holds locked
// (a program of another pid namespace).
void RemoveStaleTemps(const std::string& Path) {
    const std::string Stem = TempStem(Path);
    if (Stem.empty()) return;
    const std::string Folder = PartsOf(Path).Folder;
    DIR* Dir = Calls().opendir(Folder.c_str());
    if (!Dir) return;
    const int FolderFd = ::dirfd(Dir);
    while (const dirent* Entry = Calls().readdir(Dir)) {
        const pid_t Owner = TempOwner(Entry->d_name, Stem);
        if (Owner == 0 || Lives(Owner)) continue;
        const int Fd =
            Calls().openat(FolderFd, Entry->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0);
        if (Fd < 0) continue;
        struct stat St {};
        if (Calls().fstat(Fd, &St) == 0 && S_ISREG(St.st_mode) && Calls().flock(Fd, LOCK_EX | LOCK_NB) == 0)
            Calls().unlink((Folder + "/" + Entry->d_name).c_str());
        Calls().close(Fd);
    }
    Calls().closedir(Dir);
}

// Creates a new file "<stem>.tmp-<pid>-XXXXXX.station" beside Path (or, with LinkFrom, a second
// link of that file there), locked while its descriptor is open; the name, empty with errno set
// on failure (ENAMETOOLONG where the folder's path leaves no room for the name).
std::string MakeTemp(const std::string& Path, int& Fd, const char* LinkFrom = nullptr) {
    const std::string Stem = TempStem(Path);
    if (Stem.empty()) {
        errno = ENAMETOOLONG;
        return {};
    }
    const std::string Start = Path.substr(0, Path.size() - PartsOf(Path).Base.size()) + Stem +
                              std::string(kTempMark) + std::to_string(::getpid()) + "-";
    for (int Attempt = 0; Attempt < kTempAttempts; ++Attempt) {
        std::string Name = Start + RandomSuffix() + std::string(kTempEnd);
        if (LinkFrom) {
            if (Calls().link(LinkFrom, Name.c_str()) == 0) return Name;
        } else {
            Fd = Calls().open(Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (Fd >= 0) {
                Calls().flock(Fd, LOCK_EX);  // for a program of another pid namespace
                return Name;
            }
        }
        if (errno != EEXIST) return {};
    }
    return {};
}

// Whether Path and its name fit the kernel's limits.
bool FitsLimits(const std::string& Path) {
    return Path.size() <= kPathMax && PartsOf(Path).Base.size() <= kNameMax;
}

// ENAMETOOLONG's text, with the limits it stands for.
const std::string& NameTooLongText() {
    static const std::string Text =
        std::string(std::strerror(ENAMETOOLONG)) + " (a name and its backup's may have at most " +
        std::to_string(kNameMax) + " bytes, a path " + std::to_string(kPathMax) + " bytes, of which its folder's " +
        std::to_string(kPathMax - kTempTail - kHashSize - 3) + " to leave room for a temporary file beside it)";
    return Text;
}

// Whether a sticky folder keeps this user from renaming over, or deleting a second link of, the
// file at Path: the file and the folder are another user's.
bool StickyRefuses(const std::string& Path, const struct stat& File) {
    const std::filesystem::path Where(Path);
    struct stat Folder {};
    if (Calls().stat(Where.has_parent_path() ? Where.parent_path().c_str() : ".", &Folder) != 0) return false;
    const uid_t Me = ::geteuid();
    return (Folder.st_mode & S_ISVTX) != 0 && Me != 0 && File.st_uid != Me && Folder.st_uid != Me;
}

// Gives Fd the mode Mode; 0 or the errno. A file system that keeps no modes (ENOSYS, EPERM: some
// FUSE file systems) is no failure: the file has the mode the file system gives it.
int KeepMode(int Fd, mode_t Mode) {
    if (Calls().fchmod(Fd, Mode) == 0 || errno == ENOSYS || errno == EPERM) return 0;
    return errno;
}

// A copy of the regular file at Path beside it under a temporary name, with Mode, synced, its
// descriptor open in Fd and locked (no other save deletes it); 0 or the errno, nothing left then.
int CopyAside(const std::string& Path, mode_t Mode, std::string& Copy, int& Fd) {
    std::string Data;
    if (const int Error = ReadRegularFile(Path, Data); Error != 0) return Error;
    Copy = MakeTemp(Path, Fd);
    if (Copy.empty()) return errno;
    int Error = WriteAll(Fd, Data, false);
    if (Error == 0) Error = KeepMode(Fd, Mode);
    if (Error == 0 && Calls().fsync(Fd) != 0) Error = errno;
    if (Error != 0) {
        Calls().close(std::exchange(Fd, -1));
        Calls().unlink(Copy.c_str());
        Copy.clear();
    }
    return Error;
}

mode_t CreationMode() {
    const mode_t Mask = ::umask(0);
    ::umask(Mask);
    return 0666 & ~Mask;
}

}  // namespace

std::string ErrorText(int Error) {
    if (Error == kNotRegular) return "not a regular file";
    if (Error == ENAMETOOLONG) return NameTooLongText();
    return std::strerror(Error);
}

const SystemCalls& RealSystemCalls() { return kReal; }
const SystemCalls& Calls() { return *gCalls.load(std::memory_order_acquire); }
const SystemCalls* SetSystemCalls(const SystemCalls* Table) {
    return gCalls.exchange(Table ? Table : &kReal, std::memory_order_acq_rel);
}

Target ResolveTarget(const std::string& Name) {
    constexpr int MaxLinks = 40;
    std::filesystem::path Path = Name;
    struct stat St {};
    for (int Links = 0;; ++Links) {
        if (const int Fd = DescriptorOf(Path.string()); Fd >= 0)
            return {Path.string(), TargetKind::Descriptor, 0, Fd};
        if (Calls().lstat(Path.c_str(), &St) != 0) return {Path.string(), TargetKind::Nothing, 0};
        if (!S_ISLNK(St.st_mode)) break;
        // The kernel's own links (another process's descriptors) lead to no path: opened as they stand.
        if (Path.string().rfind("/proc/", 0) == 0) return {Path.string(), TargetKind::Special, 0};
        if (Links == MaxLinks) return {Path.string(), TargetKind::Nothing, ELOOP};
        std::string Next(static_cast<size_t>(St.st_size > 0 ? St.st_size : 0) + 256, '\0');
        const ssize_t N = Calls().readlink(Path.c_str(), Next.data(), Next.size());
        if (N < 0) return {Path.string(), TargetKind::Nothing, errno};
        if (static_cast<size_t>(N) == Next.size()) return {Path.string(), TargetKind::Nothing, ENAMETOOLONG};
        Next.resize(static_cast<size_t>(N));
        const std::filesystem::path To = Next;
        Path = To.is_absolute() ? To : Path.parent_path() / To;
    }
    if (S_ISDIR(St.st_mode)) return {Path.string(), TargetKind::Nothing, EISDIR};
    return {Path.string(), S_ISREG(St.st_mode) ? TargetKind::Regular : TargetKind::Special, 0};
}

int OpenWithoutWaiting(const std::string& Path, int Flags, mode_t Mode) {
    const int Fd = Calls().open(Path.c_str(), Flags | O_NONBLOCK | O_NOCTTY, Mode);
    const int Now = Fd < 0 ? -1 : Calls().fcntl(Fd, F_GETFL, 0);
    if (Now < 0 || Calls().fcntl(Fd, F_SETFL, Now & ~O_NONBLOCK) != 0) {
        const int Error = errno;
        if (Fd >= 0) Calls().close(Fd);
        errno = Error;
        return -1;
    }
    return Fd;
}

int OpenInPlace(const Target& Where) {
    if (Where.kind == TargetKind::Descriptor) return Calls().fcntl(Where.descriptor, F_DUPFD_CLOEXEC, 0);
    return OpenWithoutWaiting(Where.path, O_WRONLY | O_CLOEXEC);
}

namespace {

int OpenRegular(const std::string& Path, int& Fd, struct stat& St) {
    Fd = OpenWithoutWaiting(Path, O_RDONLY | O_CLOEXEC);
    if (Fd < 0) return errno == ENXIO ? kNotRegular : errno;  // ENXIO: a socket
    const bool Known = Calls().fstat(Fd, &St) == 0;
    if (!Known || !S_ISREG(St.st_mode)) {
        const int Error = !Known ? errno : S_ISDIR(St.st_mode) ? EISDIR : kNotRegular;
        Calls().close(Fd);
        Fd = -1;
        return Error;
    }
    return 0;
}

}  // namespace

int OpenRegularFile(const std::string& Path, int& Fd) {
    struct stat St {};
    return OpenRegular(Path, Fd, St);
}

int ReadAll(int Fd, std::string& Data, int64_t MaxSize) {
    // Straight into Data's spare room: no buffer on the stack, so a reader on a small thread
    // stack can read a file whole. A caller that reserved the file's size (and one byte, for the
    // read that finds the end) gets it in one read, with no chunk allocated and cleared beyond it.
    constexpr size_t Chunk = 1 << 16;
    for (;;) {
        const size_t Used = Data.size();
        if (Data.capacity() == Used) Data.reserve(Used + Chunk);
        const size_t Room = Data.capacity() - Used;
        Data.resize(Used + Room);
        const ssize_t N = Calls().read(Fd, Data.data() + Used, Room);
        const int Error = errno;
        Data.resize(Used + (N > 0 ? static_cast<size_t>(N) : 0));
        if (N < 0 && Error == EINTR) continue;
        if (N < 0) return Error;
        if (N == 0) return 0;
        if (static_cast<int64_t>(Data.size()) > MaxSize) {
            Data.resize(Used);
            return EFBIG;
        }
    }
}

int ReadRegularFile(const std::string& Path, std::string& Data, int64_t MaxSize, bool* Opened) {
    if (Opened) *Opened = false;
    int Fd = -1;
    struct stat St {};
    if (const int Error = OpenRegular(Path, Fd, St); Error != 0) return Error;
    if (Opened) *Opened = true;
    struct Closer {
        int Fd;
        ~Closer() { Calls().close(Fd); }
    } Closing{Fd};  // also when Data cannot grow (std::bad_alloc)
    if (St.st_size > MaxSize) return EFBIG;  // refused before reading
    const size_t Before = Data.size();
    Data.reserve(Before + static_cast<size_t>(St.st_size) + 1);  // the last read finds the end
    const int Error = ReadAll(Fd, Data, MaxSize);
    if (Error != 0) Data.resize(Before);  // nothing half-read is used
    return Error;
}

std::string_view WithoutByteOrderMark(std::string_view Text) {
    constexpr std::string_view Mark = "\xEF\xBB\xBF";
    if (Text.substr(0, Mark.size()) == Mark) Text.remove_prefix(Mark.size());
    return Text;
}

int ReadFully(int Fd, void* Buffer, size_t Size, size_t& Got, off_t Offset) {
    Got = 0;
    while (Got < Size) {
        char* To = static_cast<char*>(Buffer) + Got;
        const ssize_t N = Offset < 0 ? Calls().read(Fd, To, Size - Got)
                                     : Calls().pread(Fd, To, Size - Got, Offset + static_cast<off_t>(Got));
        if (N < 0 && errno == EINTR) continue;
        if (N < 0) return errno;
        if (N == 0) break;
        Got += static_cast<size_t>(N);
    }
    return 0;
}

ssize_t ReadParts(int Fd, const iovec* Parts, int Count) {
    for (;;) {
        const ssize_t N = Calls().readv(Fd, Parts, Count);
        if (N >= 0 || errno != EINTR) return N;
    }
}

int SeekTo(int Fd, off_t Offset) { return Calls().lseek(Fd, Offset, SEEK_SET) < 0 ? errno : 0; }

int SizeOf(int Fd, int64_t& Size) {
    struct stat St {};
    if (Calls().fstat(Fd, &St) != 0) return errno;
    Size = St.st_size;
    return 0;
}

int Close(int Fd) { return Calls().close(Fd) == 0 ? 0 : errno; }

namespace {

FileKind KindOf(mode_t Mode) {
    if (S_ISREG(Mode)) return FileKind::Regular;
    if (S_ISDIR(Mode)) return FileKind::Folder;
    if (S_ISLNK(Mode)) return FileKind::Link;
    if (S_ISFIFO(Mode)) return FileKind::Fifo;
    if (S_ISSOCK(Mode)) return FileKind::Socket;
    return FileKind::Device;
}

FileStatus StatusFrom(const struct stat& St) {
    FileStatus Status;
    Status.kind = KindOf(St.st_mode);
    Status.size = St.st_size;
    Status.device = St.st_dev;
    Status.inode = St.st_ino;
    Status.modified = St.st_mtim;
    Status.changed = St.st_ctim;
    return Status;
}

// The names DIR gives, "." and ".." left out; 0 or the errno of a failed read.
int ReadNames(DIR* Folder, std::vector<std::string>& Names) {
    for (;;) {
        errno = 0;
        const dirent* Entry = Calls().readdir(Folder);
        if (!Entry) return errno;
        const std::string_view Name = Entry->d_name;
        if (Name != "." && Name != "..") Names.emplace_back(Name);
    }
}

void RemoveBelow(int FolderFd, int64_t Cutoff, int Depth, int MaxDepth) {
    DIR* Folder = Calls().fdopendir(FolderFd);
    if (!Folder) {
        Calls().close(FolderFd);
        return;
    }
    std::vector<std::string> Names;
    ReadNames(Folder, Names);  // a listing cut short: what was read is still cleared
    for (const std::string& Name : Names) {
        struct stat St {};
        if (Calls().fstatat(FolderFd, Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const bool Old = St.st_mtime < Cutoff;
        if (!S_ISDIR(St.st_mode)) {
            if (Old) Calls().unlinkat(FolderFd, Name.c_str(), 0);
            continue;
        }
        if (!Old && Depth >= MaxDepth) continue;
        const int Sub = Calls().openat(FolderFd, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
        // A whole old folder goes, contents first.
        if (Sub >= 0 && Depth < MaxDepth) RemoveBelow(Sub, Old ? INT64_MAX : Cutoff, Depth + 1, MaxDepth);
        else if (Sub >= 0) Calls().close(Sub);
        if (Old) Calls().unlinkat(FolderFd, Name.c_str(), AT_REMOVEDIR);
    }
    Calls().closedir(Folder);
}

}  // namespace

int StatusOf(const std::string& Path, FileStatus& Status, bool FollowLinks) {
    struct stat St {};
    if ((FollowLinks ? Calls().stat(Path.c_str(), &St) : Calls().lstat(Path.c_str(), &St)) != 0) return errno;
    Status = StatusFrom(St);
    return 0;
}

bool IsRegularFile(const std::string& Path) {
    FileStatus Status;
    return !Path.empty() && StatusOf(Path, Status) == 0 && Status.kind == FileKind::Regular;
}

bool IsFolder(const std::string& Path) {
    FileStatus Status;
    return !Path.empty() && StatusOf(Path, Status) == 0 && Status.kind == FileKind::Folder;
}

int ReadLink(const std::string& Path, std::string& Target) {
    std::string Buffer(256, '\0');
    for (;;) {
        const ssize_t N = Calls().readlink(Path.c_str(), Buffer.data(), Buffer.size());
        if (N < 0) return errno;
        if (static_cast<size_t>(N) < Buffer.size()) {
            Buffer.resize(static_cast<size_t>(N));
            Target = std::move(Buffer);
            return 0;
        }
        if (Buffer.size() > (size_t{1} << 20)) return ENAMETOOLONG;
        Buffer.resize(Buffer.size() * 2);
    }
}

int CanonicalPath(const std::string& Path, std::string& Canonical) {
    char* Resolved = Calls().realpath(Path.c_str(), nullptr);
    if (!Resolved) return errno;
    Canonical = Resolved;
    std::free(Resolved);
    return 0;
}

int ListFolder(const std::string& Path, std::vector<std::string>& Names) {
    Names.clear();
    DIR* Folder = Calls().opendir(Path.c_str());
    if (!Folder) return errno;
    const int Error = ReadNames(Folder, Names);
    Calls().closedir(Folder);
    if (Error != 0) Names.clear();
    return Error;
}

int RemoveOlderThan(const std::string& Path, int64_t Cutoff, int MaxDepth) {
    const int Fd = Calls().open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (Fd < 0) return errno;
    RemoveBelow(Fd, Cutoff, 0, MaxDepth);
    return 0;
}

int HoldFolder(const std::string& Path) {
    const int Fd = Calls().open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (Fd < 0) return errno;
    if (Calls().flock(Fd, LOCK_EX | LOCK_NB) == 0) return 0;  // the descriptor stays open: the lock with it
    return CloseKeepingError(Fd, errno);
}

int MakeFolders(const std::string& Path, mode_t Mode) {
    std::string Folder = Path;
    while (Folder.size() > 1 && Folder.back() == '/') Folder.pop_back();
    if (Folder.empty()) return ENOENT;
    struct stat St {};
    // Each step from the first component on; a step that exists already is passed, whatever
    // mkdir says of it (EEXIST, or EACCES/EROFS where the parent may not be written).
    for (size_t End = Folder.find('/', 1);; End = Folder.find('/', End + 1)) {
        const std::string Step = Folder.substr(0, End);
        if (Calls().mkdir(Step.c_str(), Mode) != 0) {
            const int Error = errno;
            if (Calls().stat(Step.c_str(), &St) != 0) return Error == EEXIST ? ENOTDIR : Error;  // a dangling link
            if (!S_ISDIR(St.st_mode)) return ENOTDIR;
        }
        if (End == std::string::npos) return 0;
    }
}

int RemoveFile(const std::string& Path) { return Calls().unlink(Path.c_str()) == 0 ? 0 : errno; }

int MayReplace(const std::string& Path) {
    struct stat St {};
    if (Path.empty()) return ENOENT;
    if (Calls().stat(Path.c_str(), &St) != 0) return errno;
    if (!S_ISREG(St.st_mode)) return S_ISDIR(St.st_mode) ? EISDIR : kNotRegular;
    return Calls().access(Path.c_str(), W_OK) == 0 ? 0 : errno;
}

int WriteAll(int Fd, std::string_view Data, bool NoSigPipe, size_t* Landed) {
    FlushStdio(StdioOfNumber(Fd));  // the program's own lines first
    std::optional<SigPipeBlock> Block;
    if (NoSigPipe) Block.emplace();
    size_t Done = 0;
    int Error = 0;
    while (Done < Data.size()) {
        const ssize_t N = Calls().write(Fd, Data.data() + Done, Data.size() - Done);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) {
            Error = N < 0 ? errno : EIO;
            break;
        }
        Done += static_cast<size_t>(N);
    }
    if (Landed) *Landed = Done;
    return Error;
}

int WriteStdOutLine(std::string_view Line) {
    const SigPipeBlock Block;  // a reader that left is EPIPE: a library never ends its host
    errno = 0;
    if (std::fwrite(Line.data(), 1, Line.size(), stdout) != Line.size() || std::fputc('\n', stdout) == EOF) {
        const int Error = errno != 0 ? errno : EIO;
        std::clearerr(stdout);
        return Error;
    }
    for (;;) {
        if (Calls().fflush(stdout) == 0) return 0;
        const int Error = errno;
        std::clearerr(stdout);
        if (Error != EINTR) return Error;
    }
}

int WriteStdErrLine(std::string_view Line) {
    std::string Text(Line);
    Text += '\n';
    return WriteAll(STDERR_FILENO, Text, true);  // one write: lines of threads do not interleave
}

OwnFile CreateOwnFile(const std::function<std::string(int)>& NameFor, int MaxAttempts, int Flags, mode_t Mode,
                      const std::function<std::string(const std::string&)>& CompanionOf) {
    OwnFile File;
    File.error = EEXIST;
    for (int Attempt = 0; Attempt < MaxAttempts; ++Attempt) {
        File.path = NameFor(Attempt);
        struct stat Companion {};
        if (CompanionOf && Calls().lstat(CompanionOf(File.path).c_str(), &Companion) == 0) continue;
        File.fd = Calls().open(File.path.c_str(), Flags | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, Mode);
        if (File.fd >= 0) {
            File.error = 0;
            return File;
        }
        File.error = errno;
        if (File.error != EEXIST) break;
    }
    return File;
}

LineAppender::LineAppender(int Fd, bool NoSigPipe, bool Sync, size_t OpenLine)
    : FFd(Fd), FNoSigPipe(NoSigPipe), FSync(Sync), FOpenLine(OpenLine) {}

int LineAppender::Append(std::string_view Text) {
    if (FError != 0) return FError;
    if (FFd < 0) return FError = EBADF;
    size_t Landed = 0;
    FError = WriteAll(FFd, Text, FNoSigPipe, &Landed);
    if (FError == 0) {
        const size_t LastEnd = Text.rfind('\n');
        FOpenLine = LastEnd == std::string_view::npos ? FOpenLine + Text.size() : Text.size() - LastEnd - 1;
        if (FSync && Calls().fsync(FFd) != 0 && errno != EINVAL && errno != EROFS) FError = errno;
        return FError;
    }
    // The text goes whole, with the unfinished line before it: a line feed inside a text (a
    // traffic-log row's field) is no line end of the file's.
    const size_t Cut = FOpenLine + Landed;
    FOpenLine = 0;
    if (Cut == 0) return FError;
    struct stat St {};
    FCut = !(Calls().fstat(FFd, &St) == 0 && S_ISREG(St.st_mode) &&
             Calls().ftruncate(FFd, St.st_size - static_cast<off_t>(Cut)) == 0);
    return FError;
}

AppendingFile::AppendingFile(int Fd, std::string Path, bool NoSigPipe, bool Sync, size_t OpenLine)
    : FFd(Fd), FPath(std::move(Path)), FLines(Fd, NoSigPipe, Sync, OpenLine) {}

AppendingFile::~AppendingFile() { Close(); }

AppendingFile::AppendingFile(AppendingFile&& Other) noexcept
    : FFd(std::exchange(Other.FFd, -1)), FPath(std::move(Other.FPath)), FLines(Other.FLines) {}

AppendingFile& AppendingFile::operator=(AppendingFile&& Other) noexcept {
    if (this != &Other) {
        Close();
        FFd = std::exchange(Other.FFd, -1);
        FPath = std::move(Other.FPath);
        FLines = Other.FLines;
    }
    return *this;
}

int AppendingFile::Open(const std::string& Path, int Flags, mode_t Mode, bool NoSigPipe, bool Sync) {
    Close();
    FPath = Path;
    FFd = OpenWithoutWaiting(Path, Flags, Mode);
    const int Error = FFd < 0 ? errno : 0;  // before anything else may change errno
    FLines = LineAppender(FFd, NoSigPipe, Sync);
    return Error;
}

int AppendingFile::Append(std::string_view Text) { return FLines.Append(Text); }

std::string AppendingFile::FailureText() const {
    return "unable to write file " + FPath + (LineCut() ? " (its last line is cut)" : "");
}

int AppendingFile::Close() {
    if (FFd < 0) return 0;
    return Calls().close(std::exchange(FFd, -1)) == 0 ? 0 : errno;
}

Replacement::Replacement(const std::string& Path, Backup Keep) : FKeep(Keep) {
    const Target Where = ResolveTarget(Path);
    FPath = Where.path;
    FKind = Where.kind;
    FError = Where.error;
    if (FError != 0) return;
    if (FKind == TargetKind::Special || FKind == TargetKind::Descriptor) {
        FInPlace = true;
        FFd = OpenInPlace(Where);
        if (FFd < 0) FError = errno;
        else FStdio = StdioSharing(FFd);
        return;
    }
    // A backup the file system could not name would be missing after a save that returned 0.
    if (FKeep == Backup::Keep && !FitsLimits(BackupPath())) {
        FError = ENAMETOOLONG;
        return;
    }
    RemoveStaleTemps(FPath);
    struct stat St {};
    const bool Previous = FKind == TargetKind::Regular && Calls().stat(FPath.c_str(), &St) == 0;
    FMode = Previous ? St.st_mode & 07777 : CreationMode();
    // Where the rename is sure to be refused, no temporary file is made: its backup link could
    // not be deleted again.
    if (!(Previous && StickyRefuses(FPath, St))) {
        FTemp = MakeTemp(FPath, FFd);
        // A name past the limits is no refusing folder: nothing is written over in place then.
        if (FTemp.empty() && errno == ENAMETOOLONG) {
            FError = ENAMETOOLONG;
            return;
        }
    }
    FBuffered = FTemp.empty();
    if (!FBuffered) return;
    // The fallback needs a file to write over, and its bytes to write back after a failure: a
    // file that cannot be read is not written over, since that could not be undone.
    if (FKind != TargetKind::Regular) FError = errno;
    else if (const int Error = ReadRegularFile(FPath, FPrevious); Error != 0) FError = Error;
    else FHavePrevious = true;
}

Replacement::~Replacement() {
    if (FFd >= 0) Calls().close(FFd);
    if (!FTemp.empty()) Calls().unlink(FTemp.c_str());
}

int Replacement::Write(std::string_view Data) {
    if (FError != 0) return FError;
    if (FWriteError != 0 || Data.empty()) return FWriteError;
    if (FBuffered) {
        FData.append(Data);
        return 0;
    }
    FlushStdio(FStdio);  // a standard stream's own lines first: a save there follows them
    FWriteError = WriteAll(FFd, Data, FInPlace);
    return FWriteError;
}

int Replacement::Commit() {
    if (FError != 0) return FError;
    if (FWriteError != 0) return FWriteError;
    if (FDone) return 0;
    FDone = true;
    if (FInPlace) return CloseKeepingError(std::exchange(FFd, -1), 0);
    if (FBuffered) return Overwrite(FData);
    return CommitBeside();
}

int Replacement::CommitBeside() {
    // The descriptor stays open, and its lock held, until the file has its name: a save of the
    // same path meanwhile would take the temporary file for a killed save's.
    if (const int Error = KeepMode(FFd, FMode); Error != 0) return Error;
    if (Calls().fsync(FFd) != 0) return errno;
    int Error = 0;
    // The previous version under a temporary name, so the older ".bak" stays until the new one
    // takes its name: a second link, or where the file system makes none (FAT, exFAT: EPERM) a
    // synced copy. A backup that cannot be made fails the save before anything changed (a
    // previous file gone meanwhile needs none).
    std::string Held;
    int HeldFd = -1;  // the copy's, held until it has its name
    struct Closer {
        int& Fd;
        ~Closer() {
            if (Fd >= 0) Calls().close(Fd);
        }
    } CloseHeld{HeldFd};
    if (FKeep == Backup::Keep && FKind == TargetKind::Regular) {
        int Unused = -1;
        Held = MakeTemp(FPath, Unused, FPath.c_str());
        if (Held.empty())
            if (const int CopyError = CopyAside(FPath, FMode, Held, HeldFd); CopyError != 0 && CopyError != ENOENT)
                return CopyError;
    }
    if (Calls().rename(FTemp.c_str(), FPath.c_str()) != 0) {
        Error = errno;
        if (!Held.empty()) Calls().unlink(Held.c_str());
        if (FKind != TargetKind::Regular || (Error != EPERM && Error != EACCES && Error != EBUSY)) return Error;
        // The folder refuses the rename (another user's file in a sticky folder): written over in
        // place, without a backup.
        std::string Data;
        if (const int ReadError = ReadRegularFile(FTemp, Data); ReadError != 0) return ReadError;
        return Overwrite(Data);
    }
    FTemp.clear();
    if (Held.empty()) return 0;
    FBackupMade = Calls().rename(Held.c_str(), BackupPath().c_str()) == 0;
    if (!FBackupMade) Calls().unlink(Held.c_str());
    return 0;
}

// The regular file at the path, written over in place.
int Replacement::Overwrite(std::string_view Data) {
    // The previous bytes, to write back after a failure: a file that cannot be read is not
    // written over, since that could not be undone.
    if (!FHavePrevious) {
        if (const int Error = ReadRegularFile(FPath, FPrevious); Error != 0) return Error;
        FHavePrevious = true;
    }
    // Without O_CREAT, which a sticky folder may refuse for another user's file.
    const int Fd = OpenWithoutWaiting(FPath, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (Fd < 0) return errno;
    int Error = WriteAll(Fd, Data, false);
    if (Error == 0 && Calls().fsync(Fd) != 0 && errno != EINVAL && errno != EROFS) Error = errno;
    Error = CloseKeepingError(Fd, Error);
    if (Error == 0) return 0;
    const int Back = OpenWithoutWaiting(FPath, O_WRONLY | O_TRUNC | O_CLOEXEC);
    FRestoreError = Back < 0 ? errno : CloseKeepingError(Back, WriteAll(Back, FPrevious, false));
    return Error;
}

std::string BackupPathOf(const std::string& Path) {
    const size_t Slash = Path.rfind('/');
    const size_t Dot = Path.rfind('.');
    const bool HasExtension = Dot != std::string::npos && (Slash == std::string::npos || Dot > Slash);
    std::string Name = (HasExtension ? Path.substr(0, Dot) : Path) + ".bak";
    if (Name == Path) Name += ".bak";
    return Name;
}

int ReplaceFile(const std::string& Path, std::string_view Data, Backup Keep) {
    Replacement File(Path, Keep);
    if (const int Error = File.Write(Data); Error != 0) return Error;
    return File.Commit();
}

int RenameFile(const std::string& From, const std::string& To) {
    return Calls().rename(From.c_str(), To.c_str()) == 0 ? 0 : errno;
}

}  // namespace station::files

// ---- The C interface ----------------------------------------------------------------------------

using namespace station::files;

extern "C" {

const char* station_file_error_text(int error) {
    if (error == ENAMETOOLONG) return NameTooLongText().c_str();
    return error == kNotRegular ? "not a regular file" : std::strerror(error);
}

int station_open_without_waiting(const char* path, int flags, mode_t mode, int* fd) {
    *fd = OpenWithoutWaiting(path, flags, mode);
    return *fd < 0 ? errno : 0;
}

int station_open_regular_file(const char* path, int* fd) { return OpenRegularFile(path, *fd); }

int station_write_all(int fd, const void* data, size_t size, int no_sigpipe) {
    return WriteAll(fd, std::string_view(static_cast<const char*>(data), size), no_sigpipe != 0);
}

int station_replace_file(const char* path, const void* data, size_t size, int keep_backup) {
    return ReplaceFile(path, std::string_view(static_cast<const char*>(data), size),
                       keep_backup ? Backup::Keep : Backup::None);
}

int station_read_regular_file(const char* path, size_t max_size, char** data, size_t* size) {
    *data = nullptr;
    *size = 0;
    std::string Content;
    try {
        const int64_t Max = max_size > static_cast<size_t>(INT64_MAX) - 1 ? INT64_MAX - 1 : static_cast<int64_t>(max_size);
        if (const int Error = ReadRegularFile(path, Content, Max); Error != 0) return Error;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    char* Copy = static_cast<char*>(std::malloc(Content.size() + 1));
    if (!Copy) return ENOMEM;
    std::memcpy(Copy, Content.data(), Content.size());
    Copy[Content.size()] = '\0';
    *data = Copy;
    *size = Content.size();
    return 0;
}

int station_make_folders(const char* path) { return MakeFolders(path); }

int station_remove_file(const char* path) { return RemoveFile(path); }

int station_file_status_of(const char* path, int follow_links, station_file_status* status) {
    FileStatus Status;
    if (const int Error = StatusOf(path, Status, follow_links != 0); Error != 0) return Error;
    status->kind = static_cast<int>(Status.kind);
    status->size = Status.size;
    status->device = Status.device;
    status->inode = Status.inode;
    status->modified = Status.modified;
    status->changed = Status.changed;
    return 0;
}

int station_list_folder(const char* path, void (*each)(const char* name, void* context), void* context) {
    std::vector<std::string> Names;
    if (const int Error = ListFolder(path, Names); Error != 0) return Error;
    std::sort(Names.begin(), Names.end());
    for (const std::string& Name : Names) each(Name.c_str(), context);
    return 0;
}

int station_backup_path(const char* path, char* backup, size_t size) {
    const std::string Name = BackupPathOf(path);
    if (Name.size() >= size) return ENAMETOOLONG;
    std::memcpy(backup, Name.c_str(), Name.size() + 1);
    return 0;
}

int station_hold_folder(const char* path) { return HoldFolder(path); }

int station_write_stdout_line(const char* line) { return WriteStdOutLine(line); }

int station_write_stderr_line(const char* line) { return WriteStdErrLine(line); }
}
