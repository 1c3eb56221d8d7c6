#pragma once
// The one place where the station's programs and libraries read, create, replace, append to and
// remove files, make folders and write lines to standard output and standard error. Every rule
// about files is written here once, so a fix reaches every reader and writer:
//
// - a file of one's own is created exclusively; a taken name (by any file, a FIFO or another
//   user's file included) is never opened for writing: the next numbered name is tried;
// - a regular file is replaced by a whole new file: written beside it as
//   "<name>.tmp-<pid>-XXXXXX.station" (the name shortened to fit the limits),
//   synced, renamed over it; its ".bak" is made from a second link (a copy where the file system
//   makes no hard links) renamed over the older one, so no moment lacks a whole version. A folder that refuses the temporary file or the rename
//   (a folder the user may not write, a sticky folder with another user's file) gets the one
//   fallback: the file overwritten in place without a backup, and written back on a failure;
// - a device node, FIFO, socket or an open descriptor of the process (/dev/stdout,
//   /proc/self/fd/N) is written where it stands, opened without waiting for a reader;
// - appending writes whole lines: the first failure is latched, a line cut by it is cut back to
//   the last line end and nothing is written after it;
// - every write writes all of its buffer, again after EINTR; EPIPE comes back as an error, not
//   as SIGPIPE, where the caller asks, and always for standard output and standard error;
// - a file is read whole only when it is a regular file, again after EINTR; a failed read is an
//   error, never a shorter file; a text's UTF-8 byte-order mark is skipped by one rule;
// - bytes written through a descriptor of standard output or standard error follow what stdio
//   holds of that stream;
// - a folder is made with its parents; something else standing in its place is ENOTDIR;
// - a write-protected file is not replaced (MayReplace), and a backup has one name (BackupPathOf);
// - what stands at a path is asked here (StatusOf), folders are listed here (ListFolder), and a
//   log that appends lines owns its descriptor through AppendingFile.
//
// All system calls on files go through one replaceable table (SetSystemCalls), so tests inject
// ENOSPC, EFBIG, EACCES, EIO or EINTR at any read or write of any reader or writer.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include "files/station_files.h"

namespace station::files {

// A reader found a FIFO, device or socket where it reads a regular file (a folder is EISDIR).
inline constexpr int kNotRegular = STATION_FILE_NOT_REGULAR;

// strerror's text, or "not a regular file" for kNotRegular.
std::string ErrorText(int error);

// ---- The system calls, replaceable for tests -----------------------------------------------

// Every call the module makes on files and folders. What only touches the process (signal masks,
// the umask, the clock, the random generator) is called directly.
struct SystemCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*openat)(int dirFd, const char* path, int flags, mode_t mode);
    // read, pread and readv: the reads of every reader.
    ssize_t (*read)(int fd, void* buffer, size_t size);
    ssize_t (*pread)(int fd, void* buffer, size_t size, off_t offset);
    ssize_t (*readv)(int fd, const iovec* parts, int count);
    ssize_t (*write)(int fd, const void* data, size_t size);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*fsync)(int fd);
    int (*ftruncate)(int fd, off_t length);
    int (*fchmod)(int fd, mode_t mode);
    int (*fstat)(int fd, struct stat* status);
    int (*stat)(const char* path, struct stat* status);
    int (*lstat)(const char* path, struct stat* status);
    ssize_t (*readlink)(const char* path, char* buffer, size_t size);
    int (*access)(const char* path, int mode);
    int (*fcntl)(int fd, int command, int argument);
    int (*flock)(int fd, int operation);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*link)(const char* from, const char* to);
    int (*unlink)(const char* path);
    int (*mkdir)(const char* path, mode_t mode);
    // A folder's listing.
    DIR* (*opendir)(const char* path);
    dirent* (*readdir)(DIR* folder);
    int (*closedir)(DIR* folder);
    // stdio's flush of standard output (its writes reach write(2) inside libc).
    int (*fflush)(FILE* stream);
    // A walk relative to folder descriptors (RemoveOlderThan), and a path's canonical form.
    DIR* (*fdopendir)(int fd);
    int (*fstatat)(int dirFd, const char* path, struct stat* status, int flags);
    int (*unlinkat)(int dirFd, const char* path, int flags);
    char* (*realpath)(const char* path, char* resolved);
};

// The kernel's calls.
const SystemCalls& RealSystemCalls();
// The calls in use.
const SystemCalls& Calls();
// Installs Table (which must outlive its use; nullptr restores the kernel's); the previous one.
const SystemCalls* SetSystemCalls(const SystemCalls* Table);

// ---- What stands at a path ------------------------------------------------------------------

enum class TargetKind {
    Nothing,     // nothing there, or a path that cannot be looked at (the open reports why)
    Regular,     // a regular file
    Special,     // a device node, FIFO or socket: written where it stands
    Descriptor,  // an open descriptor of this process (/dev/stdout, /proc/self/fd/N): written through it
};

struct Target {
    std::string path;  // after following links, so a link is never replaced itself
    TargetKind kind = TargetKind::Nothing;
    int error = 0;       // EISDIR, ELOOP or what reading a link gave: nothing may be written
    int descriptor = -1; // for TargetKind::Descriptor
};

// Follows the links at Path (up to 40, as the kernel does) to what they lead to.
Target ResolveTarget(const std::string& Path);

enum class FileKind {
    Regular = STATION_FILE_REGULAR,
    Folder = STATION_FILE_FOLDER,
    Link = STATION_FILE_LINK,  // only where links are not followed
    Fifo = STATION_FILE_FIFO,
    Device = STATION_FILE_DEVICE,  // a character or block device node
    Socket = STATION_FILE_SOCKET,
};

struct FileStatus {
    FileKind kind = FileKind::Regular;
    int64_t size = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    timespec modified{};
    timespec changed{};  // of the inode: a rename or a new link changes it
};

// What stands at Path, its links followed unless FollowLinks is false; 0, or the errno (ENOENT
// where nothing stands, ENOTDIR where a parent is no folder).
int StatusOf(const std::string& Path, FileStatus& Status, bool FollowLinks = true);
// Whether a regular file (a link to one included) or a folder stands at Path.
bool IsRegularFile(const std::string& Path);
bool IsFolder(const std::string& Path);

// The text of the link at Path; 0, or the errno (EINVAL where Path is no link).
int ReadLink(const std::string& Path, std::string& Target);

// The canonical form of Path (links, "." and ".." resolved); 0, or the errno when a part of it
// is not there or cannot be looked at.
int CanonicalPath(const std::string& Path, std::string& Canonical);

// ---- Opening and reading ----------------------------------------------------------------------

// Opens Path with Flags (Mode when they create) without waiting: a FIFO without a reader, or a
// socket, fails at once with ENXIO; the descriptor is made blocking. -1 with errno on failure.
int OpenWithoutWaiting(const std::string& Path, int Flags, mode_t Mode = 0666);
// Opens what Target names for writing where it stands (a special file, or a dup of the
// process's descriptor). -1 with errno on failure.
int OpenInPlace(const Target& Where);

// Opens a regular file for reading without waiting at a FIFO; 0, EISDIR for a folder,
// kNotRegular for a FIFO, device or socket, or the errno.
int OpenRegularFile(const std::string& Path, int& Fd);
// Reads the rest of Fd into Data; 0, EFBIG past MaxSize bytes in all, or the errno. Data that
// cannot grow raises std::bad_alloc.
int ReadAll(int Fd, std::string& Data, int64_t MaxSize = INT64_MAX);
// Appends the regular file at Path, read whole, to Data; 0, ENOENT, EISDIR, kNotRegular, EFBIG
// past MaxSize (a larger file is refused before reading) or the errno of the failed open or
// read (Data then as it was); std::bad_alloc as ReadAll. *Opened says whether the file was open
// when the error came (a reader that names an open failure apart).
int ReadRegularFile(const std::string& Path, std::string& Data, int64_t MaxSize = INT64_MAX, bool* Opened = nullptr);

// Text without the UTF-8 byte-order mark that editors of other systems put at its start; every
// reader of a text file (ini files, tables, the simulated devices) meets it through this.
std::string_view WithoutByteOrderMark(std::string_view Text);

// Reads Size bytes into Buffer, fewer only at the end of the file, again after EINTR: from Fd's
// offset, or with Offset >= 0 from there (pread, the offset unmoved); 0 or the errno of the
// failed read, the bytes read before it in Got.
int ReadFully(int Fd, void* Buffer, size_t Size, size_t& Got, off_t Offset = -1);
// One read into Parts in turn (readv), again after EINTR: the bytes read, 0 at the end of the
// file, or -1 with errno.
ssize_t ReadParts(int Fd, const iovec* Parts, int Count);
// Moves Fd's offset to Offset from the start; 0 or the errno.
int SeekTo(int Fd, off_t Offset);
// The size of the file open at Fd; 0 or the errno.
int SizeOf(int Fd, int64_t& Size);
// Closes a descriptor the module opened; 0 or the errno.
int Close(int Fd);

// ---- Folders and removing -------------------------------------------------------------------

// Makes the folder at Path and each missing parent (Mode less the umask). 0 when Path is a folder
// afterwards (one that was there, or reached through a link, included); ENOENT for an empty
// path, ENOTDIR where Path or a parent is something else, else the errno of the mkdir that
// failed. Folders made before a failure stay.
int MakeFolders(const std::string& Path, mode_t Mode = 0777);

// The names in the folder at Path, "." and ".." left out, in the order the folder gives them; 0,
// or the errno of opening or reading it (Names then empty).
int ListFolder(const std::string& Path, std::vector<std::string>& Names);

// Removes the file (or link, FIFO, ...) at Path; 0, or the errno (ENOENT when nothing was there,
// EISDIR for a folder, which stays).
int RemoveFile(const std::string& Path);

// Removes what in the folder at Path, and in its folders down to MaxDepth levels below, was last
// modified before Cutoff (seconds since the epoch): a file, link or the like, or a folder with
// all it holds (as deep as MaxDepth reaches). The walk goes relative to folder descriptors and
// never through a link, so a link put in the place of a folder meanwhile leads nowhere. What
// cannot be looked at or removed stays; 0, or the errno of opening or listing Path.
int RemoveOlderThan(const std::string& Path, int64_t Cutoff, int MaxDepth);

// Holds the folder at Path for this process with an exclusive lock, which ends with the process
// however it ends (the descriptor stays open); 0, EWOULDBLOCK when another process holds it, or
// the errno of opening it.
int HoldFolder(const std::string& Path);

// Whether the file at Path may be replaced: a write-protected file is not, although its folder
// would let a rename replace it. 0 for a regular file the user may write; ENOENT for an empty
// path or nothing there, EISDIR, kNotRegular, or why access(W_OK) refuses it (EACCES, EROFS).
int MayReplace(const std::string& Path);

// ---- Writing ----------------------------------------------------------------------------------

// Writes all of Data to Fd, again after EINTR; 0 or the errno of the write that failed, with the
// bytes that did land in *Landed. NoSigPipe: the thread blocks SIGPIPE meanwhile, so a reader
// that leaves gives EPIPE (a SIGPIPE raised meanwhile is taken before the mask comes back).
int WriteAll(int Fd, std::string_view Data, bool NoSigPipe, size_t* Landed = nullptr);

// Writes Line and a line end to standard output through stdio and flushes it, with SIGPIPE
// blocked (a reader that left is EPIPE); 0 or the errno.
int WriteStdOutLine(std::string_view Line);
// Writes Line and a line end to standard error in one write, with SIGPIPE blocked; 0 or the
// errno.
int WriteStdErrLine(std::string_view Line);

// A file of the caller's own: O_CREAT | O_EXCL with Flags and Mode at NameFor(0), else at
// NameFor(1), ... up to MaxAttempts names; a name taken by anything is skipped, never opened.
// CompanionOf, when given, names the file the caller will make beside each name (a log's second
// log): a name whose companion is taken by anything is skipped too, so the two share a number.
struct OwnFile {
    int fd = -1;
    int error = 0;     // of the last attempt; EEXIST when every name was taken
    std::string path;  // the name created (the last tried on failure)
};
OwnFile CreateOwnFile(const std::function<std::string(int Attempt)>& NameFor, int MaxAttempts,
                      int Flags, mode_t Mode,
                      const std::function<std::string(const std::string& Path)>& CompanionOf = nullptr);

// Appends lines to a descriptor the caller owns (a text may end inside a line, which a later one
// finishes). The first failed write is latched: what landed of the text is cut off again, with
// the unfinished line before it, so the file ends where the last whole text ended with a line
// end (a file only); nothing is written after it.
class LineAppender {
public:
    LineAppender() = default;
    // Sync: each Append ends with fsync (EINVAL and EROFS, a descriptor that cannot be synced,
    // are no failure). OpenLine: the bytes at the file's end after its last line end.
    LineAppender(int Fd, bool NoSigPipe, bool Sync = false, size_t OpenLine = 0);
    // Writes Text; 0 or the latched error.
    int Append(std::string_view Text);
    int Error() const { return FError; }
    // Whether the latched failure left part of a text behind (it could not be cut back).
    bool LineCut() const { return FCut; }
    // The bytes written after the last line end.
    size_t OpenLine() const { return FOpenLine; }

private:
    int FFd = -1;
    bool FNoSigPipe = false;
    bool FSync = false;
    int FError = 0;
    bool FCut = false;
    size_t FOpenLine = 0;  // bytes written after the last line end
};

// A file that lines are appended to, which owns its descriptor (closed with the object) and
// appends through a LineAppender: the first failure is latched, the file cut back to whole lines.
class AppendingFile {
public:
    AppendingFile() = default;
    // Takes Fd, open on Path; Sync, NoSigPipe and OpenLine as LineAppender's.
    AppendingFile(int Fd, std::string Path, bool NoSigPipe, bool Sync = false, size_t OpenLine = 0);
    ~AppendingFile();
    AppendingFile(AppendingFile&& Other) noexcept;
    AppendingFile& operator=(AppendingFile&& Other) noexcept;

    // Opens Path with Flags (and Mode when they create) without waiting (OpenWithoutWaiting),
    // closing what was open; 0 or the errno.
    int Open(const std::string& Path, int Flags, mode_t Mode, bool NoSigPipe, bool Sync = false);
    bool IsOpen() const { return FFd >= 0; }
    int Descriptor() const { return FFd; }
    const std::string& Path() const { return FPath; }

    // 0, or the latched error (EBADF when no file is open).
    int Append(std::string_view Text);
    int Error() const { return FLines.Error(); }
    bool LineCut() const { return FLines.LineCut(); }
    size_t OpenLine() const { return FLines.OpenLine(); }
    // "unable to write file <path>", and " (its last line is cut)" where the failure left part of
    // a line behind.
    std::string FailureText() const;
    // Closes the file; 0 or the errno of the close.
    int Close();

private:
    int FFd = -1;
    std::string FPath;
    LineAppender FLines;
};

// Backup::Keep keeps the previous version of a replaced file under BackupPathOf(its path).
enum class Backup { None, Keep };
// The one backup name of every file (a saved file's and a rotated log's): the name's extension
// replaced by ".bak" ("a.krd" -> "a.bak"), ".bak" added to a name without one or with that
// extension ("a" -> "a.bak", "a.bak" -> "a.bak.bak"), so a backup never is its own file.
std::string BackupPathOf(const std::string& Path);

// A new version of the file at a path, written whole before it takes the path's place. Until
// Commit, the path holds its previous version; an object destroyed without Commit (an error, an
// abort) leaves it as it was. A regular file or nothing: the data goes to
// "<path>.tmp-<pid>-XXXXXX.station" beside it (such files of ended programs are deleted when no
// save holds them locked; a name or path too long for it, or for the ".bak", is ENAMETOOLONG,
// whose ErrorText names the limits), which takes
// the previous file's mode, else 0666 less the umask. A folder that refuses the temporary file
// or the rename: the data is kept and written over the file in place at Commit, without a
// backup, and the previous bytes written back when that fails. A special file or a descriptor:
// written where it stands, with SIGPIPE blocked.
class Replacement {
public:
    explicit Replacement(const std::string& Path, Backup Keep = Backup::None);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // Nonzero when nothing can be written: the path is a folder or a link loop (the target's
    // error), a special file that would not open (InPlace() then), a folder that takes no new
    // file where nothing stands yet, or a previous file that could be overwritten only in place
    // and cannot be read.
    int Error() const { return FError; }
    bool InPlace() const { return FInPlace; }
    // The path written after links, and its backup's name (BackupPathOf).
    const std::string& Path() const { return FPath; }
    std::string BackupPath() const { return BackupPathOf(FPath); }

    // 0 or the errno of the first failed write, which is latched.
    int Write(std::string_view Data);
    // Syncs and puts the new version in place (with the ".bak" where asked and possible); 0 or the
    // errno, the path's previous version kept then (RestoreError() says when it could not be).
    int Commit();
    // After a failed in-place overwrite: 0 when the previous bytes are back, else why not.
    int RestoreError() const { return FRestoreError; }
    // Whether the commit made the ".bak".
    bool BackupMade() const { return FBackupMade; }

private:
    int CommitBeside();
    int Overwrite(std::string_view Data);

    std::string FPath;
    Backup FKeep;
    TargetKind FKind = TargetKind::Nothing;
    int FError = 0;
    bool FInPlace = false;
    int FFd = -1;
    int FStdio = 0;        // the standard streams (1 stdout, 2 stderr) the target shares, in place
    std::string FTemp;     // the temporary file, while it exists
    bool FBuffered = false; // the folder took no temporary file: the data is held in FData
    std::string FData;
    std::string FPrevious;  // the bytes an in-place overwrite puts back after a failure
    bool FHavePrevious = false;
    mode_t FMode = 0;
    int FWriteError = 0;
    int FRestoreError = 0;
    bool FBackupMade = false;
    bool FDone = false;
};

// Replaces the file at Path with Data, as Replacement does; 0 or the errno.
int ReplaceFile(const std::string& Path, std::string_view Data, Backup Keep = Backup::None);

// Renames From to To in one step, what To held replaced; 0 or the errno.
int RenameFile(const std::string& From, const std::string& To);

}  // namespace station::files
