/*
 * Drives a serial device through termios: open claims the port, saves its settings and applies its
 * own, and close puts the saved ones back. fd_ is -1 while closed, and reads and writes need a
 * successful open first. read and readLine take their bytes through receive, which carries
 * dropLineFeed_ from one call to the next so that a line end split across reads counts once. Baud
 * rate, parity, data bits and stop bits are applied at open, so a change waits for the next open.
 */
#include "framework/VLTSerial.h"

#include "foundation/Clock.h"
#include "foundation/SystemLog.h"
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "framework/VLTAsciiReadWriteDevice.h"
#include "framework/VLTUtil.h"
#include "posix/RawPort.h"

namespace {

constexpr int32_t kMaxReadSize = 5000;
constexpr size_t kLineBufferSize = 5000;
constexpr size_t kLineReadChunk = 1000;
// Discarding ends after this many bytes, so a device that keeps sending cannot hold the caller.
constexpr size_t kDiscardLimit = 1 << 20;

// The text of received bytes: leading NUL bytes skipped, ending at the next NUL, as UTF-8 (line
// noise reads as U+FFFD).
std::string textOf(const char* bytes, size_t count) {
    // For the bytes 00 00 4F 4B 00 58 the text is "OK": start stops at 2, end at 4, and the 58 is
    // left out. Bytes that are all NUL give an empty string.
    size_t start = 0;
    while (start < count && bytes[start] == '\0') ++start;
    size_t end = start;
    while (end < count && bytes[end] != '\0') ++end;
    return VLTValidUtf8(std::string_view(bytes + start, end - start));
}

}  // namespace

VLTSerial::VLTSerial(std::string bsdPath) : bsdPath_(std::move(bsdPath)) {}

ssize_t VLTSerial::receive(char* into, size_t room) {
    ssize_t n = station::ReadRetrying(fd_, into, room);
    // Nothing arrived, so dropLineFeed_ stays set and a late line feed is still dropped.
    if (n <= 0) return n;
    // After a line ending in "\r", a read of "\nOK" moves two bytes down and returns 2; a lone
    // "\n" returns 0, which callers see as a read that brought nothing.
    if (dropLineFeed_ && into[0] == '\n') {
        std::memmove(into, into + 1, static_cast<size_t>(n - 1));
        --n;
    }
    dropLineFeed_ = false;  // any byte ends the line end
    return n;
}

VLTSerial::~VLTSerial() {
    if (fd_ >= 0) VLTSerial::close(nullptr);
}

foundation::ErrorPtr VLTSerial::handleError(int errnum, const std::string& message) {
    const char* text = std::strerror(errnum);
    foundation::SystemLogf("%s. From system: %s (%d)\n", message.c_str(), text, errnum);
    return foundation::Error::make(VLTSerialErrorDomain, errnum, text);
}

bool VLTSerial::failOpen(int errnum, const std::string& message, foundation::ErrorRef error,
                         bool releaseExclusive) {
    foundation::setError(error, handleError(errnum, message));
    if (fd_ >= 0) {
        if (releaseExclusive) station::ReleaseExclusive(fd_);
        ::close(fd_);
        fd_ = -1;
    }
    return false;
}

bool VLTSerial::open(foundation::ErrorRef error) {
    // Reopening an open port would leak its descriptor and keep the device exclusive.
    if (fd_ >= 0) close(nullptr);

    // A carriage return read before this open must not swallow the first line feed of the new
    // session.
    dropLineFeed_ = false;
    fd_ = station::OpenSerialDevice(bsdPath_);
    if (fd_ < 0) return failOpen(errno, "error openning " + bsdPath_, error);

    // A refused claim leaves the holder's exclusive use alone.
    if (!station::ClaimExclusive(fd_)) return failOpen(errno, "error setting TIOCEXCL", error, false);
    // VMIN and VTIME time a read only on a blocking descriptor; with O_NONBLOCK left on, a read of
    // an idle line would return at once.
    if (!station::ClearNonBlocking(fd_)) return failOpen(errno, "error clearing O_NONBLOCK", error);

    if (tcgetattr(fd_, &originalAttrs_) == -1)
        return failOpen(errno, "error getting tty attributes", error);
    options_ = originalAttrs_;
    // cfmakeraw clears the parity and data-size flags and picks eight bits, so the port's own
    // settings must be applied after it.
    cfmakeraw(&options_);
    options_.c_cc[VMIN] = 0;
    // VTIME counts tenths of a second in one byte: 2 s gives 20, and 30 s gives 300, held at 255,
    // or 25.5 s. With VMIN 0 a read returns at the first bytes or when that time is up.
    options_.c_cc[VTIME] = static_cast<cc_t>(std::min<uint64_t>(uint64_t{timeOutInSeconds_} * 10, 255));
    if (cfsetspeed(&options_, static_cast<speed_t>(baudRate_)) == -1)
        return failOpen(errno, "error setting baud rate", error);
    setParityFlag(parity_);
    setStopBitsFlag(stopBits_);
    setBytesSizeFlag(byteSize_);
    if (tcsetattr(fd_, TCSANOW, &options_) == -1) return failOpen(errno, "error setting options", error);
    if (tcflush(fd_, TCIOFLUSH) == -1) return failOpen(errno, "error flushing io buffer", error);
    return true;
}

bool VLTSerial::close(foundation::ErrorRef error) {
    if (fd_ < 0) return true;
    // Draining comes before the flush, which would throw away output still queued. A failed step
    // does not stop the later ones, so the descriptor is closed in any case.
    if (tcdrain(fd_) == -1)
        foundation::SystemLogf("error waiting for drain -%s(%d).\n", std::strerror(errno), errno);
    if (tcflush(fd_, TCIOFLUSH) == -1) foundation::setError(error, handleError(errno, "error flushing io buffer"));
    if (tcsetattr(fd_, TCSANOW, &originalAttrs_) == -1)
        foundation::SystemLogf("error resetting tty attributes -%s(%d).\n", std::strerror(errno), errno);
    station::ReleaseExclusive(fd_);
    ::close(fd_);
    fd_ = -1;
    return true;
}

bool VLTSerial::flushBuffer(foundation::ErrorRef error) {
    if (tcflush(fd_, TCIOFLUSH) == -1) {
        foundation::setError(error, handleError(errno, "error flushing io buffer"));
        return false;
    }
    return true;
}

void VLTSerial::setParityFlag(int32_t parity) {
    switch (parity) {
        case 0: options_.c_cflag &= ~PARENB; break;
        case 1: options_.c_cflag |= (PARENB | PARODD); break;
        case 2:
            options_.c_cflag |= PARENB;
            options_.c_cflag &= ~PARODD;
            break;
        default: break;
    }
}

void VLTSerial::setStopBitsFlag(int32_t stopBits) {
    switch (stopBits) {
        case 0: options_.c_cflag &= ~CSTOPB; break;
        case 1: options_.c_cflag |= CSTOPB; break;
        default: break;
    }
}

void VLTSerial::setBytesSizeFlag(int32_t byteSize) {
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    if (byteSize < 0 || byteSize > 3) return;
    // CSIZE is a field of several bits, cleared first because or-ing CS7 onto CS8 would leave CS8.
    options_.c_cflag = (options_.c_cflag & ~CSIZE) | sizes[byteSize];
}

bool VLTSerial::write(const std::string& text, foundation::ErrorRef error) {
    foundation::SystemLog("{Serial_Write " + bsdPath_ + "}: " + text);
    // At the default delay of 1000 microseconds, ten bytes take at least 10 ms. A failure part way
    // leaves the earlier bytes sent.
    for (char byte : text) {
        const ssize_t n = station::WriteRetrying(fd_, &byte, 1);
        if (n != 1) {
            foundation::setError(error, handleError(n < 0 ? errno : EIO, "error writing to serial port"));
            return false;
        }
        foundation::CurrentClock().sleepFor(std::chrono::microseconds(interCharDelay_));
    }
    return true;
}

std::optional<std::string> VLTSerial::read(int32_t size, foundation::ErrorRef error) {
    if (size > kMaxReadSize || size < 1) {
        std::string msg = size > kMaxReadSize ? "read size greater than max read size"
                                              : "read size less than min read size";
        foundation::Dictionary info;
        info.set("msg", msg);
        foundation::setError(error, foundation::Error::make(VLTSerialErrorDomain, kVLTSerialErrorReadSize, msg, nullptr, info));
        return std::nullopt;
    }
    std::vector<char> buffer(static_cast<size_t>(size));
    ssize_t n = receive(buffer.data(), buffer.size() - 1);
    if (n < 0) {
        foundation::setError(error, handleError(errno, "read serial port failed"));
        foundation::SystemLog("Failed read from serial port " + bsdPath_);
        return std::nullopt;
    }
    // A time-out gives n = 0 and an empty string; nullopt is kept for failures.
    std::string text = textOf(buffer.data(), static_cast<size_t>(n));
    foundation::SystemLog("{Serial_Read " + bsdPath_ + "}: " + text);
    return text;
}

std::optional<std::string> VLTSerial::readLine(int32_t timeOutInSeconds, foundation::ErrorRef error) {
    foundation::Clock& clock = foundation::CurrentClock();
    const auto start = clock.now();
    std::vector<char> buffer(kLineBufferSize);
    size_t held = 0;
    for (;;) {
        // Checked between reads, and one read can wait the port's own time-out: with 1 s asked and
        // the port at 2 s, a silent line ends after about 2 s.
        if (clock.now() - start > std::chrono::seconds(timeOutInSeconds)) {
            foundation::SystemLog("timeout reading from serial port " + bsdPath_);
            foundation::setError(error, VLTUtil::handleErrorWithMessage(kVLTErrorSerialRead, "timeout trying to read from serial port"));
            return std::nullopt;
        }
        // held is at most 4999 here, so room is at least 1; with 4500 held it is 500.
        size_t room = std::min(kLineReadChunk, buffer.size() - held);
        ssize_t n = receive(buffer.data() + held, room);
        if (n < 0) {
            foundation::SystemLog("error reading from serial port " + bsdPath_ +
                                  ", read returns a negative byte count");
            foundation::setError(error, VLTUtil::handleErrorWithMessage(
                                            kVLTErrorSerialRead, "error reading from serial port, read returns a negative byte count"));
            return std::nullopt;
        }
        const char* fresh = buffer.data() + held;
        held += static_cast<size_t>(n);
        // This comes before the search for a line end, so 5000 bytes are refused even when the
        // last is a line end.
        if (held > kLineBufferSize - 1) {
            std::string text = "error reading from serial port " + bsdPath_ + ", read too many bytes " +
                               std::to_string(held);
            foundation::SystemLog(text);
            foundation::setError(error, VLTUtil::handleErrorWithMessage(kVLTErrorSerialRead, text));
            return std::nullopt;
        }
        if (std::any_of(fresh, fresh + n, [](char c) { return c == '\n' || c == '\r'; })) {
            // A line feed that comes next completes this line end, whenever it arrives.
            dropLineFeed_ = buffer[held - 1] == '\r';
            std::string text = textOf(buffer.data(), held);
            foundation::SystemLog("{Serial_Read " + bsdPath_ + "}: " + text);
            return text;
        }
        // Keeps a port with time-out 0, whose reads return at once, from spinning.
        clock.sleepFor(std::chrono::milliseconds(1));
    }
}

std::string VLTSerial::discardInput(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    std::string discarded;
    if (fd_ < 0) return discarded;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // quiet must not be negative, or the clamp has no valid range. It starts again after each
        // chunk but is cut to the time left: with quiet 2 s and 1 s left, the wait is 1 s.
        const auto wait = std::clamp(left, std::chrono::milliseconds(0), quiet);
        if (station::WaitForInput(fd_, static_cast<int>(wait.count())) <= 0) break;
        char chunk[kLineReadChunk];
        const ssize_t n = station::ReadRetrying(fd_, chunk, sizeof chunk);
        if (n <= 0) break;  // the device went away: the next read reports it
        dropLineFeed_ = false;  // a line feed among these is discarded with them
        discarded.append(chunk, static_cast<size_t>(n));
        if (left.count() <= 0 || discarded.size() >= kDiscardLimit) break;
    }
    return discarded;
}

std::string VLTSerial::discardStaleInput(bool afterFailure) {
    // With the default time-out of 2 s, a failed exchange gives quiet 2 s and limit 7 s; otherwise
    // they are 0 and 5 s.
    const std::chrono::milliseconds quiet = afterFailure ? std::chrono::seconds(timeOutInSeconds_) : std::chrono::seconds(0);
    return discardInput(quiet, quiet + kStaleInputLimit);
}
