// Serial-device replies from untrusted bytes: reading them line by line must end and hand out
// lines without carriage returns, never longer than the line limit and never more than was sent.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "uart/UARTImplementation_t.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the newline; the rest is what the device sends (within a pipe's
    // buffer, so it can be written before reading).
    if (size < 1 || size > 60000) return 0;
    const std::string newline = (data[0] & 1) ? "\n" : "\r\n";
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);

    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    if (::write(fds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) std::abort();
    ::close(fds[1]);
    UARTImplementation_t port("/proc/self/fd/" + std::to_string(fds[0]), 115200);
    ::close(fds[0]);
    if (!port.isOpen()) std::abort();
    port.SetNL(newline);

    std::string line;
    std::size_t delivered = 0;
    while (port.ReadLine(line, false)) {
        if (line.size() > UARTImplementation_t::kMaxLineLength) std::abort();
        if (line.find('\r') != std::string::npos) std::abort();
        delivered += line.size();
    }
    std::size_t carriageReturns = 0;
    for (char c : input) carriageReturns += c == '\r';
    if (delivered > input.size() - carriageReturns) std::abort();
    return 0;
}
