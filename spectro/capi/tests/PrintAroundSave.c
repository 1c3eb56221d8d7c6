/* A C host that prints a line, saves its spectrum to the path it is given (a name of its
 * standard output: /dev/stdout, /proc/self/fd/1, /dev/fd/1) and prints a line again, all through
 * one standard output that the test redirects to a file or a pipe: "# BEFORE", the spectrum and
 * "# AFTER" must come out in that order. Exits with the save's code (0) or 2 when it cannot
 * measure. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "capi/LUMO4.h"

int main(int argc, char** argv) {
    static const char config[] = "[Spectrometer]\nPixel=1024\nDeadPixel=0\nActivePixel=1024\n"
                                 "[Wavelength Calibration]\nC0=380\nC1=0.4\n";
    char path[] = "/tmp/print-around-save-XXXXXX";
    int fd;
    int32_t handle;
    int32_t saved;
    if (argc != 2) return 2;
    fd = mkstemp(path);
    if (fd < 0 || write(fd, config, sizeof config - 1) != (ssize_t)(sizeof config - 1) || close(fd) != 0) {
        perror("config");
        return 2;
    }
    handle = lumoCreateDevice();
    lumoSetDeviceParameterStringA(handle, DpidConfigFileName, path);
    lumoInitialize(handle, 0); /* no calibration: the configuration is read all the same */
    unlink(path);
    lumoSetMeasurementParameter(handle, MpidIntegrationTime, 100);
    if (lumoMeasure(handle) != 0) {
        fprintf(stderr, "measure %d\n", (int)lumoGetError(handle));
        return 2;
    }
    printf("# BEFORE\n");
    saved = lumoSaveSpectrumA(handle, argv[1]);
    printf("# AFTER\n");
    lumoDoneDevice(handle);
    return saved == 0 ? 0 : 1;
}
