/* The file operations of the station's programs and libraries, for C callers: the same rules as
 * files/Files.h, which C++ code uses. Each function returns 0 or an error code: an errno value,
 * or STATION_FILE_NOT_REGULAR for a reader that found a FIFO, device or socket. */
#ifndef STATION_FILES_H
#define STATION_FILES_H

#include <stddef.h>
#include <sys/types.h>
#include <time.h>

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

/* Removes the file (or link, FIFO, ...) at Path: 0, or the errno (ENOENT when nothing was there,
 * EISDIR for a folder, which stays). */
int station_remove_file(const char* path);

/* The kinds of what stands at a path. */
#define STATION_FILE_REGULAR 1
#define STATION_FILE_FOLDER 2
#define STATION_FILE_LINK 3  /* only where links are not followed */
#define STATION_FILE_FIFO 4
#define STATION_FILE_DEVICE 5 /* a character or block device node */
#define STATION_FILE_SOCKET 6

typedef struct {
    int kind;
    long long size;
    unsigned long long device;
    unsigned long long inode;
    struct timespec modified;
    struct timespec changed; /* of the inode: a rename or a new link changes it */
} station_file_status;

/* What stands at Path, its links followed unless follow_links is 0: 0, or the errno (ENOENT
 * where nothing stands). */
int station_file_status_of(const char* path, int follow_links, station_file_status* status);

/* Calls each(name, context) for every entry of the folder at Path but "." and "..", in byte
 * order of the names: 0, or the errno of listing it (each is then not called). */
int station_list_folder(const char* path, void (*each)(const char* name, void* context), void* context);

/* The one backup name of a file, as the library names the previous version of a file it replaces
 * or a log it rotates: the name's extension replaced by ".bak" ("a.krd" -> "a.bak"), ".bak" added
 * to a name without one or ending in ".bak". Written to backup (size bytes with the NUL): 0, or
 * ENAMETOOLONG when it does not fit. */
int station_backup_path(const char* path, char* backup, size_t size);

/* Holds the folder at Path with an exclusive lock until the process ends, however it ends: 0,
 * EWOULDBLOCK when another process holds it, or the errno of opening it. */
int station_hold_folder(const char* path);

/* Writes all of Data to Fd, again after EINTR. With no_sigpipe a reader that left gives EPIPE
 * instead of SIGPIPE. */
int station_write_all(int fd, const void* data, size_t size, int no_sigpipe);

/* Replaces the file at Path with Data: see station::files::ReplaceFile. keep_backup keeps the
 * previous version under station_backup_path's name. */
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
