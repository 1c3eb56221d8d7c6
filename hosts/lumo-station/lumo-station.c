/*
 * lumo-station: the station's spectrometer host program. It drives libLUMO4 through its C
 * interface alone, stage by stage: the library, the interface types, the demo device and every
 * USB spectrometer the library lists. Its fixtures, spectra and the library's log go into one
 * output folder.
 *
 * Standard output is one section per stage and "name: value" lines with fixed precision;
 * nothing in it depends on the wall clock, so two runs print the same apart from the output
 * folder. Only where the devices are real does the program wait on the wall clock, for
 * spectrometers coming back after a firmware download (see SettleMs). Exit code 0 when every
 * checked call answered as expected; otherwise the stage, the call, its code and the code's text
 * go to standard error and the program exits 1 after freeing its devices; 1 too when a
 * spectrometer that left for its firmware was not back within the wait, named after the others
 * were measured; 2 for a bad command line.
 */
#define _XOPEN_SOURCE 700

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "capi/LUMO4.h"

enum { ExitDone = 0, ExitFailed = 1, ExitUsage = 2 };
enum { MaxUsb = 16, TextSize = 512, PathSize = 4096 };
/* Arrivals are delivered at every call, and a spectrometer that needs its firmware arrives a
 * second time once it runs: the USB listing is taken again until it stops changing. On the
 * simulated bus the device is back within the request that starts its firmware, so two equal
 * takes suffice. Real devices come back about a second after the download (longer when the
 * backend rescans without hot-plug, once a second): there the listing counts as stable once it
 * has not changed for SettleMs on the wall clock, taken again every RelistPauseMs (each take
 * delivers the arrivals), and the wait ends after SettleBoundMs however the listing changes.
 * A device that left after its firmware download is not in the listing while it is away, so the
 * wait also lasts while this run's log shows one away (see AwayAfterFirmware). */
enum { MaxListings = 10, SettleMs = 3000, SettleBoundMs = 15000, RelistPauseMs = 100 };

typedef struct {
    int32_t option;         /* the type option: the serial number as an integer */
    char name[TextSize];    /* the type option's name: the serial text */
} UsbEntry;

typedef struct {
    int32_t count;          /* lumoGetDeviceTypeOptions, or its error code */
    UsbEntry entries[MaxUsb];
} Listing;

/* A location as this run's log names it, from its arrival and removal lines. */
enum { LocationSize = 64 };
typedef struct {
    char location[LocationSize];
    int firmware; /* its last arrival was followed by "Loading Firmware" */
    int away;     /* its last line is its removal */
} LoggedDevice;

typedef struct {
    LoggedDevice* devices;
    size_t count, capacity;
} LoggedBus;

typedef struct {
    char out[PathSize];     /* the output folder, absolute, without a trailing "/" */
    int demoOnly;
    const char* stage;      /* the stage running, for failure reports */
    int32_t demo;           /* device handles, -1 when none is held */
    int32_t usb;
    int32_t demoDead;       /* the demo device's visible pixels: the first, and how many */
    int32_t demoVisible;
    Listing usbList;
    char log[PathSize];     /* the library's log file, and its size before this run wrote to it */
    long logStart;
    LoggedBus logged;       /* where the devices are real: the locations of this run's log */
    int away;               /* how many of them were still away after the wait */
} Station;

/* ---- Reporting ---- */

static const char* ErrorText(int32_t code, char* buffer, int32_t size) {
    return lumoGetErrorMessageA(code, buffer, size);
}

static void Section(Station* st, const char* name) {
    printf("%s== %s ==\n", st->stage ? "\n" : "", name);
    st->stage = name;
}

/* A failure that is no call's code: what went wrong, in words. */
static int Failure(const Station* st, const char* what) {
    fprintf(stderr, "lumo-station: %s: %s\n", st->stage ? st->stage : "start", what);
    return 0;
}

/* 1 when the call answered `expected`; else its code and text go to standard error. */
static int Check(const Station* st, const char* call, int32_t code, int32_t expected) {
    char text[TextSize];
    if (code == expected) return 1;
    fprintf(stderr, "lumo-station: %s: %s returned %d (%s), expected %d\n", st->stage, call, (int)code,
            ErrorText(code, text, sizeof text), (int)expected);
    return 0;
}

/* ---- Files ---- */

static int PathIn(const Station* st, const char* name, char* path) {
    const int n = snprintf(path, PathSize, "%s/%s", st->out, name);
    if (n < 0 || n >= PathSize) return Failure(st, "the output folder's path is too long");
    return 1;
}

static int WriteText(const Station* st, const char* path, const char* text) {
    FILE* file = fopen(path, "w");
    int ok = file != NULL && fputs(text, file) >= 0;
    if (file != NULL && fclose(file) != 0) ok = 0;
    if (!ok) {
        char what[PathSize + 64];
        snprintf(what, sizeof what, "cannot write %s: %s", path, strerror(errno));
        return Failure(st, what);
    }
    return 1;
}

/* Removes a file made by an earlier run; one that is not there is no failure. */
static int RemoveOld(const Station* st, const char* path) {
    if (remove(path) == 0 || errno == ENOENT) return 1;
    {
        char what[PathSize + 64];
        snprintf(what, sizeof what, "cannot remove %s: %s", path, strerror(errno));
        return Failure(st, what);
    }
}

/* Makes the folder and the folders above it that are missing. */
static int MakeFolders(const char* folder) {
    char path[PathSize];
    const size_t length = strlen(folder);
    size_t i;
    struct stat info;
    if (length == 0 || length >= sizeof path) {
        errno = length == 0 ? ENOENT : ENAMETOOLONG;
        return 0;
    }
    strcpy(path, folder);
    for (i = 1; i < length; ++i) {
        if (path[i] != '/') continue;
        path[i] = '\0';
        if (mkdir(path, 0777) != 0 && errno != EEXIST) return 0;
        path[i] = '/';
    }
    if (mkdir(path, 0777) != 0 && errno != EEXIST) return 0;
    if (stat(path, &info) != 0) return 0;
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return 0;
    }
    return 1;
}

/* A serial text as a file-name part: letters, digits, ".", "-" and "_" stay, others become "_". */
static void FileNamePart(const char* text, char* part, size_t size) {
    size_t i;
    for (i = 0; text[i] != '\0' && i + 1 < size; ++i) {
        const char c = text[i];
        const int keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                         c == '.' || c == '-' || c == '_';
        part[i] = keep ? c : '_';
    }
    part[i] = '\0';
}

/* ---- The library's log ---- */

/* The log at the first line this run added; NULL when it cannot be read. */
static FILE* OpenRunLog(const Station* st) {
    FILE* log = fopen(st->log, "r");
    struct stat info;
    if (log == NULL) return NULL;
    /* A log that shrank was moved to its backup and begun again in this run. */
    if (fstat(fileno(log), &info) == 0 && info.st_size >= st->logStart) fseek(log, st->logStart, SEEK_SET);
    return log;
}

/* A log line's message, after its "<date> <time>: ", without the line end; NULL for none. */
static char* LogMessage(char* line, ssize_t length) {
    char* message = strstr(line, ": ");
    if (message == NULL) return NULL;
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = '\0';
    return message + 2;
}

/* The device at a location, added when `add` and it is new; NULL when not there or no memory. */
static LoggedDevice* LoggedAt(LoggedBus* bus, const char* location, int add) {
    size_t i;
    for (i = 0; i < bus->count; ++i)
        if (strcmp(bus->devices[i].location, location) == 0) return &bus->devices[i];
    if (!add) return NULL;
    if (bus->count == bus->capacity) {
        const size_t capacity = bus->capacity == 0 ? 8 : bus->capacity * 2;
        LoggedDevice* grown = realloc(bus->devices, capacity * sizeof *grown);
        if (grown == NULL) return NULL;
        bus->devices = grown;
        bus->capacity = capacity;
    }
    memset(&bus->devices[bus->count], 0, sizeof *bus->devices);
    snprintf(bus->devices[bus->count].location, LocationSize, "%s", location);
    return &bus->devices[bus->count++];
}

/* How many locations of this run's log are away after their firmware download: the device's
 * last arrival was followed by "Loading Firmware" (which names no location: it belongs to the
 * arrival before it) and its last line is its removal. A log that cannot be read shows none. */
static int AwayAfterFirmware(Station* st) {
    static const char Marker[] = " @ Location ";
    LoggedBus* bus = &st->logged;
    FILE* log = OpenRunLog(st);
    char* line = NULL;
    size_t capacity = 0;
    ssize_t length;
    long last = -1; /* the device of the last arrival */
    int away = 0;
    size_t i;
    bus->count = 0;
    if (log == NULL) return 0;
    while ((length = getline(&line, &capacity, log)) > 0) {
        const char* message = LogMessage(line, length);
        const int arrival = message != NULL && strncmp(message, "ARRIVAL of ", 11) == 0;
        const char* location;
        LoggedDevice* device;
        if (message == NULL) continue;
        if (strcmp(message, "Loading Firmware") == 0) {
            if (last >= 0) bus->devices[last].firmware = 1;
            continue;
        }
        if (!arrival && strncmp(message, "REMOVAL of ", 11) != 0) continue;
        location = strstr(message, Marker);
        if (location == NULL) continue;
        location += sizeof Marker - 1;
        /* NULL: a removal of a device this run never saw arrive (or no memory for a new one) */
        device = LoggedAt(bus, location, arrival);
        if (device == NULL) continue;
        device->away = !arrival;
        if (arrival) {
            device->firmware = 0;
            last = (long)(device - bus->devices);
        }
    }
    free(line);
    fclose(log);
    for (i = 0; i < bus->count; ++i) away += bus->devices[i].firmware && bus->devices[i].away;
    return away;
}

/* ---- Fixtures ---- */

static const char* const FilterNames =
    "[DensityFilter]\n"
    "0=Open\n"
    "1=ND 0.3\n"
    "2=ND 0.6\n"
    "3=ND 1.0\n"
    "4=ND 1.3\n"
    "5=ND 2.0\n"
    "6=ND 2.3\n"
    "7=ND 3.0\n";

/* The demo device's configuration; the calibration is made by the program each run. */
static int WriteDemoFixtures(const Station* st) {
    char path[PathSize];
    char text[2048];
    snprintf(text, sizeof text,
             "[Spectrometer]\n"
             "Type=LUMO7CT\n"
             "SerialNumber=DEMO-0001\n"
             "Pixel=1024\n"
             "DeadPixel=0\n"
             "ActivePixel=1024\n"
             "ADC_BITS=15\n"
             "IntTimeMin=10\n"
             "IntTimeMax=10000\n"
             "Shutter=1\n"
             "Filter=1\n"
             "\n"
             "[Wavelength Calibration]\n"
             "C0=300\n"
             "C1=0.5\n"
             "\n"
             "%s",
             FilterNames);
    if (!PathIn(st, "demo.ini", path) || !WriteText(st, path, text)) return 0;
    printf("configuration file: %s\n", path);
    return PathIn(st, "demo_calibration.krd", path) && RemoveOld(st, path);
}

/* A USB spectrometer's configuration: the geometry of the shipped devices file, a filter wheel
 * and a shutter, and no serial number, so the device's own serial reaches the calibration. */
static int WriteUsbFixtures(const Station* st, const char* base) {
    char name[TextSize + 32];
    char path[PathSize];
    char text[2048];
    snprintf(text, sizeof text,
             "[Spectrometer]\n"
             "Pixel=2048\n"
             "Filter=1\n"
             "Shutter=1\n"
             "\n"
             "[Wavelength Calibration]\n"
             "C0=380\n"
             "C1=0.2\n"
             "\n"
             "%s",
             FilterNames);
    snprintf(name, sizeof name, "%s.ini", base);
    if (!PathIn(st, name, path) || !WriteText(st, path, text)) return 0;
    printf("configuration file: %s\n", path);
    snprintf(name, sizeof name, "%s_calibration.krd", base);
    return PathIn(st, name, path) && RemoveOld(st, path);
}

/* ---- Calls ---- */

static int SetMpid(const Station* st, int32_t handle, int32_t mpid, double value) {
    char call[64];
    snprintf(call, sizeof call, "lumoSetMeasurementParameter(mpid %d)", (int)mpid);
    return Check(st, call, lumoSetMeasurementParameter(handle, mpid, value), 0);
}

static int SetDpid(const Station* st, int32_t handle, int32_t dpid, double value) {
    char call[64];
    snprintf(call, sizeof call, "lumoSetDeviceParameter(dpid %d)", (int)dpid);
    return Check(st, call, lumoSetDeviceParameter(handle, dpid, value), 0);
}

static int SetDpidText(const Station* st, int32_t handle, int32_t dpid, const char* text) {
    char call[64];
    snprintf(call, sizeof call, "lumoSetDeviceParameterStringA(dpid %d)", (int)dpid);
    return Check(st, call, lumoSetDeviceParameterStringA(handle, dpid, text), 0);
}

static int GetDpidText(const Station* st, int32_t handle, int32_t dpid, char* text, int32_t size) {
    char call[64];
    snprintf(call, sizeof call, "lumoGetDeviceParameterStringA(dpid %d)", (int)dpid);
    return Check(st, call, lumoGetDeviceParameterStringA(handle, dpid, text, size), 0);
}

/* A numeric parameter that cannot be negative: a negative answer is the call's error code. */
static int GetCount(const Station* st, const char* call, double value, int32_t* count) {
    if (value < 0) return Check(st, call, (int32_t)value, 0);
    *count = (int32_t)value;
    return 1;
}

/* A W text narrowed unit by unit, as the library narrows: units above 255 become "?". */
static void Narrow(const uint16_t* wide, char* text, size_t size) {
    size_t i;
    for (i = 0; wide[i] != 0 && i + 1 < size; ++i) text[i] = wide[i] < 256 ? (char)wide[i] : '?';
    text[i] = '\0';
}

/* ---- Device steps that the demo and the USB spectrometers share ---- */

static const char* const CalibrationUnit = "W/(sr nm)";

/* Configuration and calibration are named absolute. The calibration is not there yet, so the
 * first initialisation answers ErrorNoCalibrationFile; a flat calibration in the unit is saved
 * and the second initialisation loads it. */
static int Bootstrap(const Station* st, int32_t handle, const char* base) {
    char name[TextSize + 32];
    char config[PathSize];
    char calibration[PathSize];
    int32_t code;
    snprintf(name, sizeof name, "%s.ini", base);
    if (!PathIn(st, name, config)) return 0;
    snprintf(name, sizeof name, "%s_calibration.krd", base);
    if (!PathIn(st, name, calibration)) return 0;
    if (!SetDpidText(st, handle, DpidConfigFileName, config) ||
        !SetDpidText(st, handle, DpidCalibrationFileName, calibration))
        return 0;
    code = lumoInitialize(handle, 0);
    printf("lumoInitialize: %d\n", (int)code);
    if (!Check(st, "lumoInitialize without a calibration", code, ErrorNoCalibrationFile)) return 0;
    if (!SetDpidText(st, handle, DpidCalibrationUnit, CalibrationUnit)) return 0;
    lumoSaveCalibrationA(handle, calibration);
    code = lumoGetError(handle);
    printf("lumoSaveCalibrationA, lumoGetError: %d\n", (int)code);
    if (!Check(st, "lumoSaveCalibrationA", code, 0)) return 0;
    printf("calibration file: %s\n", calibration);
    code = lumoInitialize(handle, 0);
    printf("lumoInitialize: %d\n", (int)code);
    return Check(st, "lumoInitialize", code, 0);
}

/* The device's texts and geometry. */
static int Describe(const Station* st, int32_t handle, int32_t* dead, int32_t* visible) {
    char text[TextSize];
    int32_t pixels = 0;
    int32_t maxCounts = 0;
    int32_t code;
    if (lumoGetSerialNumberA(handle, text, sizeof text) == NULL)
        return Check(st, "lumoGetSerialNumberA", lumoGetError(handle), 0);
    printf("serial number: \"%s\"\n", text);
    code = lumoGetSerialNumberExA(handle, 2, text, sizeof text);
    if (!Check(st, "lumoGetSerialNumberExA(2)", code, 0)) return 0;
    printf("information: \"%s\"\n", text);
    if (!GetCount(st, "lumoGetDeviceParameter(dpid 105)", lumoGetDeviceParameter(handle, DpidPixels), &pixels) ||
        !GetCount(st, "lumoGetDeviceParameter(dpid 103)", lumoGetDeviceParameter(handle, DpidDeadPixels), dead) ||
        !GetCount(st, "lumoGetDeviceParameter(dpid 104)", lumoGetDeviceParameter(handle, DpidVisiblePixels),
                  visible) ||
        !GetCount(st, "lumoGetDeviceParameter(dpid 108)", lumoGetDeviceParameter(handle, DpidMaxCounts),
                  &maxCounts))
        return 0;
    printf("pixels: %d\n", (int)pixels);
    printf("dead pixels: %d\n", (int)*dead);
    printf("visible pixels: %d\n", (int)*visible);
    printf("MaxCounts: %d\n", (int)maxCounts);
    if (*visible < 1 || *dead + *visible > pixels) return Failure(st, "the visible pixels lie outside the sensor");
    printf("wavelengths: %.1f .. %.1f nm\n", lumoPixelToNm(handle, *dead),
           lumoPixelToNm(handle, *dead + *visible - 1));
    return 1;
}

/* A dark measurement behind the closed shutter, then an auto-ranged measurement. */
static int Measure(const Station* st, int32_t handle) {
    double age;
    lumoSetOptionsOnOff(handle, OptionAutorangeMeasurement, 1);
    if (!SetMpid(st, handle, MpidIntegrationTime, 100) || !SetMpid(st, handle, MpidAccumulations, 1) ||
        !SetMpid(st, handle, MpidAutoIntegrationMinLevel, 50) ||
        !SetMpid(st, handle, MpidAutoIntegrationMaxLevel, 100))
        return 0;
    lumoSetShutter(handle, ShutterClosed);
    if (!Check(st, "lumoMeasureDarkCurrent", lumoMeasureDarkCurrent(handle), 0)) return 0;
    lumoSetShutter(handle, ShutterOpen);
    if (!Check(st, "lumoMeasure", lumoMeasure(handle), 0)) return 0;
    printf("integration time: %.0f ms\n", lumoGetMeasurementParameter(handle, MpidIntegrationTime));
    printf("peak count: %.0f\n", lumoGetMeasurementParameter(handle, MpidMaxAdcValue));
    printf("relative saturation: %.1f %%\n", lumoGetMeasurementParameter(handle, MpidRelativeSaturation));
    /* The age is wall time where the bus is not simulated: only its bound is printed. */
    age = lumoGetMeasurementParameter(handle, MpidBackgroundAge);
    if (age < 0) return Failure(st, "no background after the dark measurement");
    printf("background age: %s\n", age < 1000 ? "under 1 s" : "1 s or more");
    return 1;
}

/* The spectrum as a spectrum file and, beside it, as CSV rows of the visible pixels. */
static int SaveSpectrum(const Station* st, int32_t handle, const char* base, int32_t dead, int32_t visible) {
    char name[TextSize + 32];
    char path[PathSize];
    char unit[TextSize];
    FILE* csv;
    int32_t pixel;
    int ok;
    snprintf(name, sizeof name, "%s_spectrum.krd", base);
    if (!PathIn(st, name, path)) return 0;
    if (!Check(st, "lumoSaveSpectrumA", lumoSaveSpectrumA(handle, path), 0)) return 0;
    printf("spectrum file: %s\n", path);
    if (!GetDpidText(st, handle, DpidCalibrationUnit, unit, sizeof unit)) return 0;
    snprintf(name, sizeof name, "%s_spectrum.csv", base);
    if (!PathIn(st, name, path)) return 0;
    csv = fopen(path, "w");
    ok = csv != NULL && fprintf(csv, "pixel,wavelength (nm),value (%s)\n", unit) > 0;
    for (pixel = dead; ok && pixel < dead + visible; ++pixel)
        ok = fprintf(csv, "%d,%.3f,%.6g\n", (int)pixel, lumoGetXArray(handle, pixel), lumoGetData(handle, pixel)) > 0;
    if (csv != NULL && fclose(csv) != 0) ok = 0;
    if (!ok) return Failure(st, "cannot write the spectrum's CSV file");
    printf("spectrum table: %s\n", path);
    return 1;
}

/* ---- Stages ---- */

static int StageLibrary(Station* st) {
    char text[PathSize];
    struct stat info;
    Section(st, "Library");
    printf("lumoGetDLLFileNameA: %s\n", lumoGetDLLFileNameA(text, sizeof text));
    printf("lumoGetDLLVersionNumberA: %s\n", lumoGetDLLVersionNumberA(text, sizeof text));
    if (strcmp(text, "N/A") != 0) return Failure(st, "the library's version text is not \"N/A\"");
    /* Logging works with any handle: failures and saturation warnings into the output folder,
     * one backup when the file grows too big. */
    if (!PathIn(st, "lumo_Log.txt", st->log) || !SetDpid(st, -1, DpidDebugLogLevel, 2) ||
        !SetDpidText(st, -1, DpidLogFileName, st->log) || !SetDpid(st, -1, DpidBakFileMode, 1))
        return 0;
    /* The log grows across runs; only what this run adds is searched for the bus's refusal. */
    st->logStart = stat(st->log, &info) == 0 ? (long)info.st_size : 0;
    printf("log level: %.0f\n", lumoGetDeviceParameter(-1, DpidDebugLogLevel));
    printf("log file: %s\n", st->log);
    return 1;
}

static void ListType(int32_t type, Listing* listing) {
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

/* Where the devices are real: LUMO4_USB_BACKEND unset or "libusb", as the library chooses. */
static int RealUsbBus(void) {
    const char* backend = getenv("LUMO4_USB_BACKEND");
    return backend == NULL || strcmp(backend, "libusb") == 0;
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

/* Re-lists with short pauses until the listing has not changed for SettleMs and no device is
 * away after its firmware download; 0 when SettleBoundMs passed first, with st->away of them
 * still away after the last take. A device coming back counts as a change: it joins the listing
 * only once it has been opened, which follows its arrival by up to a few seconds. */
static int SettleOnWallClock(Station* st, int32_t type, Listing* listing) {
    const long long start = MonotonicMs();
    long long changed = start;
    int wasAway = -1;
    Listing again;
    for (;;) {
        const long long now = MonotonicMs();
        st->away = AwayAfterFirmware(st);
        if (wasAway >= 0 && st->away != wasAway) changed = now;
        wasAway = st->away;
        if (now - changed >= SettleMs && st->away == 0) return 1;
        if (now - start >= SettleBoundMs) return 0;
        PauseMs(RelistPauseMs);
        ListType(type, &again);
        if (!SameListing(listing, &again)) {
            *listing = again;
            changed = MonotonicMs();
        }
    }
}

/* The USB listing, taken again until it stops changing (see SettleMs); only the demo device is
 * driven with --demo-only, so nothing waits for real devices then. */
static void ListUsbUntilStable(Station* st, Listing* listing) {
    const int32_t type = InterfaceTypeUSB;
    ListType(type, listing);
    if (RealUsbBus() && !st->demoOnly) {
        printf("type %d waiting for the listing to stay unchanged for %d s (at most %d s)\n", (int)type,
               SettleMs / 1000, SettleBoundMs / 1000);
        fflush(stdout);
        if (SettleOnWallClock(st, type, listing))
            printf("type %d listing unchanged for %d s\n", (int)type, SettleMs / 1000);
        else if (st->away > 0)
            printf("type %d spectrometers not back after their firmware download within %d s: %d\n", (int)type,
                   SettleBoundMs / 1000, st->away);
        else
            printf("type %d listing still changing after %d s\n", (int)type, SettleBoundMs / 1000);
        fflush(stdout); /* the wait's end shows when it ends */
    } else {
        Listing again;
        int listings = 1;
        for (;;) {
            ListType(type, &again);
            if (SameListing(listing, &again) || listings == MaxListings) break;
            *listing = again;
            ++listings;
        }
        printf("type %d listings until stable: %d\n", (int)type, listings);
    }
}

static int StageInterfaceTypes(Station* st) {
    const int32_t types = lumoGetDeviceTypes();
    int32_t type;
    Section(st, "Interface types");
    printf("lumoGetDeviceTypes: %d\n", (int)types);
    if (!Check(st, "lumoGetDeviceTypes", types, 6)) return 0;
    for (type = 0; type < types; ++type) {
        char name[TextSize];
        Listing listing;
        int32_t i;
        lumoGetDeviceTypeNameA(type, name, sizeof name);
        printf("type %d name: \"%s\"\n", (int)type, name);
        if (type == InterfaceTypeDemo) {
            uint16_t wide[TextSize];
            char narrowed[TextSize];
            lumoGetDeviceTypeNameW(type, wide, TextSize);
            Narrow(wide, narrowed, sizeof narrowed);
            printf("type %d name (W): \"%s\"\n", (int)type, narrowed);
            if (strcmp(narrowed, name) != 0) return Failure(st, "lumoGetDeviceTypeNameW differs from the A form");
        }
        if (type == InterfaceTypeUSB) {
            ListUsbUntilStable(st, &listing);
            st->usbList = listing;
        } else {
            ListType(type, &listing);
        }
        if (listing.count < 0 && listing.count != ErrorInvalidParameter)
            return Check(st, "lumoGetDeviceTypeOptions", listing.count, ErrorInvalidParameter);
        printf("type %d options: %d\n", (int)type, (int)listing.count);
        if (listing.count > MaxUsb) return Failure(st, "more type options than the program can hold");
        for (i = 0; i < listing.count; ++i)
            printf("type %d option %d: %d \"%s\"\n", (int)type, (int)i, (int)listing.entries[i].option,
                   listing.entries[i].name);
    }
    return 1;
}

static int StageDemoDevice(Station* st) {
    Section(st, "Demo device");
    if (!WriteDemoFixtures(st)) return 0;
    st->demo = lumoCreateDevice();
    printf("lumoCreateDevice: %d\n", (int)st->demo);
    if (st->demo < 0) {
        const int32_t code = st->demo;
        st->demo = -1;
        return Check(st, "lumoCreateDevice", code, 0);
    }
    return Bootstrap(st, st->demo, "demo") && Describe(st, st->demo, &st->demoDead, &st->demoVisible);
}

static int StageDemoMeasurement(Station* st) {
    enum { MaxPolls = 1000 };
    int polls = 0;
    int32_t has = 0;
    Section(st, "Demo measurement");
    if (!Measure(st, st->demo)) return 0;
    /* The split acquisition. */
    if (!Check(st, "lumoStart", lumoStart(st->demo), 0)) return 0;
    while (polls < MaxPolls && (has = lumoFIFOHasData(st->demo)) == 0) ++polls;
    if (!Check(st, "lumoFIFOHasData", has, 1)) return 0;
    printf("lumoFIFOHasData: 1 after %d polls\n", polls);
    if (!Check(st, "lumoGetFIFOData", lumoGetFIFOData(st->demo), 0)) return 0;
    printf("split acquisition peak count: %.0f\n", lumoGetMeasurementParameter(st->demo, MpidMaxAdcValue));
    return 1;
}

static int StageDemoColour(Station* st) {
    const int32_t h = st->demo;
    double x = 0, y = 0, z = 0, u = 0, vPrime = 0, v = 0, X = 0, Y = 0, Z = 0;
    double cct, peakNm = 0, peakValue = 0, integral = 0, dominant = 0, purity = 0;
    char unit[TextSize];
    int32_t code;
    int i;
    Section(st, "Demo colour");
    if (!SetMpid(st, h, MpidCRIMode, 1)) return 0;
    if (!Check(st, "lumoColorMetric", lumoColorMetric(h), 0)) return 0;
    cct = lumoGetCCT(h);
    code = lumoCalculateCRI(h);
    if (!Check(st, "lumoCalculateCRI", code, cct >= 1800 && cct <= 25000 ? 0 : ErrorCRI)) return 0;
    lumoGetColorCoordinates(h, &x, &y, &z, &u, &vPrime, &v);
    lumoGetTriStimulus(h, &X, &Y, &Z);
    printf("x: %.4f\ny: %.4f\nu': %.4f\nv': %.4f\n", x, y, u, vPrime);
    printf("X: %.6g\nY: %.6g\nZ: %.6g\n", X, Y, Z);
    printf("CCT: %.0f K\n", cct);
    printf("Planck distance: %.5f\n", lumoGetExtendedColorValues(h, ColorValuePlanckDistance));
    printf("lumoCalculateCRI: %d\n", (int)code);
    printf("Ra: %.1f\n", lumoGetCRI(h, 0));
    for (i = 1; i <= 8; ++i) printf("R%d: %.1f\n", i, lumoGetCRI(h, i));
    lumoGetPeak(h, &peakNm, &peakValue);
    printf("peak: %.2f nm, %.6g\n", peakNm, peakValue);
    printf("centroid: %.2f nm\n", lumoGetCentroid(h));
    printf("FWHM: %.2f nm\n", lumoGetWidthEx(h, WidthInner));
    printf("FWHM edges: %.2f .. %.2f nm\n", lumoGetWidthEx(h, WidthInnerLeft), lumoGetWidthEx(h, WidthInnerRight));
    printf("outer width: %.2f nm\n", lumoGetWidthEx(h, WidthOuter));
    lumoGetRadIntA(h, &integral, unit, sizeof unit);
    printf("radiometric integral: %.6g %s\n", integral, unit);
    lumoGetPhotIntA(h, &integral, unit, sizeof unit);
    printf("photometric integral: %.6g %s\n", integral, unit);
    printf("UVA: %.6g\nUVB: %.6g\nUVC: %.6g\nVIS: %.6g\n", lumoGetExtendedColorValues(h, ColorValueUVA),
           lumoGetExtendedColorValues(h, ColorValueUVB), lumoGetExtendedColorValues(h, ColorValueUVC),
           lumoGetExtendedColorValues(h, ColorValueVIS));
    if (!Check(st, "cmXYToDominantWavelength", cmXYToDominantWavelength(x, y, 0, 0, &dominant, &purity), 0)) return 0;
    printf("dominant wavelength: %.2f nm\npurity: %.4f\n", dominant, purity);
    return 1;
}

static int StageDemoFiles(Station* st) {
    const int32_t h = st->demo;
    char path[PathSize];
    uint32_t track;
    int32_t code;
    Section(st, "Demo files");
    if (!SaveSpectrum(st, h, "demo", st->demoDead, st->demoVisible)) return 0;
    /* Multitrack: three tracks into a file and back. */
    if (!PathIn(st, "demo_tracks.mtd", path)) return 0;
    if (!Check(st, "lumoMultiTrackInit", lumoMultiTrackInit(h, 3), 0)) return 0;
    lumoMultiTrackCopySet(h);
    for (track = 0; track < 3; ++track)
        if (!Check(st, "lumoMultiTrackReadData", lumoMultiTrackReadData(h, track), 0)) return 0;
    if (!Check(st, "lumoMultiTrackSaveDataA", lumoMultiTrackSaveDataA(h, path), 0) ||
        !Check(st, "lumoMultiTrackDone", lumoMultiTrackDone(h), 0))
        return 0;
    printf("multitrack file: %s\n", path);
    code = lumoMultiTrackLoadDataA(h, path);
    printf("lumoMultiTrackLoadDataA: %d\n", (int)code);
    if (!Check(st, "lumoMultiTrackLoadDataA", code, 3)) return 0;
    code = (int32_t)lumoMultiTrackCount(h);
    printf("lumoMultiTrackCount: %d\n", (int)code);
    if (!Check(st, "lumoMultiTrackCount", code, 3)) return 0;
    if (!Check(st, "lumoMultiTrackCopyData", lumoMultiTrackCopyData(h, 1), 0)) return 0;
    printf("track 1 peak count: %.0f\n", lumoGetMeasurementParameter(h, MpidMaxAdcValue));
    return Check(st, "lumoMultiTrackDone", lumoMultiTrackDone(h), 0);
}

/* Errors as a host sees them: the code, the device's last error and the code's text. */
static int StageErrors(Station* st) {
    enum { BadHandle = 999 };
    char text[TextSize];
    uint16_t wide[TextSize];
    char narrowed[TextSize];
    int32_t code;
    Section(st, "Error handling");
    code = (int32_t)lumoGetMeasurementParameter(st->demo, 9);
    printf("lumoGetMeasurementParameter(mpid 9): %d\n", (int)code);
    if (!Check(st, "lumoGetMeasurementParameter(mpid 9)", code, ErrorInvalidParameter)) return 0;
    code = lumoGetError(st->demo);
    printf("lumoGetError: %d\n", (int)code);
    if (!Check(st, "lumoGetError", code, ErrorInvalidParameter)) return 0;
    printf("lumoGetErrorMessageA(%d): \"%s\"\n", (int)code, lumoGetErrorMessageA(code, text, sizeof text));
    if (strcmp(text, "Invalid parameter") != 0) return Failure(st, "the text of -57 is not \"Invalid parameter\"");

    code = lumoMeasure(BadHandle);
    printf("lumoMeasure(%d): %d\n", BadHandle, (int)code);
    if (!Check(st, "lumoMeasure of a bad handle", code, ErrorDeviceNotFound)) return 0;
    printf("lumoGetErrorMessageA(%d): \"%s\"\n", (int)code, lumoGetErrorMessageA(code, text, sizeof text));
    lumoGetErrorMessageW(code, wide, TextSize);
    Narrow(wide, narrowed, sizeof narrowed);
    printf("lumoGetErrorMessageW(%d): \"%s\"\n", (int)code, narrowed);
    if (strcmp(text, "Software: Device Not Found") != 0 || strcmp(narrowed, text) != 0)
        return Failure(st, "the bad handle's error text is not \"Software: Device Not Found\" in both forms");
    return 1;
}

/* Filter 2 and back to the open filter; the shutter closed and opened again. */
static int Accessories(const Station* st, int32_t h) {
    int32_t filter;
    int32_t shutter;
    lumoSetFilter(h, 2);
    filter = lumoGetFilter(h);
    printf("lumoGetFilter: %d\n", (int)filter);
    if (!Check(st, "lumoGetFilter", filter, 2)) return 0;
    printf("actual filter: %.0f\n", lumoGetMeasurementParameter(h, MpidActualFilter));
    printf("filter retries: %.0f\n", lumoGetDeviceParameter(h, DpidFilterRetries));
    lumoSetShutter(h, ShutterClosed);
    shutter = lumoGetShutter(h);
    printf("lumoGetShutter after closing: %d\n", (int)shutter);
    if (!Check(st, "lumoGetShutter", shutter, ShutterClosed)) return 0;
    printf("shutter retries: %.0f\n", lumoGetDeviceParameter(h, DpidShutterRetries));
    lumoSetShutter(h, ShutterOpen);
    shutter = lumoGetShutter(h);
    printf("lumoGetShutter after opening: %d\n", (int)shutter);
    if (!Check(st, "lumoGetShutter", shutter, ShutterOpen)) return 0;
    lumoSetFilter(h, 0);
    filter = lumoGetFilter(h);
    printf("lumoGetFilter back at the open filter: %d\n", (int)filter);
    return Check(st, "lumoGetFilter", filter, 0);
}

/* A dark and an auto-ranged measurement, its colour and its files. */
static int UsbSpectrum(const Station* st, int32_t h, const char* base, int32_t dead, int32_t visible) {
    double x = 0, y = 0, temperature;
    if (!Measure(st, h)) return 0;
    temperature = lumoGetMeasurementParameter(h, MpidCCDTemperature);
    if (temperature != temperature) /* NaN: no sensor temperature */
        printf("CCD temperature: none\n");
    else
        printf("CCD temperature: %.1f\n", temperature);
    if (!Check(st, "lumoColorMetric", lumoColorMetric(h), 0)) return 0;
    lumoGetColorCoordinates(h, &x, &y, NULL, NULL, NULL, NULL);
    printf("x: %.4f\ny: %.4f\n", x, y);
    printf("CCT: %.0f K\n", lumoGetCCT(h));
    return SaveSpectrum(st, h, base, dead, visible);
}

static int StageUsbDevice(Station* st, const UsbEntry* entry) {
    char base[TextSize + 8];
    char part[TextSize];
    char call[64];
    int32_t code;
    int32_t dead = 0;
    int32_t visible = 0;
    FileNamePart(entry->name, part, sizeof part);
    snprintf(base, sizeof base, "usb-%s", part);
    printf("serial: \"%s\"\n", entry->name);
    if (!WriteUsbFixtures(st, base)) return 0;

    st->usb = lumoCreateDeviceEx(InterfaceTypeUSB, entry->option);
    snprintf(call, sizeof call, "lumoCreateDeviceEx(%d, %d)", InterfaceTypeUSB, (int)entry->option);
    printf("%s: %d\n", call, (int)st->usb);
    if (st->usb < 0) {
        code = st->usb;
        st->usb = -1;
        return Check(st, call, code, 0);
    }
    if (!Bootstrap(st, st->usb, base)) return 0;
    code = lumoValidateConfigAndCalibFile(st->usb);
    printf("lumoValidateConfigAndCalibFile: %d\n", (int)code);
    if (!Check(st, "lumoValidateConfigAndCalibFile", code, 0) || !Describe(st, st->usb, &dead, &visible)) return 0;
    code = lumoGetOptions(st->usb);
    if (code < 0) return Check(st, "lumoGetOptions", code, 0);
    printf("lumoGetOptions: 0x%X\n", (unsigned)code);
    if (!Accessories(st, st->usb) || !UsbSpectrum(st, st->usb, base, dead, visible)) return 0;

    code = lumoDoneDevice(st->usb);
    st->usb = -1;
    printf("lumoDoneDevice: %d\n", (int)code);
    return Check(st, "lumoDoneDevice", code, 0);
}

/* The simulated bus's refusal of its devices file, "<file>[:<line>]: <reason>", from what this
 * run added to the library's log: the C interface reports a backend that could not start nowhere
 * else. 0 when the log holds none. */
static int LoggedRefusal(const Station* st, const char* file, char* reason, size_t size) {
    const size_t fileLength = strlen(file);
    FILE* log = OpenRunLog(st);
    char* line = NULL;
    size_t capacity = 0;
    ssize_t length;
    int found = 0;
    if (log == NULL) return 0;
    while ((length = getline(&line, &capacity, log)) > 0) {
        const char* message = LogMessage(line, length);
        if (message == NULL) continue;
        if (strncmp(message, file, fileLength) != 0 || message[fileLength] != ':') continue;
        snprintf(reason, size, "%s", message);
        found = 1;
    }
    free(line);
    fclose(log);
    return found;
}

/* Why the devices file gave no spectrometer, as "<file>[:<line>]: <reason>": the bus's refusal,
 * else what the file holds; a file without devices is no refusal of the bus. */
static void DevicesFileProblem(const Station* st, const char* file, char* reason, size_t size) {
    FILE* in;
    char* line = NULL;
    size_t capacity = 0;
    int devices = 0;
    int error = 0;
    if (LoggedRefusal(st, file, reason, size)) return;
    in = fopen(file, "r");
    if (in == NULL) {
        snprintf(reason, size, "%s: cannot read: %s", file, strerror(errno));
        return;
    }
    while (!devices) {
        const char* c;
        errno = 0;
        if (getline(&line, &capacity, in) < 0) {
            error = ferror(in) ? errno : 0;
            break;
        }
        for (c = line; *c == ' ' || *c == '\t' || *c == '\r'; ++c) continue;
        devices = *c == '['; /* a section: one device */
    }
    free(line);
    fclose(in);
    if (error != 0)
        snprintf(reason, size, "%s: cannot read: %s", file, strerror(error));
    else
        snprintf(reason, size, "%s: %s", file, devices ? "none of its devices is listed as a spectrometer" : "no devices");
}

static int NoUsbSpectrometer(const Station* st) {
    const char* backend = getenv("LUMO4_USB_BACKEND");
    const char* file = getenv("LUMO4_SIM_DEVICES");
    char reason[PathSize + TextSize];
    char what[sizeof reason + 64];
    if (backend == NULL || strcmp(backend, "sim") != 0)
        return Failure(st,
                       "no USB spectrometer is listed; run with LUMO4_USB_BACKEND=sim and LUMO4_SIM_DEVICES naming "
                       "a devices file (or with --demo-only)");
    if (file == NULL || file[0] == '\0')
        return Failure(st, "no USB spectrometer is listed: LUMO4_SIM_DEVICES names no devices file");
    DevicesFileProblem(st, file, reason, sizeof reason);
    snprintf(what, sizeof what, "no USB spectrometer is listed from LUMO4_SIM_DEVICES: %s", reason);
    return Failure(st, what);
}

/* The spectrometers still away after their firmware download when the wait ended, each named
 * with its location; 1 when there are none. */
static int NoneAway(const Station* st) {
    size_t i;
    if (st->away == 0) return 1;
    for (i = 0; i < st->logged.count; ++i) {
        const LoggedDevice* device = &st->logged.devices[i];
        char what[LocationSize + 128];
        if (!device->firmware || !device->away) continue;
        snprintf(what, sizeof what,
                 "the USB spectrometer at location %s left the bus after its firmware download and was not back "
                 "within %d s",
                 device->location, SettleBoundMs / 1000);
        Failure(st, what);
    }
    return 0;
}

static int StageUsb(Station* st) {
    int32_t i;
    if (st->usbList.count <= 0) {
        Section(st, "USB spectrometers");
        return st->away > 0 ? NoneAway(st) : NoUsbSpectrometer(st);
    }
    for (i = 0; i < st->usbList.count; ++i) {
        char name[TextSize + 32];
        snprintf(name, sizeof name, "USB spectrometer %d", (int)i);
        Section(st, name);
        if (!StageUsbDevice(st, &st->usbList.entries[i])) return 0;
    }
    if (st->away == 0) return 1;
    Section(st, "USB spectrometers");
    return NoneAway(st);
}

static int StageEnd(Station* st) {
    char log[PathSize];
    int32_t code;
    Section(st, "End");
    code = lumoDoneDevice(st->demo);
    st->demo = -1;
    printf("lumoDoneDevice: %d\n", (int)code);
    if (!Check(st, "lumoDoneDevice", code, 0) || !GetDpidText(st, -1, DpidLogFileName, log, sizeof log)) return 0;
    printf("output folder: %s\n", st->out);
    printf("log file: %s\n", log);
    printf("done\n");
    return 1;
}

static void FreeDevices(Station* st) {
    if (st->usb >= 0) lumoDoneDevice(st->usb);
    if (st->demo >= 0) lumoDoneDevice(st->demo);
    st->usb = st->demo = -1;
}

/* ---- Command line ---- */

static void Usage(FILE* to, const char* program) {
    fprintf(to,
            "usage: %s [--out DIR] [--demo-only]\n"
            "Drives the demo spectrometer and every listed USB spectrometer through libLUMO4.\n"
            "  --out DIR     output folder (default ./lumo-out, made when missing)\n"
            "  --demo-only   only the demo device, no USB spectrometers\n"
            "  -h, --help    this text\n"
            "USB spectrometers come from the bus that LUMO4_USB_BACKEND selects; with\n"
            "LUMO4_USB_BACKEND=sim, LUMO4_SIM_DEVICES names the simulated devices file.\n",
            program);
}

/* The output folder made and made absolute. */
static int PrepareOutput(Station* st, const char* folder) {
    char* resolved;
    if (!MakeFolders(folder)) {
        fprintf(stderr, "lumo-station: cannot make the output folder %s: %s\n", folder, strerror(errno));
        return 0;
    }
    resolved = realpath(folder, NULL);
    if (resolved == NULL || strlen(resolved) >= sizeof st->out) {
        fprintf(stderr, "lumo-station: cannot resolve the output folder %s\n", folder);
        free(resolved);
        return 0;
    }
    strcpy(st->out, resolved);
    free(resolved);
    return 1;
}

int main(int argc, char** argv) {
    static Station st;
    const char* program = argc > 0 ? argv[0] : "lumo-station";
    const char* folder = "./lumo-out";
    int i;
    int ok;
    for (i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--out") == 0 && i + 1 < argc && argv[i + 1][0] != '\0') {
            folder = argv[++i];
        } else if (strcmp(argv[i], "--demo-only") == 0) {
            st.demoOnly = 1;
        } else if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0) {
            Usage(stdout, program);
            return ExitDone;
        } else {
            fprintf(stderr, "lumo-station: bad argument: %s\n", argv[i]);
            Usage(stderr, program);
            return ExitUsage;
        }
    }
    st.demo = st.usb = -1;
    if (!PrepareOutput(&st, folder)) return ExitFailed;

    ok = StageLibrary(&st) && StageInterfaceTypes(&st) && StageDemoDevice(&st) && StageDemoMeasurement(&st) &&
         StageDemoColour(&st) && StageDemoFiles(&st) && StageErrors(&st) && (st.demoOnly || StageUsb(&st)) &&
         StageEnd(&st);
    fflush(stdout);
    FreeDevices(&st);
    free(st.logged.devices);
    return ok ? ExitDone : ExitFailed;
}
