/* This run's lines of the library's log from untrusted bytes, read as lumo-station reads them:
 * the locations (each a terminated text, the counts matching their marks, a refusal only where
 * the device neither opened nor took its firmware, left the bus only when away not for its
 * firmware), the mark a read must reach, the openings refused as in use, the backend's logged
 * failure and the devices file's refusal. */
#define _XOPEN_SOURCE 700
#define _GNU_SOURCE /* memmem */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/LumoLogTexts.h"
#include "hosts/lumo-station/station-bus.h"
#include "usb/UsbLogTexts.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static RunLog Fuzzed;

static void RemoveLog(void) {
    remove(Fuzzed.path);
    FreeRunLog(&Fuzzed);
}

/* Memory-backed when the system has it: every input is written to the file. */
static const char* ScratchFolder(void) {
    struct stat info;
    const char* tmp = getenv("TMPDIR");
    if (stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode)) return "/dev/shm";
    return tmp != NULL && tmp[0] != '\0' ? tmp : "/tmp";
}

static int Terminated(const char* text, size_t size) { return memchr(text, '\0', size) != NULL; }

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char reason[TextSize] = "";
    char mark[48];
    FILE* log;
    size_t i;
    int away = 0, opened = 0, left = 0, held = 0, heldByOther = 0;
    if (Fuzzed.path[0] == '\0') {
        snprintf(Fuzzed.path, sizeof Fuzzed.path, "%s/lumo-station-log-fuzz-%d.txt", ScratchFolder(), (int)getpid());
        atexit(RemoveLog);
    }
    log = fopen(Fuzzed.path, "wb");
    if (log == NULL || (size > 0 && fwrite(data, 1, size, log) != size) || fclose(log) != 0) abort();
    /* The log's size before the run: a first byte below 64 gives it, past the end as for a log that
     * shrank; a log that begins with text is read whole. */
    Fuzzed.start = size > 0 && data[0] < 64 ? (long)data[0] : 0;
    /* A mark is expected when the first byte is odd: its line must be there to read the log. */
    Fuzzed.mark = size > 0 && data[0] % 2 == 1 ? 2000000000 : 0;
    snprintf(mark, sizeof mark, LUMO_LOG_HANDLE_MARK_PRINTF, (long)Fuzzed.mark);
    ReadRunLog(&Fuzzed);
    if (!Fuzzed.readable && Fuzzed.count != 0 && Fuzzed.mark == 0) abort();
    if (Fuzzed.readable && Fuzzed.mark != 0 && memmem(data, size, mark, strlen(mark)) == NULL) abort();
    if (!Terminated(Fuzzed.backend, sizeof Fuzzed.backend) || !Terminated(Fuzzed.problem, sizeof Fuzzed.problem))
        abort();
    if (!Fuzzed.readable && Fuzzed.problem[0] == '\0') abort();
    for (i = 0; i < Fuzzed.count; ++i) {
        const LoggedDevice* device = &Fuzzed.devices[i];
        if (!Terminated(device->location, LocationSize) || !Terminated(device->refusal, TextSize) ||
            !Terminated(device->last, TextSize))
            abort();
        if (device->refusal[0] != '\0' && strncmp(device->refusal, LUMO_LOG_ERROR_OPENING, strlen(LUMO_LOG_ERROR_OPENING)) != 0)
            abort();
        if (Refused(device) && (device->opened || device->away)) abort();
        if (device->firmware && device->refusal[0] != '\0') abort();
        /* Left the bus: away, taken for a spectrometer, not for its firmware; never refused too. */
        if (LeftTheBus(device) && (!device->away || !device->tried || device->firmware || Refused(device))) abort();
        if ((device->opened || device->firmware || device->refusal[0] != '\0') && !device->tried) abort();
        /* Away after a refusal another program's download explains (held, or gone as it was opened):
         * never also away for its own firmware or left the bus. */
        if (AwayAfterRefusal(device) &&
            (!device->away || device->firmware || LeftTheBus(device) ||
             (!HeldAtRefusal(device) && strstr(device->refusal, LUMO_LOG_CODE_NO_DEVICE) == NULL)))
            abort();
        if (device->arrivals < 1) abort(); /* a location is added at an arrival only */
        held += AwayAfterRefusal(device);
        heldByOther += AwayAfterRefusal(device) && HeldAtRefusal(device);
        away += device->firmware;
        opened += device->opened && !device->away;
        left += LeftTheBus(device) && device->opened;
    }
    if (away != AwayAfterFirmware(&Fuzzed) || held != AwayAfterRefusals(&Fuzzed) || heldByOther != AwayAfterHeld(&Fuzzed) || opened != OpenedPresent(&Fuzzed) || left != LeftAfterOpening(&Fuzzed) ||
        Fuzzed.count > Fuzzed.capacity || Fuzzed.events < (long)Fuzzed.count)
        abort();
    if (!Terminated(Fuzzed.busyLine, sizeof Fuzzed.busyLine) || Fuzzed.busy < 0 ||
        (Fuzzed.busy > 0 && strstr(Fuzzed.busyLine, LUMO_LOG_RETURNED LUMO_LOG_CODE_IN_USE) == NULL))
        abort();
    if (LoggedRefusal(&Fuzzed, "fuzz.ini", reason, sizeof reason) && strncmp(reason, "fuzz.ini:", 9) != 0) abort();
    if (!Terminated(reason, sizeof reason)) abort();
    return 0;
}
