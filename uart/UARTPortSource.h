#pragma once
// Where the port manager finds serial ports: one narrow interface, with the Linux sysfs scan as
// the real source. Tests supply their own source or a fake sysfs tree.

#include <string>
#include <vector>

#include "uart/WirrelExport.h"
#include "uart/uart_description_t.h"

class WIRREL_EXPORT UARTPortSource {
public:
    virtual ~UARTPortSource() = default;
    // Every serial port present now, in a stable order, all free. Failures give fewer ports.
    virtual std::vector<uart_description_t> collect_uart_info() = 0;
};

// Scans a tty class folder ("/sys/class/tty") for entries backed by a device (those with a
// "device" link) and names each "<device folder>/<entry>" ("/dev/ttyUSB0"). Entries come in
// natural name order (ttyUSB2 before ttyUSB10).
class WIRREL_EXPORT SysfsUARTPortSource final : public UARTPortSource {
public:
    explicit SysfsUARTPortSource(std::string ttyClassFolder = "/sys/class/tty",
                                 std::string deviceFolder = "/dev");
    std::vector<uart_description_t> collect_uart_info() override;

    // The base name of a kernel tty name: ttyUSB* are "usbserial", ttyACM* "usbmodem", others
    // the name without its trailing digits. Limit: USB serial adapters are known only by these
    // kernel names (ttyUSB*, ttyACM*).
    static std::string baseNameFor(const std::string& kernelName);

private:
    std::string ttyClassFolder_;
    std::string deviceFolder_;
};

// Natural order of names: runs of digits compare by value.
WIRREL_EXPORT bool naturalLess(const std::string& a, const std::string& b);
