#pragma once
// What a save finds at the path it writes, and how it writes what must not be replaced: the one
// rule every writer that replaces files follows.
//
// A regular file (or nothing) may be replaced. A device node, FIFO or socket, directly or
// through links, is written where it stands: nothing renamed or deleted, opened without
// waiting for a reader. A folder or a link loop is an error before anything is written.

#include <string>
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

// Writes all of Data to Fd, again after EINTR; 0, or the errno of the write that failed. With
// NoSigPipe the thread blocks SIGPIPE meanwhile, so a reader that leaves gives EPIPE instead of
// ending the process (a SIGPIPE raised meanwhile is taken before the mask comes back).
int WriteAll(int Fd, std::string_view Data, bool NoSigPipe);

}  // namespace lumo
