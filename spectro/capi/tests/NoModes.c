/* Preloaded into a program to stand for a file system that keeps no modes (some FUSE file
 * systems): fchmod() and fchmodat() fail with ENOSYS. */
#define _GNU_SOURCE
#include <errno.h>
#include <sys/stat.h>

/* Exported whatever the build's default visibility: they must take the C library's place. */
#define SHIM __attribute__((visibility("default")))

SHIM int fchmod(int fd, mode_t mode) {
    (void)fd;
    (void)mode;
    errno = ENOSYS;
    return -1;
}

SHIM int fchmodat(int folder, const char* path, mode_t mode, int flags) {
    (void)folder;
    (void)path;
    (void)mode;
    (void)flags;
    errno = ENOSYS;
    return -1;
}
