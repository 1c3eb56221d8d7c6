/* This run's lines of the library's log from untrusted bytes, read as lumo-station reads them:
 * the locations away after their firmware download (each named with a terminated text, the
 * count matching them) and the devices file's refusal. The host's source is taken whole, its
 * main renamed. */
#define main LumoStationMain
#include "hosts/lumo-station/lumo-station.c"
#undef main

#include <unistd.h>

int LumoStationMain(int argc, char** argv);
int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static Station Fuzzed;

static void RemoveLog(void) { remove(Fuzzed.log); }

/* Memory-backed when the system has it: every input is written to the file. */
static const char* ScratchFolder(void) {
    struct stat info;
    const char* tmp = getenv("TMPDIR");
    if (stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode)) return "/dev/shm";
    return tmp != NULL && tmp[0] != '\0' ? tmp : "/tmp";
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char reason[TextSize] = "";
    FILE* log;
    size_t i;
    int away;
    int counted = 0;
    if (Fuzzed.log[0] == '\0') {
        snprintf(Fuzzed.log, sizeof Fuzzed.log, "%s/lumo-station-log-fuzz-%d.txt", ScratchFolder(), (int)getpid());
        atexit(RemoveLog);
    }
    log = fopen(Fuzzed.log, "wb");
    if (log == NULL || (size > 0 && fwrite(data, 1, size, log) != size) || fclose(log) != 0) abort();
    /* The log's size before the run: the first byte picks it, past the end as for a log that shrank. */
    Fuzzed.logStart = size > 0 ? (long)(data[0] % 64) : 0;
    away = AwayAfterFirmware(&Fuzzed);
    for (i = 0; i < Fuzzed.logged.count; ++i) {
        const LoggedDevice* device = &Fuzzed.logged.devices[i];
        if (memchr(device->location, '\0', LocationSize) == NULL) abort();
        counted += device->firmware && device->away;
    }
    if (away != counted || Fuzzed.logged.count > Fuzzed.logged.capacity) abort();
    if (LoggedRefusal(&Fuzzed, "fuzz.ini", reason, sizeof reason) && strncmp(reason, "fuzz.ini:", 9) != 0) abort();
    if (memchr(reason, '\0', sizeof reason) == NULL) abort();
    return 0;
}
