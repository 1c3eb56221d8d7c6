/*
 * The USB layer's lines in the library's log that a host reads to follow the bus: the registry's
 * arrivals and removals, a spectrometer's firmware download and opening, the reasons an opening
 * failed and why the backend did not start. The library writes them from these texts and
 * lumo-station (hosts/lumo-station/station-bus.c) reads them by them, so a line cannot be
 * reworded on one side only. Plain C: station-bus.c is C. Formats are the library's Format
 * patterns (rtl/Format.h: "%.4x" writes at least four upper-case hex digits).
 */
#ifndef LUMO_USB_LOG_TEXTS_H
#define LUMO_USB_LOG_TEXTS_H

#include "usb/UsbResultText.h"

/* A device on the bus, named by its vendor and product ids and its location path ("@14100000"):
 * "<event> of VID 0x<vid> PID 0x<pid> @ Location <path>". */
#define LUMO_LOG_ARRIVAL "ARRIVAL of "
#define LUMO_LOG_REMOVAL "REMOVAL of "
#define LUMO_LOG_AT_LOCATION " @ Location "
#define LUMO_LOG_DEVICE_FORMAT "VID 0x%.4x PID 0x%.4x" LUMO_LOG_AT_LOCATION "%s"

/* A spectrometer takes its firmware download (and then leaves the bus to come back running it),
 * and loads its controller record as it opens. Neither names the device. */
#define LUMO_LOG_LOADING_FIRMWARE "Loading Firmware"
#define LUMO_LOG_LOADING_CONTROLLER_CONFIG "Loading controller config"

/* An opening the bus refused: "Error opening DevInterface: returned <code>" (the device) or
 * "Error opening IntfInterface: returned <code>" (its interface), the code as 8 hex digits. */
#define LUMO_LOG_ERROR_OPENING "Error opening "
#define LUMO_LOG_RETURNED "returned "
#define LUMO_LOG_OPENING_DEVICE_FORMAT LUMO_LOG_ERROR_OPENING "DevInterface: " LUMO_LOG_RETURNED "%.4x"
#define LUMO_LOG_OPENING_INTERFACE_FORMAT LUMO_LOG_ERROR_OPENING "IntfInterface: " LUMO_LOG_RETURNED "%.4x"
/* The codes as the lines write them: another program holds the interface (kUsbExclusiveAccess),
 * no permission for the device node (kUsbNotPrivileged), the device left the bus as it was
 * opened (kUsbNoDevice). */
#define LUMO_LOG_CODE_IN_USE LUMO_USB_RESULT_TEXT(LUMO_USB_EXCLUSIVE_ACCESS)
#define LUMO_LOG_CODE_NO_DEVICE LUMO_USB_RESULT_TEXT(LUMO_USB_NO_DEVICE)
#define LUMO_LOG_CODE_NOT_PRIVILEGED LUMO_USB_RESULT_TEXT(LUMO_USB_NOT_PRIVILEGED)

/* The backend could not start: this line with its code, then a line with its reason. The
 * apostrophe is byte 0x92. */
#define LUMO_LOG_NO_BACKEND_PREFIX "ERR: Couldn\x92t create a master I/O Kit port("
#define LUMO_LOG_NO_BACKEND_FORMAT LUMO_LOG_NO_BACKEND_PREFIX "%.8x)"

/* The backend the bus runs on, once as it starts (after the lines of one that could not start):
 * "USB backend: libusb" (real devices), "USB backend: sim (simulated spectrometers from <devices
 * file>)", "USB backend: none" (no USB devices: chosen, or in place of a backend that could not
 * start). */
#define LUMO_LOG_USB_BACKEND "USB backend: "
#define LUMO_LOG_USB_BACKEND_NONE LUMO_LOG_USB_BACKEND "none"
#define LUMO_LOG_USB_BACKEND_SIM_FORMAT LUMO_LOG_USB_BACKEND "sim (simulated spectrometers from %s)"

/* The serial text of a spectrometer whose controller record could not be read, as the USB
 * listing names it (type option -1). */
#define LUMO_USB_UNKNOWN_SERIAL "<Unknown>"

#endif
