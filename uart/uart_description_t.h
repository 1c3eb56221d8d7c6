#pragma once
// One serial port as the port manager lists it.

#include <string>

#include "uart/WirrelExport.h"

struct uart_description_t {
    std::string base_name;       // the stem of the device name ("usbserial", "usbmodem", ...)
    std::string callout_device;  // the device path that is opened
    std::string dialin_device;
    bool in_use = false;         // held by a port opened through the manager
};

// Equal when the three texts are; in_use is not compared.
WIRREL_EXPORT bool operator==(const uart_description_t& a, const uart_description_t& b);
