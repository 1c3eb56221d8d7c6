/*
 * lumo-station's view of the USB bus: the listing's wait and this run's lines of the library's
 * log (see station-bus.h).
 */
#define _XOPEN_SOURCE 700

#include "hosts/lumo-station/station-bus.h"
#include "hosts/lumo-station/station-out.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include "base/LumoLogTexts.h"
#include "capi/LUMO4.h"
#include "files/station_files.h"
#include "usb/UsbLogTexts.h"

/* ---- This run's lines of the library's log ---- */

/* The log's lines read whole are bounded: the library moves its log to its backup past 1 MiB. */
enum { MaxLogSize = 64 * 1024 * 1024 };

/* This run's part of the log, read whole through the file module: *text (free it) and the first
 * line this run added at *begin, NUL after the end; 0 or the module's error code. */
static int ReadRunText(const RunLog* log, char** text, char** begin, char** end) {
    size_t size = 0;
    const int error = station_read_regular_file(log->path, MaxLogSize, text, &size);
    if (error != 0) return error;
    /* A log that shrank was moved to its backup and begun again in this run. */
    *begin = *text + (log->start >= 0 && (size_t)log->start <= size ? (size_t)log->start : 0);
    *end = *text + size;
    return 0;
}

/* The next line at *cursor, before end, its line end replaced by a NUL, and its length without
 * it; NULL past the end. */
static char* NextLine(char** cursor, char* end, ssize_t* length) {
    char* line = *cursor;
    char* newline;
    if (line >= end) return NULL;
    newline = memchr(line, '\n', (size_t)(end - line));
    *length = (newline != NULL ? newline : end) - line;
    if (newline != NULL) *newline = '\0';
    *cursor = newline != NULL ? newline + 1 : end;
    return line;
}

/* A log line's message, after its "<date> <time>: ", without the line end; NULL for none. */
static char* LogMessage(char* line, ssize_t length) {
    char* message = strstr(line, LUMO_LOG_MESSAGE_AFTER);
    if (message == NULL) return NULL;
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = '\0';
    return message + strlen(LUMO_LOG_MESSAGE_AFTER);
}

/* The device at a location, added when `add` and it is new; NULL when not there or no memory. */
static LoggedDevice* LoggedAt(RunLog* log, const char* location, int add) {
    size_t i;
    for (i = 0; i < log->count; ++i)
        if (strcmp(log->devices[i].location, location) == 0) return &log->devices[i];
    if (!add) return NULL;
    if (log->count == log->capacity) {
        const size_t capacity = log->capacity == 0 ? 8 : log->capacity * 2;
        LoggedDevice* grown = realloc(log->devices, capacity * sizeof *grown);
        if (grown == NULL) return NULL;
        log->devices = grown;
        log->capacity = capacity;
    }
    memset(&log->devices[log->count], 0, sizeof *log->devices);
    snprintf(log->devices[log->count].location, LocationSize, "%s", location);
    return &log->devices[log->count++];
}

static int ByLocation(const void* a, const void* b) {
    return strcmp(((const LoggedDevice*)a)->location, ((const LoggedDevice*)b)->location);
}

/* Whether a line begins this run's lines: the header the log writer puts before a run's first
 * message ("Log File for ..."), after the blank line and the dashes that part it from an earlier
 * run's; 0 for a line before it that may stand there, -1 for any other. */
static int HeaderLine(const char* line) {
    const char* c;
    if (strncmp(line, LUMO_LOG_FILE_HEADER, strlen(LUMO_LOG_FILE_HEADER)) == 0) return 1;
    c = line + strspn(line, LUMO_LOG_RUN_SEPARATOR); /* the separator's dashes, as many as there are */
    return *c == '\n' || *c == '\r' || *c == '\0' ? 0 : -1;
}

/* The library logs a device's opening at its arrival, right after the arrival's line: its firmware
 * download (LUMO_LOG_LOADING_FIRMWARE, first; the device then leaves), its controller record
 * (LUMO_LOG_LOADING_CONTROLLER_CONFIG: it opened) and the reasons an opening failed
 * (LUMO_LOG_ERROR_OPENING ...). Those lines name no location: they are the arrival's only while
 * they follow it with no other line between and in that order. Any other line ends its run, and
 * a line of that kind past it (the library's work for a later call, or for another device) is
 * credited to no location: the log cannot say whose it is. A removal names its location. */
typedef struct {
    long device; /* the arrival whose lines these are, -1 none */
    int lines;   /* its lines so far */
} ArrivalRun;

static int StartsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

static void DeviceLine(RunLog* log, const char* message, ArrivalRun* run) {
    LoggedDevice* device = run->device >= 0 ? &log->devices[run->device] : NULL;
    const char* location;
    int arrival;
    if (device != NULL && strcmp(message, LUMO_LOG_LOADING_FIRMWARE) == 0 && run->lines == 0) {
        device->firmware = 1;
    } else if (device != NULL && strcmp(message, LUMO_LOG_LOADING_CONTROLLER_CONFIG) == 0 && !device->opened) {
        device->opened = 1;
    } else if (device != NULL && StartsWith(message, LUMO_LOG_ERROR_OPENING)) {
        if (!device->firmware && !device->opened && device->refusal[0] == '\0')
            snprintf(device->refusal, sizeof device->refusal, "%s", message);
    } else {
        device = NULL; /* no line of an arrival's: its run ends */
        run->device = -1;
    }
    if (device != NULL) {
        device->tried = 1;
        ++run->lines;
        snprintf(device->last, sizeof device->last, "%s", message);
        return;
    }
    arrival = StartsWith(message, LUMO_LOG_ARRIVAL);
    if (!arrival && !StartsWith(message, LUMO_LOG_REMOVAL)) return;
    location = strstr(message, LUMO_LOG_AT_LOCATION);
    if (location == NULL) return;
    /* NULL: a removal of a device this run never saw arrive (or no memory for a new one) */
    device = LoggedAt(log, location + strlen(LUMO_LOG_AT_LOCATION), arrival);
    if (device == NULL) return;
    device->away = !arrival;
    ++log->events;
    snprintf(device->last, sizeof device->last, "%s", message);
    if (arrival) {
        ++device->arrivals;
        device->firmware = device->opened = device->tried = 0;
        device->refusal[0] = '\0';
        run->device = (long)(device - log->devices);
        run->lines = 0;
    }
}

/* Why the log could not be read. */
static void ReadProblem(RunLog* log, int error) {
    if (error == STATION_FILE_NOT_REGULAR)
        snprintf(log->problem, sizeof log->problem, "is not a regular file");
    else
        snprintf(log->problem, sizeof log->problem, "cannot be read: %s", strerror(error));
}

/* Besides the devices' lines: the mark (see MarkRunLog), and a backend that could not start, which
 * logs LUMO_LOG_NO_BACKEND_PREFIX with its code and its reason on the next line. */
void ReadRunLog(RunLog* log) {
    char *text = NULL, *cursor = NULL, *end = NULL;
    const int error = ReadRunText(log, &text, &cursor, &end);
    char* line;
    ssize_t length;
    ArrivalRun run = {-1, 0};
    int started = 0;
    int backendNext = 0;
    int marked = log->mark == 0;
    char mark[48];
    log->count = 0;
    log->events = 0;
    log->readable = 0;
    log->backend[0] = '\0';
    log->problem[0] = '\0';
    log->busy = 0;
    if (error != 0) {
        ReadProblem(log, error);
        return;
    }
    snprintf(mark, sizeof mark, LUMO_LOG_HANDLE_MARK_PRINTF, (long)log->mark);
    while ((line = NextLine(&cursor, end, &length)) != NULL) {
        const char* message;
        if (!started) {
            const int header = HeaderLine(line);
            if (header < 0) break; /* not this run's lines */
            started = header;
            continue;
        }
        message = LogMessage(line, length);
        if (message == NULL) continue;
        if (!marked && strstr(message, mark) != NULL) marked = 1;
        if (StartsWith(message, LUMO_LOG_ERROR_OPENING) && strstr(message, LUMO_LOG_RETURNED LUMO_LOG_CODE_IN_USE) != NULL) {
            ++log->busy;
            snprintf(log->busyLine, sizeof log->busyLine, "%s", message);
        }
        if (backendNext) {
            snprintf(log->backend, sizeof log->backend, "%s", message);
            backendNext = 0;
        } else if (StartsWith(message, LUMO_LOG_NO_BACKEND_PREFIX)) {
            snprintf(log->backend, sizeof log->backend, "%s", message);
            backendNext = 1;
        } else {
            DeviceLine(log, message, &run);
        }
    }
    free(text);
    log->readable = started && marked;
    if (!started) {
        log->count = 0;
        snprintf(log->problem, sizeof log->problem, "holds no line of this run");
    } else if (!marked) {
        snprintf(log->problem, sizeof log->problem, "stops before the end of this run's USB listing");
    }
    /* In location order, which the bus's order of arrivals does not change. */
    if (log->count > 1) qsort(log->devices, log->count, sizeof *log->devices, ByLocation);
}

int AwayAfterFirmware(const RunLog* log) {
    size_t i;
    int away = 0;
    for (i = 0; i < log->count; ++i) away += log->devices[i].firmware;
    return away;
}

void MarkRunLog(RunLog* log) {
    enum { MarkBase = 2000000000 };
    log->mark = log->mark == 0 ? MarkBase : log->mark + 1;
    /* The library prints the failed call's error line next: say that it is meant. */
    Print("type 5 log mark: a call on handle %ld, which no device has (its error line follows)\n",
           (long)log->mark);
    lumoGetError(log->mark);
    ReadRunLog(log);
}

int OpenedPresent(const RunLog* log) {
    size_t i;
    int opened = 0;
    for (i = 0; i < log->count; ++i) opened += log->devices[i].opened && !log->devices[i].away;
    return opened;
}

int Refused(const LoggedDevice* device) { return device->refusal[0] != '\0' && !device->opened && !device->away; }

int HeldAtRefusal(const LoggedDevice* device) { return strstr(device->refusal, LUMO_LOG_CODE_IN_USE) != NULL; }

int AwayAfterRefusal(const LoggedDevice* device) {
    return device->away && !device->firmware && !device->opened &&
           (HeldAtRefusal(device) || strstr(device->refusal, LUMO_LOG_CODE_NO_DEVICE) != NULL);
}

/* Those away after a refusal; of those, with `held`, only the ones another program held. */
static int CountAwayAfterRefusal(const RunLog* log, int held) {
    size_t i;
    int away = 0;
    for (i = 0; i < log->count; ++i)
        away += AwayAfterRefusal(&log->devices[i]) && (!held || HeldAtRefusal(&log->devices[i]));
    return away;
}

int AwayAfterRefusals(const RunLog* log) { return CountAwayAfterRefusal(log, 0); }
int AwayAfterHeld(const RunLog* log) { return CountAwayAfterRefusal(log, 1); }

int LeftTheBus(const LoggedDevice* device) {
    return device->away && device->tried && !device->firmware && !AwayAfterRefusal(device);
}

int LeftAfterOpening(const RunLog* log) {
    size_t i;
    int left = 0;
    for (i = 0; i < log->count; ++i) left += LeftTheBus(&log->devices[i]) && log->devices[i].opened;
    return left;
}

int LoggedRefusal(const RunLog* log, const char* file, char* reason, size_t size) {
    const size_t fileLength = strlen(file);
    char *text = NULL, *cursor = NULL, *end = NULL;
    char* line;
    ssize_t length;
    int found = 0;
    if (ReadRunText(log, &text, &cursor, &end) != 0) return 0;
    while ((line = NextLine(&cursor, end, &length)) != NULL) {
        const char* message = LogMessage(line, length);
        if (message == NULL) continue;
        if (strncmp(message, file, fileLength) != 0 || message[fileLength] != ':') continue;
        snprintf(reason, size, "%s", message);
        found = 1;
    }
    free(text);
    return found;
}

void FreeRunLog(RunLog* log) {
    free(log->devices);
    log->devices = NULL;
    log->count = log->capacity = 0;
}

/* ---- The USB listing ---- */

int RealUsbBus(void) {
    const char* backend = getenv("LUMO4_USB_BACKEND");
    return backend == NULL || strcmp(backend, "libusb") == 0;
}

void ListType(int32_t type, Listing* listing) {
    int32_t i;
    memset(listing, 0, sizeof *listing);
    listing->count = lumoGetDeviceTypeOptions(type);
    for (i = 0; i < listing->count && i < MaxUsb; ++i) {
        listing->entries[i].option = lumoGetDeviceTypeOption(type, i);
        lumoGetDeviceTypeOptionNameA(type, i, listing->entries[i].name, TextSize);
    }
}

static int SameListing(const Listing* a, const Listing* b) {
    int32_t i;
    if (a->count != b->count) return 0;
    for (i = 0; i < a->count && i < MaxUsb; ++i)
        if (a->entries[i].option != b->entries[i].option || strcmp(a->entries[i].name, b->entries[i].name) != 0)
            return 0;
    return 1;
}

static long long MonotonicMs(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

static void PauseMs(long ms) {
    struct timespec pause;
    pause.tv_sec = ms / 1000;
    pause.tv_nsec = ms % 1000 * 1000000L;
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) continue;
}

enum { Settled = 1, NoBackend = 2 };

/* Locations away for a firmware download: this run's own, or one another program's explains. */
static int AwayForDownload(const RunLog* log) { return AwayAfterFirmware(log) + AwayAfterRefusals(log); }

/* Re-lists with short pauses until the listing has not changed for SettleMs, no device is away
 * for a firmware download (whoever made it) and this run's log could be read whole (the mark
 * written then is found); 0 when SettleBoundMs passed first, NoBackend at once when the log says
 * that the USB backend could not start. A device coming back counts as a change: it joins the
 * listing only once it has been opened, which follows its arrival by up to a few seconds. */
static int SettleOnWallClock(RunLog* log, int32_t type, Listing* listing) {
    const long long start = MonotonicMs();
    long long changed = start;
    int wasAway = -1;
    Listing again;
    for (;;) {
        const long long now = MonotonicMs();
        int away;
        ReadRunLog(log);
        if (log->backend[0] != '\0' && listing->count <= 0) {
            MarkRunLog(log);
            if (log->readable) return NoBackend;
        }
        away = AwayForDownload(log);
        if (wasAway >= 0 && away != wasAway) changed = now;
        wasAway = away;
        if (log->readable && now - changed >= SettleMs && away == 0) {
            /* The mark's call, and the take after it, deliver what arrived meanwhile: the listing
             * and the log must still agree after both, or a spectrometer opened at the mark would
             * be in the log and not in the listing. */
            const long events = log->events;
            int same;
            MarkRunLog(log);
            ListType(type, &again);
            same = SameListing(listing, &again);
            if (log->readable && AwayForDownload(log) == 0 && log->events == events && same) return Settled;
            if (!same) *listing = again;
            if (!same || log->events != events) changed = MonotonicMs();
        }
        if (now - start >= SettleBoundMs) return 0;
        PauseMs(RelistPauseMs);
        ListType(type, &again);
        if (!SameListing(listing, &again)) {
            *listing = again;
            changed = MonotonicMs();
        }
    }
}

int AwaitLeftAfterOpening(RunLog* log, int count) {
    const long long start = MonotonicMs();
    Listing listing;
    for (;;) {
        ListType(InterfaceTypeUSB, &listing);
        ReadRunLog(log);
        if (LeftAfterOpening(log) >= count || !RealUsbBus() || MonotonicMs() - start >= SettleMs) break;
        PauseMs(RelistPauseMs);
    }
    MarkRunLog(log);
    return log->readable && LeftAfterOpening(log) >= count;
}

void ListUsbUntilStable(RunLog* log, int usb, Listing* listing) {
    const int32_t type = InterfaceTypeUSB;
    ListType(type, listing);
    if (RealUsbBus() && usb) {
        Print("type %d waiting for the listing to stay unchanged for %d s (at most %d s)\n", (int)type,
               SettleMs / 1000, SettleBoundMs / 1000);
        const int settled = SettleOnWallClock(log, type, listing);
        if (settled == NoBackend) {
            Print("type %d listing not waited for: the USB backend could not start\n", (int)type);
        } else if (settled == Settled) {
            Print("type %d listing unchanged for %d s\n", (int)type, SettleMs / 1000);
        } else {
            MarkRunLog(log); /* what the log says at the wait's end */
            if (!log->readable)
                Print("type %d listing taken for %d s: this run's lines of the library's log cannot be read\n",
                       (int)type, SettleBoundMs / 1000);
            else if (AwayForDownload(log) > 0) {
                if (AwayAfterFirmware(log) > 0)
                    Print("type %d spectrometers not back after their firmware download within %d s: %d\n", (int)type,
                          SettleBoundMs / 1000, AwayAfterFirmware(log));
                if (AwayAfterHeld(log) > 0)
                    Print("type %d spectrometers not back within %d s after leaving the bus while another program held "
                          "them: %d\n",
                          (int)type, SettleBoundMs / 1000, AwayAfterHeld(log));
                if (AwayAfterRefusals(log) > AwayAfterHeld(log))
                    Print("type %d spectrometers not back within %d s after leaving the bus as they were being opened: "
                          "%d\n",
                          (int)type, SettleBoundMs / 1000, AwayAfterRefusals(log) - AwayAfterHeld(log));
            } else
                Print("type %d listing still changing after %d s\n", (int)type, SettleBoundMs / 1000);
        }
    } else {
        Listing again;
        int listings = 1;
        for (;;) {
            ListType(type, &again);
            if (SameListing(listing, &again) || listings == MaxListings) break;
            *listing = again;
            ++listings;
        }
        if (usb) MarkRunLog(log);
        Print("type %d listings until stable: %d\n", (int)type, listings);
    }
}
