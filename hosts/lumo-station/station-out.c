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

/* Set through Failed by Print alone and never cleared, so a later line that succeeds does not hide
   an earlier loss. */
static int FirstError;

static void Failed(int error) {
    if (FirstError == 0 && error != 0) FirstError = error;
}

/* Writes the formatted text line by line with `write`: the first failure, 0 for none. */
static int WriteLines(int (*write)(const char*), const char* format, va_list args) {
    char small[1024];
    char* text = small;
    char* line;
    va_list again;
    int length;
    int failed = 0;
    /* The first vsnprintf uses up args, so formatting a long text again needs a copy taken before
       it. */
    va_copy(again, args);
    length = vsnprintf(small, sizeof small, format, args);
    /* The length leaves out the terminator: 1023 characters still fit, 1024 were cut and are
       formatted again on the heap. */
    if (length >= 0 && (size_t)length >= sizeof small) {
        text = malloc((size_t)length + 1);
        if (text != NULL) vsnprintf(text, (size_t)length + 1, format, again);
    }
    va_end(again);
    if (length < 0 || text == NULL) return length < 0 ? EINVAL : ENOMEM;
    /* Cuts the text in place: "a\n\nb" is written as "a", "" and "b". A final line end adds no
       empty line, and an empty text writes nothing. */
    for (line = text; *line != '\0';) {
        char* end = strchr(line, '\n');
        int error;
        if (end != NULL) *end = '\0';
        error = write(line);
        /* The lines after a failed one are still tried. */
        if (failed == 0) failed = error;
        if (end == NULL) break;
        line = end + 1;
    }
    if (text != small) free(text);
    return failed;
}

void Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Failed(WriteLines(station_write_stdout_line, format, args));
    va_end(args);
}

void PrintErr(const char* format, ...) {
    va_list args;
    va_start(args, format);
    (void)WriteLines(station_write_stderr_line, format, args); /* nowhere left to tell of a failure */
    va_end(args);
}

int PrintError(void) { return FirstError; }
