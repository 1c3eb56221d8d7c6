#pragma once
// The library's serial port: a termios line in raw 8-bit mode, written a byte at a time and read
// in chunks or lines with time-outs, optionally logging its traffic as CSV.

#include <cstdint>
#include <memory>
#include <string>

#include "uart/UART_t.h"
#include "uart/UARTLogger.h"

class UARTImplementation_t final : public UART_t {
public:
    // Opens `devicePath` and configures it at `baud`; check isOpen() (a failed open leaves the
    // port with no descriptor, and every read fails at once). A refused speed leaves the port
    // open, raw at the line's speed.
    UARTImplementation_t(std::string devicePath, unsigned baud);
    // Closes the line; a port the process-wide manager handed out also frees its record.
    ~UARTImplementation_t() override;

    // The port OpenUARTImplementation and the manager hand out: null (the port closed again)
    // when the path cannot be opened, is not a terminal or does not take `baud`.
    static std::unique_ptr<UARTImplementation_t> openTerminal(const std::string& devicePath, unsigned baud);

    bool Configure(unsigned baud) override;
    uint32_t ReadBytes(void* buffer, std::size_t length, bool wait) override;
    uint32_t WriteBytes(const void* bytes, std::size_t length) override;
    bool ReadLine(std::string& line, bool wait) override;
    uint32_t WriteLine(const std::string& text) override;
    void SetNL(const std::string& newline) override;
    bool BeginLoggingCommunication(std::string serialNumber, bool forwardToStdout) override;
    bool StopLoggingCommunication() override;
    std::string LogName() override;
    std::string LogDirectory() override;
    std::string LogPath() override;

    bool isOpen() const { return fd >= 0; }
    // Set by the process-wide manager on the ports it hands out.
    void freeManagerRecordWhenDeleted() { frees_manager_record = true; }
    // wait_for_descriptor() on the port's own descriptor.
    int32_t wait_for_descriptor(int32_t milliseconds) const;

    // A line that grows to this size without a line end is handed out as it is.
    static constexpr std::size_t kMaxLineLength = 64 * 1024;

private:
    std::unique_ptr<UARTLogger> traffic_logger;
    std::string serial_number;
    std::string log_name;
    std::string device_path;
    uint32_t timeout_ms = 1000;
    int32_t fd = -1;
    std::string newline = "\r\n";
    std::string line_buffer;
    bool after_line_end_cr = false;  // the last line ended at a carriage return
    bool frees_manager_record = false;
    bool speed_refused = false;  // Configure failed in the constructor
};
