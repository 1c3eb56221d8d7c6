#include "uart/UARTImplementation_t.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/SystemLog.h"
#include "uart/StringifyBuffer.h"
#include "uart/UARTMgr.h"
#include "uart/DescriptorIO.h"
#include "uart/WirrelClock.h"
#include "posix/RawPort.h"

namespace {

// The pause after each written byte: slow devices drop characters that arrive back to back.
constexpr std::chrono::microseconds kPauseAfterByte{1000};
// How long a non-waiting chunk read waits for the rest once some input is pending.
constexpr int kNonWaitingChunkMs = 100;

double timeNow() { return wirrel::SecondsSinceReferenceDate(wirrel::Now()); }

// Errors that say the device behind the descriptor went away (unplugged, the far end closed).
bool isDeviceGoneError(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

// Opens the device and claims a terminal for this port alone; -1 when either fails, with the
// reason in the system log.
int openClaimed(const std::string& path, bool& claimed) {
    int fd = station::OpenRawPort(path);
    if (fd >= 0 && ::isatty(fd)) {
        claimed = station::ClaimExclusive(fd);
        if (!claimed) {
            const int error = errno;
            ::close(fd);
            fd = -1;
            errno = error;
        }
    }
    if (fd < 0) {
        const int error = errno;
        const std::string reason = std::strerror(error);
        foundation::SystemLog("[UARTImplementation]:Failed to open " + path + ": " +
                              (error == EBUSY ? "held by another port or program (" + reason + ")" : reason));
    }
    return fd;
}

}  // namespace

UARTImplementation_t::UARTImplementation_t(std::string devicePath, unsigned baud)
    : device_path(std::move(devicePath)) {
    fd = openClaimed(device_path, claimed);
    speed_refused = Configure(baud);
}

UARTImplementation_t::~UARTImplementation_t() {
    if (fd < 0) return;
    if (claimed) station::ReleaseExclusive(fd);
    ::close(fd);
    if (std::shared_ptr<void> hold = manager_hold.lock()) holding_manager->releaseHold(hold.get());
}

bool UARTImplementation_t::Configure(unsigned baud) {
    termios raw{};
    if (::tcgetattr(fd, &raw) != 0) return true;
    station::MakeRaw8N1(raw);
    raw.c_oflag = OPOST;
    raw.c_lflag = 0;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    termios wanted = raw;
    speed_t speed;
    if (station::SpeedForBaud(baud, speed) && ::cfsetispeed(&wanted, speed) == 0 &&
        ::cfsetospeed(&wanted, speed) == 0 && ::tcsetattr(fd, TCSANOW, &wanted) == 0) {
        // tcsetattr succeeds when any part of the change took; a driver may keep its old speed.
        termios applied{};
        if (::tcgetattr(fd, &applied) == 0 && ::cfgetospeed(&applied) == speed && ::cfgetispeed(&applied) == speed)
            return false;
    }
    // A refused speed still leaves the line raw, at the speed it has.
    ::tcsetattr(fd, TCSANOW, &raw);
    return true;
}

int32_t UARTImplementation_t::wait_for_descriptor(int32_t milliseconds) const {
    return ::wait_for_descriptor(fd, milliseconds);
}

bool UARTImplementation_t::tookBytes(ssize_t result) {
    if (result > 0) return true;
    // Only polled-for input is read: end of input there is the device gone, as is EIO.
    if (result == 0 || isDeviceGoneError(errno)) device_gone = true;
    return false;
}

uint32_t UARTImplementation_t::ReadBytes(void* buffer, std::size_t length, bool wait) {
    if (device_gone) return 0;
    if (!wait && wait_for_descriptor(0) <= 0) return wirrel::kNothingPending;
    if (length == 0) return 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    // The count is 32 bits wide; a longer buffer is filled up to what the count can report.
    std::size_t wanted = std::min<std::size_t>(length, wirrel::kNothingPending - 1);
    std::size_t total = 0;
    const int32_t waitMs = wait ? static_cast<int32_t>(timeout_ms) : kNonWaitingChunkMs;
    while (total < wanted) {
        if (wait_for_descriptor(waitMs) <= 0) break;
        const ssize_t n = station::ReadRetrying(fd, bytes + total, wanted - total);
        if (!tookBytes(n)) break;
        std::size_t count = static_cast<std::size_t>(n);
        // The line feed of a CR LF whose carriage return ended the last line is part of that line end.
        if (after_line_end_cr && bytes[total] == '\n') {
            --count;
            std::memmove(bytes + total, bytes + total + 1, count);
        }
        after_line_end_cr = false;
        total += count;
    }
    // Only that line feed was pending: to the caller, nothing was.
    if (!wait && total == 0 && !device_gone) return wirrel::kNothingPending;
    return static_cast<uint32_t>(total);
}

uint32_t UARTImplementation_t::WriteBytes(const void* bytes, std::size_t length) {
    const auto* data = static_cast<const uint8_t*>(bytes);
    std::size_t written = 0;
    while (written < length && written < wirrel::kNothingPending - 1) {
        if (station::WriteRetrying(fd, data + written, 1) != 1) {
            if (isDeviceGoneError(errno)) device_gone = true;
            break;
        }
        ++written;
        std::this_thread::sleep_for(kPauseAfterByte);
    }
    if (traffic_logger)
        traffic_logger->logWrite(StringifyBuffer::printableStringWithBuffer(data, written), timeNow());
    return static_cast<uint32_t>(written);
}

bool UARTImplementation_t::ReadLine(std::string& line, bool wait) {
    if (device_gone) return false;
    if (!wait && wait_for_descriptor(0) <= 0) return false;
    const int32_t waitMs = wait ? static_cast<int32_t>(timeout_ms) : 0;
    while (line_buffer.size() < kMaxLineLength) {
        if (wait_for_descriptor(waitMs) <= 0) return false;
        uint8_t byte;
        // The device gone or a failed read: the line is not complete; what came is kept.
        if (!tookBytes(station::ReadRetrying(fd, &byte, 1))) return false;
        // The line feed of a CR LF whose carriage return ended the previous line.
        const bool lineFeedOfLastLineEnd = after_line_end_cr && byte == '\n';
        after_line_end_cr = false;
        if (lineFeedOfLastLineEnd) continue;
        if (byte != '\r') line_buffer += static_cast<char>(byte);
        if (!newline.empty() && byte == static_cast<uint8_t>(newline[0])) {
            after_line_end_cr = byte == '\r';
            break;
        }
    }
    if (line_buffer.ends_with("\r\n"))
        line_buffer.resize(line_buffer.size() - 2);
    else if (line_buffer.ends_with('\n'))
        line_buffer.pop_back();
    // The log shows the line as handed out; the log row separates lines itself.
    if (traffic_logger)
        traffic_logger->logRead(StringifyBuffer::printableStringWithBuffer(line_buffer.data(), line_buffer.size()),
                                timeNow());
    line = std::move(line_buffer);
    line_buffer.clear();
    return true;
}

uint32_t UARTImplementation_t::WriteLine(const std::string& text) {
    WriteBytes(text.data(), text.size());
    return WriteBytes(newline.data(), newline.size());
}

void UARTImplementation_t::SetNL(const std::string& text) { newline = text; }

bool UARTImplementation_t::BeginLoggingCommunication(std::string serialNumber, bool forwardToStdout) {
    std::unique_ptr<UARTLogger> logger = UARTLogger::initWithSerialNumber(serialNumber);
    if (!logger) return false;
    logger->setForwardToSTDOUT(forwardToStdout);
    log_name = logger->nameOfCurrentLogFile();
    serial_number = std::move(serialNumber);
    traffic_logger = std::move(logger);
    return true;
}

bool UARTImplementation_t::StopLoggingCommunication() {
    log_name.clear();
    traffic_logger.reset();
    return true;
}

std::string UARTImplementation_t::LogName() { return log_name; }

std::string UARTImplementation_t::LogDirectory() {
    return UARTLogger::trafficLogRoot() + serial_number + "/";
}

std::string UARTImplementation_t::LogPath() { return LogDirectory() + LogName(); }

std::unique_ptr<UARTImplementation_t> UARTImplementation_t::openTerminal(const std::string& devicePath,
                                                                        unsigned baud) {
    auto port = std::make_unique<UARTImplementation_t>(devicePath, baud);
    // A line left at another speed than the one asked for would garble every exchange.
    if (!port->isOpen() || !::isatty(port->fd) || port->speed_refused) return nullptr;
    return port;
}

UART_t* OpenUARTImplementation(const std::string& path, unsigned baud) {
    return UARTImplementation_t::openTerminal(path, baud).release();
}
