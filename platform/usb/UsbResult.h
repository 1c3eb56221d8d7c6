// Results of the USB host layer: 32-bit values, so that "%.8x" and "%4x" print all eight digits.
#pragma once

#include <cstdint>

namespace lumo::usb {

using UsbResult = uint32_t;

inline constexpr UsbResult kUsbSuccess = 0;
inline constexpr UsbResult kUsbError = 0xE00002BC;              // general error
inline constexpr UsbResult kUsbNoMemory = 0xE00002BD;
inline constexpr UsbResult kUsbNoDevice = 0xE00002C0;           // the device left the bus
inline constexpr UsbResult kUsbNotPrivileged = 0xE00002C1;      // no permission to open it
inline constexpr UsbResult kUsbBadArgument = 0xE00002C2;
inline constexpr UsbResult kUsbExclusiveAccess = 0xE00002C5;    // another client holds it
inline constexpr UsbResult kUsbUnsupported = 0xE00002C7;
inline constexpr UsbResult kUsbNotOpen = 0xE00002CD;
inline constexpr UsbResult kUsbUnderrun = 0xE00002E7;
inline constexpr UsbResult kUsbOverrun = 0xE00002E8;
inline constexpr UsbResult kUsbAborted = 0xE00002EB;
inline constexpr UsbResult kUsbPipeStalled = 0xE000404F;
inline constexpr UsbResult kUsbTransactionTimeout = 0xE0004051;

}  // namespace lumo::usb
