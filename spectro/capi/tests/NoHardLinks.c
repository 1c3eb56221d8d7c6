/* Preloaded into a program to stand for a file system that makes no hard links (FAT, exFAT):
 * link() and linkat() fail with EPERM, as they do there. */
#define _GNU_SOURCE
#include <errno.h>
#include <unistd.h>

/* Exported whatever the build's default visibility: they must take the C library's place. */
#define SHIM __attribute__((visibility("default")))

SHIM int link(const char* from, const char* to) {
    (void)from;
    (void)to;
    errno = EPERM;
    return -1;
}

SHIM int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    (void)fromFolder;
    (void)from;
    (void)toFolder;
    (void)to;
    (void)flags;
    errno = EPERM;
    return -1;
}
