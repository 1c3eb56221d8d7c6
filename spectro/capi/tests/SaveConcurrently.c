/* A C host that saves a spectrum 200 times at one path of the folder it is given, while a second
 * copy of itself (the other tag) does the same: every save must return 0, and after each the path
 * and its ".bak" must each hold a whole version one of the two wrote. Each first saves its version
 * to "own-<tag>.krd" and waits for the other's. Exits 0 when all held, 1 otherwise, 2 when it
 * could not start. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "capi/tests/CHostSupport.h"

static int IsEither(const char* text, const char* one, const char* other) {
    return text && (strcmp(text, one) == 0 || strcmp(text, other) == 0);
}

int main(int argc, char** argv) {
    static const char config[] = "[Spectrometer]\nPixel=512\nDeadPixel=0\nActivePixel=512\n"
                                 "[Wavelength Calibration]\nC0=380\nC1=0.8\n";
    char path[5][4096];
    int32_t handle;
    int tag;
    int round;
    int failures = 0;
    char* mine;
    char* theirs = NULL;
    struct timespec pause = {0, 10000000};
    if (argc != 3 || (tag = atoi(argv[2])) < 1 || tag > 2) return 2;
    snprintf(path[0], sizeof path[0], "%s/config-%d.ini", argv[1], tag);
    snprintf(path[1], sizeof path[1], "%s/own-%d.krd", argv[1], tag);
    snprintf(path[2], sizeof path[2], "%s/own-%d.krd", argv[1], 3 - tag);
    snprintf(path[3], sizeof path[3], "%s/shared.krd", argv[1]);
    snprintf(path[4], sizeof path[4], "%s/shared.bak", argv[1]);
    if ((handle = DemoDeviceWith(config, path[0])) < 0) return 2;
    if (MeasureFor(handle, 100 * tag) != 0 || lumoSaveSpectrumA(handle, path[1]) != 0 ||
        !(mine = ReadWholeFile(path[1]))) {
        fprintf(stderr, "%d: no version of its own (%d)\n", tag, (int)lumoGetError(handle));
        return 2;
    }
    /* The other's version: saved whole under its name, so once there it is complete. */
    for (round = 0; round < 6000 && !(theirs = ReadWholeFile(path[2])); ++round) nanosleep(&pause, NULL);
    if (!theirs || strcmp(mine, theirs) == 0) {
        fprintf(stderr, "%d: no distinct version of the other's\n", tag);
        return 2;
    }
    for (round = 0; round < 200; ++round) {
        const int32_t code = lumoSaveSpectrumA(handle, path[3]);
        char* saved = ReadWholeFile(path[3]);
        char* backup = ReadWholeFile(path[4]);
        if (code != 0) {
            char message[1024];
            fprintf(stderr, "%d: save %d returned %d: %s\n", tag, round, (int)code,
                    lumoGetErrorMessageA(-1, message, (int32_t)sizeof message));
            ++failures;
        }
        if (!IsEither(saved, mine, theirs)) {
            fprintf(stderr, "%d: after save %d the path holds no whole version\n", tag, round);
            ++failures;
        }
        if (round > 0 && !IsEither(backup, mine, theirs)) {
            fprintf(stderr, "%d: after save %d the backup holds no whole version\n", tag, round);
            ++failures;
        }
        free(saved);
        free(backup);
        if (failures > 5) break;
    }
    free(mine);
    free(theirs);
    lumoDoneDevice(handle);
    return failures == 0 ? 0 : 1;
}
