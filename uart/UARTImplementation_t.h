#pragma once
// The library's serial port: a termios line in raw 8-bit mode, written a byte at a time and read
// in chunks or lines with time-outs, optionally logging its traffic as CSV.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "uart/UART_t.h"
#include "uart/UARTLogger.h"

class UARTMgr;

class UARTImplementation_t final : public UART_t {
public:
    // Opens `devicePath`, claims a terminal for this port alone (posix/RawPort.h,
    // ClaimExclusive) and configures it at `baud`; check isOpen() (a failed open or claim, said
    // in the system log, leaves the port with no descriptor, and every read fails at once). A
    // refused speed leaves the port open, raw at the line's speed. A path that is no terminal
    // (a pipe) opens unclaimed.
    UARTImplementation_t(std::string devicePath, unsigned baud);
    // Closes the line, ending the claim; a port a manager handed out then frees its record.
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
    bool DeviceGone() override { return device_gone; }

    bool isOpen() const { return fd >= 0; }
    // Set by the manager on the ports it hands out: the record this port frees when deleted.
    void holdManagerRecord(UARTMgr* manager, std::weak_ptr<void> hold) {
        holding_manager = manager;
        manager_hold = std::move(hold);
    }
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
    bool claimed = false;            // the terminal is this port's alone
    bool device_gone = false;
    bool speed_refused = false;  // Configure failed in the constructor
    UARTMgr* holding_manager = nullptr;
    std::weak_ptr<void> manager_hold;

    // The read's result taken apart: end of input or an error that says the device went away
    // marks it gone; true when bytes came.
    bool tookBytes(ssize_t result);
};
