#include "uart/UARTImplementation_t.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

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

}  // namespace

UARTImplementation_t::UARTImplementation_t(std::string devicePath, unsigned baud)
    : device_path(std::move(devicePath)) {
    fd = station::OpenRawPort(device_path);
    speed_refused = Configure(baud);
}

UARTImplementation_t::~UARTImplementation_t() {
    if (fd < 0) return;
    ::close(fd);
    // A port opened by path alone must not free the record of a port the manager handed out.
    if (frees_manager_record) notify_free_uart(device_path);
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

uint32_t UARTImplementation_t::ReadBytes(void* buffer, std::size_t length, bool wait) {
    if (!wait && wait_for_descriptor(0) <= 0) return wirrel::kNothingPending;
    if (length == 0) return 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    // The count is 32 bits wide; a longer buffer is filled up to what the count can report.
    std::size_t wanted = std::min<std::size_t>(length, wirrel::kNothingPending - 1);
    std::size_t total = 0;
    const int32_t waitMs = wait ? static_cast<int32_t>(timeout_ms) : kNonWaitingChunkMs;
    while (total < wanted) {
        if (wait_for_descriptor(waitMs) <= 0) break;
        ssize_t n = station::ReadRetrying(fd, bytes + total, wanted - total);
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
        after_line_end_cr = false;  // what ReadLine reads next no longer follows that CR
    }
    return static_cast<uint32_t>(total);
}

uint32_t UARTImplementation_t::WriteBytes(const void* bytes, std::size_t length) {
    const auto* data = static_cast<const uint8_t*>(bytes);
    std::size_t written = 0;
    while (written < length && written < wirrel::kNothingPending - 1) {
        if (station::WriteRetrying(fd, data + written, 1) != 1) break;
        ++written;
        std::this_thread::sleep_for(kPauseAfterByte);
    }
    if (traffic_logger)
        traffic_logger->logWrite(StringifyBuffer::printableStringWithBuffer(data, written), timeNow());
    return static_cast<uint32_t>(written);
}

bool UARTImplementation_t::ReadLine(std::string& line, bool wait) {
    if (!wait && wait_for_descriptor(0) <= 0) return false;
    const int32_t waitMs = wait ? static_cast<int32_t>(timeout_ms) : 0;
    while (line_buffer.size() < kMaxLineLength) {
        if (wait_for_descriptor(waitMs) <= 0) return false;
        uint8_t byte;
        // End of file or a failed read: the line is not complete; keep what came for next time.
        if (station::ReadRetrying(fd, &byte, 1) != 1) return false;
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
    if (traffic_logger)
        traffic_logger->logRead(StringifyBuffer::printableStringWithBuffer(line_buffer.data(), line_buffer.size()),
                                timeNow());
    if (line_buffer.ends_with("\r\n"))
        line_buffer.resize(line_buffer.size() - 2);
    else if (line_buffer.ends_with('\n'))
        line_buffer.pop_back();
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
