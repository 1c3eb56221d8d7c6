#include "uart/UARTImplementation_t.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "uart/StringifyBuffer.h"
#include "uart/UARTMgr.h"
#include "uart/DescriptorIO.h"
#include "uart/WirrelClock.h"

namespace {

// The pause after each written byte: slow devices drop characters that arrive back to back.
constexpr std::chrono::microseconds kPauseAfterByte{1000};
// How long a non-waiting chunk read waits for the rest once some input is pending.
constexpr int kNonWaitingChunkMs = 100;

bool speedFor(unsigned baud, speed_t& speed) {
    struct Entry {
        unsigned baud;
        speed_t speed;
    };
    static constexpr Entry kSpeeds[] = {
        {50, B50},         {75, B75},         {110, B110},       {134, B134},
        {150, B150},       {200, B200},       {300, B300},       {600, B600},
        {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
        {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
        {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
        {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
    };
    for (const Entry& entry : kSpeeds) {
        if (entry.baud == baud) {
            speed = entry.speed;
            return true;
        }
    }
    return false;
}

int openLine(const std::string& path) {
    // Non-blocking so that opening a line whose modem lines are down does not hang; reads and
    // writes then block as usual.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

double timeNow() { return wirrel::SecondsSinceReferenceDate(wirrel::Now()); }

}  // namespace

UARTImplementation_t::UARTImplementation_t(std::string devicePath, unsigned baud)
    : device_path(std::move(devicePath)) {
    fd = openLine(device_path);
    Configure(baud);
}

UARTImplementation_t::~UARTImplementation_t() {
    if (fd < 0) return;  // never held the device: a record another port holds stays in use
    ::close(fd);
    notify_free_uart(device_path);
}

bool UARTImplementation_t::Configure(unsigned baud) {
    termios attributes{};
    if (::tcgetattr(fd, &attributes) != 0) return true;
    ::cfmakeraw(&attributes);
    attributes.c_oflag = OPOST;
    // The speed bits share c_cflag on Linux; cfset*speed below sets them.
    attributes.c_cflag = (attributes.c_cflag & (CBAUD | CBAUDEX | CIBAUD)) | CS8 | CREAD | CLOCAL;
    attributes.c_lflag = 0;
    attributes.c_cc[VMIN] = 1;
    attributes.c_cc[VTIME] = 0;
    speed_t speed;
    if (!speedFor(baud, speed)) return true;
    if (::cfsetispeed(&attributes, speed) != 0 || ::cfsetospeed(&attributes, speed) != 0) return true;
    return ::tcsetattr(fd, TCSANOW, &attributes) != 0;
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
        ssize_t n = wirrel::readRetrying(fd, bytes + total, wanted - total);
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
    return static_cast<uint32_t>(total);
}

uint32_t UARTImplementation_t::WriteBytes(const void* bytes, std::size_t length) {
    const auto* data = static_cast<const uint8_t*>(bytes);
    std::size_t written = 0;
    while (written < length && written < wirrel::kNothingPending - 1) {
        ssize_t n = ::write(fd, data + written, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) break;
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
        if (wirrel::readRetrying(fd, &byte, 1) != 1) return false;
        if (byte != '\r') line_buffer += static_cast<char>(byte);
        if (!newline.empty() && byte == static_cast<uint8_t>(newline[0])) break;
    }
    if (traffic_logger) traffic_logger->logRead(line_buffer, timeNow());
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
    if (!logger || logger->nameOfCurrentLogFile().empty()) return false;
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

UART_t* OpenUARTImplementation(const std::string& path, unsigned baud) {
    auto* port = new UARTImplementation_t(path, baud);
    if (port->isOpen()) return port;
    delete port;
    return nullptr;
}
