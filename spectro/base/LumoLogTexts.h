/*
 * The library's log file as a host reads it (lumo-station: hosts/lumo-station/station-bus.c):
 * where a run's lines begin, where a line's message begins, and the error line of a failed call
 * on a handle no device has, which a host has the library write to find that the log is whole up
 * to it. The library writes them from these texts and the host reads them by them, so a text
 * cannot be reworded on one side only. Plain C: station-bus.c is C. Formats are the library's
 * Format patterns (rtl/Format.h), except the one named a printf format.
 */
#ifndef LUMO_LOG_TEXTS_H
#define LUMO_LOG_TEXTS_H

/* A run's first line: "Log File for <program>, Version: <version>". A run that appends to the
 * lines of an earlier one is parted from them by an empty line and this line of dashes. */
#define LUMO_LOG_FILE_HEADER "Log File for "
#define LUMO_LOG_FILE_HEADER_FORMAT LUMO_LOG_FILE_HEADER "%s, Version: %s"
#define LUMO_LOG_RUN_SEPARATOR "---------------------------------------------------------"

/* Every other line: "<date> <time>: <message>". */
#define LUMO_LOG_MESSAGE_AFTER ": "

/* A failed call's error line: Error "<message>" (<code>) a.k.a "<the code's text>". */
#define LUMO_LOG_CALL_MESSAGE_END "\""
#define LUMO_LOG_CALL_ERROR_FORMAT "Error \"%s" LUMO_LOG_CALL_MESSAGE_END " (%d) a.k.a \"%s\""

/* The messages of a call on a handle no device has, which end with the handle. */
#define LUMO_HANDLE_NAMED "Handle="
#define LUMO_DEVICE_HANDLE_ERROR_FORMAT "Device Handle Error. " LUMO_HANDLE_NAMED "%d"
#define LUMO_DESTROY_HANDLE_ERROR_FORMAT "DestroyDevice Handle Error. " LUMO_HANDLE_NAMED "%d"
/* What such a call's error line holds of the handle, as a printf format of a long. */
#define LUMO_LOG_HANDLE_MARK_PRINTF LUMO_HANDLE_NAMED "%ld" LUMO_LOG_CALL_MESSAGE_END

#endif
