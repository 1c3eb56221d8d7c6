/*
 * The USB host layer's results that hosts find in the library's log, each given once as the eight
 * upper-case hex digits the log writes of it (Format's "%.4x" of a 32-bit result):
 * LUMO_USB_RESULT(digits) is the value (usb/UsbResult.h) and LUMO_USB_RESULT_TEXT(digits) the
 * text (usb/UsbLogTexts.h), so the two cannot differ. Plain C: lumo-station reads the texts.
 */
#ifndef LUMO_USB_RESULT_TEXT_H
#define LUMO_USB_RESULT_TEXT_H

#define LUMO_USB_NO_DEVICE E00002C0        /* the device left the bus */
#define LUMO_USB_NOT_PRIVILEGED E00002C1   /* no permission to open the device */
#define LUMO_USB_EXCLUSIVE_ACCESS E00002C5 /* another client holds it */

#define LUMO_USB_RESULT(digits) LUMO_USB_PASTE_(0x, digits)
#define LUMO_USB_RESULT_TEXT(digits) LUMO_USB_STRING_(digits)
#define LUMO_USB_PASTE_(a, b) a##b
#define LUMO_USB_STRING_(a) #a

#endif
