/*
 * lumo-station's view of the USB bus: the listing of USB spectrometers (type 5), taken again
 * until it is stable, and this run's lines of the library's log, which tell what the C interface
 * does not: which spectrometer left for its firmware, which could not be opened, why the backend
 * did not start.
 */
#ifndef STATION_BUS_H
#define STATION_BUS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

enum { MaxUsb = 16, TextSize = 512, PathSize = 4096, LocationSize = 64 };
/* The USB listing is taken again until it is stable: at most MaxListings takes on the simulated
 * bus; where the devices are real, until it has not changed for SettleMs on the wall clock, taken
 * every RelistPauseMs, for at most SettleBoundMs. Why, and why these times: docs/design/hosts.md,
 * "The USB listing's wait". */
enum { MaxListings = 10, SettleMs = 3000, SettleBoundMs = 15000, RelistPauseMs = 100 };

typedef struct {
    int32_t option;         /* the type option: the digits of the serial number as an integer */
    char name[TextSize];    /* the type option's name: the serial text */
} UsbEntry;

typedef struct {
    int32_t count;          /* lumoGetDeviceTypeOptions, or its error code */
    UsbEntry entries[MaxUsb];
} Listing;

/* A USB spectrometer's location as this run's log names it. The lines after an arrival, up to
 * the next arrival, belong to it. */
typedef struct {
    char location[LocationSize];
    int firmware;           /* its last arrival was followed by "Loading Firmware" (and no refused
                               opening before it): it is away until it arrives again, whether or
                               not its removal was logged */
    int opened;             /* ... by "Loading controller config": it opened */
    int away;               /* its last line is its removal */
    int tried;              /* the library took it for a spectrometer: one of the three lines above
                               followed its last arrival */
    char refusal[TextSize]; /* the first "Error opening ..." after its last arrival, when it neither
                               opened nor took its firmware: why it could not be opened */
    char last[TextSize];    /* the last message logged of it */
    int arrivals;           /* its arrivals in this run's lines */
} LoggedDevice;

typedef struct {
    char path[PathSize];    /* the library's log file, and its size before this run wrote to it */
    long start;
    int32_t mark;           /* the last mark the host had the library write (see MarkRunLog), 0 none */
    int readable;           /* this run's lines were found whole: they begin with the log's header
                               and reach the last mark */
    char problem[TextSize]; /* when not readable, what the host found: "is not a regular file", ... */
    LoggedDevice* devices;  /* the USB spectrometers' locations of this run's lines */
    size_t count, capacity;
    long events;            /* the arrivals and removals of known locations among them */
    char backend[TextSize]; /* why the USB backend could not start, as logged; "" when it started */
    int busy;               /* lines of an opening refused because another program holds the
                               interface ("Error opening ...: returned E00002C5"), and the last */
    char busyLine[TextSize];
} RunLog;

/* Reads this run's lines of the log again. */
void ReadRunLog(RunLog* log);
/* Has the library write a line of its own into the log (a call on a handle no device has, which
 * it logs with the handle, a number of this mark's own), then reads the log again: this run's
 * lines count as whole only when they reach it. A log cut short (a full disk, a file-size limit)
 * loses the mark and every line after its cut. */
void MarkRunLog(RunLog* log);
/* Locations that took a firmware download and have not arrived again since; present locations
 * that opened; present ones that could not be opened. */
int AwayAfterFirmware(const RunLog* log);
int OpenedPresent(const RunLog* log);
int Refused(const LoggedDevice* device);
/* Whether a location's refusal says that another program held its interface. */
int HeldAtRefusal(const LoggedDevice* device);
/* A location refused at its last arrival in a way another program's firmware download explains,
 * and away since: the other program held its interface (it downloads a loader with the interface
 * held, then the loader leaves), or the location left the bus as this run opened it (the other
 * program's download sent the loader off at that moment). The log cannot tell either from an
 * unplugging, so it is waited for as a download of this run's own is. Those away so, and of
 * those the ones another program held. */
int AwayAfterRefusal(const LoggedDevice* device);
int AwayAfterRefusals(const RunLog* log);
int AwayAfterHeld(const RunLog* log);
/* A spectrometer that left the bus during the run, not for a firmware download (its own, or one
 * another program's explains): its last arrival was followed by a line of the library's about
 * it, then by its removal. Those that left once they had opened. */
int LeftTheBus(const LoggedDevice* device);
int LeftAfterOpening(const RunLog* log);
/* Waits until this run's log shows at least `count` spectrometers that left after they opened:
 * the removal of a device that vanished under a call reaches the log at a later call. The
 * listing is taken again (which delivers it) every RelistPauseMs, for at most SettleMs where the
 * devices are real, once on the simulated bus; then a mark. 1 when the log, whole, shows them. */
int AwaitLeftAfterOpening(RunLog* log, int count);
/* The simulated bus's refusal of its devices file, "<file>[:<line>]: <reason>", from this run's
 * lines; 0 when they hold none. */
int LoggedRefusal(const RunLog* log, const char* file, char* reason, size_t size);
void FreeRunLog(RunLog* log);

/* Whether the devices are real: LUMO4_USB_BACKEND unset or "libusb", as the library chooses. */
int RealUsbBus(void);
void ListType(int32_t type, Listing* listing);
/* The USB listing, taken again until it is stable (see SettleMs); with `usb` set (the USB
 * spectrometers are to be measured) it waits on the wall clock where the devices are real, and
 * reads `log` as the listing is taken, up to a last mark at the end. Prints the wait's rule and
 * end. A backend that could not start (logged) lists nothing, now or later: no wait. */
void ListUsbUntilStable(RunLog* log, int usb, Listing* listing);

#endif
