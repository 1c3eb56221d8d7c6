/* A C host that prints a line, saves its spectrum to the path it is given (a name of its
 * standard output: /dev/stdout, /proc/self/fd/1, /dev/fd/1) and prints a line again, all through
 * one standard output that the test redirects to a file or a pipe: "# BEFORE", the spectrum and
 * "# AFTER" must come out in that order. Exits with the save's code (0) or 2 when it cannot
 * measure. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>

#include "capi/tests/CHostSupport.h"

int main(int argc, char** argv) {
    static const char config[] = "[Spectrometer]\nPixel=1024\nDeadPixel=0\nActivePixel=1024\n"
                                 "[Wavelength Calibration]\nC0=380\nC1=0.4\n";
    int32_t handle;
    int32_t saved;
    if (argc != 2) return 2;
    handle = DemoDeviceWith(config, NULL);
    if (handle < 0 || MeasureFor(handle, 100) != 0) return 2;
    printf("# BEFORE\n");
    saved = lumoSaveSpectrumA(handle, argv[1]);
    printf("# AFTER\n");
    lumoDoneDevice(handle);
    return saved == 0 ? 0 : 1;
}
