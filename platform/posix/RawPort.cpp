#include "posix/RawPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace station {

namespace {

// Device majors of pseudo-terminal slaves (the kernel's devices.txt): the legacy ones and the
// eight of the Unix98 ones.
constexpr unsigned kLegacyPtySlaveMajor = 3;
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajors = 8;

// A pseudo-terminal's far side keeps its terminal, and with it the exclusive mode, alive after
// every descriptor of the near side has closed, so there the mode would outlive its holder.
bool IsPseudoTerminal(int Fd) {
    struct stat St {};
    if (::fstat(Fd, &St) != 0 || !S_ISCHR(St.st_mode)) return false;
    const unsigned Major = major(St.st_rdev);
    return Major == kLegacyPtySlaveMajor ||
           (Major >= kPtySlaveMajorFirst && Major < kPtySlaveMajorFirst + kPtySlaveMajors);
}

}  // namespace

int OpenSerialDevice(const std::string& Path) {
    return ::open(Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
}

bool ClearNonBlocking(int Fd) {
    const int Flags = ::fcntl(Fd, F_GETFL);
    return Flags >= 0 && ::fcntl(Fd, F_SETFL, Flags & ~O_NONBLOCK) == 0;
}

int OpenRawPort(const std::string& Path) {
    const int Fd = OpenSerialDevice(Path);
    if (Fd < 0) return -1;
    if (!ClearNonBlocking(Fd)) {
        const int Error = errno;
        ::close(Fd);
        errno = Error;
        return -1;
    }
    return Fd;
}

// The lock is the proof of a live holder: it ends with the holder's descriptor, also when the
// process is killed. Exclusive mode proves nothing (a holder killed on a pseudo-terminal leaves it
// set), so it is only set, where it ends with the device's last descriptor.
bool ClaimExclusive(int Fd) {
    if (::flock(Fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) errno = EBUSY;
        return false;
    }
    if (IsPseudoTerminal(Fd)) return true;
    if (::ioctl(Fd, TIOCEXCL) == 0) return true;
    const int Error = errno;
    ::flock(Fd, LOCK_UN);
    errno = Error;
    return false;
}

void ReleaseExclusive(int Fd) {
    if (!IsPseudoTerminal(Fd)) ::ioctl(Fd, TIOCNXCL);
}

void MakeRaw8N1(termios& Attributes) {
    ::cfmakeraw(&Attributes);
    // The speed bits share c_cflag on Linux.
    Attributes.c_cflag = (Attributes.c_cflag & (CBAUD | CBAUDEX | CIBAUD)) | CS8 | CREAD | CLOCAL;
}

bool SpeedForBaud(unsigned Baud, speed_t& Speed) {
    struct Entry {
        unsigned Baud;
        speed_t Speed;
    };
    static constexpr Entry Speeds[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},         {200, B200},         {300, B300},         {600, B600},
        {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
        {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
    };
    for (const Entry& E : Speeds) {
        if (E.Baud == Baud) {
            Speed = E.Speed;
            return true;
        }
    }
    return false;
}

int WaitForInput(int Fd, int Milliseconds) {
    // poll ignores a negative descriptor and flags a closed one; both are errors here.
    if (Fd < 0) {
        errno = EBADF;
        return -1;
    }
    using Clock = std::chrono::steady_clock;
    const auto End = Clock::now() + std::chrono::milliseconds(std::max(Milliseconds, 0));
    for (;;) {
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(End - Clock::now()).count();
        pollfd Entry{Fd, POLLIN, 0};
        const int Ready = ::poll(&Entry, 1, static_cast<int>(std::max<decltype(Left)>(Left, 0)));
        if (Ready < 0 && errno == EINTR) continue;
        if (Ready > 0 && (Entry.revents & POLLNVAL)) {
            errno = EBADF;
            return -1;
        }
        return Ready;
    }
}

ssize_t ReadRetrying(int Fd, void* Buffer, std::size_t Length) {
    for (;;) {
        const ssize_t N = ::read(Fd, Buffer, Length);
        if (N >= 0 || errno != EINTR) return N;
    }
}

ssize_t WriteRetrying(int Fd, const void* Buffer, std::size_t Length) {
    for (;;) {
        const ssize_t N = ::write(Fd, Buffer, Length);
        if (N >= 0 || errno != EINTR) return N;
    }
}

}  // namespace station
