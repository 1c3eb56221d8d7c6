/*
 * Opens a pseudo-terminal pair and moves bytes over it under deadlines. The peer end is used for
 * reading and writing; the device end is kept open and only asked how much input is pending, so
 * the waits take nothing from the code under test. Closing an end sets its descriptor to -1, which
 * the other methods check before they use it.
 */
#include "pty/PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace sim {
namespace {

[[noreturn]] void throwErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void makeRaw(int fd) {
    termios attributes{};
    if (tcgetattr(fd, &attributes) != 0) throwErrno("tcgetattr");
    cfmakeraw(&attributes);
    if (tcsetattr(fd, TCSANOW, &attributes) != 0) throwErrno("tcsetattr");
}

// Setting -1 makes a second close harmless, so the destructor can run after closePeer or
// closeDevice.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    // Clamped at 0 because poll takes a negative timeout as no limit and would wait forever.
    return left > 0 ? static_cast<int>(left) : 0;
}

// Input pending on a terminal descriptor; -1 when it cannot be asked. The poll first moves the
// bytes still crossing the pair into the input, so a write just made counts.
int pendingInput(int fd) {
    if (fd < 0) return -1;
    pollfd entry{fd, POLLIN, 0};
    ::poll(&entry, 1, 0);
    int pending = 0;
    return ::ioctl(fd, FIONREAD, &pending) == 0 ? pending : -1;
}

// Asks `holds` again every millisecond until it answers true or the deadline passes.
template <typename Condition>
bool waitUntil(std::chrono::milliseconds deadline, Condition holds) {
    const auto end = Clock::now() + deadline;
    for (;;) {
        // The condition is asked before the clock, so a deadline of 0 ms still gets one check.
        if (holds()) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

bool WaitReadable(int fd, std::chrono::milliseconds deadline) {
    // The end is fixed once, so a poll restarted after a signal waits only for the time left, not
    // for the whole deadline again.
    const auto end = Clock::now() + deadline;
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        int ready = ::poll(&entry, 1, remainingMs(end));
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return false;
    }
}

PtyPair::PtyPair() {
    peerFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (peerFd_ < 0) throwErrno("posix_openpt");
    try {
        // The device side can be opened only after grantpt and unlockpt, in that order.
        if (::grantpt(peerFd_) != 0) throwErrno("grantpt");
        if (::unlockpt(peerFd_) != 0) throwErrno("unlockpt");
        char name[128];
        if (::ptsname_r(peerFd_, name, sizeof name) != 0) throwErrno("ptsname_r");
        devicePath_ = name;
        deviceFd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (deviceFd_ < 0) throwErrno("open pty device side");
        makeRaw(deviceFd_);
        makeRaw(peerFd_);
    } catch (...) {
        // The destructor does not run when the constructor throws, so both descriptors are closed
        // here. The exception already holds the errno, which close could change.
        closeFd(deviceFd_);
        closeFd(peerFd_);
        throw;
    }
}

PtyPair::~PtyPair() {
    closeFd(deviceFd_);
    closeFd(peerFd_);
}

void PtyPair::write(std::string_view bytes) {
    if (peerFd_ < 0) throw std::system_error(EBADF, std::generic_category(), "pty peer closed");
    while (!bytes.empty()) {
        // The terminal may take fewer bytes than offered; the loop sends the rest.
        ssize_t n = ::write(peerFd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno("write to pty peer");
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string PtyPair::read(std::size_t count, std::chrono::milliseconds deadline) {
    std::string received;
    const auto end = Clock::now() + deadline;
    while (received.size() < count && peerFd_ >= 0) {
        if (!WaitReadable(peerFd_, std::chrono::milliseconds(remainingMs(end)))) break;
        char chunk[256];
        // Never asks for more than is still missing, so later bytes stay for the next read. A
        // count of 300 reads at most 256 bytes first; if all 256 come, at most 44 next.
        std::size_t want = std::min(sizeof chunk, count - received.size());
        ssize_t n = ::read(peerFd_, chunk, want);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        received.append(chunk, static_cast<std::size_t>(n));
    }
    return received;
}

std::string PtyPair::readUntilQuiet(std::chrono::milliseconds quiet) {
    std::string received;
    // Each chunk starts the quiet time afresh, so a steady sender can keep this going without
    // limit.
    while (peerFd_ >= 0 && WaitReadable(peerFd_, quiet)) {
        char chunk[256];
        ssize_t n = ::read(peerFd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        received.append(chunk, static_cast<std::size_t>(n));
    }
    return received;
}

bool PtyPair::waitDeviceReadable(std::chrono::milliseconds deadline) const {
    return deviceFd_ >= 0 && WaitReadable(deviceFd_, deadline);
}

bool PtyPair::waitDeviceHolds(std::size_t count, std::chrono::milliseconds deadline) const {
    return waitUntil(deadline, [&] {
        const int pending = pendingInput(deviceFd_);
        // The sign is tested first: -1 cast to size_t would exceed any count.
        return pending >= 0 && static_cast<std::size_t>(pending) >= count;
    });
}

bool PtyPair::waitDeviceTaken(std::chrono::milliseconds deadline) const {
    // A closed device side gives -1, not 0, so the wait runs to its deadline and returns false.
    return waitUntil(deadline, [&] { return pendingInput(deviceFd_) == 0; });
}

void PtyPair::closePeer() { closeFd(peerFd_); }

void PtyPair::closeDevice() { closeFd(deviceFd_); }

}  // namespace sim
