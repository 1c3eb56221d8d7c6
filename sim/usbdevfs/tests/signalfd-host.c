/*
 * A host as a first C program would write it: it creates a device, then blocks SIGTERM and takes
 * it from a signalfd, as a service that ends on its own path does. SIGTERM is sent to the process,
 * so any thread of it that does not block the signal could take it and end the process. Prints
 * "SIGTERM read from the signalfd" and exits 0 when its own path ran.
 */
#define _POSIX_C_SOURCE 200809L

#include <signal.h>
#include <stdio.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "capi/LUMO4.h"

int main(void) {
    struct signalfd_siginfo info;
    sigset_t term;
    int fd;
    const int32_t handle = lumoCreateDevice();
    if (handle < 0) {
        fprintf(stderr, "lumoCreateDevice returned %d\n", (int)handle);
        return 1;
    }
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    if (sigprocmask(SIG_BLOCK, &term, NULL) != 0 || (fd = signalfd(-1, &term, 0)) < 0) {
        perror("signalfd");
        return 1;
    }
    if (kill(getpid(), SIGTERM) != 0 || read(fd, &info, sizeof info) != (ssize_t)sizeof info ||
        info.ssi_signo != SIGTERM) {
        fprintf(stderr, "no SIGTERM from the signalfd\n");
        return 1;
    }
    close(fd);
    printf("SIGTERM read from the signalfd\n");
    return lumoDoneDevice(handle) == 0 ? 0 : 1;
}
