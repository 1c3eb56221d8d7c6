#include "uart/UART_t.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "uart/DescriptorIO.h"

namespace {

// How long UART_read__internal waits for each further chunk.
constexpr int32_t kDescriptorChunkMs = 1000;

}  // namespace

UART_t::~UART_t() = default;

namespace wirrel {

ssize_t readRetrying(int fd, void* buffer, std::size_t length) {
    for (;;) {
        ssize_t n = ::read(fd, buffer, length);
        if (n >= 0 || errno != EINTR) return n;
    }
}

}  // namespace wirrel

int32_t wait_for_descriptor(int32_t fd, int32_t milliseconds) {
    // poll ignores a negative descriptor and flags a closed one; both are errors here, as they
    // are for select.
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd entry{fd, POLLIN, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(std::max<decltype(left)>(left, 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready > 0 && (entry.revents & POLLNVAL)) {
            errno = EBADF;
            return -1;
        }
        return ready;
    }
}

uint32_t UART_read__internal(uint8_t* buffer, uint64_t length, int fd, unsigned flags) {
    if ((flags & 1u) && wait_for_descriptor(fd, 0) <= 0) return wirrel::kNothingPending;
    // The count is 32 bits wide; a longer buffer is filled up to what the count can report.
    const uint64_t wanted = std::min<uint64_t>(length, wirrel::kNothingPending - 1);
    uint64_t total = 0;
    while (total < wanted) {
        if (wait_for_descriptor(fd, kDescriptorChunkMs) <= 0) break;
        ssize_t n = wirrel::readRetrying(fd, buffer + total, static_cast<std::size_t>(wanted - total));
        if (n <= 0) break;
        total += static_cast<uint64_t>(n);
    }
    return static_cast<uint32_t>(total);
}

uint32_t UART_ReadLine(int fd, uint8_t* buffer, uint64_t length, bool wait) {
    return UART_read__internal(buffer, length, fd, wait ? 2u : 3u);
}
