// Serial-device replies from untrusted bytes: reading them line by line must end and hand out
// exactly the lines the device sent: split at the newline's first character, carriage returns
// and the line feed that follows a line-ending carriage return left out, within the line limit.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "uart/UARTImplementation_t.h"

namespace {

// The complete lines of `input`, worked out byte by byte apart from the port.
std::vector<std::string> expectedLines(const std::string& input, char lineEnd) {
    std::vector<std::string> lines;
    std::string current;
    bool lineFeedToDrop = false;
    for (char c : input) {
        if (lineFeedToDrop && c == '\n') {
            lineFeedToDrop = false;
            continue;
        }
        lineFeedToDrop = false;
        if (c != '\r') current += c;
        if (c == lineEnd) {
            lineFeedToDrop = c == '\r';
        } else if (current.size() < UARTImplementation_t::kMaxLineLength) {
            continue;
        }
        if (!current.empty() && current.back() == '\n') current.pop_back();
        lines.push_back(current);
        current.clear();
    }
    return lines;
}

}  // namespace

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

    std::vector<std::string> lines;
    std::string line;
    while (port.ReadLine(line, false)) lines.push_back(line);
    if (lines != expectedLines(input, newline[0])) std::abort();
    return 0;
}
