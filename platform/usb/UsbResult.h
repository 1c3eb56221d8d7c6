// Results of the USB host layer: 32-bit values, so that "%.8x" and "%4x" print all eight digits.
#pragma once

#include <cstdint>
#include <string_view>

#include "usb/UsbResultText.h"

namespace lumo::usb {

using UsbResult = uint32_t;

inline constexpr UsbResult kUsbSuccess = 0;
inline constexpr UsbResult kUsbError = 0xE00002BC;              // general error
inline constexpr UsbResult kUsbNoMemory = 0xE00002BD;
inline constexpr UsbResult kUsbNoDevice = LUMO_USB_RESULT(LUMO_USB_NO_DEVICE);  // the device left the bus
inline constexpr UsbResult kUsbNotPrivileged = LUMO_USB_RESULT(LUMO_USB_NOT_PRIVILEGED);
inline constexpr UsbResult kUsbBadArgument = 0xE00002C2;
inline constexpr UsbResult kUsbExclusiveAccess = LUMO_USB_RESULT(LUMO_USB_EXCLUSIVE_ACCESS);
inline constexpr UsbResult kUsbUnsupported = 0xE00002C7;
inline constexpr UsbResult kUsbNotOpen = 0xE00002CD;
inline constexpr UsbResult kUsbUnderrun = 0xE00002E7;
inline constexpr UsbResult kUsbOverrun = 0xE00002E8;
inline constexpr UsbResult kUsbAborted = 0xE00002EB;
inline constexpr UsbResult kUsbPipeStalled = 0xE000404F;
inline constexpr UsbResult kUsbTransactionTimeout = 0xE0004051;

// Whether the text is what the log writes of the result: eight upper-case hex digits.
constexpr bool LoggedAs(UsbResult result, std::string_view text) {
    if (text.size() != 8) return false;
    for (int i = 0; i < 8; ++i)
        if (text[7 - i] != "0123456789ABCDEF"[(result >> (4 * i)) & 0xF]) return false;
    return true;
}
static_assert(LoggedAs(kUsbNoDevice, LUMO_USB_RESULT_TEXT(LUMO_USB_NO_DEVICE)));
static_assert(LoggedAs(kUsbNotPrivileged, LUMO_USB_RESULT_TEXT(LUMO_USB_NOT_PRIVILEGED)));
static_assert(LoggedAs(kUsbExclusiveAccess, LUMO_USB_RESULT_TEXT(LUMO_USB_EXCLUSIVE_ACCESS)));

}  // namespace lumo::usb
