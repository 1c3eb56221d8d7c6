// How a simulated device shows in sysfs: the kernel's name for its place on the bus, and the
// descriptors file libusb reads instead of asking the device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "usb/UsbBackend.h"

namespace sim::usbdevfs {

// A location id split as the host layer builds it: bus << 24, then one 4-bit port per hub level
// from the root (a 0 digit ends the chain).
struct UsbdevfsPlace {
    uint8_t Bus = 0;
    std::vector<uint8_t> Ports;
};
UsbdevfsPlace PlaceOf(uint32_t LocationID);

// The kernel's device name of a place: "<bus>-<port>[.<port>...]"; the root hub is "usb<bus>".
std::string SysfsName(const UsbdevfsPlace& Place);

// The device descriptor followed by the one configuration with its interfaces and endpoints, as
// the kernel's "descriptors" file holds them (little-endian).
std::vector<uint8_t> DescriptorsFile(const lumo::usb::UsbDeviceDescription& Device);

// The descriptors of a hub on the way to a device.
lumo::usb::UsbDeviceDescription HubDescription();

}  // namespace sim::usbdevfs
