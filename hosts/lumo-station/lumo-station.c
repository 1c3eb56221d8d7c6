/*
 * lumo-station: the station's spectrometer host program. It drives libLUMO4 through its C
 * interface alone, stage by stage: the library, the interface types, the demo device and every
 * USB spectrometer the library lists. Its fixtures, spectra and the library's log go into one
 * output folder. The USB listing's wait and the reading of the library's log are in
 * station-bus.c.
 *
 * Standard output is one section per stage and "name: value" lines with fixed precision;
 * nothing in it depends on the wall clock, so two runs into new output folders print the same
 * apart from the folder. Only where the devices are real does the program wait on the wall
 * clock, for spectrometers coming back after a firmware download (see SettleMs). The exit codes
 * are those of the EXIT STATUS table of docs/lumo-station.md, which --help prints.
 */
#define _XOPEN_SOURCE 700
#define _DEFAULT_SOURCE /* realpath */

#include <errno.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "capi/LUMO4.h"
#include "files/station_files.h"
#include "generated/lumo-station-exit-status.h"
#include "hosts/lumo-station/station-bus.h"
#include "hosts/lumo-station/station-out.h"
#include "usb/UsbLogTexts.h"

enum { ExitDone = 0, ExitFailed = 1, ExitUsage = 2 };
_Static_assert(ExitUsage == LUMO_STATION_EXIT_STATUS_HIGHEST,
               "docs/lumo-station.md's EXIT STATUS table and the program differ in their highest code");

/* What a path held at a moment: a file the library may replace while this run works. */
typedef struct {
    int exists;
    station_file_status info;
} FileState;

typedef struct {
    char out[PathSize];     /* the output folder, absolute, without a trailing "/" */
    int demoOnly;
    const char* stage;      /* the stage running, for failure reports */
    int32_t demo;           /* device handles, -1 when none is held */
    int32_t usb;
    int32_t demoDead;       /* the demo device's visible pixels: the first, and how many */
    int32_t demoVisible;
    int32_t usbCreated;     /* what lumoCreateDeviceEx returned for the USB spectrometer */
    Listing usbList;
    RunLog log;             /* the library's log, read after the USB listing */
    LoggedDevice refusedAtListing[MaxUsb]; /* locations the log showed refused as the listing was taken */
    int refusedAtListingCount;
    LoggedDevice* atListing; /* every location the log showed as the listing was taken */
    size_t atListingCount;
    FileState logBackup;    /* its backup before this run */
    char saved[MaxUsb + 1][TextSize + 8]; /* the bases of the spectrum files this run wrote */
    int savedCount;
    int namedOthers;        /* the spectrum files this run did not write were named */
    char usbStage[64];      /* the name of the USB spectrometer's stage */
} Station;

/* ---- Reporting ---- */

static const char* ErrorText(int32_t code, char* buffer, int32_t size) {
    return lumoGetErrorMessageA(code, buffer, size);
}

static void Section(Station* st, const char* name) {
    Print("%s== %s ==\n", st->stage ? "\n" : "", name);
    st->stage = name;
}

/* While a USB spectrometer is driven its first failure is held, not written: a spectrometer that
 * left the bus under the call is named as such at the end (see StageUsb). */
static struct {
    int holding;
    char line[PathSize + 2 * TextSize];
    int32_t code; /* the held failure's code; 0 for a failure that is no call's */
} Held;

/* A failure's line (without "lumo-station: " and the line end) to standard error, or held. */
static void Report(const char* line) {
    if (!Held.holding)
        PrintErr("lumo-station: %s\n", line);
    else if (Held.line[0] == '\0')
        snprintf(Held.line, sizeof Held.line, "%s", line);
}

/* The failure held, to standard error after all. */
static void ReportHeld(void) { PrintErr("lumo-station: %s\n", Held.line); }

/* A failure that is no call's code: what went wrong, in words. */
static int Failure(const Station* st, const char* what) {
    char line[sizeof Held.line];
    snprintf(line, sizeof line, "%s: %s", st->stage ? st->stage : "start", what);
    Report(line);
    return 0;
}

/* 1 when the call answered `expected`; else its code and text go to standard error, on one line
 * (the text of -1 carries the failure's message after a line feed). */
static int Check(const Station* st, const char* call, int32_t code, int32_t expected) {
    char text[TextSize];
    char line[2 * TextSize];
    size_t i, n = 0;
    if (code == expected) return 1;
    ErrorText(code, text, sizeof text);
    for (i = 0; text[i] != '\0' && n + 3 < sizeof line; ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            line[n++] = ':';
            line[n++] = ' ';
        } else {
            line[n++] = text[i];
        }
    }
    line[n] = '\0';
    if (Held.holding && Held.line[0] == '\0') Held.code = code;
    {
        char failure[sizeof Held.line];
        snprintf(failure, sizeof failure, "%s: %s returned %d (%s), expected %d", st->stage, call, (int)code, line,
                 (int)expected);
        Report(failure);
    }
    return 0;
}

/* ---- Files ---- */

static int PathIn(const Station* st, const char* name, char* path) {
    const int n = snprintf(path, PathSize, "%s/%s", st->out, name);
    if (n < 0 || n >= PathSize) return Failure(st, "the output folder's path is too long");
    return 1;
}

/* Writes a file of the output folder whole (files/station_files.h): beside it, then renamed over
 * it, so a full disk or a file-size limit leaves no partial file; a FIFO without a reader fails
 * at once (ENXIO), as the library's writers do. 1 when it was written; else the failure names the
 * path and the reason, and a file or link of an earlier run at the path goes too (a FIFO, device
 * or socket there stays). */
static int WriteWhole(const Station* st, const char* path, const char* data, size_t size) {
    char what[PathSize + 64];
    station_file_status info;
    const int error = station_replace_file(path, data, size, 0);
    if (error == 0) return 1;
    if (station_file_status_of(path, 0, &info) == 0 &&
        (info.kind == STATION_FILE_REGULAR || info.kind == STATION_FILE_LINK))
        station_remove_file(path);
    snprintf(what, sizeof what, "cannot write %s: %s", path, station_file_error_text(error));
    return Failure(st, what);
}

static int WriteText(const Station* st, const char* path, const char* text) {
    return WriteWhole(st, path, text, strlen(text));
}

/* Removes a file made by an earlier run; one that is not there is no failure. */
static int RemoveOld(const Station* st, const char* path) {
    const int error = station_remove_file(path);
    if (error == 0 || error == ENOENT) return 1;
    {
        char what[PathSize + 64];
        snprintf(what, sizeof what, "cannot remove %s: %s", path, station_file_error_text(error));
        return Failure(st, what);
    }
}

static void StateOf(const char* path, FileState* state) {
    state->exists = station_file_status_of(path, 0, &state->info) == 0;
}

/* The backup name the library gives the file at Path (files/station_files.h). */
static int BackupIn(const Station* st, const char* path, char* backup) {
    if (station_backup_path(path, backup, PathSize) != 0) return Failure(st, "the output folder's path is too long");
    return 1;
}

/* A file the library keeps beside those the run wrote (the previous version of a file it
 * replaced), named when this run made it: it is there and was not, or is another file or was
 * changed since `before`. */
static void PrintIfMade(const char* what, const char* path, const FileState* before) {
    FileState now;
    StateOf(path, &now);
    if (!now.exists) return;
    if (before->exists && now.info.inode == before->info.inode && now.info.device == before->info.device &&
        now.info.size == before->info.size && now.info.modified.tv_sec == before->info.modified.tv_sec &&
        now.info.modified.tv_nsec == before->info.modified.tv_nsec &&
        now.info.changed.tv_sec == before->info.changed.tv_sec && now.info.changed.tv_nsec == before->info.changed.tv_nsec)
        return;
    Print("%s: %s\n", what, path);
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
    Print("configuration file: %s\n", path);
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
    Print("configuration file: %s\n", path);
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
    Print("lumoInitialize: %d\n", (int)code);
    if (!Check(st, "lumoInitialize without a calibration", code, ErrorNoCalibrationFile)) return 0;
    if (!SetDpidText(st, handle, DpidCalibrationUnit, CalibrationUnit)) return 0;
    lumoSaveCalibrationA(handle, calibration);
    code = lumoGetError(handle);
    Print("lumoSaveCalibrationA, lumoGetError: %d\n", (int)code);
    if (!Check(st, "lumoSaveCalibrationA", code, 0)) return 0;
    Print("calibration file: %s\n", calibration);
    code = lumoInitialize(handle, 0);
    Print("lumoInitialize: %d\n", (int)code);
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
    Print("serial number: \"%s\"\n", text);
    code = lumoGetSerialNumberExA(handle, 2, text, sizeof text);
    if (!Check(st, "lumoGetSerialNumberExA(2)", code, 0)) return 0;
    Print("information: \"%s\"\n", text);
    if (!GetCount(st, "lumoGetDeviceParameter(dpid 105)", lumoGetDeviceParameter(handle, DpidPixels), &pixels) ||
        !GetCount(st, "lumoGetDeviceParameter(dpid 103)", lumoGetDeviceParameter(handle, DpidDeadPixels), dead) ||
        !GetCount(st, "lumoGetDeviceParameter(dpid 104)", lumoGetDeviceParameter(handle, DpidVisiblePixels),
                  visible) ||
        !GetCount(st, "lumoGetDeviceParameter(dpid 108)", lumoGetDeviceParameter(handle, DpidMaxCounts),
                  &maxCounts))
        return 0;
    Print("pixels: %d\n", (int)pixels);
    Print("dead pixels: %d\n", (int)*dead);
    Print("visible pixels: %d\n", (int)*visible);
    Print("MaxCounts: %d\n", (int)maxCounts);
    if (*visible < 1 || *dead + *visible > pixels) return Failure(st, "the visible pixels lie outside the sensor");
    Print("wavelengths: %.1f .. %.1f nm\n", lumoPixelToNm(handle, *dead),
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
    Print("integration time: %.0f ms\n", lumoGetMeasurementParameter(handle, MpidIntegrationTime));
    Print("peak count: %.0f\n", lumoGetMeasurementParameter(handle, MpidMaxAdcValue));
    Print("relative saturation: %.1f %%\n", lumoGetMeasurementParameter(handle, MpidRelativeSaturation));
    /* The age is wall time where the bus is not simulated: only its bound is printed. */
    age = lumoGetMeasurementParameter(handle, MpidBackgroundAge);
    if (age < 0) return Failure(st, "no background after the dark measurement");
    Print("background age: %s\n", age < 1000 ? "under 1 s" : "1 s or more");
    return 1;
}

/* A text built in memory, grown as needed; `failed` holds errno once it could not grow. */
typedef struct {
    char* data;
    size_t size, capacity;
    int failed;
} Text;

static void Append(Text* text, const char* format, ...) __attribute__((format(printf, 2, 3)));
static void Append(Text* text, const char* format, ...) {
    va_list args;
    int length;
    if (text->failed) return;
    va_start(args, format);
    length = vsnprintf(text->data == NULL ? NULL : text->data + text->size,
                       text->data == NULL ? 0 : text->capacity - text->size, format, args);
    va_end(args);
    if (length < 0) {
        text->failed = EINVAL;
        return;
    }
    if (text->data == NULL || text->size + (size_t)length >= text->capacity) {
        const size_t capacity = 2 * (text->size + (size_t)length + 1);
        char* grown = realloc(text->data, capacity);
        if (grown == NULL) {
            text->failed = ENOMEM;
            return;
        }
        text->data = grown;
        text->capacity = capacity;
        va_start(args, format);
        vsnprintf(text->data + text->size, text->capacity - text->size, format, args);
        va_end(args);
    }
    text->size += (size_t)length;
}

/* The spectrum as a spectrum file and, beside it, as CSV rows of the visible pixels; a table that
 * cannot be written whole is not left behind. */
static int SaveSpectrum(Station* st, int32_t handle, const char* base, int32_t dead, int32_t visible) {
    char name[TextSize + 32];
    char path[PathSize];
    char unit[TextSize];
    Text table = {NULL, 0, 0, 0};
    int32_t pixel;
    int ok;
    char backup[PathSize];
    FileState before;
    snprintf(name, sizeof name, "%s_spectrum.krd", base);
    if (!PathIn(st, name, path) || !BackupIn(st, path, backup)) return 0;
    StateOf(backup, &before);
    if (!Check(st, "lumoSaveSpectrumA", lumoSaveSpectrumA(handle, path), 0)) return 0;
    Print("spectrum file: %s\n", path);
    PrintIfMade("spectrum backup file", backup, &before);
    if (st->savedCount < MaxUsb + 1) snprintf(st->saved[st->savedCount++], sizeof st->saved[0], "%s", base);
    if (!GetDpidText(st, handle, DpidCalibrationUnit, unit, sizeof unit)) return 0;
    snprintf(name, sizeof name, "%s_spectrum.csv", base);
    if (!PathIn(st, name, path)) return 0;
    Append(&table, "pixel,wavelength (nm),value (%s)\n", unit);
    for (pixel = dead; pixel < dead + visible; ++pixel)
        Append(&table, "%d,%.3f,%.6g\n", (int)pixel, lumoGetXArray(handle, pixel), lumoGetData(handle, pixel));
    if (table.failed) {
        char what[PathSize + 64];
        snprintf(what, sizeof what, "cannot write %s: %s", path, strerror(table.failed));
        free(table.data);
        return Failure(st, what);
    }
    /* No partial table: it is written whole or not at all. */
    ok = WriteWhole(st, path, table.data, table.size);
    free(table.data);
    if (!ok) return 0;
    Print("spectrum table: %s\n", path);
    return 1;
}

/* The length of the spectrum files' ending after their base: "_spectrum.krd", "_spectrum.csv". */
enum { SpectrumEnding = 13 };

/* Names one spectrum file of the output folder ("_spectrum.krd", "_spectrum.csv") that this run
 * did not write. */
static void NameIfOtherSpectrum(const char* name, void* context) {
    const Station* st = (const Station*)context;
    const size_t n = strlen(name);
    int s;
    if (n <= SpectrumEnding ||
        (strcmp(name + n - SpectrumEnding, "_spectrum.krd") != 0 && strcmp(name + n - SpectrumEnding, "_spectrum.csv") != 0))
        return;
    for (s = 0; s < st->savedCount; ++s)
        if (strlen(st->saved[s]) == n - SpectrumEnding && strncmp(st->saved[s], name, n - SpectrumEnding) == 0) return;
    Print("spectrum file not written by this run: %s/%s\n", st->out, name);
}

/* Spectrum files in the output folder that this run did not write (an earlier run's, of a
 * spectrometer this run did not measure) are named, so that none passes for this run's. */
static void NameOtherSpectra(Station* st) {
    if (st->namedOthers) return;
    st->namedOthers = 1;
    station_list_folder(st->out, NameIfOtherSpectrum, st);
}

/* ---- Stages ---- */

/* The library writes its log without waiting for a reader and drops what it cannot write, and
 * this run's lines are read back from it: a log that is not a regular file (a FIFO, a device, a
 * folder, a link to one) would lose them, so the run ends before anything is measured. */
static int LogIsAFile(const Station* st) {
    station_file_status info;
    char what[PathSize + 96];
    const char* kind;
    if (station_file_status_of(st->log.path, 1, &info) != 0 || info.kind == STATION_FILE_REGULAR) return 1;
    kind = info.kind == STATION_FILE_FIFO     ? "a FIFO"
           : info.kind == STATION_FILE_FOLDER ? "a folder"
           : info.kind == STATION_FILE_DEVICE ? "a device"
                                              : "a socket";
    snprintf(what, sizeof what, "the library's log %s is not a regular file (%s): this run's lines would be lost",
             st->log.path, kind);
    return Failure(st, what);
}

static int StageLibrary(Station* st) {
    char text[PathSize];
    station_file_status info;
    Section(st, "Library");
    Print("lumoGetDLLFileNameA: %s\n", lumoGetDLLFileNameA(text, sizeof text));
    Print("lumoGetDLLVersionNumberA: %s\n", lumoGetDLLVersionNumberA(text, sizeof text));
    if (strcmp(text, "N/A") != 0) return Failure(st, "the library's version text is not \"N/A\"");
    /* Logging works with any handle: failures and saturation warnings into the output folder,
     * one backup when the file grows too big. */
    if (!PathIn(st, "lumo_Log.txt", st->log.path) || !LogIsAFile(st) || !SetDpid(st, -1, DpidDebugLogLevel, 2) ||
        !SetDpidText(st, -1, DpidLogFileName, st->log.path) || !SetDpid(st, -1, DpidBakFileMode, 1))
        return 0;
    if (!BackupIn(st, st->log.path, text)) return 0;
    StateOf(text, &st->logBackup);
    /* The log grows across runs; only what this run adds is searched for the bus's refusal. */
    st->log.start = station_file_status_of(st->log.path, 1, &info) == 0 ? (long)info.size : 0;
    Print("log level: %.0f\n", lumoGetDeviceParameter(-1, DpidDebugLogLevel));
    Print("log file: %s\n", st->log.path);
    return 1;
}

static int StageInterfaceTypes(Station* st) {
    const int32_t types = lumoGetDeviceTypes();
    int32_t type;
    Section(st, "Interface types");
    Print("lumoGetDeviceTypes: %d\n", (int)types);
    if (!Check(st, "lumoGetDeviceTypes", types, 6)) return 0;
    for (type = 0; type < types; ++type) {
        char name[TextSize];
        Listing listing;
        int32_t i;
        lumoGetDeviceTypeNameA(type, name, sizeof name);
        Print("type %d name: \"%s\"\n", (int)type, name);
        if (type == InterfaceTypeDemo) {
            uint16_t wide[TextSize];
            char narrowed[TextSize];
            lumoGetDeviceTypeNameW(type, wide, TextSize);
            Narrow(wide, narrowed, sizeof narrowed);
            Print("type %d name (W): \"%s\"\n", (int)type, narrowed);
            if (strcmp(narrowed, name) != 0) return Failure(st, "lumoGetDeviceTypeNameW differs from the A form");
        }
        if (type == InterfaceTypeUSB) {
            ListUsbUntilStable(&st->log, !st->demoOnly, &listing);
            st->usbList = listing;
        } else {
            ListType(type, &listing);
        }
        if (listing.count < 0 && listing.count != ErrorInvalidParameter)
            return Check(st, "lumoGetDeviceTypeOptions", listing.count, ErrorInvalidParameter);
        Print("type %d options: %d\n", (int)type, (int)listing.count);
        if (listing.count > MaxUsb) return Failure(st, "more type options than the program can hold");
        for (i = 0; i < listing.count; ++i)
            Print("type %d option %d: %d \"%s\"\n", (int)type, (int)i, (int)listing.entries[i].option,
                   listing.entries[i].name);
    }
    return 1;
}

static int StageDemoDevice(Station* st) {
    Section(st, "Demo device");
    if (!WriteDemoFixtures(st)) return 0;
    st->demo = lumoCreateDevice();
    Print("lumoCreateDevice: %d\n", (int)st->demo);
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
    Print("lumoFIFOHasData: 1 after %d polls\n", polls);
    if (!Check(st, "lumoGetFIFOData", lumoGetFIFOData(st->demo), 0)) return 0;
    Print("split acquisition peak count: %.0f\n", lumoGetMeasurementParameter(st->demo, MpidMaxAdcValue));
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
    Print("x: %.4f\ny: %.4f\nu': %.4f\nv': %.4f\n", x, y, u, vPrime);
    Print("X: %.6g\nY: %.6g\nZ: %.6g\n", X, Y, Z);
    Print("CCT: %.0f K\n", cct);
    Print("Planck distance: %.5f\n", lumoGetExtendedColorValues(h, ColorValuePlanckDistance));
    Print("lumoCalculateCRI: %d\n", (int)code);
    Print("Ra: %.1f\n", lumoGetCRI(h, 0));
    for (i = 1; i <= 8; ++i) Print("R%d: %.1f\n", i, lumoGetCRI(h, i));
    lumoGetPeak(h, &peakNm, &peakValue);
    Print("peak: %.2f nm, %.6g\n", peakNm, peakValue);
    Print("centroid: %.2f nm\n", lumoGetCentroid(h));
    Print("FWHM: %.2f nm\n", lumoGetWidthEx(h, WidthInner));
    Print("FWHM edges: %.2f .. %.2f nm\n", lumoGetWidthEx(h, WidthInnerLeft), lumoGetWidthEx(h, WidthInnerRight));
    Print("outer width: %.2f nm\n", lumoGetWidthEx(h, WidthOuter));
    lumoGetRadIntA(h, &integral, unit, sizeof unit);
    Print("radiometric integral: %.6g %s\n", integral, unit);
    lumoGetPhotIntA(h, &integral, unit, sizeof unit);
    Print("photometric integral: %.6g %s\n", integral, unit);
    Print("UVA: %.6g\nUVB: %.6g\nUVC: %.6g\nVIS: %.6g\n", lumoGetExtendedColorValues(h, ColorValueUVA),
           lumoGetExtendedColorValues(h, ColorValueUVB), lumoGetExtendedColorValues(h, ColorValueUVC),
           lumoGetExtendedColorValues(h, ColorValueVIS));
    if (!Check(st, "cmXYToDominantWavelength", cmXYToDominantWavelength(x, y, 0, 0, &dominant, &purity), 0)) return 0;
    Print("dominant wavelength: %.2f nm\npurity: %.4f\n", dominant, purity);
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
    Print("multitrack file: %s\n", path);
    code = lumoMultiTrackLoadDataA(h, path);
    Print("lumoMultiTrackLoadDataA: %d\n", (int)code);
    if (!Check(st, "lumoMultiTrackLoadDataA", code, 3)) return 0;
    code = (int32_t)lumoMultiTrackCount(h);
    Print("lumoMultiTrackCount: %d\n", (int)code);
    if (!Check(st, "lumoMultiTrackCount", code, 3)) return 0;
    if (!Check(st, "lumoMultiTrackCopyData", lumoMultiTrackCopyData(h, 1), 0)) return 0;
    Print("track 1 peak count: %.0f\n", lumoGetMeasurementParameter(h, MpidMaxAdcValue));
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
    Print("lumoGetMeasurementParameter(mpid 9): %d\n", (int)code);
    if (!Check(st, "lumoGetMeasurementParameter(mpid 9)", code, ErrorInvalidParameter)) return 0;
    code = lumoGetError(st->demo);
    Print("lumoGetError: %d\n", (int)code);
    if (!Check(st, "lumoGetError", code, ErrorInvalidParameter)) return 0;
    Print("lumoGetErrorMessageA(%d): \"%s\"\n", (int)code, lumoGetErrorMessageA(code, text, sizeof text));
    if (strcmp(text, "Invalid parameter") != 0) return Failure(st, "the text of -57 is not \"Invalid parameter\"");

    code = lumoMeasure(BadHandle);
    Print("lumoMeasure(%d): %d\n", BadHandle, (int)code);
    if (!Check(st, "lumoMeasure of a bad handle", code, ErrorDeviceNotFound)) return 0;
    Print("lumoGetErrorMessageA(%d): \"%s\"\n", (int)code, lumoGetErrorMessageA(code, text, sizeof text));
    lumoGetErrorMessageW(code, wide, TextSize);
    Narrow(wide, narrowed, sizeof narrowed);
    Print("lumoGetErrorMessageW(%d): \"%s\"\n", (int)code, narrowed);
    if (strcmp(text, "Software: Device Not Found") != 0 || strcmp(narrowed, text) != 0)
        return Failure(st, "the bad handle's error text is not \"Software: Device Not Found\" in both forms");
    return 1;
}

/* Moves the filter wheel to `filter` and checks what the device did: the move's own failure
 * (lumoSetFilter answers nothing; the device keeps the code), the filter asked for
 * (lumoGetFilter) and the position the wheel reached as the device reads it back (the actual
 * filter: lumoGetFilter answers the request even when the wheel did not move). */
static int MoveFilter(const Station* st, int32_t h, int32_t filter, const char* label) {
    char call[64];
    char what[128];
    int32_t code, asked;
    double actual;
    lumoSetFilter(h, filter);
    code = lumoGetError(h);
    asked = lumoGetFilter(h);
    actual = lumoGetMeasurementParameter(h, MpidActualFilter);
    Print("%s: %d\n", label, (int)asked);
    Print("actual filter: %.0f\n", actual);
    snprintf(call, sizeof call, "lumoSetFilter(%d), lumoGetError", (int)filter);
    if (!Check(st, call, code, 0) || !Check(st, "lumoGetFilter", asked, filter)) return 0;
    if (actual == filter) return 1;
    snprintf(what, sizeof what, "the filter wheel is at filter %.0f (the actual filter), not at filter %d as asked",
             actual, (int)filter);
    return Failure(st, what);
}

/* Filter 2 and back to the open filter; the shutter closed and opened again. lumoGetShutter reads
 * the shutter's position only where the device reads it back (OptionGetShutter); elsewhere it
 * answers the state asked for, which says nothing of the move. */
static int Accessories(const Station* st, int32_t h, int32_t options) {
    int32_t shutter;
    if (!MoveFilter(st, h, 2, "lumoGetFilter")) return 0;
    Print("filter retries: %.0f\n", lumoGetDeviceParameter(h, DpidFilterRetries));
    if (!(options & OptionGetShutter))
        return Failure(st, "the device does not read its shutter's position back (lumoGetOptions without "
                           "OptionGetShutter), so the shutter's moves cannot be checked");
    lumoSetShutter(h, ShutterClosed);
    shutter = lumoGetShutter(h);
    Print("lumoGetShutter after closing: %d\n", (int)shutter);
    if (!Check(st, "lumoGetShutter", shutter, ShutterClosed)) return 0;
    Print("shutter retries: %.0f\n", lumoGetDeviceParameter(h, DpidShutterRetries));
    lumoSetShutter(h, ShutterOpen);
    shutter = lumoGetShutter(h);
    Print("lumoGetShutter after opening: %d\n", (int)shutter);
    if (!Check(st, "lumoGetShutter", shutter, ShutterOpen)) return 0;
    return MoveFilter(st, h, 0, "lumoGetFilter back at the open filter");
}

/* A dark and an auto-ranged measurement, its colour and its files. */
static int UsbSpectrum(Station* st, int32_t h, const char* base, int32_t dead, int32_t visible) {
    double x = 0, y = 0, temperature;
    if (!Measure(st, h)) return 0;
    temperature = lumoGetMeasurementParameter(h, MpidCCDTemperature);
    if (temperature != temperature) /* NaN: no sensor temperature */
        Print("CCD temperature: none\n");
    else
        Print("CCD temperature: %.1f\n", temperature);
    if (!Check(st, "lumoColorMetric", lumoColorMetric(h), 0)) return 0;
    lumoGetColorCoordinates(h, &x, &y, NULL, NULL, NULL, NULL);
    Print("x: %.4f\ny: %.4f\n", x, y);
    Print("CCT: %.0f K\n", lumoGetCCT(h));
    return SaveSpectrum(st, h, base, dead, visible);
}

/* What became of a listed USB spectrometer: measured, or not, to be named at the end. */
enum { UsbFailed = 0, UsbMeasured = 1, UsbOtherDevice = 2, UsbSharedDigits = 3, UsbOffTheBus = 4, UsbInUse = 5 };

/* The fixtures a USB spectrometer is measured with are the program's own, made for the simulated
 * devices: the output says so beside their files. */
static const char* const GeneratedConfiguration =
    "generated by lumo-station (2048 pixels, 380 nm + 0.2 nm per pixel), not the device's own";
static const char* const GeneratedCalibration =
    "generated by lumo-station (flat: sensitivity 1.0 in every pixel), not the device's own";

/* The device is opened and its serial number checked before anything is saved under the listed
 * one: `opened` gets the serial number of the device that the entry's option opened. */
static int StageUsbDevice(Station* st, const UsbEntry* entry, char* opened) {
    char base[TextSize + 8];
    char part[TextSize];
    char call[64];
    int32_t code;
    int32_t dead = 0;
    int32_t visible = 0;
    FileNamePart(entry->name, part, sizeof part);
    snprintf(base, sizeof base, "usb-%s", part);

    st->usb = st->usbCreated = lumoCreateDeviceEx(InterfaceTypeUSB, entry->option);
    snprintf(call, sizeof call, "lumoCreateDeviceEx(%d, %d)", InterfaceTypeUSB, (int)entry->option);
    Print("%s: %d\n", call, (int)st->usb);
    if (st->usb < 0) {
        code = st->usb;
        st->usb = -1;
        if (code != ErrorSerialDigitsShared) return Check(st, call, code, 0);
        Print("not opened: another spectrometer on the bus has the same serial digits\n");
        return UsbSharedDigits;
    }
    /* Index 3: the serial number of the USB device behind the handle, as the listing names it. */
    if (!Check(st, "lumoGetSerialNumberExA(3)", lumoGetSerialNumberExA(st->usb, 3, opened, TextSize), 0)) return 0;
    if (strcmp(opened, entry->name) != 0) {
        Print("opened: \"%s\", another spectrometer than the listed one: not measured\n", opened);
        code = lumoDoneDevice(st->usb);
        st->usb = -1;
        Print("lumoDoneDevice: %d\n", (int)code);
        return Check(st, "lumoDoneDevice", code, 0) ? UsbOtherDevice : UsbFailed;
    }
    if (!WriteUsbFixtures(st, base)) return 0;
    Print("configuration: %s\n", GeneratedConfiguration);
    if (!Bootstrap(st, st->usb, base)) return 0;
    Print("calibration: %s\n", GeneratedCalibration);
    code = lumoValidateConfigAndCalibFile(st->usb);
    Print("lumoValidateConfigAndCalibFile: %d\n", (int)code);
    if (!Check(st, "lumoValidateConfigAndCalibFile", code, 0) || !Describe(st, st->usb, &dead, &visible)) return 0;
    code = lumoGetOptions(st->usb);
    if (code < 0) return Check(st, "lumoGetOptions", code, 0);
    Print("lumoGetOptions: 0x%X\n", (unsigned)code);
    if (!Accessories(st, st->usb, code) || !UsbSpectrum(st, st->usb, base, dead, visible)) return 0;

    code = lumoDoneDevice(st->usb);
    st->usb = -1;
    Print("lumoDoneDevice: %d\n", (int)code);
    return Check(st, "lumoDoneDevice", code, 0) ? UsbMeasured : UsbFailed;
}

/* Why the devices file gave no spectrometer, as "<file>[:<line>]: <reason>": the bus's refusal,
 * else what the file holds; a file without devices is no refusal of the bus. */
static void DevicesFileProblem(const Station* st, const char* file, char* reason, size_t size) {
    enum { MaxDevicesFile = 16 * 1024 * 1024 }; /* the bus refuses one past 1 MiB itself */
    char* text = NULL;
    size_t length = 0;
    const char* c;
    int devices = 0;
    int error;
    if (LoggedRefusal(&st->log, file, reason, size)) return;
    error = station_read_regular_file(file, MaxDevicesFile, &text, &length);
    if (error != 0) {
        snprintf(reason, size, "%s: cannot read: %s", file, station_file_error_text(error));
        return;
    }
    /* A line that begins with a section, blanks before it allowed: one device. */
    for (c = text; !devices && c < text + length;) {
        const char* next = memchr(c, '\n', (size_t)(text + length - c));
        while (c < text + length && (*c == ' ' || *c == '\t' || *c == '\r')) ++c;
        devices = c < text + length && *c == '[';
        c = next != NULL ? next + 1 : text + length;
    }
    free(text);
    snprintf(reason, size, "%s: %s", file, devices ? "none of its devices is listed as a spectrometer" : "no devices");
}

static int NoUsbSpectrometer(const Station* st) {
    static const char Advice[] =
        "run with LUMO4_USB_BACKEND=sim and LUMO4_SIM_DEVICES naming a devices file (or with --demo-only)";
    const char* backend = getenv("LUMO4_USB_BACKEND");
    const char* file = getenv("LUMO4_SIM_DEVICES");
    char reason[PathSize + TextSize];
    char what[sizeof reason + 64];
    if (backend == NULL || strcmp(backend, "sim") != 0) {
        /* The C interface reports a backend that could not start nowhere but in the log. */
        if (st->log.backend[0] != '\0')
            snprintf(what, sizeof what, "no USB spectrometer is listed (the USB backend could not start: %s); %s",
                     st->log.backend, Advice);
        else
            snprintf(what, sizeof what, "no USB spectrometer is listed; %s", Advice);
        return Failure(st, what);
    }
    if (file == NULL || file[0] == '\0')
        return Failure(st, "no USB spectrometer is listed: LUMO4_SIM_DEVICES names no devices file");
    DevicesFileProblem(st, file, reason, sizeof reason);
    snprintf(what, sizeof what, "no USB spectrometer is listed from LUMO4_SIM_DEVICES: %s", reason);
    return Failure(st, what);
}

/* Appends `"name"` (quoted) or a location to a list of `total` items: "a", "a and b", "a, b and c". */
static void AppendItem(char* text, size_t size, const char* item, int quoted, int index, int total) {
    const size_t used = strlen(text);
    const char* joint = index == 0 ? "" : index == total - 1 ? " and " : ", ";
    if (used < size) snprintf(text + used, size - used, quoted ? "%s\"%s\"" : "%s%s", joint, item);
}

/* Entries the library would not open because another spectrometer on the bus has the same serial
 * digits (ErrorSerialDigitsShared), named by option: those listed together, or one whose other is
 * not listed. */
static void NameSharedDigits(const Station* st, const int* shared) {
    const Listing* listing = &st->usbList;
    int32_t i, j;
    for (i = 0; i < listing->count && i < MaxUsb; ++i) {
        char names[MaxUsb * (TextSize + 8)] = "";
        char what[sizeof names + 512];
        int total = 0, index = 0;
        int first = shared[i];
        for (j = 0; j < i; ++j) first = first && !(shared[j] && listing->entries[j].option == listing->entries[i].option);
        if (!first) continue;
        for (j = i; j < listing->count && j < MaxUsb; ++j)
            total += shared[j] && listing->entries[j].option == listing->entries[i].option;
        for (j = i; j < listing->count && j < MaxUsb; ++j)
            if (shared[j] && listing->entries[j].option == listing->entries[i].option)
                AppendItem(names, sizeof names, listing->entries[j].name, 1, index++, total);
        snprintf(what, sizeof what,
                 "%s listed as %s %s the option %d%s: the library tells USB spectrometers apart by the digits of "
                 "their serial numbers (-1 when there are none or they pass 2147483647) and opens none of those that "
                 "share them while they are on the bus together (%d), so %s measured",
                 total > 1 ? "the USB spectrometers" : "the USB spectrometer", names, total > 1 ? "share" : "shares",
                 (int)listing->entries[i].option, total > 1 ? "" : " with another spectrometer on the bus",
                 ErrorSerialDigitsShared, total > 1 ? "none of them was" : "it was not");
        Failure(st, what);
    }
}

/* The logged reason a location could not be opened, and what it means where the code tells. */
static void NameRefused(const Station* st, const LoggedDevice* device) {
    char what[LocationSize + TextSize + 256];
    const char* hint = "";
    if (HeldAtRefusal(device)) {
        /* Its interface is claimed through another open file of its node. */
        snprintf(what, sizeof what, "the USB spectrometer at location %s is in use by another program: %s",
                 device->location, device->refusal);
        Failure(st, what);
        return;
    }
    if (strstr(device->refusal, LUMO_LOG_CODE_NOT_PRIVILEGED) != NULL)
        hint = " (no permission for its device node: the udev rule 60-lumo-usb.rules lets users open it; "
               "where to install it: man lumo-station, FILES)";
    snprintf(what, sizeof what, "the USB spectrometer at location %s could not be opened: %s%s", device->location,
             device->refusal, hint);
    Failure(st, what);
}

/* A location that arrived in this run and left again, not for its firmware, with what the log
 * says of it. */
static void NameLeft(const Station* st, const LoggedDevice* device) {
    char what[LocationSize + TextSize + 256];
    if (device->opened)
        snprintf(what, sizeof what, "the USB spectrometer at location %s left the bus during the run, after it was opened",
                 device->location);
    else if (device->refusal[0] != '\0')
        snprintf(what, sizeof what,
                 "the USB spectrometer at location %s left the bus during the run before it could be opened (\"%s\")",
                 device->location, device->refusal);
    else
        snprintf(what, sizeof what, "the USB spectrometer at location %s left the bus during the run", device->location);
    Failure(st, what);
}

/* More spectrometers opened than the listing holds: spectrometers whose serial numbers have the
 * same digits are one entry, which drives one of them under the other's name. */
static void NameUnlisted(const Station* st) {
    char locations[PathSize] = "";
    char what[sizeof locations + 512];
    const int total = OpenedPresent(&st->log);
    int index = 0;
    size_t i;
    for (i = 0; i < st->log.count; ++i)
        if (st->log.devices[i].opened && !st->log.devices[i].away)
            AppendItem(locations, sizeof locations, st->log.devices[i].location, 0, index++, total);
    snprintf(what, sizeof what,
             "the USB spectrometers at locations %s were opened, but the listing holds %d: spectrometers whose serial "
             "numbers have the same digits are one entry, which may drive another of them than it names, so none "
             "was measured",
             locations, (int)st->usbList.count);
    Failure(st, what);
}

#ifdef LUMO_STATION_STAND_IN_FIRMWARE
static const char StandInFirmware[] =
    "; this build's firmware images are generated stand-ins that run only on the simulated electronics";
#else
static const char StandInFirmware[] = "";
#endif

/* A location that took its firmware download in this run and did not come back as a spectrometer,
 * with what the log says of it. */
static void NameNotBack(const Station* st, const LoggedDevice* device) {
    char bound[32] = "";
    char what[LocationSize + TextSize + sizeof StandInFirmware + 256];
    if (RealUsbBus()) snprintf(bound, sizeof bound, " within %d s", SettleBoundMs / 1000);
    if (device->away)
        snprintf(what, sizeof what,
                 "the USB spectrometer at location %s left the bus after its firmware download and was not back%s%s",
                 device->location, bound, StandInFirmware);
    else
        snprintf(what, sizeof what,
                 "the USB spectrometer at location %s took its firmware download but neither left the bus nor came "
                 "back as a spectrometer%s (its last line in the log: \"%s\")%s",
                 device->location, bound, device->last, StandInFirmware);
    Failure(st, what);
}

/* A location refused at its arrival because another program held it, or because it left the bus
 * as it was opened, away since and not back (another program's firmware download, or an
 * unplugging: the log cannot tell them apart). */
static void NameAwayAfterRefusal(const Station* st, const LoggedDevice* device) {
    char bound[32] = "";
    char what[LocationSize + TextSize + 256];
    if (RealUsbBus()) snprintf(bound, sizeof bound, " within %d s", SettleBoundMs / 1000);
    if (HeldAtRefusal(device))
        snprintf(what, sizeof what,
                 "the USB spectrometer at location %s is in use by another program: %s; it left the bus then and was "
                 "not back%s",
                 device->location, device->refusal, bound);
    else
        snprintf(what, sizeof what,
                 "the USB spectrometer at location %s left the bus as it was being opened (\"%s\") and was not back%s",
                 device->location, device->refusal, bound);
    Failure(st, what);
}

/* A spectrometer that arrived after the listing was taken: the reason it could not be opened, or
 * what the log says of it last. */
static void NameLate(const Station* st, const LoggedDevice* device) {
    char what[LocationSize + TextSize + 256];
    if (Refused(device)) {
        NameRefused(st, device);
        return;
    }
    snprintf(what, sizeof what,
             "the USB spectrometer at location %s arrived after the USB listing was taken, so it was not measured (its "
             "last line in the log: \"%s\")",
             device->location, device->last);
    Failure(st, what);
}

/* Keeps the locations the log shows as the listing was taken: those refused then, which the
 * listing does not hold, though a later read of the log may show one come back and open in the
 * library once the other program let it go; and all of them, to tell the spectrometers that
 * arrived after the listing from those it holds. */
static int KeepListing(Station* st) {
    size_t d;
    st->refusedAtListingCount = 0;
    for (d = 0; st->log.readable && d < st->log.count && st->refusedAtListingCount < MaxUsb; ++d)
        if (Refused(&st->log.devices[d])) st->refusedAtListing[st->refusedAtListingCount++] = st->log.devices[d];
    st->atListingCount = 0;
    if (!st->log.readable || st->log.count == 0) return 1;
    st->atListing = malloc(st->log.count * sizeof *st->atListing);
    if (st->atListing == NULL) return Failure(st, strerror(ENOMEM));
    memcpy(st->atListing, st->log.devices, st->log.count * sizeof *st->atListing);
    st->atListingCount = st->log.count;
    return 1;
}

/* A location refused as the listing was taken that the log, read again, no longer shows refused
 * (nor away for its firmware, nor gone): it came back after the listing, which does not hold it. */
static int RefusedBeforeTheListingOnly(const Station* st, const LoggedDevice* refused) {
    size_t d;
    for (d = 0; d < st->log.count; ++d) {
        const LoggedDevice* now = &st->log.devices[d];
        if (strcmp(now->location, refused->location) != 0) continue;
        return !now->firmware && !Refused(now) && !AwayAfterRefusal(now) && !LeftTheBus(now);
    }
    return 0;
}

/* Whether the log read last names this location (see NameUsbProblems). */
static int NamedByLocation(const Station* st, const char* location) {
    const RunLog* log = &st->log;
    size_t d;
    int r;
    for (d = 0; log->readable && d < log->count; ++d) {
        const LoggedDevice* device = &log->devices[d];
        if (strcmp(device->location, location) == 0 &&
            (device->firmware || Refused(device) || AwayAfterRefusal(device) || LeftTheBus(device)))
            return 1;
    }
    for (r = 0; log->readable && r < st->refusedAtListingCount; ++r)
        if (strcmp(st->refusedAtListing[r].location, location) == 0 &&
            RefusedBeforeTheListingOnly(st, &st->refusedAtListing[r]))
            return 1;
    return 0;
}

/* A spectrometer (a location the library took for one) that arrived after the listing was taken,
 * whoever downloaded its firmware: no entry is its, so it was not measured. The entries are the
 * locations present and opened as the listing was taken; one of those that came back later is
 * its entry's still. */
static int ArrivedAfterTheListing(const Station* st, const LoggedDevice* device) {
    size_t d;
    if (!device->tried) return 0;
    for (d = 0; d < st->atListingCount; ++d) {
        const LoggedDevice* then = &st->atListing[d];
        if (strcmp(then->location, device->location) == 0)
            return !(then->opened && !then->away) && device->arrivals > then->arrivals;
    }
    return 1;
}

/* Spectrometers of the log read at the run's end that arrived after the listing and that the log
 * read last does not name already. */
static int LateArrival(const Station* st, const LoggedDevice* device) {
    return ArrivedAfterTheListing(st, device) && !NamedByLocation(st, device->location);
}

/* Names on standard error what this run's USB spectrometers did not do: 1 when all is well.
 * `offTheBus` holds, for each entry whose spectrometer could not be reached, why: the logged
 * refusal for those in use by another program (`inUse`), else the failure that found it off the
 * bus ("" for the others). Those off the bus are named by their locations when this run's log
 * shows as many that left after they opened, else each by its listed name with its failure.
 * `end` is the log read as the run ends: the spectrometers that arrived after the listing. */
static int NameUsbProblems(Station* st, const RunLog* end, int unlisted, const int* shared,
                           const char* const* otherDevice, const int* inUse, char (*offTheBus)[sizeof Held.line]) {
    const RunLog* log = &st->log;
    int located = unlisted; /* a location is named */
    int other = 0;
    int off = 0;
    int offByName;
    /* The log was whole as the listing was taken, but not at the end: arrivals since are unknown. */
    const int endUnread = log->readable && !end->readable;
    int32_t i;
    int r;
    size_t d;
    for (i = 0; i < st->usbList.count && i < MaxUsb; ++i) {
        other = other || shared[i] || otherDevice[i] || inUse[i];
        off += offTheBus[i][0] != '\0' && !inUse[i];
    }
    offByName = off > 0 && !(log->readable && LeftAfterOpening(log) >= off) && !AwaitLeftAfterOpening(&st->log, off);
    for (d = 0; log->readable && d < log->count; ++d) {
        const LoggedDevice* device = &log->devices[d];
        located = located || device->firmware || Refused(device) || AwayAfterRefusal(device) || LeftTheBus(device);
    }
    for (r = 0; log->readable && r < st->refusedAtListingCount; ++r)
        located = located || RefusedBeforeTheListingOnly(st, &st->refusedAtListing[r]);
    for (d = 0; log->readable && end->readable && d < end->count; ++d)
        located = located || LateArrival(st, &end->devices[d]);
    other = other || offByName;
    if (log->readable && !endUnread && !located && !other && st->usbList.count > 0) return 1;
    Section(st, "USB spectrometers");
    if (!log->readable || endUnread) {
        char what[PathSize + TextSize + 512];
        if (!log->readable)
            snprintf(what, sizeof what,
                     "the library's log %s %s, so spectrometers that left the bus (for their firmware or otherwise) or "
                     "could not be opened cannot be named%s",
                     log->path, log->problem, RealUsbBus() ? "; the USB listing was taken for its whole 15 s" : "");
        else
            snprintf(what, sizeof what,
                     "the library's log %s cannot be read whole at the run's end, so spectrometers that arrived after "
                     "the USB listing cannot be named",
                     log->path);
        Failure(st, what);
    }
    for (d = 0; log->readable && d < log->count; ++d) {
        const LoggedDevice* device = &log->devices[d];
        if (device->firmware)
            NameNotBack(st, device);
        else if (Refused(device))
            NameRefused(st, device);
        else if (AwayAfterRefusal(device))
            NameAwayAfterRefusal(st, device);
        else if (LeftTheBus(device))
            NameLeft(st, device);
    }
    for (r = 0; log->readable && r < st->refusedAtListingCount; ++r)
        if (RefusedBeforeTheListingOnly(st, &st->refusedAtListing[r])) NameRefused(st, &st->refusedAtListing[r]);
    for (d = 0; log->readable && end->readable && d < end->count; ++d)
        if (LateArrival(st, &end->devices[d])) NameLate(st, &end->devices[d]);
    if (unlisted) NameUnlisted(st);
    NameSharedDigits(st, shared);
    for (i = 0; i < st->usbList.count && i < MaxUsb; ++i) {
        char what[3 * TextSize + 128];
        if (otherDevice[i] == NULL) continue;
        snprintf(what, sizeof what, "the USB spectrometer listed as \"%s\" (option %d) opened as \"%s\": not measured",
                 st->usbList.entries[i].name, (int)st->usbList.entries[i].option, otherDevice[i]);
        Failure(st, what);
    }
    for (i = 0; i < st->usbList.count && i < MaxUsb; ++i) {
        char what[TextSize + sizeof *offTheBus + 128];
        if (offTheBus[i][0] == '\0' || (!inUse[i] && !offByName)) continue;
        snprintf(what, sizeof what,
                 inUse[i] ? "the USB spectrometer listed as \"%s\" is in use by another program: %.*s"
                          : "the USB spectrometer listed as \"%s\" was not measured: it is off the bus (%.*s)",
                 st->usbList.entries[i].name, (int)sizeof *offTheBus, offTheBus[i]);
        Failure(st, what);
    }
    /* Nothing listed and no location to name: why nothing is listed. */
    if (st->usbList.count <= 0 && !located) NoUsbSpectrometer(st);
    return 0;
}

/* Whether the USB spectrometer just driven is off the bus: the serial number of the USB device
 * behind its handle cannot be reached (ErrorInterfaceNotFound), or its handle was refused so. */
static int OffTheBus(const Station* st) {
    char serial[TextSize];
    if (st->usb < 0) return st->usbCreated == ErrorInterfaceNotFound;
    return lumoGetSerialNumberExA(st->usb, 3, serial, sizeof serial) == ErrorInterfaceNotFound;
}

/* A listed spectrometer is driven with its failures held. One that cannot be reached after its
 * failure is either held by another program (the library logged its refused interface meanwhile:
 * `why` gets that line) or off the bus (unplugged, or gone while the listing still holds it:
 * `why` gets the failure), and the run goes on with the next; any other failure ends the run.
 * One reached again failed as held all the same when its failure was the library's "interface not
 * found" and the log shows the refusal: the other program let it go meanwhile. */
static int DriveUsbDevice(Station* st, const UsbEntry* entry, char* opened, char* why, size_t size) {
    int busy, offTheBus, result;
    {
        /* Refusals logged before this entry's calls are not its own; the run's log stays as read. */
        RunLog before = st->log;
        before.devices = NULL;
        before.count = before.capacity = 0;
        ReadRunLog(&before);
        busy = before.readable ? before.busy : st->log.busy;
        FreeRunLog(&before);
    }
    Held.holding = 1;
    Held.line[0] = '\0';
    Held.code = 0;
    result = StageUsbDevice(st, entry, opened);
    Held.holding = 0;
    if (result != UsbFailed) return result;
    offTheBus = OffTheBus(st);
    if (!offTheBus && Held.code != ErrorInterfaceNotFound) {
        ReportHeld();
        return UsbFailed;
    }
    MarkRunLog(&st->log);
    if (st->log.readable && st->log.busy > busy) {
        result = UsbInUse;
    } else if (offTheBus) {
        result = UsbOffTheBus;
    } else {
        ReportHeld();
        return UsbFailed;
    }
    if (result == UsbInUse) {
        Print("not measured: the spectrometer is in use by another program (%s)\n", st->log.busyLine);
        snprintf(why, size, "%s", st->log.busyLine);
    } else {
        Print("not measured: the spectrometer is off the bus (%s)\n", Held.line);
        snprintf(why, size, "%s", Held.line);
    }
    if (st->usb >= 0) {
        const int32_t code = lumoDoneDevice(st->usb);
        st->usb = -1;
        Print("lumoDoneDevice: %d\n", (int)code);
    }
    return result;
}

/* Entries listed under the library's name for a spectrometer whose record it could not read: a
 * spectrometer another program held when it came back (after its firmware download) stays listed
 * so. While this run's log, read whole, shows at least as many spectrometers on the bus that could
 * not be opened, those entries are these: they are named by their locations, not driven. */
static int UnreadEntriesAreRefused(const Station* st) {
    int unread = 0, refused = 0;
    int32_t i;
    size_t d;
    for (i = 0; i < st->usbList.count && i < MaxUsb; ++i)
        unread += strcmp(st->usbList.entries[i].name, LUMO_USB_UNKNOWN_SERIAL) == 0;
    for (d = 0; st->log.readable && d < st->log.count; ++d) refused += Refused(&st->log.devices[d]);
    return unread > 0 && st->log.readable && refused >= unread;
}

static int StageUsb(Station* st) {
    /* Opened in this run and still there, but more than the listing holds. */
    const int unlisted = st->log.readable && OpenedPresent(&st->log) > st->usbList.count;
    const int unreadRefused = UnreadEntriesAreRefused(st);
    char opened[MaxUsb][TextSize];
    static char offTheBus[MaxUsb][sizeof Held.line];
    const char* otherDevice[MaxUsb] = {NULL};
    int shared[MaxUsb] = {0};
    int inUse[MaxUsb] = {0};
    RunLog end;
    int32_t i;
    int named;
    if (!KeepListing(st)) return 0;
    for (i = 0; i < st->usbList.count && i < MaxUsb; ++i) {
        const UsbEntry* entry = &st->usbList.entries[i];
        int result;
        snprintf(st->usbStage, sizeof st->usbStage, "USB spectrometer %d", (int)i);
        Section(st, st->usbStage);
        Print("serial: \"%s\"\n", entry->name);
        offTheBus[i][0] = '\0';
        if (unlisted) {
            Print("not opened: more spectrometers were opened than are listed\n");
            continue;
        }
        if (unreadRefused && strcmp(entry->name, LUMO_USB_UNKNOWN_SERIAL) == 0) {
            Print("not opened: a spectrometer the library could not open is listed so (named by its location)\n");
            continue;
        }
        result = DriveUsbDevice(st, entry, opened[i], offTheBus[i], sizeof offTheBus[i]);
        if (result == UsbFailed) return 0;
        if (result == UsbOtherDevice) otherDevice[i] = opened[i];
        shared[i] = result == UsbSharedDigits;
        inUse[i] = result == UsbInUse;
    }
    /* The log read again as the run ends: a spectrometer may have arrived after the listing. */
    end = st->log;
    end.devices = NULL;
    end.count = end.capacity = 0;
    MarkRunLog(&end);
    st->log.mark = end.mark;
    named = NameUsbProblems(st, &end, unlisted, shared, otherDevice, inUse, offTheBus);
    FreeRunLog(&end);
    return named;
}

static int StageEnd(Station* st) {
    char log[PathSize];
    char backup[PathSize];
    int32_t code;
    Section(st, "End");
    code = lumoDoneDevice(st->demo);
    st->demo = -1;
    Print("lumoDoneDevice: %d\n", (int)code);
    if (!Check(st, "lumoDoneDevice", code, 0) || !GetDpidText(st, -1, DpidLogFileName, log, sizeof log)) return 0;
    NameOtherSpectra(st);
    Print("output folder: %s\n", st->out);
    Print("log file: %s\n", log);
    if (BackupIn(st, log, backup)) PrintIfMade("log backup file", backup, &st->logBackup);
    Print("done\n");
    return 1;
}

static void FreeDevices(Station* st) {
    if (st->usb >= 0) lumoDoneDevice(st->usb);
    if (st->demo >= 0) lumoDoneDevice(st->demo);
    st->usb = st->demo = -1;
}

/* ---- Command line ---- */

#define USAGE_TEXT                                                                                 \
    "usage: %s [--out DIR] [--demo-only]\n"                                                        \
    "Drives the demo spectrometer and every listed USB spectrometer through libLUMO4.\n"           \
    "  --out DIR     output folder (default ./lumo-out, made when missing)\n"                      \
    "  --demo-only   only the demo device, no USB spectrometers\n"                                 \
    "  -h, --help    this text\n"                                                                  \
    "USB spectrometers come from the bus that LUMO4_USB_BACKEND selects; with\n"                   \
    "LUMO4_USB_BACKEND=sim, LUMO4_SIM_DEVICES names the simulated devices file.\n"                 \
    "Exit status:\n" LUMO_STATION_EXIT_STATUS

/* The usage on standard output (asked for) or standard error (after a bad command line). */
static void Usage(int asked, const char* program) {
    if (asked)
        Print(USAGE_TEXT, program);
    else
        PrintErr(USAGE_TEXT, program);
}

/* The output folder made and made absolute. */
static int PrepareOutput(Station* st, const char* folder) {
    char* resolved;
    const int error = station_make_folders(folder);
    if (error != 0) {
        PrintErr("lumo-station: cannot make the output folder %s: %s\n", folder, strerror(error));
        return 0;
    }
    resolved = realpath(folder, NULL);
    if (resolved == NULL || strlen(resolved) >= sizeof st->out) {
        PrintErr("lumo-station: cannot resolve the output folder %s\n", folder);
        free(resolved);
        return 0;
    }
    strcpy(st->out, resolved);
    free(resolved);
    return 1;
}

/* Holds the output folder for the run's whole life: a second run on it would mix its files, its
 * log and its tables with this one's. The lock goes with the process, however it ends. */
static int HoldOutput(const Station* st) {
    const int error = station_hold_folder(st->out);
    if (error == 0) return 1;
    if (error == EWOULDBLOCK)
        PrintErr("lumo-station: the output folder %s is in use by another run of lumo-station\n", st->out);
    else
        PrintErr("lumo-station: cannot hold the output folder %s: %s\n", st->out, station_file_error_text(error));
    return 0;
}

/* Standard output holds the run's record (measurements, serials, the files written), or the
 * usage asked for: one that could not be written whole (a full disk, /dev/full) is named, and the
 * program fails. `what` is what was lost: "the run's record". */
static int RecordWritten(const char* what) {
    const int flushed = fflush(stdout); /* the library's lines, flushed as written already */
    const int error = PrintError() != 0 ? PrintError() : errno;
    if (PrintError() == 0 && flushed == 0 && !ferror(stdout)) return 1;
    if (PrintError() != 0 || flushed != 0)
        PrintErr("lumo-station: cannot write standard output: %s; %s is incomplete\n", strerror(error), what);
    else
        PrintErr("lumo-station: standard output was not written whole; %s is incomplete\n", what);
    return 0;
}

int main(int argc, char** argv) {
    static Station st;
    const char* program = argc > 0 ? argv[0] : "lumo-station";
    const char* folder = "./lumo-out";
    int i;
    int ok;
    for (i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--out") == 0) {
            if (i + 1 == argc || argv[i + 1][0] == '\0') {
                PrintErr("lumo-station: --out: the output folder is missing\n");
                Usage(0, program);
                return ExitUsage;
            }
            folder = argv[++i];
        } else if (strcmp(argv[i], "--demo-only") == 0) {
            st.demoOnly = 1;
        } else if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0) {
            Usage(1, program);
            return RecordWritten("the usage") ? ExitDone : ExitFailed;
        } else {
            PrintErr("lumo-station: bad argument: %s\n", argv[i]);
            Usage(0, program);
            return ExitUsage;
        }
    }
    st.demo = st.usb = -1;
    if (!PrepareOutput(&st, folder) || !HoldOutput(&st)) return ExitFailed;

    /* A reader that leaves a FIFO or pipe the program writes is a write error, named as one; so is
     * a write past a file-size limit (EFBIG), which would otherwise end the program mid-file. */
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    ok = StageLibrary(&st) && StageInterfaceTypes(&st) && StageDemoDevice(&st) && StageDemoMeasurement(&st) &&
         StageDemoColour(&st) && StageDemoFiles(&st) && StageErrors(&st) && (st.demoOnly || StageUsb(&st)) &&
         StageEnd(&st);
    if (!ok) NameOtherSpectra(&st);
    FreeDevices(&st);
    FreeRunLog(&st.log);
    free(st.atListing);
    return RecordWritten("the run's record") && ok ? ExitDone : ExitFailed;
}
