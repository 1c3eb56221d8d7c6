/*
 * lumo-station's record on standard output (see station-out.h).
 */
#define _XOPEN_SOURCE 700

#include "hosts/lumo-station/station-out.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "files/station_files.h"

static int FirstError;

static void Failed(int error) {
    if (FirstError == 0) FirstError = error;
}

void Print(const char* format, ...) {
    char small[1024];
    char* text = small;
    char* line;
    va_list args;
    int length;
    va_start(args, format);
    length = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        Failed(EINVAL);
        return;
    }
    if ((size_t)length >= sizeof small) {
        text = malloc((size_t)length + 1);
        if (text == NULL) {
            Failed(ENOMEM);
            return;
        }
        va_start(args, format);
        vsnprintf(text, (size_t)length + 1, format, args);
        va_end(args);
    }
    for (line = text; *line != '\0';) {
        char* end = strchr(line, '\n');
        int error;
        if (end != NULL) *end = '\0';
        error = station_write_stdout_line(line);
        if (error != 0) Failed(error);
        if (end == NULL) break;
        line = end + 1;
    }
    if (text != small) free(text);
}

int PrintError(void) { return FirstError; }
