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

/* Reads the regular file at Path whole, at most max_size bytes: *data is a buffer of malloc
 * (free it) holding the *size bytes and a NUL after them. EFBIG past max_size, EISDIR for a
 * folder, STATION_FILE_NOT_REGULAR for a FIFO, device or socket, ENOMEM, or the errno of the
 * failed open or read; *data is NULL and *size 0 then. */
int station_read_regular_file(const char* path, size_t max_size, char** data, size_t* size);

/* Makes the folder at Path and each missing parent: 0 when it is a folder afterwards, ENOTDIR
 * where it or a parent is something else, ENOENT for "", else the errno of the mkdir that
 * failed. */
int station_make_folders(const char* path);

/* Removes the file at Path: 0, or the errno (ENOENT when nothing was there). */
int station_remove_file(const char* path);

/* Writes all of Data to Fd, again after EINTR. With no_sigpipe a reader that left gives EPIPE
 * instead of SIGPIPE. */
int station_write_all(int fd, const void* data, size_t size, int no_sigpipe);

/* Replaces the file at Path with Data: see station::files::ReplaceFile. keep_backup keeps the
 * previous version as "<path>.bak". */
int station_replace_file(const char* path, const void* data, size_t size, int keep_backup);

/* Writes Line and a line end to standard output through stdio and flushes it; a reader that
 * left is EPIPE, never SIGPIPE. */
int station_write_stdout_line(const char* line);

/* Writes Line and a line end to standard error in one write; a reader that left is EPIPE, never
 * SIGPIPE. */
int station_write_stderr_line(const char* line);

#ifdef __cplusplus
}
#endif

#endif
