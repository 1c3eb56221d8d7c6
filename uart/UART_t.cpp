#include "uart/UART_t.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "uart/DescriptorIO.h"
#include "posix/RawPort.h"

namespace {

// How long UART_read__internal waits for each further chunk.
constexpr int32_t kDescriptorChunkMs = 1000;

}  // namespace

UART_t::~UART_t() = default;

bool UART_t::DeviceGone() { return false; }

int32_t wait_for_descriptor(int32_t fd, int32_t milliseconds) { return station::WaitForInput(fd, milliseconds); }

uint32_t UART_read__internal(uint8_t* buffer, uint64_t length, int fd, unsigned flags) {
    if ((flags & 1u) && wait_for_descriptor(fd, 0) <= 0) return wirrel::kNothingPending;
    // The count is 32 bits wide; a longer buffer is filled up to what the count can report.
    const uint64_t wanted = std::min<uint64_t>(length, wirrel::kNothingPending - 1);
    uint64_t total = 0;
    while (total < wanted) {
        if (wait_for_descriptor(fd, kDescriptorChunkMs) <= 0) break;
        ssize_t n = station::ReadRetrying(fd, buffer + total, static_cast<std::size_t>(wanted - total));
        if (n <= 0) break;
        total += static_cast<uint64_t>(n);
    }
    return static_cast<uint32_t>(total);
}

uint32_t UART_ReadLine(int fd, uint8_t* buffer, uint64_t length, bool wait) {
    return UART_read__internal(buffer, length, fd, wait ? 2u : 3u);
}
