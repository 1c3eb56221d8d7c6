/* The file operations of the station's programs and libraries, for C callers: the same rules as
 * files/Files.h, which C++ code uses. Each function returns 0 or an error code: an errno value,
 * or STATION_FILE_NOT_REGULAR for a reader that found a FIFO, device or socket. */
#ifndef STATION_FILES_H
#define STATION_FILES_H

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Beyond every errno value. */
#define STATION_FILE_NOT_REGULAR 100001

/* The text of an error code: strerror's, or "not a regular file". */
const char* station_file_error_text(int error);

/* Opens Path with Flags (and Mode when they create) without waiting: a FIFO without a reader,
 * or a socket, fails at once with ENXIO instead of blocking; the descriptor is blocking after. */
int station_open_without_waiting(const char* path, int flags, mode_t mode, int* fd);

/* Opens a regular file for reading, without waiting at a FIFO: EISDIR for a folder,
 * STATION_FILE_NOT_REGULAR for a FIFO, device or socket, nothing left open then. */
int station_open_regular_file(const char* path, int* fd);

/* Writes all of Data to Fd, again after EINTR. With no_sigpipe a reader that left gives EPIPE
 * instead of SIGPIPE. */
int station_write_all(int fd, const void* data, size_t size, int no_sigpipe);

/* Replaces the file at Path with Data: see station::files::ReplaceFile. keep_backup keeps the
 * previous version as "<path>.bak". */
int station_replace_file(const char* path, const void* data, size_t size, int keep_backup);

/* Writes Line and a line end to standard output through stdio and flushes it. */
int station_write_stdout_line(const char* line);

#ifdef __cplusplus
}
#endif

#endif
