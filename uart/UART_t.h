#pragma once
// A serial port as callers see it, and the exported functions that open ports and read from bare
// descriptors.

#include <cstddef>
#include <cstdint>
#include <string>

#include "uart/WirrelExport.h"

// The abstract serial port that the library's port functions hand out. The caller owns the port
// and deletes it when done; deleting it closes the line and frees the adapter for the next user.
// A port holds its terminal alone: while it is open, another open of the device through this
// library, in this process or another, answers null (the reason goes to the system log), and on a
// serial device (not a pseudo-terminal) the kernel refuses it to other programs that run without
// privilege. The hold ends with the port's process, also when it is killed or exits without
// deleting the port.
//
// One thread drives a port: its calls (reads, writes, the traffic log) must not run on two
// threads at once, since the port keeps a partial line and the pending traffic-log row without a
// lock. A program that shares a port between threads serialises the calls itself; different
// ports may be driven on different threads.
class WIRREL_EXPORT UART_t {
public:
    virtual ~UART_t();

    // Puts the line into raw 8-bit mode at `baud`. Returns true when that FAILED, false on
    // success. A speed the line does not take (one outside the termios table, such as 250000 or
    // 12345, or one the driver refuses) still makes the line raw, at the speed it had; only a
    // line whose settings cannot be read or set at all (no terminal) is left as it was.
    // Limit: the termios table holds 50, 75, 110, 134, 150, 200, 300, 600, 1200, 1800, 2400,
    // 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 500000, 576000, 921600, 1000000,
    // 1152000, 1500000, 2000000, 2500000, 3000000, 3500000 and 4000000 baud.
    virtual bool Configure(unsigned baud) = 0;

    // Reads up to `length` bytes. Not waiting: 0xFFFFFFFF at once when nothing is pending.
    // Returns the count read before the buffer filled or the line went quiet: quiet for the
    // port's time-out (1 s) when waiting, 100 ms when not. The time-out starts again with each
    // chunk that arrives, so a device that keeps sending keeps the read going. A line feed right
    // after the carriage return that ended the last ReadLine's line belongs to that line end and
    // is not handed out (when it was all that was pending, a read that does not wait answers
    // 0xFFFFFFFF). Once the device is gone (DeviceGone), the count of what came before, then 0
    // at once.
    virtual uint32_t ReadBytes(void* buffer, std::size_t length, bool wait) = 0;

    // Writes the bytes one at a time, pausing 1 ms after each; returns how many were written
    // (it stops at the first write that fails, and a write that finds the device gone sets
    // DeviceGone). A device that stops taking bytes (a full output buffer, flow control) blocks
    // the write with no time limit.
    virtual uint32_t WriteBytes(const void* bytes, std::size_t length) = 0;

    // Reads one line (ended by the first character of the newline text; carriage returns, and
    // the line feed right after a line-ending one, in this read or any later one, are left out).
    // False when no line is complete in time or the device is gone (at once from then on); the
    // partial line is kept for the next call. The time-out runs per byte (1 s waiting; not
    // waiting, only bytes already there are taken), so a line that trickles in can take far
    // longer than 1 s. A line that reaches 64 KiB without its end is handed out as a complete
    // line, and the rest comes as the next one. The traffic log shows the line as handed out.
    virtual bool ReadLine(std::string& line, bool wait) = 0;

    // Writes the text, then the newline text (also after a text cut short); returns the count of
    // the newline's write only. Blocks like WriteBytes.
    virtual uint32_t WriteLine(const std::string& text) = 0;

    // Replaces the newline text ("\r\n" at first).
    virtual void SetNL(const std::string& newline) = 0;

    // Starts a CSV traffic log for the device with that serial number (optionally echoed to the
    // system log); false when the log file cannot be made or its header line does not fit, and
    // a log already running then goes on. A later failed write ends the log: the file keeps its
    // whole rows and nothing after them, and the failure goes once to the system log.
    virtual bool BeginLoggingCommunication(std::string serialNumber, bool forwardToStdout) = 0;
    // Writes the exchange still pending and ends the log; true.
    virtual bool StopLoggingCommunication() = 0;

    virtual std::string LogName() = 0;       // the traffic log's file name, "" when not logging
    virtual std::string LogDirectory() = 0;  // the traffic-log root, the serial number and "/"
    virtual std::string LogPath() = 0;       // LogDirectory() + LogName()

    // True once a read found the device gone (unplugged, or the far end of the line closed: the
    // read met end of input or EIO) or a write met EIO: what tells a dead device from a quiet
    // line, whose reads time out and leave this false. Reads then answer at once (ReadBytes 0,
    // ReadLine false); only a new port reaches the device when it comes back. An implementation
    // that cannot tell answers false.
    virtual bool DeviceGone();
};

// Opens the device at `path` (raw, `baud`); null when it cannot be opened (held by another port
// or program included), is not a terminal or does not take `baud` (then closed again). Deleting this port leaves the port manager's records
// alone.
WIRREL_EXPORT UART_t* OpenUARTImplementation(const std::string& path, unsigned baud);

// Opens the first free listed serial adapter whose base name or device path is `name`, through
// the port manager (one user per adapter), and sets it to `baud`. A match that does not open (held
// by another process, say) is skipped for the next free one; null when none is free, none opens
// or the adapter opened does not take `baud` (then closed and free again).
WIRREL_EXPORT UART_t* OpenUART(const std::string& name, unsigned baud);

// Reads from a bare descriptor until the buffer is full or it goes quiet for a second; with bit 0
// of `flags` set, answers 0xFFFFFFFF at once when nothing is pending. Returns the count.
WIRREL_EXPORT uint32_t UART_read__internal(uint8_t* buffer, uint64_t length, int fd, unsigned flags);

// UART_read__internal with the wait flag: false answers 0xFFFFFFFF at once on an idle descriptor.
WIRREL_EXPORT uint32_t UART_ReadLine(int fd, uint8_t* buffer, uint64_t length, bool wait);

// Waits up to `milliseconds` for `fd` to become readable: 1 when it is, 0 on time-out, -1 on an
// error (a negative or closed descriptor included).
WIRREL_EXPORT int32_t wait_for_descriptor(int32_t fd, int32_t milliseconds);
