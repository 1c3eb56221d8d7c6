#pragma once
// What a save finds at the path it writes, and how it writes what must not be replaced: the one
// rule every writer that replaces files follows.
//
// A regular file (or nothing) may be replaced. A device node, FIFO or socket, directly or
// through links, is written where it stands: nothing renamed or deleted, opened without
// waiting for a reader. A folder or a link loop is an error before anything is written.

#include <string>
#include <sys/types.h>
#include <string_view>

namespace lumo {

enum class TFileTargetKind {
    Nothing,  // nothing there, or a path that cannot be looked at (the open reports why)
    Regular,  // a regular file
    Special,  // a device node, FIFO or socket
};

struct TFileTarget {
    std::string Path;  // after following links, so a link is never replaced itself
    TFileTargetKind Kind = TFileTargetKind::Nothing;
    int Error = 0;  // EISDIR, ELOOP or what reading a link gave: nothing may be written
};

// Follows the links at FileName (up to 40, as the kernel does) to what they lead to.
TFileTarget ResolveFileTarget(const std::string& FileName);

// Opens a special file for writing: a FIFO without a reader, or a socket, fails at once with
// ENXIO instead of waiting; the writes then block as usual. -1 with errno on failure.
int OpenInPlace(const std::string& Path);
// The same with the open's own flags (O_WRONLY | O_APPEND, O_CREAT with mode 0666, ...) for a
// path that may hold a regular file or a special one.
int OpenWithoutWaiting(const std::string& Path, int OpenFlags);

// A new file beside a regular target (or where nothing stands yet), renamed over the target only
// once it is whole: until Commit the path holds the previous file, after it the new one, and a
// process ended in between leaves at most the temporary file "<path>.tmp-XXXXXX" beside it. The
// new file takes the previous file's mode, else 0666 less the umask.
class TReplacingFile {
public:
    // Creates the temporary file in the folder of Target.Path; Fd() is -1 and Error() says why
    // when the folder takes no new file.
    explicit TReplacingFile(const TFileTarget& Target);
    // Deletes the temporary file unless it was committed.
    ~TReplacingFile();
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;

    int Fd() const { return FFd; }
    int Error() const { return FError; }
    // Sets the mode of the written file, syncs and closes it; 0 or the errno of the step that
    // failed.
    int Close();
    // Renames the closed file over the target; 0 or the errno (the target untouched then).
    int Commit();

private:
    std::string FTarget;
    std::string FTemp;
    mode_t FMode = 0;
    int FFd = -1;
    int FError = 0;
    bool FCreated = false;
    bool FCommitted = false;
};

// Writes all of Data to Fd, again after EINTR; 0, or the errno of the write that failed. With
// NoSigPipe the thread blocks SIGPIPE meanwhile, so a reader that leaves gives EPIPE instead of
// ending the process (a SIGPIPE raised meanwhile is taken before the mask comes back).
int WriteAll(int Fd, std::string_view Data, bool NoSigPipe);

}  // namespace lumo
