/* A C host that saves a calibration and a spectrum three times each into the folder it is given,
 * run with link() failing EPERM (NoHardLinks.c preloaded): after every save that returns 0 the
 * ".bak" must hold the version before it. Exits 0 when it does, 1 otherwise. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "capi/tests/CHostSupport.h"

/* Saves three versions at Target, each after Change(handle, version); 0 when each save returned 0
 * and left the version before it as Backup. */
static int ThreeSaves(int32_t handle, const char* what, const char* target, const char* backup,
                      int32_t (*Save)(int32_t handle, const char* target, int version)) {
    char* before = NULL;
    int failures = 0;
    int version;
    for (version = 1; version <= 3; ++version) {
        char* saved;
        const int32_t code = Save(handle, target, version);
        if (code != 0) {
            fprintf(stderr, "%s %d: save %d\n", what, version, (int)code);
            ++failures;
            break;
        }
        saved = ReadWholeFile(target);
        if (before) {
            char* kept = ReadWholeFile(backup);
            if (!kept || strcmp(kept, before) != 0 || !saved || strcmp(saved, before) == 0) {
                fprintf(stderr, "%s %d: the backup does not hold the version before\n", what, version);
                ++failures;
            }
            free(kept);
        }
        free(before);
        before = saved;
    }
    free(before);
    return failures;
}

static int32_t SaveCalibration(int32_t handle, const char* target, int version) {
    static const char* const units[] = {"W/nm", "W/(sr nm)", "Counts"};
    lumoSetDeviceParameterStringA(handle, DpidCalibrationUnit, units[version - 1]);
    lumoSaveCalibrationA(handle, target);
    return lumoGetError(handle);
}

static int32_t SaveSpectrum(int32_t handle, const char* target, int version) {
    lumoSetMeasurementParameter(handle, MpidIntegrationTime, 100 * version);
    if (lumoMeasure(handle) != 0) return lumoGetError(handle);
    return lumoSaveSpectrumA(handle, target);
}

int main(int argc, char** argv) {
    static const char config[] = "[Spectrometer]\nPixel=64\nDeadPixel=0\nActivePixel=64\n"
                                 "[Wavelength Calibration]\nC0=400\nC1=5\n";
    char path[4][4096];
    int32_t handle;
    int failures;
    if (argc != 2) return 2;
    snprintf(path[0], sizeof path[0], "%s/demo.ini", argv[1]);
    snprintf(path[1], sizeof path[1], "%s/cal.krd", argv[1]);
    snprintf(path[2], sizeof path[2], "%s/spectrum.krd", argv[1]);
    if ((handle = DemoDeviceWith(config, path[0])) < 0) return 2;
    snprintf(path[3], sizeof path[3], "%s/cal.bak", argv[1]);
    failures = ThreeSaves(handle, "calibration", path[1], path[3], SaveCalibration);
    snprintf(path[3], sizeof path[3], "%s/spectrum.bak", argv[1]);
    failures += ThreeSaves(handle, "spectrum", path[2], path[3], SaveSpectrum);
    lumoDoneDevice(handle);
    return failures == 0 ? 0 : 1;
}
