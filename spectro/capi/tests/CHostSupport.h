/* What the C hosts of these tests share: a file's whole text, and a demo device set up from a
 * configuration text. Each host is a program of its own that uses some of them: static inline. */
#ifndef LUMO_CAPI_TESTS_CHOSTSUPPORT_H
#define LUMO_CAPI_TESTS_CHOSTSUPPORT_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "capi/LUMO4.h"

/* The whole file, malloc'd and ended by a NUL, or NULL. Read in chunks, so a file that another
 * program replaces meanwhile gives one of its versions, never a size taken from another. */
static inline char* ReadWholeFile(const char* path) {
    FILE* file = fopen(path, "rb");
    char* text = NULL;
    size_t size = 0;
    size_t got;
    char chunk[65536];
    if (!file) return NULL;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        char* grown = realloc(text, size + got + 1);
        if (!grown) {
            free(text);
            fclose(file);
            return NULL;
        }
        text = grown;
        memcpy(text + size, chunk, got);
        size += got;
    }
    fclose(file);
    if (text) text[size] = '\0';
    return text;
}

/* A demo device initialised from Config, written to ConfigPath first (NULL: to a temporary file,
 * removed once read). Its handle, or -1 after naming why on standard error. Initialised without a
 * calibration: the configuration is read all the same. */
static inline int32_t DemoDeviceWith(const char* config, const char* configPath) {
    char temporary[] = "/tmp/c-host-config-XXXXXX";
    const char* path = configPath ? configPath : temporary;
    const size_t length = strlen(config);
    FILE* file = NULL;
    int32_t handle;
    if (!configPath) {
        const int fd = mkstemp(temporary);
        if (fd >= 0) file = fdopen(fd, "w");
        if (fd >= 0 && !file) close(fd);
    } else {
        file = fopen(path, "w");
    }
    if (!file || fwrite(config, 1, length, file) != length || fclose(file) != 0) {
        perror("config");
        return -1;
    }
    handle = lumoCreateDevice();
    lumoSetDeviceParameterStringA(handle, DpidConfigFileName, path);
    lumoInitialize(handle, 0);
    if (!configPath) unlink(path);
    return handle;
}

/* Measures on Handle with the integration time given: 0, or -1 after naming the device's error on
 * standard error. */
static inline int MeasureFor(int32_t handle, int32_t integrationTime) {
    lumoSetMeasurementParameter(handle, MpidIntegrationTime, integrationTime);
    if (lumoMeasure(handle) == 0) return 0;
    fprintf(stderr, "measure %d\n", (int)lumoGetError(handle));
    return -1;
}

#endif
