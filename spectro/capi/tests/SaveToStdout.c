/* A C host that saves its spectrum to /dev/stdout twice, which the test pipes into a reader that
 * leaves after a few bytes: the first save fills the pipe, the second comes after the reader has
 * left. SIGPIPE is at its default action, as a shell starts a program: the library must not end
 * the program with it. Prints "save <code>" to standard error for each and exits 0 when the
 * second returned -1, 1 otherwise. */
#define _POSIX_C_SOURCE 200809L
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "capi/tests/CHostSupport.h"

int main(void) {
    /* Enough pixels that the spectrum's text is larger than a pipe holds. */
    static const char config[] =
        "[Spectrometer]\nPixel=4096\nDeadPixel=0\nActivePixel=4096\n"
        "[Wavelength Calibration]\nC0=300\nC1=0.1\n";
    int32_t handle;
    int32_t saved;
    struct pollfd out;
    signal(SIGPIPE, SIG_DFL);
    handle = DemoDeviceWith(config, NULL);
    if (handle < 0 || MeasureFor(handle, 100) != 0) return 2;
    fprintf(stderr, "save %d\n", (int)lumoSaveSpectrumA(handle, "/dev/stdout"));
    /* The pipe's write end reports an error once its reader has left. */
    out.fd = STDOUT_FILENO;
    out.events = 0;
    if (poll(&out, 1, 10000) != 1 || !(out.revents & POLLERR)) {
        fprintf(stderr, "the reader did not leave\n");
        return 2;
    }
    saved = lumoSaveSpectrumA(handle, "/dev/stdout");
    fprintf(stderr, "save %d\n", (int)saved);
    lumoDoneDevice(handle);
    return saved == -1 ? 0 : 1;
}
