// Serial-device replies from untrusted bytes: reading them line by line, with raw reads between
// the lines, must end and hand out exactly what the device sent: lines split at the newline's
// first character, carriage returns and the line feed that follows a line-ending carriage return
// left out (from a raw read too), within the line limit.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "uart/UARTImplementation_t.h"

namespace {

// The length of the raw read after a line: at most `rawLength`, and one byte short of what is
// left, so that the read is filled whether or not it drops a line feed and never waits.
std::size_t rawReadLength(std::size_t rawLength, std::size_t left) {
    return left < 2 ? 0 : std::min(rawLength, left - 1);
}

// What the port hands out for `input`, worked out byte by byte apart from the port: each line
// ("L" and the line), and after each line a raw read ("B" and the bytes) when rawReadLength is
// not 0. It ends at the first line that is not complete.
std::vector<std::string> expectedReads(const std::string& input, char lineEnd, std::size_t rawLength) {
    std::vector<std::string> reads;
    std::size_t next = 0;
    bool lineFeedToDrop = false;
    for (;;) {
        std::string current;
        bool complete = false;
        while (!complete && next < input.size()) {
            const char c = input[next++];
            if (lineFeedToDrop && c == '\n') {
                lineFeedToDrop = false;
                continue;
            }
            lineFeedToDrop = false;
            if (c != '\r') current += c;
            if (c == lineEnd) lineFeedToDrop = c == '\r';
            complete = c == lineEnd || current.size() >= UARTImplementation_t::kMaxLineLength;
        }
        if (!complete) return reads;
        if (!current.empty() && current.back() == '\n') current.pop_back();
        reads.push_back("L" + current);
        const std::size_t length = rawReadLength(rawLength, input.size() - next);
        if (length == 0) continue;
        if (lineFeedToDrop && input[next] == '\n') ++next;
        lineFeedToDrop = false;
        reads.push_back("B" + input.substr(next, length));
        next += length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the newline (bit 0) and the length of the raw read after each line
    // (the other bits; 0 for none); the rest is what the device sends (within a pipe's buffer,
    // so it can be written before reading).
    if (size < 1 || size > 60000) return 0;
    const std::string newline = (data[0] & 1) ? "\n" : "\r\n";
    const std::size_t rawLength = data[0] >> 1;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);

    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    if (::write(fds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) std::abort();
    ::close(fds[1]);
    // The port opens the pipe for reading and writing: the input never ends, the line goes quiet.
    UARTImplementation_t port("/proc/self/fd/" + std::to_string(fds[0]), 115200);
    if (!port.isOpen()) std::abort();
    port.SetNL(newline);

    std::vector<std::string> reads;
    std::string line;
    char bytes[128];
    while (port.ReadLine(line, false)) {
        reads.push_back("L" + line);
        int left = 0;
        if (::ioctl(fds[0], FIONREAD, &left) != 0) std::abort();
        const std::size_t length = rawReadLength(rawLength, static_cast<std::size_t>(left));
        if (length == 0) continue;
        const uint32_t count = port.ReadBytes(bytes, length, false);
        if (count > length) std::abort();
        reads.push_back("B" + std::string(bytes, count));
    }
    ::close(fds[0]);
    if (reads != expectedReads(input, newline[0], rawLength)) std::abort();
    if (port.DeviceGone()) std::abort();  // a quiet line is no device gone
    return 0;
}
